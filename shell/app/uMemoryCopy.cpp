/*
 * Encodes text for WM_COPYDATA as little-endian UTF-16 followed by a NUL, and decodes received
 * payloads the same way. TMemoryCopy finds a receiver by window text and sends it the payload,
 * either there or to a given id.
 */
#include "shell/app/uMemoryCopy.h"

#include "shell/app/uKoxUtils.h"

namespace shell {

QString ReadCopyDataText(const QByteArray& data) {
    const qsizetype units = data.size() / 2;
    QString text;
    text.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        // Each pair of bytes is read low byte first, so 0x41 0x00 gives "A". Decoding stops at the
        // first zero unit.
        const char16_t u = char16_t(quint8(data[2 * i]) | (quint8(data[2 * i + 1]) << 8));
        if (u == 0)
            break;
        text += QChar(u);
    }
    return text;
}

QByteArray MakeCopyDataPayload(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    // Text after an embedded NUL is dropped, since the reading side stops there anyway. Example:
    // "AB" gives 41 00 42 00 00 00, which is six bytes.
    const QString body = nul < 0 ? text : text.left(nul);
    QByteArray payload;
    payload.reserve((body.size() + 1) * 2);
    for (const QChar c : body) {
        payload.append(char(c.unicode() & 0xFF));
        payload.append(char(c.unicode() >> 8));
    }
    payload.append('\0').append('\0');
    return payload;
}

void TMemoryCopy::SendString(platform::WindowId window, const QString& text) {
    if (window == 0)
        return;
    platform::SendCopyData(window, 0, 0, MakeCopyDataPayload(text));
}

void TMemoryCopy::SendString(const QString& windowText, const QString& text) {
    platform::WindowId window = platform::FindWindow(QString(), windowText);
    if (window == 0)
        window = platform::FindWindow(QString(), windowText);
    if (window == 0) {
        // When no receiver is found, the miss is logged. WriteLog can itself throw EInOutError to
        // the caller here.
        WriteLog(QLatin1String(FormNotFoundPrefix) + windowText);
        return;
    }
    SendString(window, text);
}

}  // namespace shell
