#pragma once
// The download body of one update file: the unpacked length as a signed
// 32-bit little-endian number, then the file as one zlib stream.
#include <QByteArray>
#include <QString>

namespace updater {

inline constexpr qint64 kDefaultMaxUnpackedBytes = qint64(1) << 30;

// Inflates body into *output. False (with *error) when the body is shorter
// than its length field, the length is negative or above maxUnpacked, the
// stream is damaged, ends before or after that many bytes, or is followed by
// anything.
bool UnpackStream(const QByteArray& body, QByteArray* output, QString* error = nullptr,
                  qint64 maxUnpacked = kDefaultMaxUnpackedBytes);

}  // namespace updater
