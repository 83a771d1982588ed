#include "stock/uStockCheck.h"

#include <QDir>
#include <array>
#include <utility>

#include "Units/VemoStrings.h"
#include "stock/uResultFiles.h"
#include "stock/uStockHash.h"

namespace stock {

namespace {

constexpr int kModelColumn = 0;
constexpr int kQuantityColumn = 4;
constexpr int kStoreLocationColumn = 7;
// Progress goes to the window in steps, not once per row.
constexpr qint64 kProgressStep = 1024;

QStringView CellOf(const TCellViews& cells, int column) {
    return std::size_t(column) < cells.size() ? cells[std::size_t(column)] : QStringView();
}

}  // namespace

void TErrorList::Add(int row) {
    if (Count >= MaxListedRows)
        return;
    AppendRowNumber(Text, Prefix, row);
    ++Count;
}

TStockCheck::TStockCheck(int stockKind, const QStringList& wareList, const QStringList& storeLocCodes,
                         TKeyHash keyHash)
    : FStockKind(stockKind), FKeyHash(keyHash), FWareList(wareList), FStoreLocCodes(storeLocCodes) {
    FModelErrors.Prefix = QString::fromUtf8(ModelErrorPrefix);
    FQtyErrors.Prefix = QString::fromUtf8(QtyErrorPrefix);
    FInStockErrors.Prefix = QString::fromUtf8(InStockErrorPrefix);
    FDoubleErrors.Prefix = QString::fromUtf8(DoubleErrorPrefix);
}

QStringList TStockCheck::FirstCells(const TCellViews& cells) {
    QStringList texts;
    texts.reserve(ICColumnCount + 1);
    for (int c = 0; c < ICColumnCount; ++c)
        texts.append(FPool.Take(CellOf(cells, c)));
    return texts;
}

void TStockCheck::Reject(TErrorList& list, const QString& reason, const TCellViews& raw, int row) {
    list.Add(row);
    ++FFilterRow;
    QStringList cells = FirstCells(raw);
    cells.append(reason);
    FErrorRows.push_back(std::move(cells));
}

bool TStockCheck::CheckRows(TStockGrid& source, const std::function<bool()>& stop,
                            const std::function<void(qint64)>& progress) {
    TGridRows rows(source);
    return CheckRows(rows, stop, progress);
}

bool TStockCheck::CheckRows(TStockRows& source, const std::function<bool()>& stop,
                            const std::function<void(qint64)>& progress) {
    static const QString modelError = QString::fromUtf8(ModelErrorText);
    static const QString qtyError = QString::fromUtf8(QtyErrorText);
    static const QString inStockError = QString::fromUtf8(InStockErrorText);
    static const QString zero = QStringLiteral("0");

    TCellViews raw;
    FHeader = FirstCells(source.NextCells(raw) ? raw : TCellViews());
    const qint64 expected = std::max<qint64>(source.Count(), 1);
    FKeyHashes.reserve(qsizetype(expected));
    FAccepted.reserve(std::size_t(expected));
    // Each cell's clean-up is a view of the list's text, or of these buffers
    // when it changes the text; only the texts a row keeps become strings.
    std::array<QStringView, ICColumnCount> texts;
    std::array<QString, ICColumnCount> normalized, kept;
    QString stripped;
    int rows = 1;
    for (int i = 1; source.NextCells(raw); ++i) {
        rows = i + 1;
        if (i % kProgressStep == 0) {
            if (stop && stop())
                return false;
            if (progress)
                progress(i);
        }

        const QStringView loc = units::TrimBlanks(CellOf(raw, kStoreLocationColumn));
        const QStringView modelText = units::TrimBlanks(CellOf(raw, kModelColumn));
        for (int c = 0; c < ICColumnCount; ++c) {
            const TICColumn& col = ICColumn(c);
            texts[c] = NormalizeCell(CellOf(raw, c), col.Mode, col.Limit, normalized[c]);
        }
        // The first data row is never blank: an empty one fails the model rule.
        if (i > 1 && texts[0].isEmpty() && texts[1].isEmpty() && texts[2].isEmpty() && texts[3].isEmpty()) {
            ++FBlankRows;
            continue;
        }
        if (!IsValidModel(modelText)) {
            Reject(FModelErrors, modelError, raw, i);
            continue;
        }
        for (int c = 0; c < ICColumnCount; ++c)
            if (ICColumn(c).Keep != TKeepSet::All)
                texts[c] = RemoveChars(texts[c], ICColumn(c).Keep, kept[c]);
        const QStringView qty = StripQuantitySeparators(texts[kQuantityColumn], stripped);
        if (!IsPositiveInt(qty)) {
            Reject(FQtyErrors, qtyError, raw, i);
            continue;
        }
        TICRecord rec;
        for (int c = 0; c < ICColumnCount; ++c)
            if (c != kQuantityColumn)
                ICText(rec, c) = FPool.Take(texts[c]);
        if (FStockKind == InStockKind && !IsValidInStock(rec, FWareList)) {
            Reject(FInStockErrors, inStockError, raw, i);
            continue;
        }
        rec.StoreLocation = FStoreLocCodes.Contains(loc) ? FPool.Take(loc) : zero;
        if (!IsDuplicate(rec)) {
            rec.Quantity = FPool.Take(qty);
            FAccepted.push_back(std::move(rec));
        } else {
            rec.Quantity = FPool.Take(texts[kQuantityColumn]);
            FDumpRows.push_back(ICTexts(rec));
            FDoubleErrors.Add(i);
            ++FRepeatRow;
            ++FFilterRow;
        }
    }
    if (progress)
        progress(rows - 1);
    FRowsRead = rows;
    FTotalRow = std::max(0, rows - 1 - FBlankRows);
    FKeyHashes.clear();
    FCollidedKeys.clear();
    return true;
}

bool TStockCheck::IsDuplicate(const TICRecord& rec) {
    FKeyBuffer.resize(0);
    AppendDuplicateKey(FKeyBuffer, rec);
    const std::size_t hash = FKeyHash ? FKeyHash(FKeyBuffer) : TextHash(FKeyBuffer);
    const auto it = FKeyHashes.constFind(hash);
    if (it == FKeyHashes.constEnd()) {
        FKeyHashes.insert(hash, FAccepted.size());
        return false;
    }
    if (DuplicateKey(FAccepted[*it]) == FKeyBuffer)
        return true;
    // Another key with the same hash: this one is looked up whole.
    if (FCollidedKeys.contains(FKeyBuffer))
        return true;
    FCollidedKeys.insert(FKeyBuffer);
    return false;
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
                      const TICRecord& r = FAccepted[i];
                      for (int c = 0; c < ICColumnCount; ++c)
                          line.Field(ICText(r, c));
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
