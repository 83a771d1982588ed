#include "stock/uStockCheck.h"

#include <QDir>

#include "Units/VemoStrings.h"
#include "stock/uResultFiles.h"

namespace stock {

namespace {

constexpr int kModelColumn = 0;
constexpr int kStoreLocationColumn = 7;
// Progress goes to the window in steps, not once per row.
constexpr qint64 kProgressStep = 1024;

QString CellOf(const QStringList& row, int column) { return column < row.size() ? row[column] : QString(); }

QStringList FirstCells(const QStringList& row) {
    QStringList cells;
    cells.reserve(ICColumnCount + 1);
    for (int c = 0; c < ICColumnCount; ++c)
        cells.append(CellOf(row, c));
    return cells;
}

}  // namespace

void TErrorList::Add(int row) {
    if (Count >= MaxListedRows)
        return;
    AppendRowNumber(Text, Prefix, row);
    ++Count;
}

TStockCheck::TStockCheck(int stockKind, const QStringList& wareList, const QStringList& storeLocCodes)
    : FStockKind(stockKind), FWareList(wareList), FStoreLocCodes(storeLocCodes) {
    FModelErrors.Prefix = QString::fromUtf8(ModelErrorPrefix);
    FQtyErrors.Prefix = QString::fromUtf8(QtyErrorPrefix);
    FInStockErrors.Prefix = QString::fromUtf8(InStockErrorPrefix);
    FDoubleErrors.Prefix = QString::fromUtf8(DoubleErrorPrefix);
}

void TStockCheck::Reject(TErrorList& list, const QString& reason, const QStringList& raw, int row) {
    list.Add(row);
    ++FFilterRow;
    QStringList cells = FirstCells(raw);
    cells.append(reason);
    FErrorRows.push_back(std::move(cells));
}

bool TStockCheck::CheckRows(TStockGrid& source, const std::function<bool()>& stop,
                            const std::function<void(qint64)>& progress) {
    static const QString modelError = QString::fromUtf8(ModelErrorText);
    static const QString qtyError = QString::fromUtf8(QtyErrorText);
    static const QString inStockError = QString::fromUtf8(InStockErrorText);

    FHeader = source.empty() ? FirstCells({}) : FirstCells(source.front());
    FKeys.reserve(qsizetype(source.size()));
    const int rows = int(source.size());
    for (int i = 1; i < rows; ++i) {
        if (i % kProgressStep == 0) {
            if (stop && stop())
                return false;
            if (progress)
                progress(i);
        }
        const QStringList raw = std::move(source[std::size_t(i)]);
        source[std::size_t(i)] = QStringList();

        auto record = std::make_unique<TICRecord>();
        const QString loc = units::TrimBlanks(CellOf(raw, kStoreLocationColumn));
        const QString modelText = NormalizeCell(CellOf(raw, kModelColumn), TNormalizeMode::Percent, NoLimit);
        for (int c = 0; c < ICColumnCount; ++c) {
            const TICColumn& col = ICColumn(c);
            record->Text(c) = NormalizeCell(CellOf(raw, c), col.Mode, col.Limit);
        }
        // The first data row is never blank: an empty one fails the model rule.
        if (i > 1 && record->Model.isEmpty() && record->Productor.isEmpty() && record->ProductDate.isEmpty() &&
            record->Package.isEmpty()) {
            ++FBlankRows;
            continue;
        }
        if (!IsValidModel(modelText)) {
            Reject(FModelErrors, modelError, raw, i);
            continue;
        }
        for (int c = 0; c < ICColumnCount; ++c)
            record->Text(c) = RemoveChars(record->Text(c), ICColumn(c).Keep);
        const QString qty = StripQuantitySeparators(record->Quantity);
        if (!IsPositiveInt(qty)) {
            Reject(FQtyErrors, qtyError, raw, i);
            continue;
        }
        if (FStockKind == InStockKind && !IsValidInStock(*record, FWareList)) {
            Reject(FInStockErrors, inStockError, raw, i);
            continue;
        }
        record->StoreLocation = FStoreLocCodes.Contains(loc) ? loc : QStringLiteral("0");
        // Row numbers start at 1, so 0 marks a key seen for the first time.
        int& firstRow = FKeys[DuplicateKey(*record)];
        if (firstRow == 0) {
            firstRow = i;
            record->Quantity = qty;
            FAccepted.push_back(std::move(record));
        } else {
            FDumpRows.push_back(record->Texts());
            FDoubleErrors.Add(i);
            ++FRepeatRow;
            ++FFilterRow;
        }
    }
    if (progress)
        progress(rows > 0 ? rows - 1 : 0);
    FTotalRow = std::max(0, rows - 1 - FBlankRows);
    FKeys.clear();
    return true;
}

QString TStockCheck::FilterNote() const {
    static const QString rows = QString::fromUtf8(RowsSuffix);
    static const QString separator = QString::fromUtf8(NoteSeparator);
    QString note;
    for (const TErrorList* list : {&FModelErrors, &FQtyErrors, &FInStockErrors, &FDoubleErrors})
        if (!units::TrimBlanks(list->Text).isEmpty())
            note += list->Text + rows + separator;
    return note;
}

void TStockCheck::SaveResults(const QString& folder) const {
    const QDir dir(folder);
    WriteCsvTable(dir.filePath(QLatin1String(RightFileName)), FHeader, FAccepted.size(),
                  [&](std::size_t i, TCsvLine& line) {
                      const TICRecord& r = *FAccepted[i];
                      for (int c = 0; c < ICColumnCount; ++c)
                          line.Field(r.Text(c));
                  });
    auto writeRows = [&](const char* name, const std::vector<QStringList>& rows, const QStringList& header) {
        if (!rows.empty())
            WriteCsvTable(dir.filePath(QLatin1String(name)), header, rows.size(),
                          [&](std::size_t i, TCsvLine& line) { line.Fields(rows[i]); });
    };
    QStringList errorHeader = FHeader;
    errorHeader.append(QString::fromUtf8(ErrorColumnTitle));
    writeRows(ErrorFileName, FErrorRows, errorHeader);
    writeRows(DumpFileName, FDumpRows, FHeader);
}

}  // namespace stock
