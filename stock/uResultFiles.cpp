#include "stock/uResultFiles.h"

#include <QSaveFile>
#include <QStringEncoder>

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

void TCsvLine::Field(const QString& text) {
    if (!FFirst)
        FOut.append(QChar(u','));
    FFirst = false;
    if (!NeedsQuotes(text)) {
        FOut.append(text);
        return;
    }
    // The text in pieces, each up to and with a quote that is then doubled.
    FOut.append(QChar(u'"'));
    QStringView rest(text);
    for (qsizetype q = rest.indexOf(QChar(u'"')); q >= 0; q = rest.indexOf(QChar(u'"'))) {
        FOut.append(rest.first(q + 1));
        FOut.append(QChar(u'"'));
        rest = rest.sliced(q + 1);
    }
    FOut.append(rest);
    FOut.append(QChar(u'"'));
}

void TCsvLine::Fields(const QStringList& fields) {
    for (const QString& f : fields)
        Field(f);
}

QString CsvLine(const QStringList& fields) {
    QString line;
    TCsvLine csv(line);
    csv.Fields(fields);
    csv.End();
    return line;
}

void WriteCsvTable(const QString& path, const QStringList& header, std::size_t rows,
                   const std::function<void(std::size_t, TCsvLine&)>& row) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EResultFileError(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    QString pending = CsvLine(header);
    QStringEncoder encoder(platform::AnsiCodePageName().constData());
    auto flush = [&] {
        const QByteArray bytes = encoder.isValid() ? QByteArray(encoder.encode(pending)) : pending.toLatin1();
        if (file.write(bytes) != bytes.size())
            throw EResultFileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        pending.resize(0);  // keeps its capacity for the next chunk
    };
    for (std::size_t i = 0; i < rows; ++i) {
        TCsvLine line(pending);
        row(i, line);
        line.End();
        if (pending.size() >= kChunkChars)
            flush();
    }
    flush();
    if (!file.commit())
        throw EResultFileError(QStringLiteral("cannot save %1: %2").arg(path, file.errorString()));
}

}  // namespace stock
