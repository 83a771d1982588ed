#pragma once
// The "system ANSI code page": CP936 (GBK) unless KOX_ANSI_CODEPAGE names another.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace platform {

QByteArray ToAnsi(QStringView text);        // unmappable characters become '?'
inline QByteArray ToAnsi(const QString& text) { return ToAnsi(QStringView(text)); }
QString FromAnsi(QByteArrayView bytes);
inline QString FromAnsi(const QByteArray& bytes) { return FromAnsi(QByteArrayView(bytes)); }
QByteArray AnsiCodePageName();

}  // namespace platform
