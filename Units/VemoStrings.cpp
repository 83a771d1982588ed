/*
 * Implements the framework's text rules: trimming code units up to U+0020 at both ends, and case
 * mapping of ASCII letters only, which the comparisons build on.
 */
#include "Units/VemoStrings.h"

namespace units {

QStringView TrimBlanks(QStringView text) {
    qsizetype b = 0, e = text.size();
    // Compares code units rather than using QChar::isSpace, so tabs, newlines and NUL go but a
    // non-breaking space stays.
    while (b < e && text[b].unicode() <= ' ')
        ++b;
    while (e > b && text[e - 1].unicode() <= ' ')
        --e;
    return text.sliced(b, e - b);
}

QString TrimBlanks(const QString& text) {
    const QStringView trimmed = TrimBlanks(QStringView(text));
    return trimmed.size() == text.size() ? text : trimmed.toString();  // shared when nothing goes
}

QString AsciiUpperCase(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(char16_t(c.unicode() - 32));
    return out;
}

QString AsciiLowerCase(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(char16_t(c.unicode() + 32));
    return out;
}

bool AsciiSameText(const QString& a, const QString& b) {
    // Sizes are compared first; letters outside ASCII must match exactly, so "é" and "É" differ.
    return a.size() == b.size() && AsciiUpperCase(a) == AsciiUpperCase(b);
}

bool AsciiStartsText(const QString& text, const QString& prefix) {
    return text.size() >= prefix.size() && AsciiSameText(text.left(prefix.size()), prefix);
}

}  // namespace units
