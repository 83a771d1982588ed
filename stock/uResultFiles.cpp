#include "stock/uResultFiles.h"

#include <QSaveFile>

#include "platform/Ansi.h"

namespace stock {

namespace {

// Encoding is done in chunks so that a large list never sits in memory twice.
constexpr qsizetype kChunkChars = 256 * 1024;

bool NeedsQuotes(std::u16string_view text) {
    for (const char16_t c : text)
        if (c <= u',' && (c == u',' || c == u'"' || c == u'\r' || c == u'\n'))  // the four are all below ','
            return true;
    return false;
}

}  // namespace

void TCsvLine::Field(QStringView field) {
    if (!FFirst)
        FOut.push_back(u',');
    FFirst = false;
    std::u16string_view text(field.utf16(), std::size_t(field.size()));
    if (!NeedsQuotes(text)) {
        FOut.append(text);
        return;
    }
    // The text in pieces, each up to and with a quote that is then doubled.
    FOut.push_back(u'"');
    for (std::size_t q = text.find(u'"'); q != std::u16string_view::npos; q = text.find(u'"')) {
        FOut.append(text.substr(0, q + 1));
        FOut.push_back(u'"');
        text.remove_prefix(q + 1);
    }
    FOut.append(text);
    FOut.push_back(u'"');
}

void TCsvLine::Fields(const QStringList& fields) {
    for (const QString& f : fields)
        Field(f);
}

void WriteCsvTable(const QString& path, const QStringList& header, std::size_t rows,
                   const std::function<void(std::size_t, TCsvLine&)>& row) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EResultFileError(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    std::u16string pending;
    pending.reserve(std::size_t(kChunkChars) + 4096);
    TCsvLine headerLine(pending);
    headerLine.Fields(header);
    headerLine.End();
    // Every chunk ends at a line end, so each one converts on its own.
    auto flush = [&] {
        const QByteArray bytes = platform::ToAnsi(QStringView(pending.data(), qsizetype(pending.size())));
        if (file.write(bytes) != bytes.size())
            throw EResultFileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        pending.clear();  // keeps its capacity for the next chunk
    };
    for (std::size_t i = 0; i < rows; ++i) {
        TCsvLine line(pending);
        row(i, line);
        line.End();
        if (pending.size() >= std::size_t(kChunkChars))
            flush();
    }
    flush();
    if (!file.commit())
        throw EResultFileError(QStringLiteral("cannot save %1: %2").arg(path, file.errorString()));
}

}  // namespace stock
