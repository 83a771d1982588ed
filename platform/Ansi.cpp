#include "platform/Ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdlib>

namespace platform {

namespace {

constexpr const char* kDefaultCodePage = "GBK";

}  // namespace

// A name that no converter knows falls back to GBK rather than to
// something that would turn every Chinese text into question marks.
QByteArray AnsiCodePageName() {
    const QByteArray env = qgetenv("KOX_ANSI_CODEPAGE");
    if (!env.isEmpty() && QStringEncoder(env.constData()).isValid())
        return env;
    return QByteArray(kDefaultCodePage);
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
