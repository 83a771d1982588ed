/*
 * Keeps a table of text rows, each packed into one run of UTF-16 in large shared blocks instead of
 * a string per cell. A run starts with one char giving the end width, then each column's end
 * offset (cumulative), then all texts back to back, so column c spans from end c-1 (or 0) to end
 * c. Add and AddRow take room through Space, and Text, Texts and Row read runs back through EndOf.
 * Rewind keeps the blocks for reuse, while clear frees them.
 */
#include "stock/lists/uTextRows.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace stock {

namespace {

// Blocks start small, for the many short tables (a batch, a few rejected
// rows), and grow to a few MiB for the large ones.
constexpr std::size_t kFirstBlock = std::size_t(1) << 12;
// Sizes count char16_t, so the largest block holds 4 MiB.
constexpr std::size_t kLargestBlock = std::size_t(1) << 21;
// How a row keeps its texts' ends, by the length of all its texts: most
// rows are short, and their ends take a byte each.
enum TEndWidth : char16_t { ewByte, ewChar, ewTwoChars };

// Every end is at most `total`, so the width only has to fit the row's whole length: 200 chars
// gives byte ends, 300 gives char ends, and 70000 gives two-char ends.
TEndWidth WidthFor(std::size_t total) {
    return total <= 0xFF ? ewByte : total <= 0xFFFF ? ewChar : ewTwoChars;
}

// Chars the ends of `columns` texts take.
std::size_t EndChars(TEndWidth width, int columns) {
    // Two byte ends share a char, rounded up: 11 columns take 6 chars, with one byte spare.
    const auto n = std::size_t(columns);
    return width == ewByte ? (n + 1) / 2 : width == ewChar ? n : 2 * n;
}

// The end of text `column` of a row whose ends start at `ends`.
std::uint32_t EndOf(TEndWidth width, const char16_t* ends, int column) {
    switch (width) {
    case ewByte: return reinterpret_cast<const unsigned char*>(ends)[column];
    case ewChar: return ends[column];
    // Two-char ends are stored low half first.
    default: return std::uint32_t(ends[2 * column]) | (std::uint32_t(ends[2 * column + 1]) << 16);
    }
}

void SetEnd(TEndWidth width, char16_t* ends, int column, std::uint32_t end) {
    switch (width) {
    case ewByte: reinterpret_cast<unsigned char*>(ends)[column] = static_cast<unsigned char>(end); break;
    case ewChar: ends[column] = char16_t(end); break;
    default:
        ends[2 * column] = char16_t(end & 0xFFFF);
        ends[2 * column + 1] = char16_t(end >> 16);
    }
}

}  // namespace

// At least one column, so RowChars can always read the last column's end.
TTextRows::TTextRows(int columns) : FColumns(std::max(columns, 1)) {}

TTextRows::TTextRows(const TTextRows& other) : FColumns(other.FColumns) {
    reserve(other.size());
    for (std::size_t r = 0; r < other.size(); ++r)
        AddRow(other, r);
}

