/*
 * Tests TFileEncrypt and DescrambleFileToStream: the key number taken from a phrase, and the
 * descrambling of a file into a result, a destination file or a stream. The first plain byte is
 * the first scrambled byte minus K2. Each later plain byte is the scrambled byte XORed with K0,
 * minus the scrambled byte before it, mod 256. The expected bytes in the tables are worked by hand
 * from these rules.
 */
#include "Units/FileEncrypt.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace units;

namespace {

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

class Descrambler : public ::testing::Test {
protected:
    // Every call writes the same path with WriteOnly, which truncates, so a test sees only the
    // latest bytes.
    QString WriteFile(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("vemo.cfg"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // With no destination file set, the plain text is read back through Result(). Rounds defaults
    // to 2, and BytesByHand checks that 1 round gives the same bytes.
    QByteArray Decrypted(const QByteArray& scrambled, const QByteArray& phrase, int rounds = 2) {
        TFileEncrypt e;
        e.SetKeyStr(phrase);
        e.SetSourceFile(WriteFile(scrambled));
        e.Decrypt(rounds);
        return e.Result();
    }
    QTemporaryDir dir;
};

}  // namespace

TEST(FileEncryptKey, KeyNumberIsLengthTimesByteSum) {
    const struct {
        QByteArray phrase;
        std::int32_t key;
        int k0;
        int k2;
    } cases[] = {
        {QByteArray("AB"), 2 * (65 + 66), 0x06, 0},
        {QByteArray(17, '\xFF'), 17 * 17 * 255, 0xDF, 0x01},  // bytes count unsigned; K2 is bits 16-23
        {QByteArray(), 0, 0, 0},
        // Past 32 bits the number wraps around, as a 32-bit sum does.
        {QByteArray(3000, '\xFF'), -1999967296, 0xC0, 0xCA},
        {QByteArray(100000, 'a'), -662608896, 0x00, 0x81},
    };
    // Worked example: 3000 bytes of 0xFF sum to 765000, and times 3000 that is 2295000000. As a
    // signed 32-bit number it is -1999967296, with low byte 0xC0 and bits 16-23 equal to 0xCA.
    for (const auto& c : cases) {
        TFileEncrypt e;
        e.SetKeyStr(c.phrase);
        EXPECT_EQ(e.Key(), c.key) << c.phrase.size();
        EXPECT_EQ(e.K0(), c.k0);
        EXPECT_EQ(e.K2(), c.k2);
    }
    // A QString phrase is keyed over its encoded bytes, not its UTF-16 units: 2 * (0xBF + 0xE2) =
    // 834.
    TFileEncrypt chinese;
    chinese.SetKeyStr(QStringLiteral("库"));  // two GBK bytes, 0xBF 0xE2
    EXPECT_EQ(chinese.Key(), 2 * (0xBF + 0xE2));
}

TEST_F(Descrambler, BytesByHand) {
    // "AB": K0 = 0x06, K2 = 0. Each byte is keyed with the scrambled byte before it.
    const QByteArray ab("AB");
    const QByteArray ff(17, '\xFF');  // K0 = 0xDF, K2 = 0x01
    // Worked high-bytes case with K0 = 0xDF and K2 = 0x01: 0x80 - 1 = 0x7F; (0x05 ^ 0xDF) - 0x80 =
    // 0xDA - 0x80 = 0x5A; (0xFF ^ 0xDF) - 0x05 = 0x20 - 0x05 = 0x1B.
    const struct {
        const char* name;
        QByteArray phrase;
        QByteArray scrambled;
        QByteArray plain;
    } cases[] = {
        {"empty", ab, QByteArray(), QByteArray()},
        {"one byte is that byte minus K2", ff, Bytes({0x00}), Bytes({0xFF})},
        {"two bytes", ab, Bytes({0x10, 0x20}), Bytes({0x10, 0x16})},
        {"high bytes", ff, Bytes({0x80, 0x05, 0xFF}), Bytes({0x7F, 0x5A, 0x1B})},
        {"wrapping below zero", ff, Bytes({0xF0, 0x01}), Bytes({0xEF, 0xEE})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decrypted(c.scrambled, c.phrase), c.plain) << c.name;
        EXPECT_EQ(Decrypted(c.scrambled, c.phrase, 1), c.plain) << c.name << ", one round";
    }
}

TEST_F(Descrambler, StreamIsEmptiedFilledAndRewound) {
    const QByteArray ab("AB");
    const QString path = WriteFile(Bytes({0x10, 0x20, 0x30}));
    QBuffer stream;
    stream.setData(QByteArray("old content that is longer"));
    stream.open(QIODevice::ReadWrite);
    stream.seek(5);
    // The stream starts at position 5 holding longer old text. Afterwards it must hold only the
    // three plain bytes and sit at 0, so the call clears it before writing and rewinds it after.
    DescrambleFileToStream(path, stream, QString::fromLatin1(ab));
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.data(), Bytes({0x10, (0x20 ^ 0x06) - 0x10, (0x30 ^ 0x06) - 0x20}));

    // A source file that does not exist raises std::runtime_error.
    EXPECT_THROW(DescrambleFileToStream(dir.filePath(QStringLiteral("missing.cfg")), stream, QStringLiteral("AB")),
                 std::runtime_error);
}

TEST_F(Descrambler, ResultGoesToTheDestinationFileWhenSet) {
    TFileEncrypt e;
    e.SetKeyStr(QByteArray("AB"));
    e.SetSourceFile(WriteFile(Bytes({0x10, 0x20})));
    e.SetDestFile(dir.filePath(QStringLiteral("plain.xml")));
    // With a destination set, the plain bytes 0x10, 0x16 are written there: the same pair that
    // BytesByHand expects from Result().
    e.Decrypt(2);
    QFile out(e.DestFile());
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), Bytes({0x10, 0x16}));
}
