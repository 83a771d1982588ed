#include "stock/lists/uStockListReader.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

#include "platform/Ansi.h"
#include "stock/lists/uICRules.h"

namespace stock {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom("\xFF\xFE");
const QByteArray kUtf16BeBom("\xFE\xFF");

// A BOM is taken off where the file starts, by the caller: a U+FEFF anywhere
// else, also at the start of a piece, is the text's own character.
QString Decode(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The same into `out`, in its room where it alone holds its text.
void Decode(QStringConverter::Encoding encoding, QByteArrayView bytes, QString& out) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    if (!out.isDetached())
        out = QString();
    out.resize(0);  // nothing of the old text is kept, should it grow
    out.resize(decoder.requiredSpace(bytes.size()));
    const QChar* end = decoder.appendToBuffer(out.data(), bytes);
    out.truncate(end - out.constData());
}

}  // namespace

static_assert(StockListColumns == ICColumnCount, "a list has the columns the check reads");

QStringView CellLimit(QStringView text) {
    if (text.size() <= MaxCellChars)
        return text;
    const qsizetype n = text[MaxCellChars - 1].isHighSurrogate() ? MaxCellChars - 1 : MaxCellChars;
    return text.first(n);
}

QString CellLimit(const QString& text) {
    return text.size() <= MaxCellChars ? text : CellLimit(QStringView(text)).toString();
}

void TSheetBudget::Take(qsizetype chars) {
    FChars += chars;
    if (FChars > MaxSheetChars)
        throw EStockListError(QStringLiteral("the cells of the sheet hold more than %1 characters of text: %2")
                                  .arg(MaxSheetChars)
                                  .arg(FPath));
}

QString DecodeCsvText(const QByteArray& bytes) {
    if (bytes.startsWith(kUtf8Bom))
        return Decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(kUtf8Bom.size()));
    if (bytes.startsWith(kUtf16LeBom))
        return Decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(kUtf16LeBom.size()));
    if (bytes.startsWith(kUtf16BeBom))
        return Decode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(kUtf16BeBom.size()));
    TEncodingScan scan;
    scan.Feed(bytes);
    return scan.Utf8() ? Decode(QStringConverter::Utf8, bytes) : platform::FromAnsi(bytes);
}

void TEncodingScan::Feed(QByteArrayView bytes) {
    // The check of validity stops at the first byte that breaks it: a GBK
    // list is looked at once.
    FValid = FValid && bytes.isValidUtf8();
    if (!FValid || FLong)
        return;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        FForeign = FForeign || b >= 0x80;
        if (b >= 0xE0) {  // in valid UTF-8, the lead of three or four bytes
            FLong = true;
            return;
        }
    }
}

void TStockRows::ViewsOf(const QStringList& row, TCellViews& cells) {
    cells.assign(row.cbegin(), row.cend());
}

bool TStockRows::NextCells(TCellViews& cells) {
    if (!Next(FRow))
        return false;
    ViewsOf(FRow, cells);
    return true;
}

bool TGridRows::Next(QStringList& row) {
    if (FNext >= FGrid.size())
        return false;
    row = std::exchange(FGrid[FNext++], QStringList());
    return true;
}

