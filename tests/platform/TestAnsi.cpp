#include "platform/Ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdlib>
#include <gtest/gtest.h>

using platform::AnsiCodePageName;
using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// Sets KOX_ANSI_CODEPAGE for one test and restores the previous state.
class CodePage {
public:
    explicit CodePage(const char* value) : had_(qEnvironmentVariableIsSet(kVar)), old_(qgetenv(kVar)) {
        if (value)
            qputenv(kVar, value);
        else
            qunsetenv(kVar);
    }
    ~CodePage() {
        if (had_)
            qputenv(kVar, old_);
        else
            qunsetenv(kVar);
    }

private:
    static constexpr const char* kVar = "KOX_ANSI_CODEPAGE";
    bool had_;
    QByteArray old_;
};

TEST(Ansi, GbkByDefaultRoundTripsChinese) {
    CodePage cp(nullptr);
    const QString text = QString::fromUtf8("科易网 用户 ABC 123");
    const QByteArray bytes = ToAnsi(text);
    // "科" is 0xBF 0xC6 in GBK; ASCII stays one byte per character.
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xBF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xC6);
    EXPECT_EQ(bytes.size(), 3 * 2 + 1 + 2 * 2 + 8);
    EXPECT_EQ(FromAnsi(bytes), text);
    EXPECT_EQ(AnsiCodePageName(), QByteArray("GBK"));
}

TEST(Ansi, UnmappableCharactersBecomeQuestionMarks) {
    struct Case {
        const char* codePage;
        const char* utf8;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "a\xE2\x82\xAC" "b", nullptr},                   // euro sign: in GBK (0x80)
        {nullptr, "x\xF0\x9F\x98\x80y", "x?y"},                    // emoji: not in GBK
        {nullptr, "\xEA\xB0\x80", "?"},                            // Hangul syllable
        {"ISO-8859-1", "caf\xC3\xA9 \xE4\xB8\xAD", "caf\xE9 ?"},  // override: Latin-1
    };
    for (const Case& c : cases) {
        CodePage cp(c.codePage);
        const QString text = QString::fromUtf8(c.utf8);
        SCOPED_TRACE(c.utf8);
        if (c.expected)
            EXPECT_EQ(ToAnsi(text), QByteArray(c.expected));
        else
            EXPECT_FALSE(ToAnsi(text).contains('?'));
    }
}

TEST(Ansi, CodePageOverrideDecodesToo) {
    CodePage cp("Big5");
    EXPECT_EQ(AnsiCodePageName(), QByteArray("Big5"));
    const QString text = QString::fromUtf8("中文");
    QStringEncoder big5("Big5");
    ASSERT_TRUE(big5.isValid());
    const QByteArray bytes = big5.encode(text);
    EXPECT_EQ(ToAnsi(text), bytes);
    EXPECT_EQ(FromAnsi(bytes), text);
    EXPECT_NE(FromAnsi(QStringEncoder("GBK").encode(text)), text);
}

TEST(Ansi, UnknownCodePageFallsBackToGbk) {
    CodePage cp("no-such-codepage");
    EXPECT_EQ(AnsiCodePageName(), QByteArray("GBK"));
    const QString text = QString::fromUtf8("中文");
    EXPECT_EQ(ToAnsi(text), QStringEncoder("GBK").encode(text));
    EXPECT_EQ(FromAnsi(ToAnsi(text)), text);
}

}  // namespace
