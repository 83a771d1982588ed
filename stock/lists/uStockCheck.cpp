#include "stock/lists/uStockCheck.h"

#include <QDir>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "Units/VemoStrings.h"
#include "platform/OrderedWork.h"
#include "stock/lists/uResultFiles.h"
#include "stock/sync/uStockHash.h"

namespace stock {

namespace {

// Rows a batch holds: enough to keep a worker busy between hand-overs;
// progress and stop requests are seen batch by batch.
constexpr std::size_t kBatchRows = 512;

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

// What the rules say of a batch's rows; duplicates are left to be found in
// row order.
struct TStockCheck::TBatchResult {
    std::vector<std::pair<TVerdict, int>> Rows;  // verdict and row number
    int LastRow = 0;
    TTextRows Candidates{ICColumnCount};
    // A candidate's quantity as in the list, for dump.csv, where it is not
    // the one the candidate keeps (it had separators).
    std::vector<std::pair<std::size_t, QString>> WrittenQuantities;
    std::vector<std::size_t> KeyHashes;
    TTextRows Errors{ICColumnCount + 1};  // error.csv's lines

    void Clear() {
        Rows.clear();
        Candidates.Rewind();
        WrittenQuantities.clear();
        KeyHashes.clear();
        Errors.Rewind();
    }
};

// A batch's rows, kept while workers check them and the list is read on,
// and what the rules say of them. A row's cells are views of the list's
// decoded text, which the batch holds; only cells that lie in no text the
// list lends (a quoted field whose quotes were undone, a sheet's cells) are
// copied. Batches go round between the reader, the workers and this thread
// and are used again: no large buffer is given back while the threads run,
// which would cost them all (the system flushes every thread's address
// cache for it).
struct TStockCheck::TBatch {
    int FirstRow = 0;
    std::vector<QString> Texts;      // the texts the cells lie in
    std::vector<QStringView> Cells;  // ICColumnCount a row
    TTextRows Copies{1};             // the cells that lie in none of them
    TBatchResult Result;

