/*
 * Tests the MD5 routines against known digests, including the upper-case hex output, incremental
 * updates, context wiping and the bit-count carry, then the stream and file digests. Md5Init,
 * Md5Update and Md5Final form the incremental path, while Md5Buffer and Md5String give the
 * one-shot digest the other tests compare to. ReadLog, an unbuffered device, records every read
 * size. With it the tests check that Md5StreamDigest reads the whole stream from its start in
 * 4096-byte blocks and puts the position back afterwards, also when a read fails.
 */
#include "Units/MD5Ex.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <QString>
#include <cstring>
#include <vector>

using namespace units;

namespace {

// Digests the raw bytes and renders them as the 32 upper-case hex digits the tables use.
QByteArray Hex(const QByteArray& bytes) {
    return Md5DigestToHex(Md5String(bytes));
}

TEST(MD5Ex, Rfc1321TestSuiteInUpperCase) {
    struct Case {
        const char* input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(c.input), QByteArray(c.digest)) << "input \"" << c.input << '"';
}

// Around the 56-byte limit the padding takes one or two final blocks.
TEST(MD5Ex, PaddingBoundaries) {
    struct Case {
        int length;
        const char* digest;  // of that many 'a', from md5sum
    };
    // 55 bytes plus the 0x80 marker and the 8-byte length fill exactly one 64-byte block. From 56
    // bytes on, the length no longer fits and a second block is needed.
    const Case cases[] = {
        {55, "EF1772B6DFF9A122358552954AD0DF65"},
        {56, "3B0C8AC703F828B04C6C197006D17218"},
        {63, "B06521F39153D618550606BE297466D5"},
        {64, "014842D480B571495A4A0363793F7367"},
        {65, "C743A45E0D2E6A95CB859ADAE0248435"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(QByteArray(c.length, 'a')), QByteArray(c.digest)) << c.length << " bytes";
}

TEST(MD5Ex, StreamingInAwkwardPiecesEqualsOneShot) {
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 31 + 7);
    const TMd5Digest oneShot = Md5Buffer(data.data(), data.size());

    const std::vector<std::vector<std::size_t>> splits = {
        {1, 62, 1, 64, 127, 0, 745},   // pieces that end just before, on and after block edges
        {63, 63, 63, 811},
        {500, 500},
        {999, 1},
    };
    for (const auto& pieces : splits) {
        TMd5Context context;
        Md5Init(context);
        // pos tracks where the next piece starts; the zero-length piece must leave the digest
        // unchanged.
        std::size_t pos = 0;
        for (std::size_t n : pieces) {
            Md5Update(context, data.data() + pos, n);
            pos += n;
        }
        ASSERT_EQ(pos, data.size());
        TMd5Digest digest;
        Md5Final(context, digest);
        EXPECT_EQ(digest, oneShot) << "first piece " << pieces.front();
    }
}

TEST(MD5Ex, FinalWipesTheContext) {
    TMd5Context context;
    Md5Init(context);
    Md5Update(context, "abc", 3);
    TMd5Digest digest;
    Md5Final(context, digest);

    // A value-initialized context is all zero bytes, so the memcmp shows that Md5Final cleared
    // every byte of the context.
    const TMd5Context zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

TEST(MD5Ex, BitCountCarriesIntoTheHighWord) {
    TMd5Context context;
    Md5Init(context);
    // Count holds the bit length in two 32-bit words, low word first. 0xFFFFFFF8 plus the 8 bits
    // of one byte overflows the low word to 0 and carries 1 into the high word.
    context.Count[0] = 0xFFFFFFF8u;
    Md5Update(context, "x", 1);
    EXPECT_EQ(context.Count[0], 0u);
    EXPECT_EQ(context.Count[1], 1u);
}

// The servers digest the text's ANSI (GBK) bytes, never UTF-16 or UTF-8.
TEST(MD5Ex, UnicodeTextIsDigestedOverItsAnsiBytes) {
    // GBK is picked through KOX_ANSI_CODEPAGE. ASCII text has the same bytes either way, so "abc"
    // matches the RFC 1321 digest above.
    qputenv("KOX_ANSI_CODEPAGE", "GBK");
    const QString text = QString::fromUtf8("中文文本");
    EXPECT_EQ(Md5OfAnsiText(text), QStringLiteral("41A624610CA4722A3B1115AE71771F9C"));
    EXPECT_EQ(Md5OfAnsiText(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

// A device over bytes that records the size of every read and can fail
// from a given read on.
class ReadLog : public QIODevice {
public:
    ReadLog(QByteArray bytes, int failFromRead = -1) : FBytes(std::move(bytes)), FFailFrom(failFromRead) {
        // Unbuffered, so each read the digest makes reaches readData with its own size, and Reads
        // shows the block sizes it asked for rather than a device buffer's.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return FBytes.size(); }
    std::vector<qint64> Reads;

protected:
    qint64 readData(char* data, qint64 max) override {
        // Only successful reads are recorded, so failFromRead = 1 lets the first read through and
        // fails every later one; -1 never fails.
        if (FFailFrom >= 0 && int(Reads.size()) >= FFailFrom)
            return -1;
        // pos() is kept by QIODevice. The copy is clipped at the end of the bytes, so the last
        // block can be short.
        const qint64 n = std::min(max, qint64(FBytes.size()) - pos());
        std::memcpy(data, FBytes.constData() + pos(), std::size_t(n));
        Reads.push_back(n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FBytes;
    int FFailFrom;
};

QByteArray Pattern(int n) {
    // Qt::Uninitialized skips the fill, since the loop then sets every byte to i*7+3 kept to 8
    // bits.
    QByteArray bytes(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

QByteArray StreamHex(QIODevice& device) {
    TMd5Digest digest;
    Md5StreamDigest(device, digest);
    return Md5DigestToHex(digest);
}

TEST(MD5Ex, StreamDigestCoversTheWholeStreamInBlocks) {
    const struct {
        int size;
        std::vector<qint64> reads;
    } cases[] = {{0, {}}, {1, {1}}, {4096, {4096}}, {4097, {4096, 1}}, {10000, {4096, 4096, 1808}}};
    for (const auto& c : cases) {
        const QByteArray bytes = Pattern(c.size);
        ReadLog device(bytes);
        // Starting in the middle checks two things: the digest still covers the stream from byte
        // 0, and the position comes back to the middle.
        device.seek(c.size / 2);
        EXPECT_EQ(StreamHex(device), Md5DigestToHex(Md5Buffer(bytes.constData(), bytes.size()))) << c.size;
        EXPECT_EQ(device.Reads, c.reads) << c.size;
        EXPECT_EQ(device.pos(), c.size / 2) << c.size;
    }
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    EXPECT_EQ(StreamHex(empty), QByteArray("D41D8CD98F00B204E9800998ECF8427E"));
}

TEST(MD5Ex, StreamDigestRestoresThePositionWhenAReadFails) {
    ReadLog device(Pattern(9000), 1);
    device.seek(1234);
    const QByteArray firstBlock = Pattern(4096);
    // The second read fails, so the digest covers only the first 4096-byte block. No error
    // escapes, and the position returns to 1234.
    EXPECT_EQ(StreamHex(device), Md5DigestToHex(Md5Buffer(firstBlock.constData(), firstBlock.size())));
    EXPECT_EQ(device.pos(), 1234);
}

TEST(MD5Ex, FileDigest) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("f.bin"));
    // 4097 bytes reach one byte past 4096, the block size the stream digest reads in.
    const QByteArray bytes = Pattern(4097);
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    TMd5Digest digest;
    Md5FileDigest(name, digest);
    EXPECT_EQ(digest, Md5Buffer(bytes.constData(), bytes.size()));
    // A missing file raises EMd5FileError.
    EXPECT_THROW(Md5FileDigest(dir.filePath(QStringLiteral("missing")), digest), EMd5FileError);
}

}  // namespace
