// .xls (BIFF) stock lists through freexl.
#include <freexl.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <algorithm>

#include "stock/uCellText.h"
#include "stock/uStockListReader.h"
#include "stock/uXlsSheetExtent.h"

namespace stock {

namespace {

// Files the form takes are far smaller; a larger one goes to the library as it is.
constexpr qint64 kMaxScannedBytes = 64ll * 1024 * 1024;

class TXlsHandle {
public:
    explicit TXlsHandle(const QString& path) {
        const QByteArray name = QFile::encodeName(OpenedPath(path));
        const int rc = freexl_open(name.constData(), &FHandle);
        if (rc != FREEXL_OK) {
            FHandle = nullptr;
            throw EStockListError(QStringLiteral("not a readable .xls file (%1): %2").arg(rc).arg(path));
        }
    }
    ~TXlsHandle() {
        if (FHandle)
            freexl_close(FHandle);
    }
    TXlsHandle(const TXlsHandle&) = delete;
    TXlsHandle& operator=(const TXlsHandle&) = delete;
    const void* Get() const { return FHandle; }

private:
    // The file itself, or a copy whose sheets declare only the cells they hold.
    QString OpenedPath(const QString& path) {
        QFile file(path);
        if (file.size() > kMaxScannedBytes || !file.open(QIODevice::ReadOnly))
            return path;
        std::optional<QByteArray> trimmed;
        try {
            trimmed = XlsWithCellExtent(file.readAll());
        } catch (const EStockListError& e) {
            throw EStockListError(e.Message() + QStringLiteral(": ") + path);
        }
        FTrimmed.setFileTemplate(QDir::tempPath() + QStringLiteral("/kox-list-XXXXXX.xls"));
        if (!trimmed || !FTrimmed.open() || FTrimmed.write(*trimmed) != trimmed->size() || !FTrimmed.flush())
            return path;
        return FTrimmed.fileName();
    }

    QTemporaryFile FTrimmed;
    const void* FHandle = nullptr;
};

QString CellText(const FreeXL_CellValue& cell) {
    switch (cell.type) {
    case FREEXL_CELL_INT: return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE: return NumberCellText(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT: return QString::fromUtf8(cell.value.text_value);
    // freexl tells dates from numbers but not their formats.
    case FREEXL_CELL_DATE:
        return IsoDateText(QString::fromUtf8(cell.value.text_value), QLatin1String(DefaultDateFormat));
    case FREEXL_CELL_DATETIME:
        return IsoDateText(QString::fromUtf8(cell.value.text_value), QLatin1String(DefaultDateTimeFormat));
    case FREEXL_CELL_TIME:
        return IsoDateText(QString::fromUtf8(cell.value.text_value), QLatin1String(DefaultTimeFormat));
    default: return {};
    }
}

}  // namespace

TStockGrid ReadXlsFile(const QString& path) {
    TXlsHandle xls(path);
    if (freexl_select_active_worksheet(xls.Get(), 0) != FREEXL_OK)
        throw EStockListError(QStringLiteral("the .xls file has no worksheet: %1").arg(path));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(xls.Get(), &rows, &columns) != FREEXL_OK)
        throw EStockListError(QStringLiteral("cannot read the worksheet of %1").arg(path));

    // Only the list's columns are asked for, and rows up to the last one
    // that holds a cell: a sheet may declare far more than it holds.
    const unsigned short read = std::min<unsigned short>(columns, StockListColumns);
    TSheetBudget budget(path);
    TStockGrid grid;
    std::size_t emptyRows = 0;
    for (unsigned int r = 0; r < rows; ++r) {
        QStringList row;
        for (unsigned short c = 0; c < read; ++c) {
            FreeXL_CellValue cell{};
            if (freexl_get_cell_value(xls.Get(), r, c, &cell) != FREEXL_OK)
                throw EStockListError(QStringLiteral("cannot read cell %1,%2 of %3").arg(r).arg(c).arg(path));
            const QString text = CellLimit(CellText(cell));
            budget.Take(text.size());
            row.append(text);
        }
        // Trailing empty cells carry nothing; the check treats them as empty.
        while (!row.isEmpty() && row.constLast().isEmpty())
            row.removeLast();
        if (row.isEmpty()) {
            ++emptyRows;
            continue;
        }
        grid.resize(grid.size() + emptyRows);
        emptyRows = 0;
        grid.push_back(std::move(row));
    }
    return grid;
}

}  // namespace stock
