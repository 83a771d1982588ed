/*
 * Compares the accepted rows of a stock list with the local cache, keyed by model, maker, date,
 * package and place, and sorts them into work lists. Unchanged rows are only counted. Changed rows
 * have their cached original deleted and are sent again under a new GUID, as updates or kind
 * changes. New rows are added within the quotas. When a delete option applies, cache rows of the
 * chosen kind that the list lacks are deleted. TCompareRun reads the cache once, matches the list
 * once, builds the deletions and then compares the rows in list order, with the kind counters
 * carried from row to row, so the list order decides which new rows fit. RunCompareIC turns any
 * thrown error into a log line, a message and an empty result.
 */
#include "stock/uCompareIC.h"

#include "stock/uStockHash.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>

#include <unordered_map>
#include <unordered_set>

namespace stock {

namespace {

// targetRec / targetStock: the kind flags of the chosen kind.
int TargetRec(int kind) { return kind == skAdvantage ? 1 : 2; }
int TargetStock(int kind) { return kind == skInStock ? 1 : 2; }

// This is the KindCount index: 1 for advantage, 2 for in stock, and 0 for every other kind, skAll
// and skNormal included.
int CounterOf(int kind) {
    switch (kind) {
    case skAdvantage: return 1;
    case skInStock: return 2;
    default: return 0;
    }
}

QString RequireGuid(const TCompareInput& input) {
    // A caller can supply GUIDs through NewGuid; otherwise random ones are made.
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

// Whether the list's quantity differs from the cached one, which the
// comparison reads as an integer (empty as 0) and writes back in decimal.
bool QuantityDiffers(const QString& listed, const QString& cached) {
    // An empty cached quantity reads as 0, so only a listed "0" matches it; a listed "00" or ""
    // differs.
    if (cached.isEmpty())
        return listed != QLatin1String("0");
    // The cache holds canonical decimals; only other texts need the round trip.
    const QChar first = cached.front();
    // Canonical means digits only with no leading zero, "0" itself excepted. For example, "120" is
    // compared as text, while "0120" goes through toLongLong and so equals a listed "120".
    const bool canonical = (first != u'0' || cached.size() == 1) &&
                           std::all_of(cached.begin(), cached.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (canonical)
        return listed != cached;
    bool ok = false;
    const qlonglong value = cached.toLongLong(&ok);
    // A cached text that is not an integer, such as "1.5", aborts the whole comparison.
    if (!ok)
        throw TCompareError("not an integer quantity in the cache: " + cached.toStdString());
    return listed != QString::number(value);
}

// The cache row as the comparison keeps it.
struct TLocalRow {
    QString Quantity;
    QString Price;
    QString Remark;
    QString Dealer;
    QString CostPrice;
    QString Memo;
    QString GUID;
    int IsRecommended = 0;
    int IsInStock = 0;
    bool Matched = false;  // a checked row has its key
};
using TLocalMap = std::unordered_map<QString, TLocalRow, QStringHash>;

// The kind query's conditions, for rows read in the one pass over the cache.
bool InKind(int kind, const TCacheRow& row) {
    switch (kind) {
    case skNormal: return row.IsInStock == 2 && row.IsRecommended != 1;
    case skAdvantage: return row.IsRecommended == 1;
    case skInStock: return row.IsInStock == 1;
    default: return true;
    }
}

class TCompareRun {
public:
    TCompareRun(const TCompareInput& input, TCompareResult& result) : in_(input), out_(result) {}

    void Run() {
        // The quotas are copied so that deletions can raise them without changing the input.
        out_.Quotas = in_.Quotas;
        const TICRecordList& accepted = *in_.AcceptedRows;
        // A list that kept no row would delete every online row of the kind.
        const bool modeDeletes = in_.UploadMode >= umKeepInStock && in_.UploadMode <= umDeleteAll;
        // Deleting needs three things: a delete option, a mode from umKeepInStock to umDeleteAll,
        // and a list with at least one row.
        const bool deleting = (in_.DeleteOther || in_.DeleteAll) && modeDeletes && !accepted.empty();

        // One pass over the cache and one over the list: each key is built
        // and looked up once, and the deletions come from the same pass.
        LoadLocalStock(deleting);
        MatchAccepted(accepted, deleting);
        if (deleting) {
            BuildDeleteList();
            // Each deleted row frees a slot: advantage and in-stock deletions raise their own
            // kind's quota, and every deletion raises the total, before any new row is weighed.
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
        // found_ runs parallel to accepted: entry i is the cache row of row i's key, or null.
        for (std::size_t i = 0; i < accepted.size(); ++i) {
            CompareRow(accepted[i], found_[i]);
            if (in_.RowDone)
                in_.RowDone();
        }
    }

private:
    struct TKindRow {
        const TLocalRow* Local;  // the entry of the row's key
        QString Model;
        QString GUID;
        int IsRecommended;
        int IsInStock;
    };

    void Log(const QString& text) const {
        if (in_.Log)
            in_.Log(text);
    }

    // Every cache row under its key, the first row of a key winning; the
    // rows of the chosen kind in cache order when deletions are wanted.
    void LoadLocalStock(bool deleting) {
        // The cache mirrors the online stock, which the list mostly repeats.
        local_.reserve(in_.AcceptedRows->size());
        in_.AllRows([&](const TCacheRow& row) {
            // Only the first cache row of a key fills the entry. Later rows with that key still
            // become kind rows pointing to the same entry, so they share its Matched flag.
            auto [it, inserted] = local_.try_emplace(CacheKey(row));
            if (inserted) {
                TLocalRow& l = it->second;
                l.Quantity = row.Quantity;
                l.Price = row.Price;
                l.Remark = row.Remark;
                l.Dealer = row.Dealer;
                l.CostPrice = row.CostPrice;
                l.Memo = row.Memo;
                l.GUID = row.GUID;
                l.IsRecommended = row.IsRecommended;
                l.IsInStock = row.IsInStock;
            }
            if (deleting && InKind(in_.StockKind, row))
                kindRows_.push_back({&it->second, row.Model, row.GUID, row.IsRecommended, row.IsInStock});
        });
    }

    void MatchAccepted(const TICRecordList& accepted, bool deleting) {
        found_.reserve(accepted.size());
        std::unordered_set<QString, QStringHash> unmatched;
        for (const TICRecord& r : accepted) {
            QString key = RecordKey(r);
            const auto it = local_.find(key);
            TLocalRow* local = it == local_.end() ? nullptr : &it->second;
            if (deleting) {
                // With deletions on, a key listed twice throws: a cached key counts as repeated
                // when its Matched flag is already set, and an uncached one when unmatched already
                // holds it. Without deletions, duplicates pass and each one is compared.
                const bool repeated = local ? local->Matched : !unmatched.insert(std::move(key)).second;
                if (repeated)
                    throw TCompareError("the list holds the key " + RecordKey(r).toStdString() + " twice");
            }
            if (local)
                local->Matched = true;
            found_.push_back(local);
        }
    }

    void BuildDeleteList() {
        const int mode = in_.UploadMode;
        for (const TKindRow& row : kindRows_) {
            // Rows the list matched are kept, and the Keep modes also spare in-stock rows,
            // advantage rows or both.
            if (row.Local->Matched)
                continue;
            const bool inStock = row.IsInStock == 1;
            const bool advantage = row.IsRecommended == 1;
            if ((mode == umKeepInStock && inStock) || (mode == umKeepAdvantage && advantage) ||
                (mode == umKeepBoth && (inStock || advantage)))
                continue;
            AddDelete(row.Model, row.GUID);
            // A row flagged both advantage and in stock counts as an advantage deletion; an
            // IsInStock value other than 1 or 2 is deleted but counted nowhere.
            if (advantage)
                ++out_.AdvantageDeletes;
            else if (row.IsInStock == 1)
                ++out_.InStockDeletes;
            else if (row.IsInStock == 2)
                ++out_.NormalDeletes;
        }
        kindRows_.clear();
    }

    void AddDelete(const QString& model, const QString& guid) {
        TICRecord del;
        del.Model = model;
        del.Guid = guid;
        out_.DeleteList.push_back(std::move(del));
    }

    void IncKindCounter() { ++out_.KindCount[CounterOf(in_.StockKind)]; }

    // changed, and whether the row moves into the chosen kind within its quota.
    bool IsRowChanged(const TICRecord& r, const TLocalRow& l, bool* inQuota) {
        *inQuota = false;
        // Quantities are compared by integer value and every other field as exact text.
        bool changed = QuantityDiffers(r.Quantity, l.Quantity) || r.Price != l.Price || r.Remark != l.Remark ||
                       r.Dealer != l.Dealer || r.Costprice != l.CostPrice || r.Memo != l.Memo;
        const int kind = in_.StockKind;
        if (kind == skAll)
            return changed;
        // For example, with kind skAdvantage and a cached row flagged 2/2, the flags differ, the
        // move is allowed because the row is not in stock, and it fits while KindCount[1] <
        // Quotas.Advantage. An in-stock row never moves to advantage.
        const bool flagsDiffer = l.IsRecommended != TargetRec(kind) || l.IsInStock != TargetStock(kind);
        const bool moveAllowed = kind == skInStock || (kind == skAdvantage && l.IsInStock != 1);
        const bool room = (kind == skAdvantage && out_.KindCount[1] < out_.Quotas.Advantage) ||
                          (kind == skInStock && out_.KindCount[2] < out_.Quotas.InStock);
        *inQuota = flagsDiffer && moveAllowed && room;
        if (*inQuota)
            ++out_.UpdateStatusCount;
        // When the flags differ, the row is sent only if it moves. For example, an in-stock row
        // with a new price under kind skAdvantage counts as unchanged.
        if (flagsDiffer)
            changed = *inQuota;
        return changed;
    }

    void CompareRow(const TICRecord& accepted, const TLocalRow* local) {
        const int kind = in_.StockKind;
        if (local) {
            const TLocalRow& l = *local;
            bool inQuota = false;
            if (!IsRowChanged(accepted, l, &inQuota)) {
                ++out_.UnUpdateRow;
                return;
            }
            // The original goes with the other deletions, ahead of every
            // row sent: it frees its quota before its replacement needs it.
            AddDelete(accepted.Model, l.GUID);
            TICRecord r = accepted;
            r.Guid = RequireGuid(in_);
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
        // For a row not in the cache, the empty branches keep the target flags. For example, with
        // kind skInStock, InStock quota 10, Total 100 and c2 = 10, the first test fails, the sum
        // test passes and the row goes out as normal (2/2); when every test fails, the row is not
        // sent.
        const std::int32_t c0 = out_.KindCount[0], c1 = out_.KindCount[1], c2 = out_.KindCount[2];
        const TKindQuotas& q = out_.Quotas;
        int rec = TargetRec(kind), inStock = TargetStock(kind);
        bool send = true;
        if (kind == skInStock && c2 < q.InStock && c2 < q.Total) {
        } else if (kind == skAdvantage && c1 < q.Advantage && c1 < q.Total) {
        } else if (static_cast<std::int64_t>(c0) + c1 + c2 < q.Total) {
            rec = 2;
            inStock = 2;
        } else {
            send = false;
        }
        if (send) {
            TICRecord r = accepted;
            r.Guid = RequireGuid(in_);
            r.IsRecommended = rec;
            r.IsInstock = inStock;
            out_.NewList.push_back(std::move(r));
        }
        // The counter rises even for an unsent row, and it is always the chosen kind's counter,
        // even when the row went out as normal.
        IncKindCounter();
    }

    const TCompareInput& in_;
    TCompareResult& out_;
    TLocalMap local_;
    std::vector<TKindRow> kindRows_;
    std::vector<const TLocalRow*> found_;
};

}  // namespace

QString RowKey(const QString& model, const QString& productor, const QString& productDate,
               const QString& package, const QString& storeLocation) {
    QString key;
    // The 4 is for the separators.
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
    // Only ASCII a–z are upper-cased, so keys ignore ASCII case but compare other letters exactly
    // as written.
    for (QChar& c : key) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - (u'a' - u'A')));
    }
    return key;
}

QString NewGuidText() {
    // Random (version 4) GUIDs from a generator seeded once from the system's
    // entropy: a million rows need a million of them.
    thread_local QRandomGenerator64 generator = [] {
        std::array<quint32, 8> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        return QRandomGenerator64(seed.data(), seed.data() + seed.size());
    }();
    quint64 words[2] = {generator.generate(), generator.generate()};
    auto* b = reinterpret_cast<unsigned char*>(words);
    // The high nibble of byte 6 becomes 4 (the version), and the top two bits of byte 8 become 10
    // (the variant).
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout of 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        *out++ = QLatin1Char(kHex[b[i] >> 4]);
        *out++ = QLatin1Char(kHex[b[i] & 0x0F]);
    }
    return text;
}

TCompareResult CompareStock(const TCompareInput& input) {
    TCompareResult result;
    // Both inputs are used unconditionally by the run: AcceptedRows is dereferenced and AllRows is
    // called.
    if (!input.AcceptedRows || !input.AllRows)
        throw TCompareError("the comparison is missing its inputs");
    TCompareRun(input, result).Run();
    return result;
}

bool RunCompareIC(const TCompareInput& input, TCompareResult* result,
                  const std::function<void(const QString&)>& log,
                  const std::function<void(const QString&)>& message) {
    try {
        *result = CompareStock(input);
        return true;
    } catch (const std::exception& e) {
        *result = {};
        if (log)
            log(QStringLiteral("库存比对 : ") + QString::fromUtf8(e.what()));
        if (message)
            message(QString::fromUtf8(CompareFailedMessage));
        return false;
    }
}

}  // namespace stock
