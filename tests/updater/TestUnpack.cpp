#include "updater/uUnpack.h"

#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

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

}  // namespace