namespace {

bool AllEmpty(const QStringList& row) {
    return std::all_of(row.cbegin(), row.cend(), [](const QString& cell) { return cell.isEmpty(); });
}

void CopyCells(const TCellViews& cells, QStringList& row) {
    row.clear();  // keeps its capacity
    for (QStringView cell : cells)
        row.append(cell.toString());
}

bool AllEmpty(const TCellViews& cells) {
    return std::all_of(cells.cbegin(), cells.cend(), [](QStringView cell) { return cell.isEmpty(); });
}

// The first ',', CR or LF from i on (n when none): a field's end outside quotes.
qsizetype FieldEnd(const QChar* p, qsizetype i, qsizetype n) {
#ifdef __SSE2__
    const __m128i comma = _mm_set1_epi16(short(u','));
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hit =
            _mm_or_si128(_mm_cmpeq_epi16(v, comma), _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        if (const int mask = _mm_movemask_epi8(hit); mask != 0)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    while (i < n && p[i] != u',' && p[i] != u'\r' && p[i] != u'\n')
        ++i;
    return i;
}

// Past a line break at i (CRLF, LF or CR); i itself at the end of the text.
qsizetype PastLineEnd(const QChar* p, qsizetype i, qsizetype n) {
    if (i >= n)
        return i;
    return i + ((p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n') ? 2 : 1);
}

// The first quote, CR or LF from i on (n when none): outside quotes the
// rest of a line is only commas and text.
template <class Char>
qsizetype NextQuoteOrBreak(const Char* p, qsizetype i, qsizetype n) {
#ifdef __SSE2__
    if constexpr (sizeof(Char) == 1) {
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hit =
                _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
            if (const int mask = _mm_movemask_epi8(hit); mask != 0)
                return i + __builtin_ctz(unsigned(mask));
        }
    } else {
        const __m128i quote = _mm_set1_epi16(short(u'"'));
        const __m128i cr = _mm_set1_epi16(short(u'\r'));
        const __m128i lf = _mm_set1_epi16(short(u'\n'));
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, quote),
                                             _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
            if (const int mask = _mm_movemask_epi8(hit); mask != 0)
                return i + __builtin_ctz(unsigned(mask)) / 2;
        }
    }
#endif
    while (i < n && p[i] != Char('"') && p[i] != Char('\r') && p[i] != Char('\n'))
        ++i;
    return i;
}

}  // namespace

template <class Char>
void TCsvLineScan::Feed(const Char* p, qsizetype n, qint64 offset) {
    auto lineStart = [&](qsizetype at) {
        if (FCutEvery > 0 && offset + at - FLastCut >= FCutEvery) {
            FCuts.push_back(offset + at);
            FLastCut = offset + at;
        }
    };
    for (qsizetype i = 0; i < n;) {
        switch (FState) {
        case sQuoted:
            // Inside quotes only a quote counts.
            while (i < n && p[i] != Char('"'))
                ++i;
            if (i < n) {
                FState = sQuoteSeen;
                ++i;
            }
            continue;
        case sQuoteSeen:
            if (p[i] == Char('"')) {
                FState = sQuoted;  // a doubled quote inside
                ++i;
            } else {
                FState = sField;  // the closing quote: the rest of the field as unquoted text
            }
            continue;
        case sAfterCR:
            FState = sFieldStart;
            if (p[i] == Char('\n'))
                ++i;
            lineStart(i);
            continue;
        case sFieldStart:
        case sField:
            break;
        }
        // Unquoted text up to a quote or a line break; a quote opens a
        // quoted part only at a field's start.
        const qsizetype j = NextQuoteOrBreak(p, i, n);
        const bool atFieldStart = j > i ? p[j - 1] == Char(',') : FState == sFieldStart;
        if (j > i)
            FPending = true;
        if (j == n) {
            FState = atFieldStart ? sFieldStart : sField;
            break;
        }
        i = j + 1;
        if (p[j] == Char('"')) {
            FPending = true;
            FState = atFieldStart ? sQuoted : sField;
            continue;
        }
        ++FBreaks;
        FPending = false;
        if (p[j] == Char('\r')) {
            FState = sAfterCR;
        } else {
            FState = sFieldStart;
            lineStart(i);
        }
    }
}

template void TCsvLineScan::Feed<char>(const char*, qsizetype, qint64);
template void TCsvLineScan::Feed<char16_t>(const char16_t*, qsizetype, qint64);

qint64 CountCsvLines(QStringView text) {
    TCsvLineScan scan;
    scan.Feed(text.utf16(), text.size(), 0);
    return scan.Lines();
}

TCsvRows::TCsvRows(QString text) : FText(std::move(text)) { FCount = CountCsvLines(FText); }

TCsvRows::TCsvRows(std::function<QString()> pieces, qint64 count) : FPieces(std::move(pieces)), FCount(count) {}

bool TCsvRows::HaveText() {
    while (FPos >= FText.size() && FPieces) {
        FText = QString();  // a piece no row holds is decoded into again
        FText = FPieces();
        FPos = 0;
        if (FText.isEmpty())
            FPieces = nullptr;
    }
    return FPos < FText.size();
}

