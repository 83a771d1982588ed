#include "updater/uUnpack.h"

#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

using updater::TBodyUnpacker;
using updater::UnpackStream;
using updater_test::Pack;

namespace {

QByteArray WithLength(qint32 n, const QByteArray& stream) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((static_cast<quint32>(n) >> (8 * i)) & 0xFF);
    return out + stream;
}

QByteArray Deflated(const QByteArray& content) { return Pack(content).mid(4); }

// Incompressible bytes, so the stream is longer than a few blocks.
QByteArray Noise(int n) {
    QByteArray out(n, '\0');
    quint32 x = 2463534242u;
    for (int i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x);
    }
    return out;
}

TEST(UnpackStream, WellFormedBodiesGiveTheirContent) {
    const QByteArray cases[] = {QByteArray(), QByteArray("a"), QByteArray(100000, 'z'), Noise(300000),
                                QStringLiteral("中文内容").toUtf8()};
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.size());
        QByteArray out("left over");
        QString error;
        ASSERT_TRUE(UnpackStream(Pack(content), &out, &error)) << error.toStdString();
        EXPECT_EQ(out, content);
    }
}

TEST(UnpackStream, RefusesBodiesThatDoNotHoldWhatTheySay) {
    const QByteArray content = Noise(5000);
    const QByteArray stream = Deflated(content);
    QByteArray damaged = stream;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0xFF);
    QByteArray badCheck = stream;
    badCheck[badCheck.size() - 1] = static_cast<char>(badCheck[badCheck.size() - 1] ^ 1);
    struct Case {
        const char* what;
        QByteArray body;
    };
    const Case cases[] = {
        {"empty body", QByteArray()},
        {"shorter than the length field", QByteArray("\x05\x00", 2)},
        {"length field only", WithLength(5000, {})},
        {"negative length", WithLength(-1, stream)},
        {"length above the stream", WithLength(5001, stream)},
        {"length below the stream", WithLength(4999, stream)},
        {"damaged stream", WithLength(5000, damaged)},
        {"wrong check value", WithLength(5000, badCheck)},
        {"cut stream", WithLength(5000, stream.left(stream.size() - 10))},
        {"bytes after the stream", WithLength(5000, stream + "tail")},
        {"raw deflate without zlib header", WithLength(5000, stream.mid(2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray out("x");
        QString error;
        EXPECT_FALSE(UnpackStream(c.body, &out, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(UnpackStream, LengthAboveTheCapIsRefusedBeforeInflating) {
    const QByteArray body = Pack(QByteArray(1000, 'a'));
    QByteArray out;
    QString error;
    EXPECT_FALSE(UnpackStream(body, &out, &error, 999));
    EXPECT_TRUE(error.contains(QLatin1String("limit")));
    EXPECT_TRUE(UnpackStream(body, &out, &error, 1000));
}

TEST(UnpackStream, LyingLengthOnATinyBodyDoesNotReserveItsSize) {
    // Two gigabytes announced, a few bytes delivered: refused without
    // trying to hold the announced size.
    const QByteArray body = WithLength(0x7FFFFFF0, Deflated("abc"));
    QByteArray out;
    EXPECT_FALSE(UnpackStream(body, &out, nullptr, qint64(1) << 31));
    EXPECT_TRUE(out.isEmpty());
}

TEST(UnpackStream, StreamThatExpandsBeyondItsLengthIsStopped) {
    // A highly compressible stream that unpacks to far more than it claims.
    const QByteArray body = WithLength(10, Deflated(QByteArray(50 * 1024 * 1024, '\0')));
    QByteArray out;
    QString error;
    EXPECT_FALSE(UnpackStream(body, &out, &error));
    EXPECT_TRUE(error.contains(QLatin1String("more than 10")));
}

// The reason says what is missing: the end of the file, or only the end
// marker after every byte of it.
TEST(UnpackStream, AStreamCutShortSaysWhatItLacks) {
    const QByteArray content("seventeen bytes!!");
    const QByteArray stream = Deflated(content);
    struct Case {
        const char* what;
        QByteArray body;
        const char* reason;
    };
    const Case cases[] = {
        {"check value missing", WithLength(17, stream.left(stream.size() - 4)), "end marker"},
        {"one byte of it", WithLength(17, stream.left(stream.size() - 1)), "end marker"},
        {"no stream", WithLength(17, {}), "ends early after 0 of 17 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray out;
        QString error;
        EXPECT_FALSE(UnpackStream(c.body, &out, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("17 of 17"))) << error.toStdString();
    }
}

// A body handed over in pieces of any size, split anywhere (inside the
// length field too), gives the same file, in pieces no larger than the
// unpacker's buffer.
TEST(BodyUnpacker, PiecesOfAnySizeGiveTheSameFile) {
    const QByteArray content = Noise(TBodyUnpacker::BufferBytes + 123) + QByteArray(2 * TBodyUnpacker::BufferBytes, 'z');
    const QByteArray body = Pack(content);
    for (const qint64 step : {qint64(1), qint64(3), qint64(4096), body.size()}) {
        SCOPED_TRACE(step);
        QByteArray out;
        qint64 largest = 0;
        TBodyUnpacker unpacker([&](const char* data, qint64 size) {
            largest = std::max(largest, size);
            out.append(data, static_cast<qsizetype>(size));
            return true;
        });
        for (qint64 at = 0; at < body.size(); at += step)
            ASSERT_TRUE(unpacker.Feed(body.constData() + at, std::min(step, body.size() - at))) << unpacker.Error().toStdString();
        ASSERT_TRUE(unpacker.Finish()) << unpacker.Error().toStdString();
        EXPECT_EQ(out, content);
        EXPECT_LE(largest, TBodyUnpacker::BufferBytes);
    }
    // A sink that cannot write stops the unpacking with a reason.
    TBodyUnpacker refusing([](const char*, qint64) { return false; });
    EXPECT_FALSE(refusing.Feed(body.constData(), body.size()));
    EXPECT_FALSE(refusing.Finish());
    EXPECT_TRUE(refusing.Error().contains(QLatin1String("written")));
}

// Lengths up to the largest signed 32-bit number are files like any other:
// one just above 1 GiB unpacks whole, and the largest is refused only for
// holding less than it says.
TEST(BodyUnpacker, LengthsAboveOneGibibyteAreNotRefusedForTheirSize) {
    constexpr qint64 kChunks = 1025;
    qint64 unpacked = 0;
    // The stream's check value, which zlib verifies, vouches for the content.
    TBodyUnpacker unpacker([&](const char*, qint64 size) {
        unpacked += size;
        return true;
    });
    updater_test::ZeroBody(kChunks, [&](const QByteArray& piece) { unpacker.Feed(piece.constData(), piece.size()); });
    ASSERT_TRUE(unpacker.Finish()) << unpacker.Error().toStdString();
    EXPECT_EQ(unpacked, kChunks * updater_test::ZeroChunkBytes);
    EXPECT_GT(unpacked, qint64(1) << 30);

    QString error;
    QByteArray out;
    EXPECT_FALSE(UnpackStream(WithLength(0x7FFFFFFF, Deflated("abc")), &out, &error));
    EXPECT_TRUE(error.contains(QLatin1String("holds 3 bytes, not 2147483647"))) << error.toStdString();
}

}  // namespace
