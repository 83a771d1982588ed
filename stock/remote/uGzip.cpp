/*
 * Converts between QString text and gzip bytes with zlib. GzipText compresses the UTF-8 bytes in
 * one deflate call into a buffer sized by deflateBound. GunzipText inflates in fixed chunks,
 * checks the running size against a cap before each append, and goes on through concatenated
 * members.
 */
#include "stock/remote/uGzip.h"

#include <zlib.h>

#include <string>

namespace stock {

namespace {

// Because both sides use this value, inflateInit2 accepts only gzip-wrapped input, not a bare zlib
// stream.
constexpr int GzipWindowBits = 15 + 16;  // 15-bit window, gzip wrapper
constexpr int MemLevel = 8;
constexpr std::size_t ChunkBytes = 64 * 1024;

}  // namespace

QByteArray GzipText(const QString& text) {
    const QByteArray in = text.toUtf8();
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, MemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EGzipError("gzip: cannot initialise the compressor");
    QByteArray out;
    // deflateBound is the worst-case size for this input, so one Z_FINISH call fits, and any
    // result other than Z_STREAM_END means failure.
    out.resize(qsizetype(deflateBound(&z, uLong(in.size()))));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // Read before deflateEnd, which frees the stream's state.
    const uLong written = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw EGzipError("gzip: compression failed");
    out.resize(qsizetype(written));
    return out;
}

QString GunzipText(const QByteArray& bytes, std::size_t maxBytes) {
    z_stream z{};
    if (inflateInit2(&z, GzipWindowBits) != Z_OK)
        throw EGzipError("gzip: cannot initialise the decompressor");
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    int rc = Z_OK;
    char chunk[ChunkBytes];
    std::string error;
    while (error.empty()) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = uInt(sizeof chunk);
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - z.avail_out;
        // Checked before appending, so out never exceeds maxBytes: with maxBytes 100 and 60 bytes
        // held, a 50-byte chunk fails without being copied.
        if (std::size_t(out.size()) + produced > maxBytes) {
            error = "gzip: decompressed result larger than " + std::to_string(maxBytes) + " bytes";
            break;
        }
        out.append(chunk, qsizetype(produced));
        // With input left over, inflateReset starts the next member on the same stream.
        if (rc == Z_STREAM_END) {
            if (z.avail_in == 0)
                break;
            // A further member follows (RFC 1952 allows several).
            if (inflateReset(&z) != Z_OK)
                error = "gzip: cannot read the next member";
            continue;
        }
        // Z_BUF_ERROR with all input used means the member stopped before its end.
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            error = "gzip: data truncated";
        else if (rc != Z_OK)
            error = std::string("gzip: corrupt data") + (z.msg ? std::string(" (") + z.msg + ")" : std::string());
    }
    // Freed before any throw, so every path releases the inflate state.
    inflateEnd(&z);
    if (!error.empty())
        throw EGzipError(error);
    // QString::fromUtf8 would keep the mark as a U+FEFF character.
    if (out.startsWith("\xEF\xBB\xBF"))
        out.remove(0, 3);
    return QString::fromUtf8(out);
}

}  // namespace stock
