#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "stock/lists/uLargePages.h"
#include "stock/lists/uTextRows.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using stock::TTextRows;

namespace {

QString Text(qsizetype n, char16_t c) { return QString(n, QChar(c)); }

// A row of varying texts, different for each row number.
QStringList Sample(int row, int columns) {
    QStringList texts;
    for (int c = 0; c < columns; ++c)
        texts << QString::number(row * 31 + c).repeated((row + c) % 7) + (c % 3 == 0 ? QStringLiteral("库存") : QString());
    return texts;
}

void AddList(TTextRows& rows, const QStringList& texts) {
    std::vector<QStringView> views(texts.cbegin(), texts.cend());
    rows.Add(views);
}

}  // namespace

TEST(TextRows, RowsReadBackAsAdded) {
    const QString surrogates = QString::fromUtf16(u"\U0001F600x\U00020000");
    struct Case {
        const char* what;
        QStringList texts;
        QStringList expected;
    } cases[] = {
        {"all empty", {"", "", ""}, {"", "", ""}},
        {"fewer texts are padded", {"a"}, {"a", "", ""}},
        {"further texts are left out", {"a", "b", "c", "d"}, {"a", "b", "c"}},
        {"surrogate pairs and Chinese", {surrogates, "深圳,福田", ""}, {surrogates, "深圳,福田", ""}},
        // Rows keep their ends in a byte each up to 255 characters, in a
        // char up to 65,535, and in two chars past that.
        {"255 characters", {Text(200, u'x'), Text(54, u'y'), "z"}, {Text(200, u'x'), Text(54, u'y'), "z"}},
        {"256 characters", {Text(200, u'x'), Text(55, u'y'), "z"}, {Text(200, u'x'), Text(55, u'y'), "z"}},
        {"65,536 characters", {Text(40000, u'x'), Text(25535, u'y'), "z"}, {Text(40000, u'x'), Text(25535, u'y'), "z"}},
    };
    TTextRows rows(3);
    for (const Case& c : cases)
        AddList(rows, c.texts);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows.Row(r), cases[r].expected) << cases[r].what;
        EXPECT_TRUE(rows.Text(r, 3).isEmpty()) << cases[r].what;
    }
    // Copies between tables keep each row's form, narrow or wide.
    TTextRows copy(3);
    for (std::size_t r = rows.size(); r-- > 0;)
        copy.AddRow(rows, r);
    for (std::size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(copy.Row(rows.size() - 1 - r), cases[r].expected) << cases[r].what;
    TTextRows other(4);
    EXPECT_THROW(other.AddRow(rows, 0), std::invalid_argument);
}

TEST(TextRows, ManyRowsAcrossBlocksStayIntact) {
    // Enough rows for several blocks of the largest size, one row larger
    // than a block among them, and a table used again after Rewind.
    constexpr int kColumns = 11;
    constexpr int kRows = 60000;
    TTextRows rows(kColumns);
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < kRows; ++r) {
            if (r == kRows / 2)
                AddList(rows, {Text(5 << 20, u'L'), QStringLiteral("end")});
            AddList(rows, Sample(r + pass, kColumns));
        }
        ASSERT_EQ(rows.size(), std::size_t(kRows + 1));
        for (int r = 0, at = 0; r < kRows; ++r, ++at) {
            if (r == kRows / 2) {
                ASSERT_EQ(rows.Text(std::size_t(at), 0).size(), 5 << 20);
                ASSERT_EQ(rows.Text(std::size_t(at), 1), QStringLiteral("end"));
                ++at;
            }
            ASSERT_EQ(rows.Row(std::size_t(at)), Sample(r + pass, kColumns)) << pass << " " << r;
        }
        const TTextRows copy = rows;
        rows.Rewind();
        EXPECT_TRUE(rows.empty());
        ASSERT_EQ(copy.size(), std::size_t(kRows + 1));
        EXPECT_EQ(copy.Row(kRows), Sample(kRows - 1 + pass, kColumns));
    }
    rows.clear();
    AddList(rows, {QStringLiteral("again")});
    EXPECT_EQ(rows.Text(0, 0), QStringLiteral("again"));
}

// Large pages come zeroed (the key index relies on it), on a large page's
// boundary, as many bytes as asked and more; a vector in them, grown past
// the size from which on they are used, keeps its elements.
TEST(LargePages, RoomIsZeroedAlignedAndWhole) {
    for (const std::size_t bytes : {std::size_t(1), stock::LargePageBytes, stock::LargePageBytes * 3 + 5}) {
        auto* room = static_cast<unsigned char*>(stock::AllocateLargePages(bytes));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room) % stock::LargePageBytes, 0u) << bytes;
        const std::size_t size = stock::LargePagesFor(bytes);
        EXPECT_GE(size, bytes);
        EXPECT_EQ(std::count(room, room + size, 0), std::ptrdiff_t(size)) << bytes;
        std::fill(room, room + size, 0xA5);
        stock::FreeLargePages(room, bytes);
    }
    std::vector<int, stock::TLargePageAllocator<int>> numbers;
    for (int i = 0; i < 1000000; ++i)
        numbers.push_back(i * 7);
    ASSERT_GE(numbers.capacity() * sizeof(int), stock::LargeRoomBytes);
    for (int i = 0; i < 1000000; i += 997)
        ASSERT_EQ(numbers[std::size_t(i)], i * 7);
}
