/*
 * Packs and unpacks an update download body: a four-byte little-endian length of the unpacked
 * content, followed by one zlib stream. PackBody compresses after a reserved four-byte header and
 * fills the header last. ContentOf reads the header, then accepts only a stream that unpacks to
 * exactly that many bytes. SameSizeOtherContent uses both to find a body of the same total length
 * whose content differs.
 */
#include "UpdatePack.h"

#include <zlib.h>

#include <cstdint>
#include <limits>

namespace update_pack {

std::optional<std::string> PackBody(const std::string& content, int level) {
    // The length has to fit a signed 32-bit field, so anything larger is refused before
    // compressing.
    if (content.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    uLongf packed = compressBound(static_cast<uLong>(content.size()));
    std::string body(4 + packed, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&body[4]), &packed, reinterpret_cast<const Bytef*>(content.data()),
                  static_cast<uLong>(content.size()), level) != Z_OK)
        return std::nullopt;
    // compress2 has shrunk packed to the real stream length. For example, 300 bytes of content
    // give the header bytes 2C 01 00 00.
    body.resize(4 + packed);
    const auto n = static_cast<std::uint32_t>(content.size());
    for (int i = 0; i < 4; ++i)
        body[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return body;
}

std::optional<std::string> ContentOf(const std::string& body) {
    if (body.size() < 4)
        return std::nullopt;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= std::uint32_t(static_cast<unsigned char>(body[static_cast<std::size_t>(i)])) << (8 * i);
    // A header length above the signed 32-bit range is refused before any buffer is allocated.
    if (n > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    std::string content(n, '\0');
    uLongf size = n;
    // This fails both on a broken stream and on one that unpacks to more or fewer than n bytes.
    if (uncompress(reinterpret_cast<Bytef*>(content.data()), &size, reinterpret_cast<const Bytef*>(body.data() + 4),
                   static_cast<uLong>(body.size() - 4)) != Z_OK ||
        size != n)
        return std::nullopt;
    return content;
}

std::optional<std::string> SameSizeOtherContent(const std::string& body) {
    auto content = ContentOf(body);
    if (!content || content->empty())
        return std::nullopt;
    // One changed byte rarely changes the packed length; look for a
    // change and a level that keep it exactly.
    const std::size_t positions[] = {content->size() - 1, 0, content->size() / 2};
    for (const std::size_t pos : positions) {
        for (int delta = 1; delta < 256; ++delta) {
            std::string other = *content;
            other[pos] = static_cast<char>(static_cast<unsigned char>(other[pos]) ^ delta);
            // For each changed byte, every level from 9 down to 0 is tried. The first body whose
            // total length equals the original's is returned.
            for (int level = 9; level >= 0; --level) {
                auto packed = PackBody(other, level);
                if (packed && packed->size() == body.size())
                    return packed;
            }
        }
    }
    return std::nullopt;
}

}  // namespace update_pack
