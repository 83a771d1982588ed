/*
 * Unpacks an update body that arrives in pieces. The first four bytes are gathered into FHeader
 * across calls until the length is known; then zlib is set up, and every later byte goes through
 * Inflate, which hands each filled output buffer to the sink. Fail latches the first error text in
 * FError, so Feed and Finish keep returning false once one has occurred. Finish checks that the
 * stream reached its end marker with exactly the promised length. UnpackStream runs the same steps
 * over one buffer and collects the output in memory.
 */
#include "updater/uUnpack.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace updater {

namespace {

constexpr int kLengthBytes = 4;
// avail_in is 32 bits wide.
constexpr qint64 kMaxFeed = qint64(1) << 30;

// Little-endian: the bytes 10 00 00 00 give 16, and a top byte of 0x80 or more gives a negative
// value, which Feed refuses.
std::int32_t LengthField(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<std::int32_t>(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                                     (std::uint32_t(b[3]) << 24));
}

}  // namespace

struct TBodyUnpacker::Stream {
    z_stream zs{};
    bool inited = false;
    std::vector<char> buffer;
    // Only a stream that passed inflateInit is ended, so an unpacker destroyed before its length
    // field was complete releases nothing.
    ~Stream() {
        if (inited)
            inflateEnd(&zs);
    }
};

TBodyUnpacker::TBodyUnpacker(TUnpackSink sink, qint64 maxUnpacked)
    : FSink(std::move(sink)), FMaxUnpacked(maxUnpacked), FStream(std::make_unique<Stream>()) {}

TBodyUnpacker::~TBodyUnpacker() = default;

bool TBodyUnpacker::Fail(const QString& text) {
    if (FError.isEmpty())
        FError = text;
    return false;
}

bool TBodyUnpacker::Feed(const char* data, qint64 size) {
    if (Failed())
        return false;
    if (FLength < 0) {
        // Takes only what the header still lacks: with 2 header bytes held and a 10-byte piece, 2
        // bytes go to FHeader and the other 8 go on to Inflate.
        const qint64 take = std::min<qint64>(size, kLengthBytes - FHeader.size());
        FHeader.append(data, static_cast<qsizetype>(take));
        data += take;
        size -= take;
        // A piece too short to complete the header is kept and accepted; the length is read on a
        // later call.
        if (FHeader.size() < kLengthBytes)
            return true;
        const std::int32_t n = LengthField(FHeader.constData());
        if (n < 0)
            return Fail(QStringLiteral("negative unpacked length %1").arg(n));
        if (n > FMaxUnpacked)
            return Fail(QStringLiteral("unpacked length %1 above the limit of %2").arg(n).arg(FMaxUnpacked));
        FLength = n;
        if (inflateInit(&FStream->zs) != Z_OK)
            return Fail(QStringLiteral("inflateInit failed"));
        FStream->inited = true;
        // The buffer is sized once, so each sink call gets at most BufferBytes.
        FStream->buffer.resize(static_cast<std::size_t>(BufferBytes));
    }
    while (size > 0) {
        // A 3 GiB piece goes to Inflate as three slices of 1 GiB each.
        const qint64 piece = std::min(size, kMaxFeed);
        if (!Inflate(data, piece))
            return false;
        data += piece;
        size -= piece;
    }
    return true;
}

bool TBodyUnpacker::Inflate(const char* data, qint64 size) {
    if (FEnded)
        return Fail(QStringLiteral("%1 bytes after the end of the stream").arg(size));
    z_stream& zs = FStream->zs;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = static_cast<uInt>(size);
    // Until the input is used up and the buffer was not filled: a full
    // buffer may leave output pending inside zlib.
    do {
        zs.next_out = reinterpret_cast<Bytef*>(FStream->buffer.data());
        zs.avail_out = static_cast<uInt>(FStream->buffer.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // The output is measured before the sink is called, so a stream longer than FLength fails
        // before its excess bytes reach the sink.
        const qint64 produced = qint64(FStream->buffer.size()) - zs.avail_out;
        if (FProduced + produced > FLength)
            return Fail(QStringLiteral("stream holds more than %1 bytes").arg(FLength));
        if (produced > 0 && !FSink(FStream->buffer.data(), produced))
            return Fail(QStringLiteral("the unpacked file could not be written"));
        FProduced += produced;
        if (rc == Z_STREAM_END) {
            FEnded = true;
            // Input left after the end marker within the same piece counts as trailing bytes.
            if (zs.avail_in != 0)
                return Fail(QStringLiteral("%1 bytes after the end of the stream").arg(zs.avail_in));
            return true;
        }
        if (rc == Z_BUF_ERROR)
            return true;  // needs the next piece of the body
        if (rc != Z_OK)
            return Fail(QStringLiteral("damaged stream: %1").arg(QString::fromLatin1(zs.msg ? zs.msg : "?")));
    } while (zs.avail_in > 0 || zs.avail_out == 0);
    return true;
}

bool TBodyUnpacker::Finish() {
    if (Failed())
        return false;
    if (FLength < 0)
        return Fail(QStringLiteral("body of %1 bytes has no length field").arg(FHeader.size()));
    // Tells a stream cut short apart from one that gave every byte but lacks its end marker.
    if (!FEnded) {
        if (FProduced < FLength)
            return Fail(QStringLiteral("stream ends early after %1 of %2 bytes").arg(FProduced).arg(FLength));
        return Fail(QStringLiteral("stream ends before its end marker, all %1 bytes unpacked").arg(FLength));
    }
    if (FProduced != FLength)
        return Fail(QStringLiteral("stream holds %1 bytes, not %2").arg(FProduced).arg(FLength));
    return true;
}

bool UnpackStream(const QByteArray& body, QByteArray* output, QString* error, qint64 maxUnpacked) {
    output->clear();
    QByteArray out;
    TBodyUnpacker unpacker(
        [&out](const char* data, qint64 size) {
            out.append(data, static_cast<qsizetype>(size));
            return true;
        },
        maxUnpacked);
    // Finish runs only when Feed succeeded. On either failure the first error recorded is
    // reported, and *output stays cleared.
    if (!unpacker.Feed(body.constData(), body.size()) || !unpacker.Finish()) {
        if (error)
            *error = unpacker.Error();
        return false;
    }
    *output = std::move(out);
    return true;
}

}  // namespace updater
