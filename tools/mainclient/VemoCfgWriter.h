#pragma once
// The main client's side of "vemo.cfg": it writes the server lists
// scrambled with the key phrase that it shares with Kox. Kox itself only
// descrambles.
#include <QByteArray>
#include <QString>

namespace tools {

// The inverse of Kox's descrambler for the same phrase (ANSI bytes).
QByteArray ScrambleConfig(const QByteArray& plain, const QByteArray& ansiKeyPhrase);

// Scrambles the file plainPath into outPath with the ConfigKeyPhrase setting.
// False (with *error set) when a file cannot be read or written.
bool WriteVemoCfg(const QString& plainPath, const QString& outPath, QString* error);

}  // namespace tools
