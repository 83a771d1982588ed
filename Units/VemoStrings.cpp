#include "Units/VemoStrings.h"

namespace units {

QString TrimBlanks(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= ' ')
        ++b;
    while (e > b && text[e - 1].unicode() <= ' ')
        --e;
    return text.mid(b, e - b);
}

}  // namespace units

namespace units {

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
    return a.size() == b.size() && AsciiUpperCase(a) == AsciiUpperCase(b);
}

bool AsciiStartsText(const QString& text, const QString& prefix) {
    return text.size() >= prefix.size() && AsciiSameText(text.left(prefix.size()), prefix);
}

}  // namespace units
