#include "stock/uStockCheck.h"

#include <QDir>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Units/VemoStrings.h"
#include "platform/OrderedWork.h"
#include "stock/uLargePages.h"
#include "stock/uResultFiles.h"
#include "stock/uStockHash.h"

namespace stock {

namespace {

constexpr int kModelColumn = 0;
constexpr int kQuantityColumn = 4;
constexpr int kStoreLocationColumn = 7;
// Rows a batch holds: enough to keep a worker busy between hand-overs;
// progress and stop requests are seen batch by batch.
constexpr int kBatchRows = 512;

// Candidates whose key slots are loaded ahead of the one looked up.
constexpr std::size_t kPrefetchAhead = 8;

enum class TVerdict : unsigned char { Blank, ModelError, QtyError, InStockError, Candidate };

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

// Rows copied out of the list, so that workers check them while the list is
// read on. Only the first ICColumnCount cells count.
struct TStockCheck::TRowBatch {
    int FirstRow = 0;
    QString Text;                      // the cells one after another
    std::vector<qsizetype> CellEnds;   // each cell's end in Text
    std::vector<std::size_t> RowEnds;  // each row's end in CellEnds

    int Rows() const { return int(RowEnds.size()); }
    // Empties the batch for its next rows; its buffers stay.
    void Clear() {
        Text.resize(0);
        CellEnds.clear();
        RowEnds.clear();
    }
    void Add(const TCellViews& cells) {
        const std::size_t n = std::min<std::size_t>(cells.size(), ICColumnCount);
        for (std::size_t c = 0; c < n; ++c) {
            Text.append(cells[c]);
            CellEnds.push_back(Text.size());
        }
        RowEnds.push_back(CellEnds.size());
    }
    // Views of row `r`; valid while the batch lives unchanged.
    void Cells(int r, TCellViews& cells) const {
        cells.clear();
        const std::size_t first = r == 0 ? 0 : RowEnds[std::size_t(r) - 1];
        qsizetype start = first == 0 ? 0 : CellEnds[first - 1];
        for (std::size_t c = first; c < RowEnds[std::size_t(r)]; ++c) {
            cells.push_back(QStringView(Text.constData() + start, CellEnds[c] - start));
            start = CellEnds[c];
        }
    }
};

// What the rules say of a batch's rows; duplicates are left to be found in
// row order.
struct TStockCheck::TBatchResult {
    std::vector<std::pair<TVerdict, int>> Rows;  // verdict and row number
    int LastRow = 0;
    std::vector<TICRecord> Candidates;
    std::vector<QString> WrittenQuantities;  // a candidate's quantity as in the list, for dump.csv
    std::vector<std::size_t> KeyHashes;
    std::vector<QStringList> Errors;  // error.csv's lines

