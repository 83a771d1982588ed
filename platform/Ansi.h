#pragma once
// The "system ANSI code page": CP936 (GBK) unless KOX_ANSI_CODEPAGE names another.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace platform {

QByteArray ToAnsi(QStringView text);        // unmappable characters become '?'
inline QByteArray ToAnsi(const QString& text) { return ToAnsi(QStringView(text)); }
QString FromAnsi(QByteArrayView bytes);
// The same into `out`, in the room it has where it alone holds its text:
// a reader that decodes piece after piece touches no new memory for each.
void FromAnsi(QByteArrayView bytes, QString& out);
inline QString FromAnsi(const QByteArray& bytes) { return FromAnsi(QByteArrayView(bytes)); }
QByteArray AnsiCodePageName();

// Appends a text's bytes in the ANSI code page where the code page's tables
// give them (GBK, the characters that convert both ways): the bytes ToAnsi
// gives, without a buffer a text. False, `out` as it was, for a text that
// needs the converter, and for every text under another code page.
class TAnsiAppender {
public:
    TAnsiAppender();
    bool Usable() const { return FTables; }
    bool Append(QStringView text, QByteArray& out) const;
    // The same written at `out`, which has room for two bytes a code unit:
    // the end of what was written, or nullptr.
    char* Append(QStringView text, char* out) const;

private:
    bool FTables = false;
};

}  // namespace platform
