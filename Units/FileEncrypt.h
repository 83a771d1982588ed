#pragma once
// The descrambler of "vemo.cfg", which the main client writes scrambled
// with the key phrase both share (setting ConfigKeyPhrase). A byte-wise
// obfuscation, not encryption: it keeps the file from casual reading only.
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>

namespace units {

// A server list is a few kilobytes; a bigger file is refused unread.
inline constexpr qint64 MaxScrambledFileBytes = 16 * 1024 * 1024;

class TFileEncrypt {
public:
    // Loads the whole file; an empty path empties the source.
    // Throws std::runtime_error when the file cannot be read or is too big.
    void SetSourceFile(const QString& path);
    const QString& SourceFile() const { return FSourceFile; }
    // When set, Decrypt also saves the result there.
    void SetDestFile(const QString& path) { FDestFile = path; }
    const QString& DestFile() const { return FDestFile; }
    // The phrase in the ANSI code page; the key number is the phrase's
    // length times the sum of its byte values.
    void SetKeyStr(const QByteArray& ansiPhrase);
    void SetKeyStr(const QString& phrase);
    const QByteArray& KeyStr() const { return FKeyStr; }
    std::int32_t Key() const { return FKey; }
    // The bytes that the scrambler keys with: bits 0-7 and 16-23 of the key number.
    std::uint8_t K0() const { return std::uint8_t(FKey & 0xFF); }
    std::uint8_t K2() const { return std::uint8_t((FKey >> 16) & 0xFF); }

    // Every round reads the unchanged source, so more rounds than one only
    // repeat the first. Throws std::runtime_error when DestFile cannot be written.
    void Decrypt(int rounds);
    // Writes the result at the device's current position.
    void SaveToStream(QIODevice& stream) const;
    const QByteArray& Result() const { return FDestStream; }

private:
    QString FSourceFile;
    QByteArray FSourceStream;
    QByteArray FDestStream;
    QString FDestFile;
    QByteArray FKeyStr;
    std::int32_t FKey = 0;
};

// Empties the stream, writes the descrambled bytes of the file into it and
// rewinds it to position 0. Throws std::runtime_error when the file cannot be read.
void DescrambleFileToStream(const QString& path, QBuffer& stream, const QString& keyPhrase);
// With the key phrase of the settings.
void DescrambleFileToStream(const QString& path, QBuffer& stream);

}  // namespace units
