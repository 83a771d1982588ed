#pragma once
// The cell area a .xls sheet declares (its DIMENSIONS record) against the
// cells it holds. The .xls library sets a slot aside for every declared cell,
// so a small file that declares 65,536 x 256 cells costs hundreds of MiB.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace stock {

// The file (a compound file holding a BIFF5 or BIFF8 workbook) with each
// sheet's declared area cut down to the rows and columns its cell records
// reach; nothing when no sheet declares more. A file whose container cannot
// be read (chains that leave the file or loop, no workbook) throws
// EStockListError: it is no list, whatever the library would make of it.
std::optional<QByteArray> XlsWithCellExtent(const QByteArray& file);

// The number, true/false and error cells of a workbook's first sheet, in a
// list's columns, with the format each cell shows through: what the .xls
// library does not hand on (it tells dates by a rule of its own, has no
// format codes, and gives true/false as 1/0).
class TXlsValueCells {
public:
    // The text the cell shows, as the .xlsx reader shows the same cell;
    // nothing for a cell that holds no such value.
    std::optional<QString> Text(quint32 row, quint16 column) const;
    // Each cell that holds a value (with `texts`, also each text cell), in
    // row order.
    template <class F>
    void ForEach(F f, bool texts = false) const {
        for (std::size_t i = 0; i < FCells.size(); ++i)
            if (FCells[i].Kind != kNone && (texts || FCells[i].Kind < kShared))
                f(quint32(i / kColumns), quint16(i % kColumns));
    }
    // Whether the library cannot read the workbook, which is then read here
    // whole: it fails on a shared string whose characters run over more than
    // one CONTINUE record (a cell of more than some 16,000 characters, as
    // office suites write them).
    bool ReadHere() const { return FReadHere; }

private:
    friend class TXlsScanner;
    static constexpr int kColumns = 11;
    // Values first, then the texts: a shared string (Value its index) and a
    // cell's own text (Value its index in FTexts).
    enum TKind : quint8 { kNone, kNumber, kBool, kError, kShared, kOwnText };
    struct TCell {
        double Value = 0;  // the number, the true/false value or the error code
        quint16 Xf = 0;
        TKind Kind = kNone;
    };
    void Set(quint32 row, quint32 column, TKind kind, double value, quint16 xf);

    std::vector<TCell> FCells;       // row * kColumns + column
    std::vector<QString> FXfCodes;   // the format code of each cell format
    bool FDate1904 = false;
    bool FReadHere = false;
    // The shared strings, read as they are asked for: the workbook stream,
    // the SST record's and its CONTINUE records' bodies, each string's start.
    QByteArray FStream;
    std::vector<std::pair<qint64, qint64>> FSstParts;
    std::vector<qint64> FSstAt;
    // Cells' own texts, read as they are asked for: where each lies.
    std::vector<std::pair<qint64, qint64>> FTexts;
    bool FBiff8 = true;
    void SetOwnText(quint32 row, quint32 column, qint64 at, qint64 end, quint16 xf);
};

struct TXlsScan {
    std::optional<QByteArray> Trimmed;  // see XlsWithCellExtent
    TXlsValueCells Values;
};

// Both in one pass over the workbook; throws as XlsWithCellExtent.
TXlsScan ScanXlsWorkbook(const QByteArray& file);

}  // namespace stock
