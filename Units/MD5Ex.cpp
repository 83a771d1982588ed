/*
 * Computes MD5 digests incrementally with a context that holds the four state words, a 64-bit bit
 * count and up to 63 pending bytes. Md5Init must run first, and Md5Update may follow any number of
 * times. Md5Final then pads, appends the bit count and emits the digest, after which the context
 * is zeroed and needs Md5Init again. Md5Transform consumes one 64-byte block at a time, and Decode
 * and Encode convert between bytes and little-endian words. The buffer, string, stream and file
 * helpers wrap that sequence, and Md5DigestToHex formats the result.
 */
#include "Units/MD5Ex.h"

#include "platform/Ansi.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace units {

namespace {

// The four state words that every digest starts from; Md5Init copies them in.
constexpr std::uint32_t InitialState[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// Only the first byte is 0x80; the rest is zero-initialized. Md5Final feeds between 1 and 64 bytes
// of it.
constexpr std::uint8_t Padding[64] = {0x80};

// The steps below use shifts from 4 to 23, so both shift counts stay between 1 and 31.
inline std::uint32_t Rol(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// One step adds the round function, the message word and the step constant to a, rotates by s,
// then adds b. Callers rotate which variable plays a.
inline void Md5FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  int s, std::uint32_t ac) {
    a = Rol(a + F(b, c, d) + x + ac, s) + b;
}
inline void Md5GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  int s, std::uint32_t ac) {
    a = Rol(a + G(b, c, d) + x + ac, s) + b;
}
inline void Md5HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  int s, std::uint32_t ac) {
    a = Rol(a + H(b, c, d) + x + ac, s) + b;
}
inline void Md5II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
                  int s, std::uint32_t ac) {
    a = Rol(a + I(b, c, d) + x + ac, s) + b;
}

// Reads 64 bytes as 16 little-endian words: bytes 01 02 03 04 become 0x04030201.
void Decode(std::uint32_t (&out)[16], const std::uint8_t* in) {
    for (int i = 0; i < 16; ++i, in += 4)
        out[i] = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
                 std::uint32_t(in[3]) << 24;
}

// The inverse of Decode for the given number of words. Md5Final uses it for both the bit count and
// the digest.
void Encode(std::uint8_t* out, const std::uint32_t* in, int words) {
    for (int i = 0; i < words; ++i, out += 4) {
        out[0] = std::uint8_t(in[i]);
        out[1] = std::uint8_t(in[i] >> 8);
        out[2] = std::uint8_t(in[i] >> 16);
        out[3] = std::uint8_t(in[i] >> 24);
    }
}

