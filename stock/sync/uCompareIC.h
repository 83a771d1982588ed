#pragma once
// The comparison of the checked rows with the local stock cache: which online
// rows to delete, which rows to send again, to move into the chosen kind or
// to add, within the quotas of each kind.
#include "stock/lists/uICRecord.h"
#include "stock/sync/uImportICDBAction.h"
#include "stock/lists/uTextRows.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace stock {

// Upload options as the form numbers them.
enum TUploadMode : int {
    umUpdate = 0,
    umKeepInStock = 1,
    umKeepAdvantage = 2,
    umKeepBoth = 3,
    umDeleteAll = 4,
    umNone = 5,
};

// The user's remaining quotas, as QueryQuotas reads them.
struct TKindQuotas {
    std::int32_t Total = 0;      // QA, QuotaTotal: all published stock
    std::int32_t Advantage = 0;  // QY, QuotaAdvantage
    std::int32_t InStock = 0;    // QX, QuotaInStock
};

struct TCompareInput {
    const TICRecordList* AcceptedRows = nullptr;
    int StockKind = skAll;
    int UploadMode = umNone;
    bool DeleteOther = false;  // rbDeleteOther checked
    bool DeleteAll = false;    // rbDeleteAll checked
    TKindQuotas Quotas;
    // Every cache row, in cache order, handed to the sink (SelectAll of the cache).
    std::function<void(const TImportICDBAction::TRowSink&)> AllRows;
    // The kind notes of rows whose original went and whose replacement did
    // not, left by a run of this mode (SelectPendingKinds of the cache);
    // none when unset.
    std::function<void(const TImportICDBAction::TPendingKindSink&)> PendingKinds;
    std::function<QString()> NewGuid;  // NewGuidText unless a test sets it
    std::function<void(const QString&)> Log;
    std::function<void()> RowDone;     // after each compared row
};

// An online row to delete.
struct TDeleteRow {
    QString Model;
    QString Guid;
};

// The online rows to delete, their texts held one after another.
class TDeleteList {
public:
    TDeleteList() = default;
    TDeleteList(std::initializer_list<TDeleteRow> rows);
    std::size_t size() const { return FRows.size(); }
    bool empty() const { return FRows.empty(); }
    void reserve(std::size_t rows) { FRows.reserve(rows); }
    void clear() { FRows.clear(); }
    void push_back(const TDeleteRow& row) { Add(row.Model, row.Guid); }
    void Add(QStringView model, QStringView guid) { FRows.Add({model, guid}); }
    QStringView Model(std::size_t i) const { return FRows.Text(i, 0); }
    QStringView Guid(std::size_t i) const { return FRows.Text(i, 1); }
    const TDeleteRow operator[](std::size_t i) const { return {Model(i).toString(), Guid(i).toString()}; }
    // Rows [at, at + count) as records, for one block of the upload.
    std::vector<TDeleteRow> Slice(std::size_t at, std::size_t count) const;

private:
    TTextRows FRows{2};
};

// A GUID's text kept inside its row, so that a million rows to send cost
// no string each: at most Capacity characters of Latin-1.
class TGuidText {
public:
    static constexpr int Capacity = 38;
    TGuidText() = default;
    // Throws std::length_error for a longer text or one beyond Latin-1.
    TGuidText(QStringView text);
    TGuidText(const QString& text) : TGuidText(QStringView(text)) {}
    QString Text() const { return QString::fromLatin1(FChars, FSize); }
    bool isEmpty() const { return FSize == 0; }
    friend bool operator==(const TGuidText& a, const QString& b) { return QLatin1StringView(a.FChars, a.FSize) == b; }

private:
    std::uint8_t FSize = 0;
    char FChars[Capacity] = {};
};

// A checked row to send: its index among the checked rows, with the GUID and
// the kind flags it goes online with. A million of them stay small this way.
struct TSendRow {
    static constexpr std::uint32_t NoOriginal = std::uint32_t(-1);
    std::uint32_t Row = 0;
    int IsRecommended = 2;
    int IsInstock = 2;
    TGuidText Guid;
    // A changed or moved row's original in the delete list: while it is
    // online, the row is not sent again.
    std::uint32_t Original = NoOriginal;
};

using TSendList = std::vector<TSendRow>;

struct TCompareResult {
    // Online rows to delete, each GUID once: those the list no longer has,
    // then the originals of the changed and moved rows, sent again below,
    // and further online rows of a key the list holds.
    TDeleteList DeleteList;
    // Rows of the comparison's checked rows (TCompareInput::AcceptedRows).
    TSendList UpdateList;
    TSendList KindChangeList;
    TSendList NewList;
    TKindQuotas Quotas;                // as raised by the deletions
    std::int32_t NormalDeletes = 0;
    std::int32_t AdvantageDeletes = 0;
    std::int32_t InStockDeletes = 0;
    std::int32_t UnUpdateRow = 0;         // to add to the file log's counters
    std::int32_t UpdateStatusCount = 0;
    std::int32_t KindCount[3] = {0, 0, 0};  // C0, C1, C2
};

// The comparison error: its message goes to the log after "库存比对 : ".
struct TCompareError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Model_Productor_ProductDate_Package_StoreLocation with only a..z in capitals.
QString RowKey(const QString& model, const QString& productor, const QString& productDate,
               const QString& package, const QString& storeLocation);

// A new GUID in upper case without braces.
QString NewGuidText();

// Runs the comparison; throws TCompareError (or TStockDbError from the rows).
TCompareResult CompareStock(const TCompareInput& input);

inline constexpr char CompareFailedMessage[] = "库存版本比对失败!";

// The thread's run: CompareStock with the failure path of the form (log
// "库存比对 : " + reason, the message "库存版本比对失败!"). Returns CompareOK;
// *result holds the work lists when it succeeded.
bool RunCompareIC(const TCompareInput& input, TCompareResult* result,
                  const std::function<void(const QString&)>& log,
                  const std::function<void(const QString&)>& message);

}  // namespace stock