    std::size_t Rows() const { return Cells.size() / ICColumnCount; }
    void Add(const TCellViews& cells, QString text) {
        if (!text.isNull() && (Texts.empty() || Texts.back().constData() != text.constData()))
            Texts.push_back(std::move(text));
        const auto lo = Texts.empty() ? 0 : reinterpret_cast<std::uintptr_t>(Texts.back().constData());
        const auto hi = Texts.empty() ? 0 : lo + std::uintptr_t(Texts.back().size()) * sizeof(QChar);
        for (int c = 0; c < ICColumnCount; ++c) {
            QStringView cell = std::size_t(c) < cells.size() ? cells[std::size_t(c)] : QStringView();
            const auto at = reinterpret_cast<std::uintptr_t>(cell.data());
            if (cell.isEmpty()) {
                cell = QStringView();
            } else if (at < lo || at + std::uintptr_t(cell.size()) * sizeof(QChar) > hi) {
                Copies.Add({cell});
                cell = Copies.Text(Copies.size() - 1, 0);
            }
            Cells.push_back(cell);
        }
    }
    void Rewind() {
        Texts.clear();
        Cells.clear();
        Copies.Rewind();
        Result.Clear();
    }
};

bool TStockCheck::CheckRows(TStockGrid& source, const std::function<bool()>& stop,
                            const std::function<void(qint64)>& progress) {
    TGridRows rows(source);
    return CheckRows(rows, stop, progress);
}

bool TStockCheck::CheckRows(TStockRows& source, const std::function<bool()>& stop,
                            const std::function<void(qint64)>& progress) {
    TCellViews raw;
    const int workers = platform::WorkerCount();
    FHeader.clear();
    if (source.NextCells(raw))
        for (int c = 0; c < ICColumnCount; ++c)
            FHeader.append(CellOf(raw, c).toString());
    else
        FHeader = QStringList(ICColumnCount, QString());
    const qint64 expected = std::max<qint64>(source.Count(), 1);
    FKeyHashes.Reserve(std::size_t(expected));
    FAccepted.reserve(std::size_t(expected));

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
                if (batch->Cells.empty())
                    batch->FirstRow = i;
                batch->Add(cells, source.CellsText());
                if (batch->Rows() == kBatchRows && !submit(std::exchange(batch, nextBatch())))
                    return;
            }
            if (!batch->Cells.empty())
                submit(std::move(batch));
        },
        [&](TBatchPtr& batch, int) {
            CheckBatch(batch->FirstRow, batch->Cells, batch->Result);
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
            batch->Rewind();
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
void TStockCheck::CheckBatch(int firstRow, std::span<const QStringView> cells, TBatchResult& result) const {
    static const QString modelError = QString::fromUtf8(ModelErrorText);
    static const QString qtyError = QString::fromUtf8(QtyErrorText);
    static const QString inStockError = QString::fromUtf8(InStockErrorText);
    static const QString zero = QStringLiteral("0");
    // Looked up for every cell: the table's copy at hand.
    static const std::array<TICColumn, ICColumnCount> columns = [] {
        std::array<TICColumn, ICColumnCount> all{};
        for (int c = 0; c < ICColumnCount; ++c)
            all[std::size_t(c)] = ICColumn(c);
        return all;
    }();

    const std::size_t count = cells.size() / ICColumnCount;
    result.LastRow = firstRow + int(count) - 1;
    result.Rows.reserve(count);
    std::array<QStringView, ICColumnCount + 1> raw;
    auto reject = [&](TVerdict verdict, const QString& reason, int row) {
        result.Rows.emplace_back(verdict, row);
        raw[ICColumnCount] = reason;
        result.Errors.Add(raw);
    };
    // Each cell's clean-up is a view of the batch's text, or of these buffers
    // when it changes the text.
    std::array<QStringView, ICColumnCount> texts;
    std::array<QString, ICColumnCount> normalized, kept;
    QString stripped;
    QString key;
    for (std::size_t r = 0; r < count; ++r) {
        const int i = firstRow + int(r);
        std::copy_n(cells.begin() + std::ptrdiff_t(r * ICColumnCount), ICColumnCount, raw.begin());
        const QStringView loc = units::TrimBlanks(raw[icStoreLocation]);
        const QStringView modelText = units::TrimBlanks(raw[icModel]);
        for (int c = 0; c < ICColumnCount; ++c) {
            const TICColumn& col = columns[std::size_t(c)];
            texts[c] = NormalizeCell(raw[std::size_t(c)], col.Mode, col.Limit, normalized[c]);
        }
        // The first data row is never blank: an empty one fails the model rule.
        if (i > 1 && texts[0].isEmpty() && texts[1].isEmpty() && texts[2].isEmpty() && texts[3].isEmpty()) {
            result.Rows.emplace_back(TVerdict::Blank, i);
            continue;
        }
        if (!IsValidModel(modelText)) {
            reject(TVerdict::ModelError, modelError, i);
            continue;
        }
        for (int c = 0; c < ICColumnCount; ++c)
            if (columns[std::size_t(c)].Keep != TKeepSet::All)
                texts[c] = RemoveChars(texts[c], columns[std::size_t(c)].Keep, kept[c]);
        const QStringView qty = StripQuantitySeparators(texts[icQuantity], stripped);
        if (!IsPositiveInt(qty)) {
            reject(TVerdict::QtyError, qtyError, i);
            continue;
        }
        if (FStockKind == skInStock &&
            !IsValidInStock(texts[icModel], texts[icProductor], texts[icProductDate], texts[icPackage],
                            texts[icStoreLocation], FWareList)) {
            reject(TVerdict::InStockError, inStockError, i);
            continue;
        }
        texts[icStoreLocation] = FStoreLocCodes.Contains(loc) ? loc : QStringView(zero);
        if (qty.size() != texts[icQuantity].size())
            result.WrittenQuantities.emplace_back(result.Candidates.size(), texts[icQuantity].toString());
        texts[icQuantity] = qty;
        key.resize(0);
        AppendRowKey(key, texts[icModel], texts[icProductor], texts[icProductDate], texts[icPackage],
                     texts[icStoreLocation]);
        result.KeyHashes.push_back(FKeyHash ? FKeyHash(key) : TextHash(key));
        result.Candidates.Add(texts);
        result.Rows.emplace_back(TVerdict::Candidate, i);
    }
}

// Runs on the checking thread, batch after batch in row order.
void TStockCheck::TakeBatch(TBatchResult& result) {
    std::size_t error = 0;
    std::size_t candidate = 0;
    std::size_t written = 0;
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
            FErrorRows.AddRow(result.Errors, error++);
            break;
        case TVerdict::Candidate: {
            if (candidate + kPrefetchAhead < result.KeyHashes.size())
                FKeyHashes.Prefetch(result.KeyHashes[candidate + kPrefetchAhead]);
            const bool hasWritten =
                written < result.WrittenQuantities.size() && result.WrittenQuantities[written].first == candidate;
            if (!IsDuplicate(result.Candidates, candidate, result.KeyHashes[candidate])) {
                FAccepted.AddRow(result.Candidates, candidate);
            } else {
                std::array<QStringView, ICColumnCount> texts;
                for (int c = 0; c < ICColumnCount; ++c)
                    texts[std::size_t(c)] = result.Candidates.Text(candidate, c);
                if (hasWritten)
                    texts[icQuantity] = result.WrittenQuantities[written].second;
                FDumpRows.Add(texts);
                FDoubleErrors.Add(row);
                ++FRepeatRow;
                ++FFilterRow;
            }
            written += hasWritten ? 1 : 0;
            ++candidate;
            break;
        }
        }
    }
}

bool TStockCheck::IsDuplicate(const TTextRows& candidates, std::size_t candidate, std::size_t hash) {
    // The row's own key is built only when a stored row's hash matches.
    std::optional<QString> key;
    QString other;
    return FKeyHashes.FindOrAdd(hash, std::uint32_t(FAccepted.size()),
                                [&](std::uint32_t i) {
                                    if (!key) {
                                        key.emplace();
                                        AppendDuplicateKey(*key, candidates, candidate);
                                    }
                                    other.resize(0);
                                    AppendDuplicateKey(other, FAccepted, i);
                                    return other == *key;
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
    // A row's texts are read at once, then written.
    auto write = [](const TTextRows& rows, std::size_t i, TCsvLine& line) {
        std::array<QStringView, ICColumnCount + 1> texts;
        const std::span<QStringView> row(texts.data(), std::size_t(rows.Columns()));
        rows.Texts(i, row);
        line.Fields(row);
    };
    WriteCsvTable(dir.filePath(QLatin1String(RightFileName)), FHeader, FAccepted.size(),
                  [&](std::size_t i, TCsvLine& line) { write(FAccepted, i, line); });
    auto writeRows = [&](const char* name, const TTextRows& rows, const QStringList& header) {
        if (rows.empty())
            RemoveResultFile(dir.filePath(QLatin1String(name)));  // an earlier run's
        else
            WriteCsvTable(dir.filePath(QLatin1String(name)), header, rows.size(),
                          [&](std::size_t i, TCsvLine& line) { write(rows, i, line); });
    };
    QStringList errorHeader = FHeader;
    errorHeader.append(QString::fromUtf8(ErrorColumnTitle));
    writeRows(ErrorFileName, FErrorRows, errorHeader);
    writeRows(DumpFileName, FDumpRows, FHeader);
}

}  // namespace stock
