// KoxXlsReader FILE: the cells of the first sheet of an .xls file on its
// standard output (see uXlsCellStream.h); a reason on its standard error
// and exit code 2 when the file cannot be read.
#include <freexl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "stock/lists/uXlsCellStream.h"

// AddressSanitizer maps its shadow memory up front, far past any bound of
// the address space: in such a build only the time bound holds.
#if defined(__SANITIZE_ADDRESS__)
#define KOX_XLS_ADDRESS_BOUND 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOX_XLS_ADDRESS_BOUND 0
#endif
#endif
#ifndef KOX_XLS_ADDRESS_BOUND
#define KOX_XLS_ADDRESS_BOUND 1
#endif

namespace {

void Limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    setrlimit(resource, &limit);
}

class TOut {
public:
    ~TOut() { Flush(); }
    template <class T>
    void Put(T value) {
        Bytes(&value, sizeof value);
    }
    void Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        FBuffer.insert(FBuffer.end(), b, b + n);
        if (FBuffer.size() >= (1u << 16))
            Flush();
    }
    void Flush() {
        if (!FBuffer.empty())
            std::fwrite(FBuffer.data(), 1, FBuffer.size(), stdout);
        FBuffer.clear();
        std::fflush(stdout);
    }

private:
    std::vector<unsigned char> FBuffer;
};

// A text cut to what is sent, where a UTF-8 character starts.
std::size_t SentLength(const char* text) {
    std::size_t n = std::strlen(text);
    if (n <= stock::kXlsMaxTextBytes)
        return n;
    n = stock::kXlsMaxTextBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

int Fail(const char* what, int rc) {
    std::fprintf(stderr, "%s (%d)\n", what, rc);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Bounded before the file is touched; no core of a crash is written.
    if (KOX_XLS_ADDRESS_BOUND)
        Limit(RLIMIT_AS, rlim_t(stock::kXlsReaderMemoryBytes));
    Limit(RLIMIT_CPU, stock::kXlsReaderCpuSeconds);
    Limit(RLIMIT_CORE, 0);
    if (argc != 2)
        return Fail("usage: KoxXlsReader FILE", 0);
    const void* handle = nullptr;
    if (const int rc = freexl_open(argv[1], &handle); rc != FREEXL_OK)
        return Fail("not a readable .xls file", rc);
    if (const int rc = freexl_select_active_worksheet(handle, 0); rc != FREEXL_OK)
        return Fail("cannot select the first worksheet", rc);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (const int rc = freexl_worksheet_dimensions(handle, &rows, &columns); rc != FREEXL_OK)
        return Fail("cannot read the worksheet", rc);
    const unsigned short read = std::min<unsigned short>(columns, stock::kXlsCellColumns);
    TOut out;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < read; ++c) {
            FreeXL_CellValue cell{};
            if (const int rc = freexl_get_cell_value(handle, r, c, &cell); rc != FREEXL_OK) {
                out.Flush();
                return Fail("cannot read a cell", rc);
            }
            const bool text = cell.type == FREEXL_CELL_TEXT || cell.type == FREEXL_CELL_SST_TEXT ||
                              cell.type == FREEXL_CELL_DATE || cell.type == FREEXL_CELL_DATETIME ||
                              cell.type == FREEXL_CELL_TIME;
            if (!text && cell.type != FREEXL_CELL_INT && cell.type != FREEXL_CELL_DOUBLE)
                continue;  // empty, or nothing a list shows
            out.Put(std::uint32_t(r));
            out.Put(std::uint16_t(c));
            out.Put(std::uint8_t(cell.type));
            if (cell.type == FREEXL_CELL_INT) {
                out.Put(std::int32_t(cell.value.int_value));
            } else if (cell.type == FREEXL_CELL_DOUBLE) {
                out.Put(cell.value.double_value);
            } else {
                const char* value = cell.value.text_value ? cell.value.text_value : "";
                const std::uint32_t n = std::uint32_t(SentLength(value));
                out.Put(n);
                out.Bytes(value, n);
            }
        }
    }
    out.Put(stock::kXlsEndRow);
    out.Put(std::uint16_t(0));
    out.Put(std::uint8_t(0));
    out.Flush();
    freexl_close(handle);
    return 0;
}
