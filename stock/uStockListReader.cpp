/*
 * Turns a stock list file into a grid of cell texts. ReadStockList picks a reader by the file's
 * extension; for CSV, ReadWhole loads the bytes, DecodeCsvText picks an encoding and ParseCsv
 * splits the text into rows. Afterwards trailing rows whose cells are all empty are dropped, and a
 * grid left with no rows throws EStockListError.
 */
#include "stock/uStockListReader.h"

#include <QFile>
#include <algorithm>
#include <QFileInfo>
#include <QStringDecoder>

#include "platform/Ansi.h"

namespace stock {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom("\xFF\xFE");
const QByteArray kUtf16BeBom("\xFE\xFF");

// Decodes without carried state; when clean is given it reports whether any byte sequence failed
// to decode, which is how the UTF-8 guess is judged.
QString Decode(QStringConverter::Encoding encoding, QByteArrayView bytes, bool* clean = nullptr) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (clean)
        *clean = !decoder.hasError();
    return text;
}

}  // namespace

QString DecodeCsvText(const QByteArray& bytes) {
    if (bytes.startsWith(kUtf8Bom))
        return Decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(kUtf8Bom.size()));
    if (bytes.startsWith(kUtf16LeBom))
        return Decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(kUtf16LeBom.size()));
    if (bytes.startsWith(kUtf16BeBom))
        return Decode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(kUtf16BeBom.size()));
    // GBK text with any Chinese in it almost never decodes as UTF-8.
    bool clean = false;
    // Without a BOM, UTF-8 is kept only when it decoded with no error; otherwise the same bytes
    // are read again in the ANSI code page.
    QString utf8 = Decode(QStringConverter::Utf8, bytes, &clean);
    if (clean)
        return utf8;
    return platform::FromAnsi(bytes);
}

TStockGrid ParseCsv(const QString& text) {
    TStockGrid rows;
    const qsizetype n = text.size();
    const QChar* p = text.constData();
    auto isEnd = [&](qsizetype i) { return p[i] == u',' || p[i] == u'\r' || p[i] == u'\n'; };
    qsizetype i = 0;
    qsizetype columns = 0;  // the last line's, to size the next one at once
    while (i < n) {
        QStringList row;
        row.reserve(columns);
        for (;;) {
            QString field;
            if (p[i] == u'"') {
                // Quoted part: up to the quote that is not doubled.
                ++i;
                for (;;) {
                    const qsizetype q = text.indexOf(QChar(u'"'), i);
                    // An unclosed quote takes the rest of the text, line breaks included, into the
                    // field.
                    if (q < 0) {
                        field.append(QStringView(p + i, n - i));
                        i = n;
                        break;
                    }
                    field.append(QStringView(p + i, q - i));
                    // A doubled quote adds one quote and the scan goes on, so "a""b"c gives a"b
                    // here and the c after the closing quote is appended below, giving a"bc.
                    if (q + 1 < n && p[q + 1] == u'"') {
                        field.append(QChar(u'"'));
                        i = q + 2;
                    } else {
                        i = q + 1;
                        break;
                    }
                }
            }
            // Unquoted text, or what follows a closing quote, up to the field's end.
            const qsizetype start = i;
            while (i < n && !isEnd(i))
                ++i;
            if (field.isEmpty())
                field = QString(p + start, i - start);
            else
                field.append(QStringView(p + start, i - start));
            row.append(std::move(field));
            if (i < n && p[i] == u',') {
                ++i;
                if (i < n)
                    continue;
                // A comma at the very end of the text still opens one more, empty field, so a,
                // gives two cells.
                row.append(QString());
            } else if (i < n) {
                // CRLF counts as one line end, a lone CR or LF as one each; an empty line gives a
                // row with one empty cell.
                i += (p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n') ? 2 : 1;
            }
            break;
        }
        columns = row.size();
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

QByteArray ReadWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EStockListError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // An empty readAll result does not tell a failed read from an empty file, so the device's
    // error state is checked after it.
    if (file.error() != QFileDevice::NoError)
        throw EStockListError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

}  // namespace

TStockGrid ReadCsvFile(const QString& path) { return ParseCsv(DecodeCsvText(ReadWhole(path))); }

TStockGrid ReadStockList(const QString& path) {
    // The extension is compared in lower case, so LIST.CSV is read as CSV.
    const QString suffix = QFileInfo(path).suffix().toLower();
    TStockGrid grid;
    if (suffix == QLatin1String("csv"))
        grid = ReadCsvFile(path);
    else if (suffix == QLatin1String("xls"))
        grid = ReadXlsFile(path);
    else if (suffix == QLatin1String("xlsx"))
        grid = ReadXlsxFile(path);
    else
        throw EStockListError(QStringLiteral("not a stock list (.csv, .xls or .xlsx): %1").arg(path));
    // A sheet's used area often ends in rows that only carry formatting.
    while (!grid.empty() && std::all_of(grid.back().cbegin(), grid.back().cend(),
                                        [](const QString& cell) { return cell.isEmpty(); }))
        grid.pop_back();
    // Without its header line a file is no stock list at all.
    if (grid.empty())
        throw EStockListError(QStringLiteral("the file holds no lines: %1").arg(path));
    return grid;
}

}  // namespace stock