bool TCsvRows::Next(QStringList& row) {
    if (!NextCells(FCells))
        return false;
    CopyCells(FCells, row);
    return true;
}

bool TCsvRows::NextCells(TCellViews& cells) {
    // Empty rows inside the list stay: those owed come before the row after them.
    if (FPendingEmpty > 0) {
        --FPendingEmpty;
        ++FGiven;
        cells.clear();
        return true;
    }
    for (;;) {
        // The empty rows at the end go, but for the first data row: that one
        // is checked (and rejected) like any other.
        const bool atEnd = !HaveText();
        if (atEnd && FPendingEmpty > 0 && FGiven == 1) {
            FPendingEmpty = 0;
            ++FGiven;
            cells.clear();
            return true;
        }
        if (atEnd)
            return false;
        const qsizetype lineStart = FPos;
        if (!ParseLine(cells))
            return false;
        if (!AllEmpty(cells)) {
            if (FPendingEmpty == 0) {
                ++FGiven;
                return true;
            }
            FPos = lineStart;  // read again once the empty rows are given
            --FPendingEmpty;
            ++FGiven;
            cells.clear();
            return true;
        }
        ++FPendingEmpty;
    }
}

QString& TCsvRows::Unquoted() {
    if (FUnquotedUsed == FUnquoted.size())
        FUnquoted.emplace_back();
    QString& text = FUnquoted[FUnquotedUsed++];
    text.resize(0);  // keeps its capacity
    return text;
}

bool TCsvRows::ParseLine(QStringList& row) {
    if (!ParseLine(FCells))
        return false;
    CopyCells(FCells, row);
    return true;
}

bool TCsvRows::ParseLine(TCellViews& cells) {
    if (!HaveText())
        return false;
    const qsizetype n = FText.size();
    const QChar* p = FText.constData();
    qsizetype i = FPos;
    if (i >= n)
        return false;
    cells.clear();
    FUnquotedUsed = 0;
    for (;;) {
        QString* unquoted = nullptr;
        QStringView quotedPart;
        if (p[i] == u'"') {
            // Quoted part: up to the quote that is not doubled. It stays a view
            // of the text unless a doubled quote is undone.
            ++i;
            for (;;) {
                const qsizetype q = FText.indexOf(QChar(u'"'), i);
                const qsizetype partEnd = q < 0 ? n : q;
                if (unquoted)
                    unquoted->append(QStringView(p + i, partEnd - i));
                else
                    quotedPart = QStringView(p + i, partEnd - i);
                if (q < 0) {
                    i = n;
                    break;
                }
                if (q + 1 < n && p[q + 1] == u'"') {
                    if (!unquoted) {
                        unquoted = &Unquoted();
                        unquoted->append(quotedPart);
                    }
                    unquoted->append(QChar(u'"'));
                    i = q + 2;
                } else {
                    i = q + 1;
                    break;
                }
            }
        }
        // Unquoted text, or what follows a closing quote, up to the field's end.
        const qsizetype start = i;
        i = FieldEnd(p, i, n);
        const QStringView rest(p + start, i - start);
        if (!rest.isEmpty() && !quotedPart.isNull() && !unquoted) {
            unquoted = &Unquoted();
            unquoted->append(quotedPart);
        }
        const bool kept = cells.size() < std::size_t(StockListColumns);
        if (unquoted) {
            unquoted->append(rest);
            if (kept)
                cells.push_back(CellLimit(QStringView(*unquoted)));
            else
                FUnquotedUsed--;  // its buffer serves the next field
        } else if (kept) {
            cells.push_back(CellLimit(!quotedPart.isNull() ? quotedPart : rest));
        }
        if (i < n && p[i] == u',') {
            ++i;
            if (i < n)
                continue;
            if (cells.size() < std::size_t(StockListColumns))
                cells.push_back(QStringView());
        } else {
            i = PastLineEnd(p, i, n);
        }
        break;
    }
    FPos = i;
    return true;
}

TStockGrid ParseCsv(const QString& text) {
    TStockGrid rows;
    TCsvRows csv(text);
    QStringList row;
    while (csv.ParseLine(row))
        rows.push_back(std::move(row));
    return rows;
}