// Builds the copy before touching this table, so a throwing copy leaves it as it was.
TTextRows& TTextRows::operator=(const TTextRows& other) {
    if (this != &other) {
        TTextRows copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void TTextRows::reserve(std::size_t rows) { FRows.reserve(rows); }

void TTextRows::clear() {
    // Swapping with empty containers gives their memory back, which clear() alone would not.
    decltype(FRows)().swap(FRows);
    decltype(FBlocks)().swap(FBlocks);
    std::vector<std::size_t>().swap(FBlockSizes);
    FBlock = 0;
    FUsed = 0;
}

// Drops the rows but keeps the blocks, so the next rows are written over the old ones without
// allocating again.
void TTextRows::Rewind() {
    FRows.clear();
    FBlock = 0;
    FUsed = 0;
}

char16_t* TTextRows::Space(std::size_t chars) {
    // Skips any block whose unused tail is too small, including blocks kept by Rewind; the skipped
    // tail is not used again.
    while (FBlock < FBlocks.size() && FBlockSizes[FBlock] - FUsed < chars) {
        ++FBlock;
        FUsed = 0;
    }
    if (FBlock == FBlocks.size()) {
        const std::size_t last = FBlockSizes.empty() ? 0 : FBlockSizes.back();
        // Each new block doubles the last, from 4096 up to 2^21 chars, but is never smaller than
        // the row it must hold.
        const std::size_t size = std::max(chars, std::clamp(last * 2, kFirstBlock, kLargestBlock));
        const std::size_t bytes = RoomFor(size * sizeof(char16_t));
        FBlocks.emplace_back(static_cast<char16_t*>(AllocateRoom(bytes)), TRoomFree{bytes});
        FBlockSizes.push_back(bytes / sizeof(char16_t));
        FUsed = 0;
    }
    char16_t* at = FBlocks[FBlock].get() + FUsed;
    FUsed += chars;
    return at;
}

void TTextRows::Add(std::span<const QStringView> texts) {
    // Texts past FColumns are dropped, and missing columns end where the previous one did, so they
    // read back as empty.
    const int n = std::min<int>(int(texts.size()), FColumns);
    std::size_t total = 0;
    for (int c = 0; c < n; ++c)
        total += std::size_t(texts[std::size_t(c)].size());
    // Ends are kept in at most 32 bits.
    if (total > std::size_t(UINT32_MAX))
        throw std::length_error("a row too long to keep");
    const TEndWidth width = WidthFor(total);
    // For example, with 3 columns and the texts "ab" and "cde": total 5, byte ends, header 1 + 2 =
    // 3, the run takes 8 chars and holds the ends 2, 5, 5.
    const std::size_t header = 1 + EndChars(width, FColumns);
    char16_t* row = Space(header + total);
    row[0] = width;
    row[header - 1] = 0;  // the spare byte of an odd count of byte ends
    char16_t* out = row + header;
    std::uint32_t end = 0;
    for (int c = 0; c < FColumns; ++c) {
        if (c < n) {
            const QStringView t = texts[std::size_t(c)];
            CopyChars(out + end, t.utf16(), std::size_t(t.size()));
            end += std::uint32_t(t.size());
        }
        SetEnd(width, row + 1, c, end);
    }
    FRows.push_back(row);
}

std::size_t TTextRows::RowChars(const char16_t* row) const {
    const auto width = TEndWidth(row[0]);
    // The last end is the length of all the texts, so this is the whole run, header included.
    return 1 + EndChars(width, FColumns) + EndOf(width, row + 1, FColumns - 1);
}

void TTextRows::AddRow(const TTextRows& from, std::size_t row) {
    // The run is copied as it stands, and its header only fits a table of the same width.
    if (from.FColumns != FColumns)
        throw std::invalid_argument("rows of another width");
    const char16_t* source = from.FRows.at(row);
    const std::size_t chars = from.RowChars(source);
    char16_t* copy = Space(chars);
    std::memcpy(copy, source, chars * sizeof(char16_t));
    FRows.push_back(copy);
}

QStringView TTextRows::Text(std::size_t row, int column) const {
    if (column < 0 || column >= FColumns)
        return {};
    const char16_t* p = FRows[row];
    const auto width = TEndWidth(p[0]);
    const std::uint32_t start = column == 0 ? 0 : EndOf(width, p + 1, column - 1);
    const char16_t* texts = p + 1 + EndChars(width, FColumns);
    return QStringView(texts + start, qsizetype(EndOf(width, p + 1, column) - start));
}

void TTextRows::Texts(std::size_t row, std::span<QStringView> out) const {
    const char16_t* p = FRows[row];
    const auto width = TEndWidth(p[0]);
    const char16_t* texts = p + 1 + EndChars(width, FColumns);
    std::uint32_t start = 0;
    // Entries of `out` beyond the columns are left as they were.
    const int n = std::min(int(out.size()), FColumns);
    for (int c = 0; c < n; ++c) {
        const std::uint32_t end = EndOf(width, p + 1, c);
        out[std::size_t(c)] = QStringView(texts + start, qsizetype(end - start));
        start = end;
    }
}

QStringView TTextRows::BlockOf(std::size_t row, std::size_t& hint) const {
    const char16_t* p = FRows[row];
    // std::less gives a total order over pointers, so the range test is defined even for blocks
    // that do not hold `p`.
    const auto holds = [&](std::size_t b) {
        return b < FBlocks.size() && !std::less<>()(p, FBlocks[b].get()) &&
               std::less<>()(p, FBlocks[b].get() + FBlockSizes[b]);
    };
    // The hint is tried first, so walking rows in order finds each block without a search;
    // otherwise blocks are searched from the first.
    if (!holds(hint))
        for (hint = 0; hint < FBlocks.size() && !holds(hint); ++hint) {
        }
    // The current block counts only up to FUsed, its part that has been written.
    return QStringView(FBlocks[hint].get(), qsizetype(hint == FBlock ? FUsed : FBlockSizes[hint]));
}

QStringList TTextRows::Row(std::size_t row) const {
    QStringList texts;
    texts.reserve(FColumns);
    for (int c = 0; c < FColumns; ++c)
        texts.append(Text(row, c).toString());
    return texts;
}

}  // namespace stock
