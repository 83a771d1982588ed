#include "updater/uUnpack.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace updater {

namespace {

bool Fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// Deflate expands at most about 1032 to 1, so a length field that lies
// cannot make us reserve more than the packed data could ever give.
constexpr qint64 kMaxRatio = 1040;

}  // namespace

bool UnpackStream(const QByteArray& body, QByteArray* output, QString* error, qint64 maxUnpacked) {
    output->clear();
    if (body.size() < 4)
        return Fail(error, QStringLiteral("body of %1 bytes has no length field").arg(body.size()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.constData());
    const std::int32_t n = static_cast<std::int32_t>(std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) |
                                                     (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[3]) << 24));
    if (n < 0)
        return Fail(error, QStringLiteral("negative unpacked length %1").arg(n));
    if (n > maxUnpacked)
        return Fail(error, QStringLiteral("unpacked length %1 above the limit of %2").arg(n).arg(maxUnpacked));

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return Fail(error, QStringLiteral("inflateInit failed"));
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    const qint64 packed = body.size() - 4;
    zs.next_in = const_cast<Bytef*>(bytes + 4);
    QByteArray out;
    qint64 produced = 0;
    int rc = Z_OK;
    qint64 inLeft = packed;
    while (true) {
        // Feed at most 1 GiB at a time; avail_in is 32 bits wide.
        if (zs.avail_in == 0 && inLeft > 0) {
            const uInt chunk = static_cast<uInt>(std::min<qint64>(inLeft, qint64(1) << 30));
            zs.avail_in = chunk;
            inLeft -= chunk;
        }
        if (produced == out.size()) {
            // One byte beyond n is allowed so an over-long stream is seen.
            const qint64 want = produced == 0 ? std::min<qint64>(qint64(n) + 1, packed * kMaxRatio + 4096)
                                              : std::min<qint64>(qint64(n) + 1, produced * 2);
            if (want <= produced)
                return Fail(error, QStringLiteral("stream holds more than %1 bytes").arg(n));
            out.resize(want);
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        const uInt before = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (produced > n)
            return Fail(error, QStringLiteral("stream holds more than %1 bytes").arg(n));
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0)
            return Fail(error, QStringLiteral("stream ends early after %1 of %2 bytes").arg(produced).arg(n));
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return Fail(error, QStringLiteral("damaged stream: %1").arg(QString::fromLatin1(zs.msg ? zs.msg : "?")));
    }
    if (produced != n)
        return Fail(error, QStringLiteral("stream holds %1 bytes, not %2").arg(produced).arg(n));
    if (zs.avail_in != 0 || inLeft != 0)
        return Fail(error, QStringLiteral("%1 bytes after the end of the stream").arg(zs.avail_in + inLeft));
    out.resize(produced);
    *output = std::move(out);
    return true;
}

}  // namespace updater
