#pragma once
// MD5 message digests (RFC 1321), for the keys of signed sign-on links and
// the updater's checks of downloaded files.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

class QIODevice;

namespace units {

struct TMd5Context {
    std::uint32_t State[4];   // A, B, C, D
    std::uint32_t Count[2];   // bits hashed so far, low word first
    std::uint8_t Buffer[64];  // input not yet transformed
};
static_assert(sizeof(TMd5Context) == 88);

using TMd5Digest = std::array<std::uint8_t, 16>;

void Md5Init(TMd5Context& context);
void Md5Update(TMd5Context& context, const void* input, std::size_t count);
// Pads, writes the digest and wipes the context.
void Md5Final(TMd5Context& context, TMd5Digest& digest);

TMd5Digest Md5Buffer(const void* buffer, std::size_t count);
// Digest of the bytes of an ANSI text (no terminating NUL).
TMd5Digest Md5String(const QByteArray& ansiText);
// 32 upper-case hexadecimal digits in byte order.
QByteArray Md5DigestToHex(const TMd5Digest& digest);

// For UTF-16 callers: the text converted to the ANSI code page first, so the
// digest matches what the platform's servers compute. Upper-case hex.
QString Md5OfAnsiText(const QString& text);

// A file that could not be opened for its digest.
class EMd5FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Digest of the device's whole content from its first byte, whatever its
// position; the position is restored afterwards, also when a read fails.
void Md5StreamDigest(QIODevice& stream, TMd5Digest& digest);
// Digest of the file's content; throws EMd5FileError when it cannot be opened.
void Md5FileDigest(const QString& fileName, TMd5Digest& digest);

}  // namespace units
