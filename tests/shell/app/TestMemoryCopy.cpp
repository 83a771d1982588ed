/*
 * Checks the two helpers for text passed in a copy-data message. MakeCopyDataPayload turns a
 * string into UTF-16 bytes ending in a single two-byte NUL, and ReadCopyDataText reads UTF-16
 * back, stopping at the first NUL or at the end of the data.
 */
#include "shell/app/uMemoryCopy.h"

#include <gtest/gtest.h>

using namespace shell;

namespace {

// Raw UTF-16 bytes of the text, two per code unit and with no terminator, to compare payloads
// against.
QByteArray Utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

}  // namespace

TEST(MemoryCopy, PayloadIsUtf16WithOneNul) {
    const QByteArray p = MakeCopyDataPayload(QStringLiteral("CALL_GET_KOX_PRODUCTS"));
    // 21 characters plus the NUL, two bytes each: 44 bytes.
    EXPECT_EQ(p.size(), (21 + 1) * 2);
    EXPECT_EQ(p.right(2), QByteArray(2, '\0'));
    EXPECT_EQ(ReadCopyDataText(p), "CALL_GET_KOX_PRODUCTS");

    const QByteArray cn = MakeCopyDataPayload(QStringLiteral("中文"));
    EXPECT_EQ(cn, Utf16(QStringLiteral("中文")) + QByteArray(2, '\0'));
    // A NUL inside the text ends what is sent.
    EXPECT_EQ(MakeCopyDataPayload(QString("ab") + QChar(0) + "cd"), Utf16("ab") + QByteArray(2, '\0'));
}

// Each case is checked on its own; its name is printed when it fails.
TEST(MemoryCopy, ReadingStopsAtNulOrAtTheEndOfTheData) {
    struct Case {
        const char* what;
        QByteArray data;
        QString expected;
    } cases[] = {
        {"text and NUL", Utf16("abc") + QByteArray(2, '\0'), "abc"},
        {"room after the NUL", Utf16("abc") + QByteArray(2, '\0') + Utf16("garbage"), "abc"},
        {"no NUL", Utf16("abc"), "abc"},
        {"odd last byte dropped", Utf16("abc") + QByteArray(1, 'x'), "abc"},
        {"empty", QByteArray(), ""},
        {"single byte", QByteArray(1, 'a'), ""},
        {"Chinese", Utf16(QStringLiteral("CHANGEKOX:权限")), QStringLiteral("CHANGEKOX:权限")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadCopyDataText(c.data), c.expected) << c.what;
}
