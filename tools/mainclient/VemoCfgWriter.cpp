/*
 * Scrambles a plain file into the form Kox descrambles. ScrambleConfig takes two key bytes from
 * the phrase and chains every output byte to the one before it. WriteVemoCfg reads the input,
 * scrambles it with the ConfigKeyPhrase setting in ANSI bytes, and writes the result atomically.
 */
#include "VemoCfgWriter.h"

#include "Units/VemoGlobal.h"
#include "platform/Ansi.h"
#include "Units/FileEncrypt.h"

#include <QFile>
#include <QSaveFile>
#include <cstdint>

namespace tools {

QByteArray ScrambleConfig(const QByteArray& plain, const QByteArray& ansiKeyPhrase) {
    units::TFileEncrypt key;
    key.SetKeyStr(ansiKeyPhrase);
    const std::uint8_t k0 = key.K0();
    const std::uint8_t k2 = key.K2();
    // The output is exactly as long as the input; empty input gives empty output.
    QByteArray out(plain.size(), '\0');
    const auto* p = reinterpret_cast<const std::uint8_t*>(plain.constData());
    auto* s = reinterpret_cast<std::uint8_t*>(out.data());
    // Forward, because each scrambled byte keys the next one.
    for (qsizetype i = 0; i < plain.size(); ++i)
        s[i] = i == 0 ? std::uint8_t(p[0] + k2) : std::uint8_t(std::uint8_t(p[i] + s[i - 1]) ^ k0);
    return out;
}

bool WriteVemoCfg(const QString& plainPath, const QString& outPath, QString* error) {
    QFile in(plainPath);
    // Input larger than MaxScrambledFileBytes is refused as unreadable, even when it opened.
    if (!in.open(QIODevice::ReadOnly) || in.size() > units::MaxScrambledFileBytes) {
        *error = QStringLiteral("cannot read ") + plainPath + QStringLiteral(": ") + in.errorString();
        return false;
    }
    const QByteArray phrase = platform::ToAnsi(units::VemoSettings().ConfigKeyPhrase);
    QSaveFile out(outPath);
    // QSaveFile replaces outPath only on commit, so a failed write leaves an existing file
    // unchanged.
    if (!out.open(QIODevice::WriteOnly) || out.write(ScrambleConfig(in.readAll(), phrase)) < 0 || !out.commit()) {
        *error = QStringLiteral("cannot write ") + outPath + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

}  // namespace tools
