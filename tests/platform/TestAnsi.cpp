#include "platform/Ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdlib>
#include <random>
#include <gtest/gtest.h>

#include <functional>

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
        if (c.expected) {
            EXPECT_EQ(ToAnsi(text), QByteArray(c.expected));
        } else {
            EXPECT_FALSE(ToAnsi(text).contains('?'));
        }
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

// What Qt's own converter gives, each time from a fresh converter as
// FromAnsi/ToAnsi would have without their tables.
QString QtDecode(const char* codePage, QByteArrayView bytes) {
    return QStringDecoder(codePage).decode(bytes);
}
QByteArray QtEncode(const char* codePage, QStringView text) {
    return QStringEncoder(codePage).encode(text);
}

QString Hex(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.toByteArray().toHex(' '));
}

// A reader decodes piece after piece into the same string: its room is
// used again where the string alone holds it, never where another string
// shares the text, and what comes out is what FromAnsi gives, through the
// tables, their converter for bytes they do not cover, or another code page.
TEST(Ansi, DecodesIntoTheRoomOfAStringItAloneHolds) {
    struct Case {
        const char* codePage;
        bool roomKept;  // the GBK tables write into the room
    };
    const QString longText = QString::fromUtf8("型号,厂商,批号\r\nLM358DR,德州仪器,2024+\r\n").repeated(40);
    for (const Case& c : {Case{nullptr, true}, Case{"Big5", false}}) {
        CodePage cp(c.codePage);
        SCOPED_TRACE(c.codePage ? c.codePage : "GBK");
        const QByteArray first = ToAnsi(longText);
        const QByteArray second = ToAnsi(QString::fromUtf8("中文 ABC"));
        QString out;
        platform::FromAnsi(first, out);
        EXPECT_EQ(out, FromAnsi(first));
        const QChar* room = out.constData();
        platform::FromAnsi(second, out);
        EXPECT_EQ(out, FromAnsi(second));
        if (c.roomKept) {
            EXPECT_EQ(out.constData(), room);
        }
        // Shared, the text stays its other holder's.
        const QString held = out;
        platform::FromAnsi(first, out);
        EXPECT_EQ(held, FromAnsi(second));
        EXPECT_EQ(out, FromAnsi(first));
        EXPECT_NE(out.constData(), held.constData());
        // Bytes the tables do not cover: the converter's answer, whatever was in the room.
        const QByteArray broken = first.left(40) + QByteArray("\x81\x20\xFF", 3) + second;
        platform::FromAnsi(broken, out);
        EXPECT_EQ(out, FromAnsi(broken));
        EXPECT_EQ(out, QtDecode(c.codePage ? c.codePage : "GBK", broken));
    }
}

