#include "platform/Ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdlib>

namespace platform {

QByteArray AnsiCodePageName() {
    const char* env = std::getenv("KOX_ANSI_CODEPAGE");
    return (env && *env) ? QByteArray(env) : QByteArray("GBK");
}

QByteArray ToAnsi(const QString& text) {
    QStringEncoder encoder(AnsiCodePageName().constData(), QStringConverter::Flag::Default);
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

QString FromAnsi(const QByteArray& bytes) {
    QStringDecoder decoder(AnsiCodePageName().constData(), QStringConverter::Flag::Default);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

}  // namespace platform