    void Clear() {
        Rows.clear();
        Candidates.clear();
        WrittenQuantities.clear();
        KeyHashes.clear();
        Errors.clear();
    }
};

// A batch's rows and what the rules say of them. Batches go round between
// the reader, the workers and this thread and are used again: no large
// buffer is given back while the threads run, which would cost them all
// (the system flushes every thread's address cache for it).
struct TStockCheck::TBatch {
    TRowBatch Rows;
    TBatchResult Result;
};

QStringList TStockCheck::FirstCells(const TCellViews& cells, TColumnPools& pools) {
    QStringList texts;
    texts.reserve(ICColumnCount + 1);
    for (int c = 0; c < ICColumnCount; ++c)
        texts.append(pools[c].Take(CellOf(cells, c)));
    return texts;
}

bool TStockCheck::CheckRows(TStockGrid& source, const std::function<bool()>& stop,
                            const std::function<void(qint64)>& progress) {
    TGridRows rows(source);
    return CheckRows(rows, stop, progress);
}

bool TStockCheck::CheckRows(TStockRows& source, const std::function<bool()>& stop,
                            const std::function<void(qint64)>& progress) {
    TCellViews raw;
    const int workers = platform::WorkerCount();
    FPools.resize(std::size_t(workers) + 1);  // the last one is this thread's
    FHeader = FirstCells(source.NextCells(raw) ? raw : TCellViews(), FPools.back());
    const qint64 expected = std::max<qint64>(source.Count(), 1);
    FKeyHashes.Reserve(std::size_t(expected));
    FAccepted.reserve(std::size_t(expected));
    AskForLargePages(FAccepted);

    // Rows are read on one thread and checked on the workers; their verdicts
    // are taken here in row order, which the duplicates and the notes need.
    int rows = 1;
    bool stopped = false;
    using TBatchPtr = std::unique_ptr<TBatch>;
    std::mutex spareMutex;
    std::vector<TBatchPtr> spare;
    auto nextBatch = [&] {
        std::lock_guard lock(spareMutex);
        if (spare.empty())
            return std::make_unique<TBatch>();
        TBatchPtr batch = std::move(spare.back());
        spare.pop_back();
        return batch;
    };
    platform::RunOrdered<TBatchPtr, TBatchPtr>(
        workers, std::size_t(workers) + 2,
        [&](const std::function<bool(TBatchPtr)>& submit) {
            TBatchPtr batch = nextBatch();
            TCellViews cells;
            for (int i = 1; source.NextCells(cells); ++i) {
                rows = i + 1;
                if (batch->Rows.Rows() == 0)
                    batch->Rows.FirstRow = i;
                batch->Rows.Add(cells);
                if (batch->Rows.Rows() == kBatchRows && !submit(std::exchange(batch, nextBatch())))
                    return;
            }
            if (batch->Rows.Rows() > 0)
                submit(std::move(batch));
        },
        [&](TBatchPtr& batch, int worker) {
            CheckBatch(batch->Rows, FPools[std::size_t(worker)], batch->Result);
            return std::move(batch);
        },
        [&](TBatchPtr& batch) {
            if (stop && stop()) {
                stopped = true;
                return false;
            }
            TakeBatch(batch->Result);
            if (progress)
                progress(batch->Result.LastRow);
            batch->Rows.Clear();
            batch->Result.Clear();
            std::lock_guard lock(spareMutex);
            spare.push_back(std::move(batch));
            return true;
        });
    if (stopped)
        return false;
    if (progress)
        progress(rows - 1);
    FRowsRead = rows;
    FTotalRow = std::max(0, rows - 1 - FBlankRows);
    FKeyHashes.Clear();
    return true;
}

// Runs on a worker: reads only what the check was made with.
void TStockCheck::CheckBatch(const TRowBatch& batch, TColumnPools& pools, TBatchResult& result) const {
    static const QString modelError = QString::fromUtf8(ModelErrorText);
    static const QString qtyError = QString::fromUtf8(QtyErrorText);
    static const QString inStockError = QString::fromUtf8(InStockErrorText);
    static const QString zero = QStringLiteral("0");

    result.LastRow = batch.FirstRow + batch.Rows() - 1;
    result.Rows.reserve(std::size_t(batch.Rows()));
    result.Candidates.reserve(std::size_t(batch.Rows()));
    auto reject = [&](TVerdict verdict, const QString& reason, const TCellViews& cells, int row) {
        result.Rows.emplace_back(verdict, row);
        QStringList texts = FirstCells(cells, pools);
        texts.append(reason);
        result.Errors.push_back(std::move(texts));
    };
    // Each cell's clean-up is a view of the batch's text, or of these buffers
    // when it changes the text; only the texts a row keeps become strings.
    TCellViews raw;
    std::array<QStringView, ICColumnCount> texts;
    std::array<QString, ICColumnCount> normalized, kept;
    QString stripped;
    QString key;
    for (int r = 0; r < batch.Rows(); ++r) {
        const int i = batch.FirstRow + r;
        batch.Cells(r, raw);
        const QStringView loc = units::TrimBlanks(CellOf(raw, kStoreLocationColumn));
        const QStringView modelText = units::TrimBlanks(CellOf(raw, kModelColumn));
        for (int c = 0; c < ICColumnCount; ++c) {
            const TICColumn& col = ICColumn(c);
            texts[c] = NormalizeCell(CellOf(raw, c), col.Mode, col.Limit, normalized[c]);
        }
        // The first data row is never blank: an empty one fails the model rule.
        if (i > 1 && texts[0].isEmpty() && texts[1].isEmpty() && texts[2].isEmpty() && texts[3].isEmpty()) {
            result.Rows.emplace_back(TVerdict::Blank, i);
            continue;
        }
        if (!IsValidModel(modelText)) {
            reject(TVerdict::ModelError, modelError, raw, i);
            continue;
        }
        for (int c = 0; c < ICColumnCount; ++c)
            if (ICColumn(c).Keep != TKeepSet::All)
                texts[c] = RemoveChars(texts[c], ICColumn(c).Keep, kept[c]);
        const QStringView qty = StripQuantitySeparators(texts[kQuantityColumn], stripped);
        if (!IsPositiveInt(qty)) {
            reject(TVerdict::QtyError, qtyError, raw, i);
            continue;
        }
        TICRecord rec;
        for (int c = 0; c < ICColumnCount; ++c)
            if (c != kQuantityColumn)
                ICText(rec, c) = pools[c].Take(texts[c]);
        if (FStockKind == skInStock && !IsValidInStock(rec, FWareList)) {
            reject(TVerdict::InStockError, inStockError, raw, i);
            continue;
        }
        rec.StoreLocation = FStoreLocCodes.Contains(loc) ? pools[kStoreLocationColumn].Take(loc) : zero;
        rec.Quantity = pools[kQuantityColumn].Take(qty);
        result.WrittenQuantities.push_back(qty.size() == texts[kQuantityColumn].size()
                                               ? rec.Quantity
                                               : pools[kQuantityColumn].Take(texts[kQuantityColumn]));
        key.resize(0);
        AppendDuplicateKey(key, rec);
        result.KeyHashes.push_back(FKeyHash ? FKeyHash(key) : TextHash(key));
        result.Candidates.push_back(std::move(rec));
        result.Rows.emplace_back(TVerdict::Candidate, i);
    }
}

// Runs on the checking thread, batch after batch in row order.
void TStockCheck::TakeBatch(TBatchResult& result) {
    std::size_t error = 0;
    std::size_t candidate = 0;
    for (std::size_t k = 0; k < std::min(kPrefetchAhead, result.KeyHashes.size()); ++k)
        FKeyHashes.Prefetch(result.KeyHashes[k]);
    for (const auto& [verdict, row] : result.Rows) {
        switch (verdict) {
        case TVerdict::Blank:
            ++FBlankRows;
            break;
        case TVerdict::ModelError:
        case TVerdict::QtyError:
        case TVerdict::InStockError:
            (verdict == TVerdict::ModelError ? FModelErrors
             : verdict == TVerdict::QtyError ? FQtyErrors
                                             : FInStockErrors)
                .Add(row);
            ++FFilterRow;
            FErrorRows.push_back(std::move(result.Errors[error++]));
            break;
        case TVerdict::Candidate: {
            if (candidate + kPrefetchAhead < result.KeyHashes.size())
                FKeyHashes.Prefetch(result.KeyHashes[candidate + kPrefetchAhead]);
            TICRecord& rec = result.Candidates[candidate];
            if (!IsDuplicate(rec, result.KeyHashes[candidate])) {
                FAccepted.push_back(std::move(rec));
            } else {
                rec.Quantity = std::move(result.WrittenQuantities[candidate]);
                FDumpRows.push_back(ICTexts(rec));
                FDoubleErrors.Add(row);
                ++FRepeatRow;
                ++FFilterRow;
            }
            ++candidate;
            break;
        }
        }
    }
}

bool TStockCheck::IsDuplicate(const TICRecord& rec, std::size_t hash) {
    // The row's own key is built only when a stored row's hash matches.
    std::optional<QString> key;
    return FKeyHashes.FindOrAdd(hash, std::uint32_t(FAccepted.size()),
                                [&](std::uint32_t i) {
                                    if (!key)
                                        key = DuplicateKey(rec);
                                    return DuplicateKey(FAccepted[i]) == *key;
                                }) != TKeyIndex::None;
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