TEST(AnsiGbkIdentity, EverySingleByteAndEveryPairDecodesAsQtDoes) {
    CodePage cp(nullptr);
    int mismatches = 0;
    for (int a = 0; a < 256; ++a) {
        const char one[1] = {char(a)};
        if (FromAnsi(QByteArray(one, 1)) != QtDecode("GBK", QByteArrayView(one, 1)) && ++mismatches < 10)
            ADD_FAILURE() << "byte " << a;
        // The byte after a pair and the pair after an ASCII byte.
        for (int b = 0; b < 256; ++b) {
            const char pair[4] = {'x', char(a), char(b), 'y'};
            for (const QByteArrayView v : {QByteArrayView(pair + 1, 2), QByteArrayView(pair, 4)}) {
                if (FromAnsi(v.toByteArray()) != QtDecode("GBK", v) && ++mismatches < 10)
                    ADD_FAILURE() << qPrintable(Hex(v));
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(AnsiGbkIdentity, EveryBmpCodeUnitEncodesAsQtDoes) {
    CodePage cp(nullptr);
    int mismatches = 0;
    for (int u = 0; u < 0x10000; ++u) {
        const char16_t alone[1] = {char16_t(u)};
        const char16_t inText[3] = {u'中', char16_t(u), u'a'};
        for (const QStringView v : {QStringView(alone, 1), QStringView(inText, 3)}) {
            if (ToAnsi(v) != QtEncode("GBK", v) && ++mismatches < 10)
                ADD_FAILURE() << "U+" << std::hex << u << " in " << v.size();
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Byte strings that are mostly GBK with some invalid bytes and pairs, cut
// anywhere: a lead byte at the end, a pair split by ASCII, 0x80 and 0xFF.
TEST(AnsiGbkIdentity, RandomMixedBytesDecodeAsQtDoes) {
    CodePage cp(nullptr);
    std::mt19937 rng(20240521);
    const QByteArray valid = QtEncode("GBK", QString::fromUtf8("科易网库存型号厂商批号封装數量€・々〇ＡＢ"));
    int mismatches = 0;
    for (int n = 0; n < 20000; ++n) {
        QByteArray bytes;
        const int len = int(rng() % 48);
        while (bytes.size() < len) {
            switch (rng() % 4) {
            case 0: bytes.append(char(0x20 + rng() % 0x5F)); break;
            case 1: {
                const qsizetype at = qsizetype(rng() % quint32(valid.size() / 2)) * 2;
                bytes.append(valid.mid(at, 2));
                break;
            }
            case 2: bytes.append(char(0x81 + rng() % 0x7E)).append(char(0x40 + rng() % 0xBF)); break;
            default: bytes.append(char(rng() % 256)); break;
            }
        }
        if (FromAnsi(bytes) != QtDecode("GBK", bytes) && ++mismatches < 10)
            ADD_FAILURE() << qPrintable(Hex(bytes));
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(AnsiGbkIdentity, RandomTextWithSurrogatesAndUnmappablesEncodesAsQtDoes) {
    CodePage cp(nullptr);
    std::mt19937 rng(7);
    const char16_t pieces[] = {u'a', u'中', u'文', u'€', u'·', u'\u00A0', u'\uAC00', u'\uE000', u'\uFFFD',
                               u'\uFFFF', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xDBFF), char16_t(0xDC00), u'\0', u'?'};
    int mismatches = 0;
    for (int n = 0; n < 20000; ++n) {
        QString text;
        const int len = int(rng() % 24);
        for (int i = 0; i < len; ++i)
            text.append(QChar(pieces[rng() % std::size(pieces)]));
        if (ToAnsi(text) != QtEncode("GBK", text) && ++mismatches < 10)
            ADD_FAILURE() << qPrintable(text.toUtf8().toHex(' '));
    }
    EXPECT_EQ(mismatches, 0);
}

// Another code page never goes through the GBK tables: GB18030 reads four
// byte sequences that GBK does not have, and writes characters GBK cannot.
TEST(AnsiGbkIdentity, OtherCodePagesStayWithTheirConverter) {
    CodePage cp("GB18030");
    const QString text = QString::fromUtf8("中\xEA\xB0\x80\xF0\x9F\x98\x80");  // CJK, Hangul, emoji
    const QByteArray bytes = QtEncode("GB18030", text);
    EXPECT_EQ(ToAnsi(text), bytes);
    EXPECT_EQ(FromAnsi(bytes), text);
    EXPECT_NE(QtDecode("GBK", bytes), text);
}

}  // namespace

// Texts of several megabytes are decoded in parts split at line feeds; the
// parts must join to what the converter gives for the whole, including a
// fault in a late part and a lead byte right before a line feed.
TEST(AnsiGbkIdentity, LargeTextsDecodeAsQtDoesWhereverTheirPartsSplit) {
    CodePage cp(nullptr);
    const QByteArray line = QtEncode("GBK", QString::fromUtf8("LM358DR,德州仪器,2024,SOP8,100,现货\r\n"));
    QByteArray big;
    while (big.size() < 9 * 1024 * 1024)
        big += line;
    const QByteArray zhong = QtEncode("GBK", QString::fromUtf8("中"));
    struct TCase {
        const char* Name;
        std::function<void(QByteArray&)> Change;
    };
    const TCase cases[] = {
        {"clean", [](QByteArray&) {}},
        {"bad pair late", [](QByteArray& b) { b.replace(b.size() - 1000, 2, QByteArray("\x81\x20", 2)); }},
        {"lead byte before a line feed",
         [](QByteArray& b) {
             for (qsizetype at = b.indexOf('\n', 5 * 1024 * 1024); at > 0 && at < 5 * 1024 * 1024 + 4096;
                  at = b.indexOf('\n', at + 1))
                 b[at - 1] = char(0xD6);
         }},
        {"pairs all over",
         [&](QByteArray& b) {
             for (qsizetype at = 1024 * 1024; at + 2 < b.size(); at += 1024 * 1024 + 7)
                 b.replace(at, 2, zhong);
         }},
    };
    for (const TCase& c : cases) {
        QByteArray bytes = big;
        c.Change(bytes);
        EXPECT_TRUE(FromAnsi(bytes) == QtDecode("GBK", bytes)) << c.Name;
    }
}
