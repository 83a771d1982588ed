// Any bytes as a part of an .xlsx: the XML scanner reads them or refuses
// them, within its bounds, and alike in blocks of any size. The first byte
// picks the size of the small blocks.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "stock/lists/uXmlScan.h"

namespace {

// The events as one text, or the refusal.
std::string Events(const std::uint8_t* data, std::size_t size, std::size_t block) {
    std::size_t at = 0;
    stock::TXmlScan scan(
        [&](char* to, std::size_t n) {
            n = std::min(n, size - at);
            std::memcpy(to, data + at, n);
            at += n;
            return n;
        },
        {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main"},
        block);
    std::string out;
    try {
        for (;;) {
            switch (scan.Next()) {
            case stock::TXmlScan::eStart:
                out += "<" + std::string(scan.Local()) + "@" + std::to_string(scan.Ns()) + "@" +
                       std::to_string(scan.Depth());
                for (std::size_t i = 0; i < scan.Attributes(); ++i)
                    out += " " + std::string(scan.AttributeName(i)) + "=" + std::string(scan.AttributeValue(i));
                out += ">";
                break;
            case stock::TXmlScan::eEnd:
                out += "</" + std::to_string(scan.Depth()) + ">";
                break;
            case stock::TXmlScan::eText:
                out += scan.Text();
                break;
            case stock::TXmlScan::eDone:
                return out;
            }
        }
    } catch (const stock::EXmlError&) {
        return "refused";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // Inputs are of a few KiB: the large blocks hold them whole.
    const std::size_t block = 1 + data[0] % 16;
    if (Events(data + 1, size - 1, block) != Events(data + 1, size - 1, std::max<std::size_t>(size, 1 << 13)))
        __builtin_trap();
    return 0;
}
