#include "stock/uCompareIC.h"

#include "stock/uStockJson.h"

#include <QHash>
#include <QUuid>

#include <unordered_map>
#include <unordered_set>

namespace stock {

namespace {

// targetRec / targetStock: the kind flags of the chosen kind.
int TargetRec(int kind) { return kind == skAdvantage ? 1 : 2; }
int TargetStock(int kind) { return kind == skInStock ? 1 : 2; }

int CounterOf(int kind) {
    switch (kind) {
    case skAdvantage: return 1;
    case skInStock: return 2;
    default: return 0;
    }
}

QString RequireGuid(const TCompareInput& input) {
    QString guid = input.NewGuid ? input.NewGuid() : NewGuidText();
    // Rows sharing an empty GUID would overwrite each other online and locally.
    if (guid.isEmpty())
        throw TCompareError("cannot make a new GUID");
    return guid;
}

QString CacheKey(const TCacheRow& row) {
    return RowKey(row.Model, row.Productor, row.ProductDate, row.Package, row.StoreLocation);
}

QString RecordKey(const TICRecord& r) {
    return RowKey(r.Model, r.Productor, r.ProductDate, r.Package, r.StoreLocation);
}

// The cached quantity as the comparison sees it: an integer, empty as 0.
QString CachedQuantity(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("0");
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok)
        throw TCompareError("not an integer quantity in the cache: " + text.toStdString());
    return QString::number(value);
}

class TCompareRun {
public:
    TCompareRun(const TCompareInput& input, TCompareResult& result) : in_(input), out_(result) {}

    void Run() {
        out_.Quotas = in_.Quotas;
        const TICRecordList& accepted = *in_.AcceptedRows;
        // A list that kept no row would delete every online row of the kind.
        const bool modeDeletes = in_.UploadMode >= umKeepInStock && in_.UploadMode <= umDeleteAll;
        if ((in_.DeleteOther || in_.DeleteAll) && modeDeletes && !accepted.empty()) {
            BuildDeleteList(accepted);
            out_.Quotas.Advantage += out_.AdvantageDeletes;
            out_.Quotas.InStock += out_.InStockDeletes;
            out_.Quotas.Total += out_.NormalDeletes + out_.AdvantageDeletes + out_.InStockDeletes;
        }
        Log(QStringLiteral("可用库存总数_2：") + QString::number(out_.Quotas.Total));
        Log(QStringLiteral("要删除列表的数目：") + QString::number(out_.DeleteList.size()));
        Log(QStringLiteral("普通库存删除数：%1，优势库存删除数：%2，现货库存删除数：%3")
                .arg(out_.NormalDeletes)
                .arg(out_.AdvantageDeletes)
                .arg(out_.InStockDeletes));
        LoadLocalStock();
        for (const TICRecord& row : accepted) {
            CompareRow(row);
            if (in_.RowDone)
                in_.RowDone();
        }
    }

private:
    void Log(const QString& text) const {
        if (in_.Log)
            in_.Log(text);
    }

    void BuildDeleteList(const TICRecordList& accepted) {
        std::unordered_set<QString, QStringHash> keys;
        keys.reserve(accepted.size());
        for (const TICRecord& r : accepted) {
            if (!keys.insert(RecordKey(r)).second)
                throw TCompareError("the list holds the key " + RecordKey(r).toStdString() + " twice");
        }
        const int mode = in_.UploadMode;
        in_.KindRows([&](const TCacheRow& row) {
            if (keys.count(CacheKey(row)))
                return;
            const bool inStock = row.IsInStock == 1;
            const bool advantage = row.IsRecommended == 1;
            if ((mode == umKeepInStock && inStock) || (mode == umKeepAdvantage && advantage) ||
                (mode == umKeepBoth && (inStock || advantage)))
                return;
            TICRecord del;
            del.Model = row.Model;
            del.Guid = row.GUID;
            out_.DeleteList.push_back(std::move(del));
            if (advantage)
                ++out_.AdvantageDeletes;
            else if (row.IsInStock == 1)
                ++out_.InStockDeletes;
            else if (row.IsInStock == 2)
                ++out_.NormalDeletes;
        });
    }

