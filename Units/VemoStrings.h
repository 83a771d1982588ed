#pragma once
// Text rules of the platform's framework that several programs rely on.
#include <QString>
#include <QStringView>

namespace units {

// Drops blanks and control characters (code units up to U+0020) at both
// ends, as the framework's Trim does; other white space stays.
QString TrimBlanks(const QString& text);
QStringView TrimBlanks(QStringView text);

}  // namespace units

namespace units {

// Case rules of the platform: ASCII letters only, never locale-dependent.
QString AsciiUpperCase(const QString& text);
QString AsciiLowerCase(const QString& text);
bool AsciiSameText(const QString& a, const QString& b);
bool AsciiStartsText(const QString& text, const QString& prefix);

}  // namespace units
