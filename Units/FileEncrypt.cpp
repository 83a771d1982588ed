/*
 * Reverses a byte-wise scrambling of a file that is read whole into memory, keyed by a number
 * derived from a phrase. SetKeyStr and SetSourceFile must both run before Decrypt. Decrypt fills
 * the result buffer and, when a destination path is set, also writes it to that file. SaveToStream
 * then copies the buffer out. DescrambleFileToStream chains these steps over a freshly emptied
 * QBuffer.
 */
#include "Units/FileEncrypt.h"

#include "Units/VemoGlobal.h"
#include "platform/Ansi.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>

namespace units {

namespace {

constexpr int DescrambleRounds = 2;

}  // namespace

void TFileEncrypt::SetSourceFile(const QString& path) {
    FSourceFile = path;
    FSourceStream.clear();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open file \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    if (file.size() > MaxScrambledFileBytes)
        throw std::runtime_error("file \"" + path.toStdString() + "\" is too large");
    // Reads at most one byte over the limit, so a file that grew after the size check is still
    // caught below.
    FSourceStream = file.read(MaxScrambledFileBytes + 1);
    if (FSourceStream.size() > MaxScrambledFileBytes) {
        FSourceStream.clear();
        throw std::runtime_error("file \"" + path.toStdString() + "\" is too large");
    }
}

void TFileEncrypt::SetKeyStr(const QByteArray& ansiPhrase) {
    FKeyStr = ansiPhrase;
    // Unsigned, so that a long phrase wraps as the main client's 32-bit sum
    // does instead of overflowing.
    std::uint32_t sum = 0;
    for (const char c : FKeyStr)
        sum += std::uint8_t(c);
    // Example: the phrase "ab" sums 97 + 98 = 195. Times its length 2, that gives key 390 (0x186),
    // so K0 is 0x86 and K2 is 0.
    FKey = std::int32_t(std::uint32_t(FKeyStr.size()) * sum);
}

void TFileEncrypt::SetKeyStr(const QString& phrase) { SetKeyStr(platform::ToAnsi(phrase)); }

void TFileEncrypt::Decrypt(int rounds) {
    const qsizetype n = FSourceStream.size();
    // Sized to the source, so an empty source gives an empty result and the rounds are skipped.
    FDestStream = QByteArray(n, '\0');
    const auto* src = reinterpret_cast<const std::uint8_t*>(FSourceStream.constData());
    auto* out = reinterpret_cast<std::uint8_t*>(FDestStream.data());
    const std::uint8_t k0 = K0();
    const std::uint8_t k2 = K2();
    for (int round = 0; round < rounds && n > 0; ++round) {
        // Each byte depends on the scrambled byte before it, not on the result.
        for (qsizetype i = n - 1; i >= 1; --i)
            out[i] = std::uint8_t((src[i] ^ k0) - src[i - 1]);
        // Byte 0 has no predecessor, so it is keyed with K2 alone. Example with K0 0x86 and K2 0:
        // source bytes 10 20 (hex) give 10 96, since byte 1 is (0x20 xor 0x86) - 0x10.
        out[0] = std::uint8_t(src[0] - k2);
    }
    if (!FDestFile.isEmpty()) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves an existing file as it was.
        QSaveFile file(FDestFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(FDestStream) != FDestStream.size() || !file.commit())
            throw std::runtime_error("Cannot write file \"" + FDestFile.toStdString() + "\"");
    }
}

void TFileEncrypt::SaveToStream(QIODevice& stream) const { stream.write(FDestStream); }

void DescrambleFileToStream(const QString& path, QBuffer& stream, const QString& keyPhrase) {
    if (stream.isOpen())
        stream.close();
    // Opening with empty data discards whatever the buffer held, so the result starts at offset 0.
    stream.setData(QByteArray());
    stream.open(QIODevice::ReadWrite);
    TFileEncrypt descrambler;
    descrambler.SetKeyStr(keyPhrase);
    descrambler.SetSourceFile(path);
    descrambler.Decrypt(DescrambleRounds);
    descrambler.SaveToStream(stream);
    // Rewound so the caller reads from the first descrambled byte.
    stream.seek(0);
}

void DescrambleFileToStream(const QString& path, QBuffer& stream) {
    DescrambleFileToStream(path, stream, VemoSettings().ConfigKeyPhrase);
}

}  // namespace units