namespace {

void OpenForReading(QFile& file) {
    if (!file.open(QIODevice::ReadOnly))
        throw EStockListError(QStringLiteral("cannot open %1: %2").arg(file.fileName(), file.errorString()));
}

QByteArray ReadWhole(const QString& path) {
    QFile file(path);
    OpenForReading(file);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EStockListError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

// Pieces of a CSV file's text: a list is decoded and parsed a piece at a
// time, never held whole. Each piece is whole lines, so that no character
// and no line is split between two (in UTF-8 and in the ANSI code pages a
// line break is never a byte of another character). Small pieces let the
// check start early, and the rows, views of their piece, keep few alive;
// the texts of pieces no row holds any more are decoded into again. Memory
// the process has not used before costs a page fault a page, which costs
// more than reading and decoding the page's text.
constexpr qint64 kPieceBytes = qint64(1) << 16;
constexpr qint64 kScanBytes = kPieceBytes;

// Bytes at the end of `p` that begin a UTF-8 sequence not yet complete.
qsizetype Utf8Tail(const char* p, qsizetype n) {
    for (qsizetype k = 1; k <= std::min<qsizetype>(n, 3); ++k) {
        const auto b = static_cast<unsigned char>(p[n - k]);
        if ((b & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back
        const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > k ? k : 0;
    }
    return 0;
}

class TCsvFilePieces {
public:
    // `buffer`: room for the bytes of a piece, the scan's.
    TCsvFilePieces(const QString& path, qint64 start, std::vector<qint64> cuts, bool utf8, QByteArray buffer)
        : FFile(path), FCuts(std::move(cuts)), FUtf8(utf8), FBytes(std::move(buffer)) {
        OpenForReading(FFile);
        if (!FFile.seek(start))
            throw EStockListError(QStringLiteral("cannot read %1: %2").arg(path, FFile.errorString()));
    }
    // The next piece; empty after the last.
    QString Next() {
        const qint64 until = FNext < FCuts.size() ? FCuts[FNext++] : -1;
        ReadPiece(until);
        QString& text = SpareText();
        const QByteArrayView bytes(FBytes);
        if (FUtf8)
            Decode(QStringConverter::Utf8, bytes, text);
        else
            platform::FromAnsi(bytes, text);
        return text;
    }

private:
    // The bytes up to `until`, or to the end of the file (-1), into FBytes.
    void ReadPiece(qint64 until) {
        qsizetype size = 0;
        for (;;) {
            const qint64 want = until >= 0 ? until - FFile.pos() : std::max<qint64>(FFile.size() - FFile.pos(), 0) + 1;
            if (want <= 0)
                break;
            if (FBytes.size() < size + want)
                FBytes.resize(size + qsizetype(want));
            const qint64 got = FFile.read(FBytes.data() + size, want);
            if (got < 0 || FFile.error() != QFileDevice::NoError)
                throw EStockListError(QStringLiteral("cannot read %1: %2").arg(FFile.fileName(), FFile.errorString()));
            if (got == 0)
                break;
            size += qsizetype(got);
        }
        FBytes.resize(size);  // keeps its room
    }
    // A piece's text that no row holds any more, else a new one.
    QString& SpareText() {
        for (QString& text : FTexts)
            if (text.isDetached()) {
                // What the checking threads did with it is done before it is written again.
                std::atomic_thread_fence(std::memory_order_acquire);
                return text;
            }
        return FTexts.emplace_back();
    }

    QFile FFile;
    std::vector<qint64> FCuts;
    std::size_t FNext = 0;
    bool FUtf8;
    QByteArray FBytes;
    std::vector<QString> FTexts;
};

// A CSV list in UTF-8 or the ANSI code page, read in pieces: one pass over
// the bytes counts the lines, finds where pieces may end and tells UTF-8
// from the code page; the text is decoded as the rows are taken.
std::unique_ptr<TStockRows> OpenCsvPieces(const QString& path) {
    QFile file(path);
    OpenForReading(file);
    const QByteArray head = file.peek(3);
    if (head.startsWith(kUtf16LeBom) || head.startsWith(kUtf16BeBom))
        return std::make_unique<TCsvRows>(DecodeCsvText(ReadWhole(path)));  // no larger than the file
    const bool bom = head.startsWith(kUtf8Bom);
    const qint64 start = bom ? kUtf8Bom.size() : 0;
    file.seek(start);
    TCsvLineScan scan(kPieceBytes);
    TEncodingScan encoding;
    QByteArray buffer(kScanBytes + 3, Qt::Uninitialized);
    qsizetype carried = 0;  // the start of a UTF-8 sequence that the last read cut
    for (qint64 offset = start;;) {
        const qint64 got = file.read(buffer.data() + carried, kScanBytes);
        if (got < 0)
            throw EStockListError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        if (got == 0)
            break;
        scan.Feed(buffer.constData() + carried, qsizetype(got), offset);
        offset += got;
        if (!bom && encoding.MayBeUtf8()) {
            const qsizetype n = carried + qsizetype(got);
            const qsizetype tail = file.atEnd() ? 0 : Utf8Tail(buffer.constData(), n);
            encoding.Feed(QByteArrayView(buffer.constData(), n - tail));
            std::memmove(buffer.data(), buffer.constData() + n - tail, std::size_t(tail));
            carried = tail;
        }
    }
    auto pieces =
        std::make_shared<TCsvFilePieces>(path, start, scan.Cuts(), bom || encoding.Utf8(), std::move(buffer));
    return std::make_unique<TCsvRows>([pieces] { return pieces->Next(); }, scan.Lines());
}

// A grid's rows, without the empty rows at its end.
class TOwnedGridRows : public TStockRows {
public:
    explicit TOwnedGridRows(TStockGrid grid) : FGrid(std::move(grid)), FRows(FGrid) {
        // A sheet's used area often ends in rows that only carry formatting.
        while (!FGrid.empty() && AllEmpty(FGrid.back()))
            FGrid.pop_back();
    }
    bool Next(QStringList& row) override { return FRows.Next(row); }
    qint64 Count() const override { return FRows.Count(); }

private:
    TStockGrid FGrid;
    TGridRows FRows;
};

// The first row taken ahead, to tell a file without lines.
class TCheckedRows : public TStockRows {
public:
    TCheckedRows(std::unique_ptr<TStockRows> rows, const QString& path) : FRows(std::move(rows)) {
        if (!FRows->Next(FFirst))
            throw EStockListError(QStringLiteral("the file holds no lines: %1").arg(path));
    }
    bool Next(QStringList& row) override {
        if (FHaveFirst) {
            FHaveFirst = false;
            row = std::move(FFirst);
            return true;
        }
        return FRows->Next(row);
    }
    bool NextCells(TCellViews& cells) override {
        FGaveFirst = FHaveFirst;
        if (FHaveFirst) {
            FHaveFirst = false;
            ViewsOf(FFirst, cells);  // FFirst stays, and with it the views
            return true;
        }
        return FRows->NextCells(cells);
    }
    qint64 Count() const override { return FRows->Count(); }
    QString CellsText() const override { return FGaveFirst ? QString() : FRows->CellsText(); }

private:
    std::unique_ptr<TStockRows> FRows;
    QStringList FFirst;
    bool FHaveFirst = true;
    bool FGaveFirst = false;  // the last cells given were FFirst's
};

}  // namespace

std::unique_ptr<TStockRows> OpenStockList(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    std::unique_ptr<TStockRows> rows;
    if (suffix == QLatin1String("csv"))
        rows = OpenCsvPieces(path);
    else if (suffix == QLatin1String("xls"))
        rows = std::make_unique<TOwnedGridRows>(ReadXlsFile(path));
    else if (suffix == QLatin1String("xlsx"))
        rows = ReadXlsxFile(path);
    else
        throw EStockListError(QStringLiteral("not a stock list (.csv, .xls or .xlsx): %1").arg(path));
    return std::make_unique<TCheckedRows>(std::move(rows), path);
}

TStockGrid ReadStockList(const QString& path) {
    const std::unique_ptr<TStockRows> rows = OpenStockList(path);
    TStockGrid grid;
    QStringList row;
    while (rows->Next(row))
        grid.push_back(std::move(row));
    return grid;
}

}  // namespace stock
