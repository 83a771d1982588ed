#include "stock/lists/uResultFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/Ansi.h"
#include "platform/OrderedWork.h"

#include <utility>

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

// A field as it is written: quoted where it needs, its quotes doubled;
// `text` puts out pieces of it, `mark` a quote. The four characters a line
// is made of stand for themselves in every ANSI code page the tables serve.
template <class Text, class Mark>
void PutField(std::u16string_view field, Text&& text, Mark&& mark) {
    if (!NeedsQuotes(field)) {
        text(field);
        return;
    }
    // The text in pieces, each up to and with a quote that is then doubled.
    mark('"');
    for (std::size_t q = field.find(u'"'); q != std::u16string_view::npos; q = field.find(u'"')) {
        text(field.substr(0, q + 1));
        mark('"');
        field.remove_prefix(q + 1);
    }
    text(field);
    mark('"');
}

}  // namespace

void TCsvLine::End() {
    if (FOut)
        FOut->append(u"\r\n");
    else
        FBytes->append("\r\n", 2);
}

void TCsvLine::Fields(std::span<const QStringView> fields) {
    if (FOut) {
        for (const QStringView field : fields) {
            if (!std::exchange(FFirst, false))
                FOut->push_back(u',');
            PutField(
                std::u16string_view(field.utf16(), std::size_t(field.size())),
                [&](std::u16string_view piece) { FOut->append(piece); }, [&](char c) { FOut->push_back(char16_t(c)); });
        }
        return;
    }
    if (FFailed)
        return;
    // Two bytes a code unit at most (a doubled quote too), a comma and two
    // quotes a field: the room for all of them is taken at once.
    qsizetype room = 0;
    for (const QStringView field : fields)
        room += 2 * field.size() + 3;
    const qsizetype start = FBytes->size();
    FBytes->resize(start + room);
    char* const begin = FBytes->data();
    char* o = begin + start;
    for (const QStringView field : fields) {
        if (!std::exchange(FFirst, false))
            *o++ = ',';
        PutField(
            std::u16string_view(field.utf16(), std::size_t(field.size())),
            [&](std::u16string_view piece) {
                if (o)
                    o = FAnsi->Append(QStringView(piece.data(), qsizetype(piece.size())), o);
            },
            [&](char c) {
                if (o)
                    *o++ = c;
            });
        if (!o) {
            FFailed = true;
            FBytes->resize(start);
            return;
        }
    }
    FBytes->resize(o - begin);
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
