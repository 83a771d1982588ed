#include "stock/uResultFiles.h"

#include <QSaveFile>

#include "platform/Ansi.h"

namespace stock {

namespace {

// Encoding is done in chunks so that a large list never sits in memory twice.
constexpr qsizetype kChunkChars = 256 * 1024;

bool NeedsQuotes(const QString& field) {
    for (QChar c : field)
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    return false;
}

}  // namespace

QString CsvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line.append(QChar(u','));
        const QString& f = fields[i];
        if (NeedsQuotes(f)) {
            line.append(QChar(u'"'));
            line.append(QString(f).replace(QStringLiteral("\""), QStringLiteral("\"\"")));
            line.append(QChar(u'"'));
        } else {
            line.append(f);
        }
    }
    line.append(QStringLiteral("\r\n"));
    return line;
}

void WriteCsvTable(const QString& path, const QStringList& header, std::size_t rows,
                   const std::function<QStringList(std::size_t)>& row) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EResultFileError(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    QString pending = CsvLine(header);
    auto flush = [&] {
        const QByteArray bytes = platform::ToAnsi(pending);
        if (file.write(bytes) != bytes.size())
            throw EResultFileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        pending.clear();
    };
    for (std::size_t i = 0; i < rows; ++i) {
        pending.append(CsvLine(row(i)));
        if (pending.size() >= kChunkChars)
            flush();
    }
    flush();
    if (!file.commit())
        throw EResultFileError(QStringLiteral("cannot save %1: %2").arg(path, file.errorString()));
}

}  // namespace stock