// Runs 64 steps over one block in four rounds of 16. Each round takes the message words in its own
// order with its own shifts. The results are added to the incoming state, so the state chains from
// block to block.
void Md5Transform(std::uint32_t (&state)[4], const std::uint8_t* block) {
    std::uint32_t x[16];
    Decode(x, block);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    Md5FF(a, b, c, d, x[0], 7, 0xd76aa478u);
    Md5FF(d, a, b, c, x[1], 12, 0xe8c7b756u);
    Md5FF(c, d, a, b, x[2], 17, 0x242070dbu);
    Md5FF(b, c, d, a, x[3], 22, 0xc1bdceeeu);
    Md5FF(a, b, c, d, x[4], 7, 0xf57c0fafu);
    Md5FF(d, a, b, c, x[5], 12, 0x4787c62au);
    Md5FF(c, d, a, b, x[6], 17, 0xa8304613u);
    Md5FF(b, c, d, a, x[7], 22, 0xfd469501u);
    Md5FF(a, b, c, d, x[8], 7, 0x698098d8u);
    Md5FF(d, a, b, c, x[9], 12, 0x8b44f7afu);
    Md5FF(c, d, a, b, x[10], 17, 0xffff5bb1u);
    Md5FF(b, c, d, a, x[11], 22, 0x895cd7beu);
    Md5FF(a, b, c, d, x[12], 7, 0x6b901122u);
    Md5FF(d, a, b, c, x[13], 12, 0xfd987193u);
    Md5FF(c, d, a, b, x[14], 17, 0xa679438eu);
    Md5FF(b, c, d, a, x[15], 22, 0x49b40821u);

    Md5GG(a, b, c, d, x[1], 5, 0xf61e2562u);
    Md5GG(d, a, b, c, x[6], 9, 0xc040b340u);
    Md5GG(c, d, a, b, x[11], 14, 0x265e5a51u);
    Md5GG(b, c, d, a, x[0], 20, 0xe9b6c7aau);
    Md5GG(a, b, c, d, x[5], 5, 0xd62f105du);
    Md5GG(d, a, b, c, x[10], 9, 0x02441453u);
    Md5GG(c, d, a, b, x[15], 14, 0xd8a1e681u);
    Md5GG(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    Md5GG(a, b, c, d, x[9], 5, 0x21e1cde6u);
    Md5GG(d, a, b, c, x[14], 9, 0xc33707d6u);
    Md5GG(c, d, a, b, x[3], 14, 0xf4d50d87u);
    Md5GG(b, c, d, a, x[8], 20, 0x455a14edu);
    Md5GG(a, b, c, d, x[13], 5, 0xa9e3e905u);
    Md5GG(d, a, b, c, x[2], 9, 0xfcefa3f8u);
    Md5GG(c, d, a, b, x[7], 14, 0x676f02d9u);
    Md5GG(b, c, d, a, x[12], 20, 0x8d2a4c8au);

    Md5HH(a, b, c, d, x[5], 4, 0xfffa3942u);
    Md5HH(d, a, b, c, x[8], 11, 0x8771f681u);
    Md5HH(c, d, a, b, x[11], 16, 0x6d9d6122u);
    Md5HH(b, c, d, a, x[14], 23, 0xfde5380cu);
    Md5HH(a, b, c, d, x[1], 4, 0xa4beea44u);
    Md5HH(d, a, b, c, x[4], 11, 0x4bdecfa9u);
    Md5HH(c, d, a, b, x[7], 16, 0xf6bb4b60u);
    Md5HH(b, c, d, a, x[10], 23, 0xbebfbc70u);
    Md5HH(a, b, c, d, x[13], 4, 0x289b7ec6u);
    Md5HH(d, a, b, c, x[0], 11, 0xeaa127fau);
    Md5HH(c, d, a, b, x[3], 16, 0xd4ef3085u);
    Md5HH(b, c, d, a, x[6], 23, 0x04881d05u);
    Md5HH(a, b, c, d, x[9], 4, 0xd9d4d039u);
    Md5HH(d, a, b, c, x[12], 11, 0xe6db99e5u);
    Md5HH(c, d, a, b, x[15], 16, 0x1fa27cf8u);
    Md5HH(b, c, d, a, x[2], 23, 0xc4ac5665u);

    Md5II(a, b, c, d, x[0], 6, 0xf4292244u);
    Md5II(d, a, b, c, x[7], 10, 0x432aff97u);
    Md5II(c, d, a, b, x[14], 15, 0xab9423a7u);
    Md5II(b, c, d, a, x[5], 21, 0xfc93a039u);
    Md5II(a, b, c, d, x[12], 6, 0x655b59c3u);
    Md5II(d, a, b, c, x[3], 10, 0x8f0ccc92u);
    Md5II(c, d, a, b, x[10], 15, 0xffeff47du);
    Md5II(b, c, d, a, x[1], 21, 0x85845dd1u);
    Md5II(a, b, c, d, x[8], 6, 0x6fa87e4fu);
    Md5II(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    Md5II(c, d, a, b, x[6], 15, 0xa3014314u);
    Md5II(b, c, d, a, x[13], 21, 0x4e0811a1u);
    Md5II(a, b, c, d, x[4], 6, 0xf7537e82u);
    Md5II(d, a, b, c, x[11], 10, 0xbd3af235u);
    Md5II(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
    Md5II(b, c, d, a, x[9], 21, 0xeb86d391u);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void Md5Init(TMd5Context& context) {
    // Zeroing clears the count and the buffer before the fixed state words are copied in.
    std::memset(&context, 0, sizeof context);
    std::memcpy(context.State, InitialState, sizeof InitialState);
}

void Md5Update(TMd5Context& context, const void* input, std::size_t count) {
    const auto* in = static_cast<const std::uint8_t*>(input);
    // The number of bytes already buffered is the bit count divided by 8, modulo 64. After 70
    // bytes the count is 560 bits and index is 6.
    std::size_t index = (context.Count[0] >> 3) & 0x3F;

    // The bit count is kept modulo 2^64, as the padding records it.
    const std::uint64_t bits = (std::uint64_t(context.Count[1]) << 32 | context.Count[0]) +
                               (std::uint64_t(count) << 3);
    context.Count[0] = std::uint32_t(bits);
    context.Count[1] = std::uint32_t(bits >> 32);

    // Bytes still needed to fill the buffer; with index 6 that is 58. If the input fills it, the
    // buffer is transformed, then each whole 64-byte block is transformed straight from the input,
    // and only the tail is buffered.
    const std::size_t partLen = 64 - index;
    std::size_t i = 0;
    if (count >= partLen) {
        std::memcpy(&context.Buffer[index], in, partLen);
        Md5Transform(context.State, context.Buffer);
        // The condition i + 63 < count stops before a block that would run past the input.
        for (i = partLen; i + 63 < count; i += 64)
            Md5Transform(context.State, in + i);
        index = 0;
    }
    if (count > i)
        std::memcpy(&context.Buffer[index], in + i, count - i);
}

void Md5Final(TMd5Context& context, TMd5Digest& digest) {
    std::uint8_t bits[8];
    // Captured before padding, because the two Md5Update calls below advance the count.
    Encode(bits, context.Count, 2);

    const std::size_t index = (context.Count[0] >> 3) & 0x3F;
    // Pads so that exactly 8 bytes remain before a block boundary for the length. Index 10 pads 46
    // bytes. Index 60 pads 60 bytes and spills into a second block, which ends at 120 + 8 = 128.
    const std::size_t padLen = index < 56 ? 56 - index : 120 - index;
    Md5Update(context, Padding, padLen);
    Md5Update(context, bits, sizeof bits);

    Encode(digest.data(), context.State, 4);
    std::memset(&context, 0, sizeof context);
}

TMd5Digest Md5Buffer(const void* buffer, std::size_t count) {
    TMd5Context context;
    Md5Init(context);
    Md5Update(context, buffer, count);
    TMd5Digest digest;
    Md5Final(context, digest);
    return digest;
}

TMd5Digest Md5String(const QByteArray& ansiText) {
    return Md5Buffer(ansiText.constData(), std::size_t(ansiText.size()));
}

QByteArray Md5DigestToHex(const TMd5Digest& digest) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    // Two characters per byte, high nibble first: byte 0xA5 gives "A5".
    QByteArray hex(2 * int(digest.size()), '\0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex[int(2 * i)] = Digits[digest[i] >> 4];
        hex[int(2 * i + 1)] = Digits[digest[i] & 0x0F];
    }
    return hex;
}

QString Md5OfAnsiText(const QString& text) {
    // The hex digits are ASCII, so Latin-1 decoding keeps them unchanged.
    return QString::fromLatin1(Md5DigestToHex(Md5String(platform::ToAnsi(text))));
}

namespace {
// Read size per call; the block buffer lives on the stack.
constexpr qint64 StreamBlockBytes = 4096;
}

void Md5StreamDigest(QIODevice& stream, TMd5Digest& digest) {
    TMd5Context context;
    Md5Init(context);
    // The size is taken once. Reading stops at that length, at end of data or at a failed read,
    // whichever comes first, and the bytes read so far are still digested.
    const qint64 size = stream.size();
    const qint64 position = stream.pos();
    // If the seek to the start fails, nothing is read and the result is the digest of empty input.
    if (stream.seek(0)) {
        char block[StreamBlockBytes];
        qint64 done = 0;
        while (done < size) {
            const qint64 n = stream.read(block, std::min(StreamBlockBytes, size - done));
            if (n <= 0)
                break;
            Md5Update(context, block, static_cast<std::size_t>(n));
            done += n;
        }
    }
    stream.seek(position);
    Md5Final(context, digest);
}

void Md5FileDigest(const QString& fileName, TMd5Digest& digest) {
    QFile file(fileName);
    // Only the open is checked here; read failures end the digest early, as in Md5StreamDigest.
    if (!file.open(QIODevice::ReadOnly))
        throw EMd5FileError(QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString()).toStdString());
    Md5StreamDigest(file, digest);
}

}  // namespace units
