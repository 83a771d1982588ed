#pragma once
// The row-by-row check of a stock list: accepted, rejected and duplicate
// rows, the error notes and the result files.
#include <QString>
#include <QStringList>
#include <functional>
#include <span>

#include "stock/lists/uICRecord.h"
#include "stock/lists/uICRules.h"
#include "stock/run/uImportOptions.h"
#include "stock/sync/uStockHash.h"
#include "stock/lists/uStockListReader.h"
#include "stock/lists/uTextRows.h"

namespace stock {

inline constexpr char ModelErrorPrefix[] = "型号错误 : 第 ";
inline constexpr char QtyErrorPrefix[] = "数量无效 : 第 ";
inline constexpr char InStockErrorPrefix[] = "现货不符合规则 : 第 ";
inline constexpr char DoubleErrorPrefix[] = "上传文件中重复 : 第 ";
inline constexpr char ModelErrorText[] = "型号错误";
inline constexpr char QtyErrorText[] = "数量无效";
inline constexpr char InStockErrorText[] = "现货不符合现货规则";
inline constexpr char ErrorColumnTitle[] = "错误说明";
inline constexpr char RowsSuffix[] = " 行";
inline constexpr char NoteSeparator[] = " ；";
// Each error note names at most this many rows; the files hold them all.
inline constexpr int MaxListedRows = 50;

// One error note: its prefix, the rows listed so far and how many.
struct TErrorList {
    QString Prefix;
    QString Text;
    int Count = 0;
    void Add(int row);
};

class TStockCheck {
public:
    using TKeyHash = std::size_t (*)(const QString& key);
    // `keyHash` replaces the key's hash (tests make keys collide with it).
    TStockCheck(int stockKind, const QStringList& wareList, const QStringList& storeLocCodes,
                TKeyHash keyHash = nullptr);

    // Checks rows 1.. of the grid (row 0 is the header). Each checked row
    // is released from the grid. `stop` is polled; a stop leaves the check
    // unfinished and returns false.
    bool CheckRows(TStockRows& source, const std::function<bool()>& stop = {},
                   const std::function<void(qint64 done)>& progress = {});
    bool CheckRows(TStockGrid& source, const std::function<bool()>& stop = {},
                   const std::function<void(qint64 done)>& progress = {});
    // Rows taken from the source, header included.
    int RowsRead() const { return FRowsRead; }

    const QStringList& Header() const { return FHeader; }
    TICRecordList& AcceptedRows() { return FAccepted; }
    const TICRecordList& AcceptedRows() const { return FAccepted; }
    // error.csv's lines: the 11 cells as loaded and the reason.
    const TTextRows& ErrorRows() const { return FErrorRows; }
    // dump.csv's lines: the 11 texts as checked.
    const TTextRows& DumpRows() const { return FDumpRows; }

    int BlankRows() const { return FBlankRows; }
    int TotalRow() const { return FTotalRow; }
    int FilterRow() const { return FFilterRow; }
    int RepeatRow() const { return FRepeatRow; }
    // The notes in the order model, quantity, in-stock, duplicate.
    QString FilterNote() const;

    // "right.csv" always, "error.csv" and "dump.csv" when they have rows;
    // without rows an earlier run's file of theirs is removed.
    void SaveResults(const QString& folder) const;

private:
    struct TBatchResult;
    struct TBatch;
    // The rules on a batch of rows (on a worker), then the batch's verdicts
    // taken in row order.
    void CheckBatch(int firstRow, std::span<const QStringView> cells, TBatchResult& result) const;
    void TakeBatch(TBatchResult& result);
    // True for a candidate whose key an earlier accepted row has; otherwise
    // the key's hash is taken for the row about to be accepted.
    bool IsDuplicate(const TTextRows& candidates, std::size_t candidate, std::size_t keyHash);

    int FStockKind;
    TKeyHash FKeyHash;
    TCodeSet FWareList;
    TCodeSet FStoreLocCodes;
    QStringList FHeader;
    TICRecordList FAccepted;
    TTextRows FErrorRows{ICColumnCount + 1};
    TTextRows FDumpRows{ICColumnCount};
    // The accepted rows by their key's hash.
    TKeyIndex FKeyHashes;
    TErrorList FModelErrors, FQtyErrors, FInStockErrors, FDoubleErrors;
    int FBlankRows = 0;
    int FRowsRead = 0;
    int FTotalRow = 0;
    int FFilterRow = 0;
    int FRepeatRow = 0;
};

}  // namespace stock
