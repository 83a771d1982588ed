/*
 * Reads store-location codes from an ANSI text file, one per line, and parses codes out of a
 * comma-separated result string.
 */
#include "stock/uStoreLocCodes.h"

#include <QFile>

#include "platform/Ansi.h"
#include "shell/uKoxUtils.h"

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
    // A final newline leaves one empty piece after the split, which is dropped; empty lines in
    // between stay as empty codes.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        QStringList fields;
        // A line of exactly three tab-separated fields gives its first field; any other line is
        // kept whole.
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
    // The first and last characters are dropped and empty pieces skipped, so [a,,b] gives a and b.
    const QString inner = result.mid(1, result.size() - 2) + QLatin1Char(',');
    for (const QString& piece : inner.split(QLatin1Char(',')))
        if (!piece.isEmpty())
            codes.append(piece);
    return codes;
}

}  // namespace stock