    void LoadLocalStock() {
        in_.AllRows([&](const TCacheRow& row) { local_.try_emplace(CacheKey(row), row); });
    }

    void IncKindCounter() { ++out_.KindCount[CounterOf(in_.StockKind)]; }

    // changed, and whether the row moves into the chosen kind within its quota.
    bool IsRowChanged(const TICRecord& r, const TCacheRow& l, bool* inQuota) {
        *inQuota = false;
        bool changed = r.Quantity != CachedQuantity(l.Quantity) || r.Price != l.Price || r.Remark != l.Remark ||
                       r.Dealer != l.Dealer || r.Costprice != l.CostPrice || r.Memo != l.Memo;
        const int kind = in_.StockKind;
        if (kind == skAll)
            return changed;
        const bool flagsDiffer = l.IsRecommended != TargetRec(kind) || l.IsInStock != TargetStock(kind);
        const bool moveAllowed = kind == skInStock || (kind == skAdvantage && l.IsInStock != 1);
        const bool room = (kind == skAdvantage && out_.KindCount[1] < out_.Quotas.Advantage) ||
                          (kind == skInStock && out_.KindCount[2] < out_.Quotas.InStock);
        *inQuota = flagsDiffer && moveAllowed && room;
        if (*inQuota)
            ++out_.UpdateStatusCount;
        if (flagsDiffer)
            changed = *inQuota;
        return changed;
    }

    void CompareRow(const TICRecord& accepted) {
        const int kind = in_.StockKind;
        const auto found = local_.find(RecordKey(accepted));
        TICRecord r = accepted;
        if (found != local_.end()) {
            const TCacheRow& l = found->second;
            bool inQuota = false;
            if (!IsRowChanged(r, l, &inQuota)) {
                ++out_.UnUpdateRow;
                return;
            }
            r.Guid = RequireGuid(in_);
            out_.ReplaceList.push_back({r.Model, l.GUID, r.Guid});
            if (!inQuota) {
                r.IsRecommended = l.IsRecommended;
                r.IsInstock = l.IsInStock;
                out_.UpdateList.push_back(std::move(r));
            } else {
                r.IsRecommended = TargetRec(kind);
                r.IsInstock = TargetStock(kind);
                out_.KindChangeList.push_back(std::move(r));
                IncKindCounter();
            }
            return;
        }
        r.Guid = RequireGuid(in_);
        r.IsRecommended = TargetRec(kind);
        r.IsInstock = TargetStock(kind);
        const std::int32_t c0 = out_.KindCount[0], c1 = out_.KindCount[1], c2 = out_.KindCount[2];
        const TQuotas& q = out_.Quotas;
        if (kind == skInStock && c2 < q.InStock && c2 < q.Total) {
            out_.NewList.push_back(std::move(r));
        } else if (kind == skAdvantage && c1 < q.Advantage && c1 < q.Total) {
            out_.NewList.push_back(std::move(r));
        } else if (static_cast<std::int64_t>(c0) + c1 + c2 < q.Total) {
            r.IsRecommended = 2;
            r.IsInstock = 2;
            out_.NewList.push_back(std::move(r));
        }
        IncKindCounter();
    }

    const TCompareInput& in_;
    TCompareResult& out_;
    std::unordered_map<QString, TCacheRow, QStringHash> local_;
};

}  // namespace

QString RowKey(const QString& model, const QString& productor, const QString& productDate,
               const QString& package, const QString& storeLocation) {
    QString key;
    key.reserve(model.size() + productor.size() + productDate.size() + package.size() + storeLocation.size() + 4);
    const QChar sep(u'_');
    key += model;
    key += sep;
    key += productor;
    key += sep;
    key += productDate;
    key += sep;
    key += package;
    key += sep;
    key += storeLocation;
    for (QChar& c : key) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - (u'a' - u'A')));
    }
    return key;
}

QString NewGuidText() {
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return {};
    return id.toString(QUuid::WithoutBraces).toUpper();
}

TCompareResult CompareStock(const TCompareInput& input) {
    TCompareResult result;
    if (!input.AcceptedRows || !input.KindRows || !input.AllRows)
        throw TCompareError("the comparison is missing its inputs");
    TCompareRun(input, result).Run();
    return result;
}

}  // namespace stock
