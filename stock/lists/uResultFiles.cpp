#include "stock/lists/uResultFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/Ansi.h"
#include "platform/OrderedWork.h"

namespace stock {

namespace {

// Lines are converted in runs, so that a large list never sits in memory twice.
constexpr std::size_t kRunRows = 512;

bool NeedsQuotes(std::u16string_view text) {
    for (const char16_t c : text)
        if (c <= u',' && (c == u',' || c == u'"' || c == u'\r' || c == u'\n'))  // the four are all below ','
            return true;
    return false;
}

}  // namespace

// The four characters a line is made of stand for themselves in every ANSI
// code page the tables serve.
void TCsvLine::Append(char16_t c) {
    if (FOut)
        FOut->push_back(c);
    else
        FBytes->append(char(c));
}

void TCsvLine::Append(std::u16string_view text) {
    if (FOut)
        FOut->append(text);
    else if (!FFailed)
        FFailed = !FAnsi->Append(QStringView(text.data(), qsizetype(text.size())), *FBytes);
}

void TCsvLine::End() {
    Append(u'\r');
    Append(u'\n');
}

void TCsvLine::Field(QStringView field) {
    if (!FFirst)
        Append(u',');
    FFirst = false;
    std::u16string_view text(field.utf16(), std::size_t(field.size()));
    if (!NeedsQuotes(text)) {
        Append(text);
        return;
    }
    // The text in pieces, each up to and with a quote that is then doubled.
    Append(u'"');
    for (std::size_t q = text.find(u'"'); q != std::u16string_view::npos; q = text.find(u'"')) {
        Append(text.substr(0, q + 1));
        Append(u'"');
        text.remove_prefix(q + 1);
    }
    Append(text);
    Append(u'"');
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
    auto write = [&](const QByteArray& bytes) {
        if (file.write(bytes) != bytes.size())
            throw EResultFileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    };
    {
        std::u16string text;
        TCsvLine line(text);
        line.Fields(header);
        line.End();
        write(platform::ToAnsi(QStringView(text.data(), qsizetype(text.size()))));
    }
    // Runs of lines are built and converted side by side, each on its own
    // (a run ends at a line end), and written in order.
    using TRun = std::pair<std::size_t, std::size_t>;
    const int workers = rows > kRunRows ? platform::WorkerCount() : 1;
    platform::RunOrdered<TRun, QByteArray>(
        workers, 2 * std::size_t(workers),
        [&](const std::function<bool(TRun)>& submit) {
            for (std::size_t first = 0; first < rows; first += kRunRows)
                if (!submit({first, std::min(rows, first + kRunRows)}))
                    return;
        },
        [&](TRun& run, int) {
            // Straight to bytes; a run with a text the tables do not give
            // is built again as text for the converter.
            const platform::TAnsiAppender ansi;
            if (ansi.Usable()) {
                QByteArray bytes;
                bytes.reserve(qsizetype(kRunRows) * 96);
                bool failed = false;
                for (std::size_t i = run.first; i < run.second && !failed; ++i) {
                    TCsvLine line(bytes, ansi);
                    row(i, line);
                    line.End();
                    failed = line.Failed();
                }
                if (!failed)
                    return bytes;
            }
            std::u16string text;
            text.reserve(kRunRows * 64);
            for (std::size_t i = run.first; i < run.second; ++i) {
                TCsvLine line(text);
                row(i, line);
                line.End();
            }
            return platform::ToAnsi(QStringView(text.data(), qsizetype(text.size())));
        },
        [&](QByteArray& bytes) {
            write(bytes);
            return true;
        });
    if (!file.commit())
        throw EResultFileError(QStringLiteral("cannot save %1: %2").arg(path, file.errorString()));
}

void RemoveResultFile(const QString& path) {
    QFile file(path);
    if (QFileInfo(path).exists() && !file.remove())
        throw EResultFileError(QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()));
}

void RemoveEarlierResults(const QString& folder) noexcept {
    const QDir dir(folder);
    for (const char* name : {RightFileName, ErrorFileName, DumpFileName})
        QFile::remove(dir.filePath(QLatin1String(name)));
}

}  // namespace stock
