#pragma once
// The download body of one update file: the unpacked length as a signed
// 32-bit little-endian number, then the file as one zlib stream.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace updater {

// The length field is signed 32-bit, so that is the largest file there is.
inline constexpr qint64 kMaxUnpackedBytes = std::numeric_limits<std::int32_t>::max();

// Takes the next piece of the unpacked file; false stops the unpacking.
using TUnpackSink = std::function<bool(const char* data, qint64 size)>;

// Unpacks a body handed over in pieces, as it arrives, into a sink that
// gets the file in pieces of at most BufferBytes: memory stays the same
// whatever the size of the file.
class TBodyUnpacker {
public:
    static constexpr qint64 BufferBytes = 256 * 1024;

    explicit TBodyUnpacker(TUnpackSink sink, qint64 maxUnpacked = kMaxUnpackedBytes);
    ~TBodyUnpacker();
    TBodyUnpacker(const TBodyUnpacker&) = delete;
    TBodyUnpacker& operator=(const TBodyUnpacker&) = delete;

    // The next bytes of the body. False once the body is known to be bad
    // (Error() says why); later pieces are then ignored.
    bool Feed(const char* data, qint64 size);
    // The body is complete: true when it held exactly its length, ended
    // with its end marker and nothing followed.
    bool Finish();

    bool Failed() const { return !FError.isEmpty(); }
    QString Error() const { return FError; }

private:
    bool Fail(const QString& text);
    bool Inflate(const char* data, qint64 size);

    struct Stream;
    TUnpackSink FSink;
    qint64 FMaxUnpacked;
    std::unique_ptr<Stream> FStream;
    QByteArray FHeader;        // the length field while it is incomplete
    qint64 FLength = -1;       // from the length field, once read
    qint64 FProduced = 0;
    bool FEnded = false;       // the end marker was read
    QString FError;
};

// Inflates a whole body held in memory into *output. False (with *error)
// when the body is shorter than its length field, the length is negative
// or above maxUnpacked, the stream is damaged, ends before its end marker
// or before or after that many bytes, or is followed by anything.
bool UnpackStream(const QByteArray& body, QByteArray* output, QString* error = nullptr,
                  qint64 maxUnpacked = kMaxUnpackedBytes);

}  // namespace updater
