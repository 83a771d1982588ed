#pragma once
// Rows of a fixed number of texts, each row's texts one after another in
// large blocks: a million rows cost no allocation each, and about what
// their texts take. Rows are added at the end and read back as views.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "stock/lists/uLargePages.h"

namespace stock {

// `n` chars from `from` to `to`: the short texts most cells hold a few at
// a time, without a call.
inline void CopyChars(char16_t* to, const char16_t* from, std::size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n * sizeof(char16_t));
        return;
    }
    for (; n >= 4; n -= 4, to += 4, from += 4)
        std::memcpy(to, from, 4 * sizeof(char16_t));
    if (n & 2) {
        std::memcpy(to, from, 2 * sizeof(char16_t));
        to += 2, from += 2;
    }
    if (n & 1)
        *to = *from;
}

class TTextRows {
public:
    explicit TTextRows(int columns);
    TTextRows(const TTextRows& other);
    TTextRows& operator=(const TTextRows& other);
    TTextRows(TTextRows&& other) noexcept = default;
    TTextRows& operator=(TTextRows&& other) noexcept = default;

    int Columns() const { return FColumns; }
    std::size_t size() const { return FRows.size(); }
    bool empty() const { return FRows.empty(); }
    // Room in the row index; the texts' blocks grow as they fill.
    void reserve(std::size_t rows);
    // Empties the table and gives its memory back.
    void clear();
    // Empties the table but keeps its blocks for the rows that follow.
    void Rewind();

    // Adds a row of Columns() texts; fewer are padded with empty texts,
    // further ones are left out.
    void Add(std::span<const QStringView> texts);
    void Add(std::initializer_list<QStringView> texts) { Add(std::span(texts.begin(), texts.size())); }
    // Adds row `row` of `from`, which has as many columns.
    void AddRow(const TTextRows& from, std::size_t row);

    QStringView Text(std::size_t row, int column) const;
    // The row's first out.size() texts (at most Columns()), read at once.
    void Texts(std::size_t row, std::span<QStringView> out) const;
    QStringList Row(std::size_t row) const;
    // The block row `row` lies in, with the rows near it; `hint`, the
    // block of the last row asked for, saves a search through them.
    QStringView BlockOf(std::size_t row, std::size_t& hint) const;

private:
    // A row's block: a header char that tells how the ends are kept (in a
    // byte, a char or two chars each), each text's end, then the texts.
    std::size_t RowChars(const char16_t* row) const;
    char16_t* Space(std::size_t chars);

    int FColumns;
    std::vector<const char16_t*, TLargePageAllocator<const char16_t*>> FRows;
    std::vector<std::unique_ptr<char16_t[], TRoomFree>> FBlocks;
    std::vector<std::size_t> FBlockSizes;
    std::size_t FBlock = 0;  // the block being filled
    std::size_t FUsed = 0;   // chars used of it
};

}  // namespace stock
