#pragma once
// Text rules of the platform's framework that several programs rely on.
#include <QString>

namespace units {

// Drops blanks and control characters (code units up to U+0020) at both
// ends, as the framework's Trim does; other white space stays.
QString TrimBlanks(const QString& text);

// Case mapping of the ASCII letters only; every other character stays.
QString AsciiUpperCase(const QString& text);
QString AsciiLowerCase(const QString& text);

}  // namespace units
