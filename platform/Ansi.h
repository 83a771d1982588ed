#pragma once
// The "system ANSI code page": CP936 (GBK) unless KOX_ANSI_CODEPAGE names another.
#include <QByteArray>
#include <QString>

namespace platform {

QByteArray ToAnsi(const QString& text);     // unmappable characters become '?'
QString FromAnsi(const QByteArray& bytes);
QByteArray AnsiCodePageName();

}  // namespace platform
