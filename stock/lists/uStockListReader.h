#pragma once
// Reads a stock list (.csv, .xls, .xlsx) into rows of cell texts, each
// cell as a spreadsheet shows it; the first row is the header line. Only
// the columns of a stock list are kept: a cell further right costs nothing.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <vector>

#include "stock/lists/uStockFileError.h"

namespace stock {

// The columns a stock list has; cells beyond them are not kept.
inline constexpr int StockListColumns = 11;
// A cell holds at most what a spreadsheet cell can; longer texts are cut.
inline constexpr qsizetype MaxCellChars = 32767;
// The kept cells of a sheet hold at most this much text (64 MiB held as
// UTF-16), over six times what the largest list the form takes holds as
// text: a sheet whose cells share strings past it cannot be loaded.
inline constexpr qint64 MaxSheetChars = 32ll * 1024 * 1024;

// `text` cut to MaxCellChars, never between the halves of a surrogate pair.
QStringView CellLimit(QStringView text);
QString CellLimit(const QString& text);

// Counts the text of a sheet's kept cells; throws EStockListError once it
// passes MaxSheetChars.
class TSheetBudget {
public:
    explicit TSheetBudget(const QString& path) : FPath(path) {}
    void Take(qsizetype chars);

private:
    QString FPath;
    qint64 FChars = 0;
};

using TStockGrid = std::vector<QStringList>;

// The rows of a stock list one at a time, header first, so that a large
// list is checked without holding all its cells twice.
using TCellViews = std::vector<QStringView>;

class TStockRows {
public:
    virtual ~TStockRows() = default;
    virtual bool Next(QStringList& row) = 0;
    // The next row's cells as views, valid until the next call: a list's
    // cells are looked at without a string each.
    virtual bool NextCells(TCellViews& cells);
    // How many rows there are, for the progress bar; at least what Next gives.
    virtual qint64 Count() const = 0;

protected:
    static void ViewsOf(const QStringList& row, TCellViews& cells);

private:
    QStringList FRow;
};

// Rows of a grid, each moved out as it is taken.
class TGridRows : public TStockRows {
public:
    explicit TGridRows(TStockGrid& grid) : FGrid(grid) {}
    bool Next(QStringList& row) override;
    qint64 Count() const override { return qint64(FGrid.size()); }

private:
    TStockGrid& FGrid;
    std::size_t FNext = 0;
};

// Counts the lines of CSV text as TCsvRows splits them (a quote opens a
// quoted part only at a field's start), fed a piece at a time, bytes of
// UTF-8 or the ANSI code page or UTF-16 code units. With `cutEvery`, notes a
// line's start each time that many have passed since the last: where the
// text may be cut into pieces of whole lines.
class TCsvLineScan {
public:
    explicit TCsvLineScan(qint64 cutEvery = 0) : FCutEvery(cutEvery) {}
    // `offset`: where `p` lies in the whole text, for the cuts.
    template <class Char>
    void Feed(const Char* p, qsizetype n, qint64 offset);
    qint64 Lines() const { return FBreaks + (FPending ? 1 : 0); }
    const std::vector<qint64>& Cuts() const { return FCuts; }

private:
    enum TState : unsigned char { sFieldStart, sField, sQuoted, sQuoteSeen, sAfterCR };
    TState FState = sFieldStart;
    bool FPending = false;  // the line under way has begun
    qint64 FBreaks = 0;
    qint64 FCutEvery;
    qint64 FLastCut = 0;
    std::vector<qint64> FCuts;
};

qint64 CountCsvLines(QStringView text);

// Rows of CSV text (see ParseCsv), parsed as they are taken; rows with only
// empty cells at the end of the text are left out, but for the first line
// after the header.
class TCsvRows : public TStockRows {
public:
    explicit TCsvRows(QString text);
    // Text that comes in pieces of whole lines, the next one asked for when
    // the last is used up (an empty piece ends it); `count` is CountCsvLines
    // of the whole.
    TCsvRows(std::function<QString()> pieces, qint64 count);
    bool Next(QStringList& row) override;
    bool NextCells(TCellViews& cells) override;
    qint64 Count() const override { return FCount; }
    // One line as it stands; false at the end of the text.
    bool ParseLine(QStringList& row);
    bool ParseLine(TCellViews& cells);

private:
    // A field's text that is not a part of the text as it stands (quotes undone).
    QString& Unquoted();
    // False at the end of the text; takes the next piece when this one is used up.
    bool HaveText();

    std::function<QString()> FPieces;
    QString FText;
    qsizetype FPos = 0;
    qint64 FCount = 0;
    qint64 FPendingEmpty = 0;
    qint64 FGiven = 0;  // rows given so far, the header the first
    TCellViews FCells;
    // Texts of this line's quoted fields; reused line after line.
    std::vector<QString> FUnquoted;
    std::size_t FUnquotedUsed = 0;
};

// By the file's extension; throws EStockListError for another kind of file,
// one that cannot be read, or one without a single line.
std::unique_ptr<TStockRows> OpenStockList(const QString& path);

// By the file's extension, in any letter case; another kind of file, or one
// that cannot be read, throws EStockListError.
TStockGrid ReadStockList(const QString& path);

// CSV text: UTF-8 with a BOM, UTF-16 with a BOM, UTF-8 without one as
// TEncodingScan tells it, else the ANSI code page (what office suites save
// as CSV).
QString DecodeCsvText(const QByteArray& bytes);

// Tells UTF-8 from the ANSI code page (GBK) by a list's bytes, fed a piece
// at a time. Chinese text in UTF-8 is three-byte sequences; two GBK bytes
// often form a valid two-byte sequence (U+0080..U+07FF: "原装", "专业").
// So bytes that decode as UTF-8 are UTF-8 only when they hold a character
// of three or four bytes, or nothing but ASCII; else they are GBK.
class TEncodingScan {
public:
    // Whole characters: a piece never ends inside a UTF-8 sequence.
    void Feed(QByteArrayView bytes);
    // Whether a further piece can still change the answer.
    bool MayBeUtf8() const { return FValid; }
    bool Utf8() const { return FValid && (FLong || !FForeign); }

private:
    bool FValid = true;
    bool FForeign = false;
    bool FLong = false;
};
// Comma-separated, fields quoted with '"' may hold commas, quotes ("") and
// line breaks; CRLF, LF and CR end a line.
TStockGrid ParseCsv(const QString& text);

TStockGrid ReadXlsFile(const QString& path);
// The sheet's rows in a compact table; a part past what a list the form
// takes can hold (texts, shared strings, styles, relationships, cells)
// throws EStockListError.
std::unique_ptr<TStockRows> ReadXlsxFile(const QString& path);

}  // namespace stock
