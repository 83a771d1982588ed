#include "stock/lists/uStoreLocCodes.h"

#include <QFile>

#include "Units/VemoStrings.h"
#include "platform/Ansi.h"
#include "shell/app/uKoxUtils.h"
#include "stock/remote/uBLLCalls.h"
#include "stock/remote/uWCFSession.h"

namespace stock {

namespace {

constexpr int kCodeLineFields = 3;

}  // namespace

QStringList LoadStoreLocCodes(const QString& path) {
    QStringList codes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return codes;
    // Written by hand or by office tools on the target systems: ANSI text.
    const QString text = platform::FromAnsi(file.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        QStringList fields;
        if (shell::SplitString(line, QLatin1Char('\t'), fields) == kCodeLineFields)
            codes.append(fields.constFirst());
        else
            codes.append(line);
    }
    return codes;
}

QStringList ParseStoreLocationCodes(const QString& result) {
    QStringList codes;
    if (result.size() < 2)
        return codes;
    const QString inner = result.mid(1, result.size() - 2);
    for (const QString& piece : inner.split(QLatin1Char(','))) {
        // A JSON list may hold blanks and quoted strings: the code is still
        // what they surround, or no in-stock row could ever match it.
        QString code = units::TrimBlanks(piece);
        if (code.size() >= 2 && code.startsWith(QLatin1Char('"')) && code.endsWith(QLatin1Char('"')))
            code = code.mid(1, code.size() - 2);
        if (!code.isEmpty())
            codes.append(code);
    }
    return codes;
}

QStringList GetStoreLocationCodes(int parentUser) {
    return ParseStoreLocationCodes(
        CallServiceReconnecting([parentUser] { return GetCurrUserStoreLocCodeCall(SessionUserID(), parentUser); })
            .Result);
}

}  // namespace stock
