#include "stock/sync/uCompareIC.h"

#include "stock/lists/uICRules.h"
#include "stock/lists/uLargePages.h"
#include "stock/sync/uStockHash.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <unordered_map>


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

TGuidText RequireGuid(const TCompareInput& input) {
    const QString guid = input.NewGuid ? input.NewGuid() : NewGuidText();
    // Rows sharing an empty GUID would overwrite each other online and locally.
    if (guid.isEmpty())
        throw TCompareError("cannot make a new GUID");
    try {
        return TGuidText(guid);
    } catch (const std::length_error&) {
        throw TCompareError("a new GUID that is not a GUID: " + guid.toStdString());
    }
}

// Whether the list's quantity differs from the cached one, which the
// comparison reads as an integer (empty as 0) and writes back in decimal.
bool QuantityDiffers(QStringView listed, QStringView cached) {
    if (cached.isEmpty())
        return listed != QLatin1String("0");
    // The cache holds canonical decimals; only other texts need the round trip.
    const QChar first = cached.front();
    const bool canonical = (first != u'0' || cached.size() == 1) &&
                           std::all_of(cached.begin(), cached.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (canonical)
        return listed != cached;
    bool ok = false;
    const qlonglong value = cached.toLongLong(&ok);
    if (!ok)
        throw TCompareError("not an integer quantity in the cache: " + cached.toString().toStdString());
    return listed != QString::number(value);
}

// The cache rows as the comparison keeps them: each row's key and texts one
// after another in large blocks, so that a million rows cost no allocation
// each and about what their texts take.
class TLocalStock {
public:
    enum TText { tKey, tModel, tQuantity, tPrice, tRemark, tDealer, tCostPrice, tMemo, tGUID, tCount };
    struct TRow {
        std::uint32_t First;  // the first row of the key, whose texts the comparison reads
        int IsRecommended;
        int IsInStock;
        bool Matched;  // a checked row has its key
    };

    void Reserve(std::size_t rows) {
        FRows.reserve(rows);
        AskForLargePages(FRows);
        FTexts.reserve(rows);
        FIndex.Reserve(rows);
    }
    TRow& Row(std::uint32_t i) { return FRows[i]; }
    std::uint32_t Size() const { return std::uint32_t(FRows.size()); }
    QStringView Text(std::uint32_t i, TText t) const { return FTexts.Text(i, t); }

    // The row of `key`, or None.
    std::uint32_t Find(QStringView key) const {
        return FIndex.Find(TextHash(key), [&](std::uint32_t i) { return Text(i, tKey) == key; });
    }
    // Adds the cache row; the first row of a key is the one found by it.
    // Gives the new row's index.
    std::uint32_t Add(QStringView key, const TCacheRow& row) {
        const auto index = std::uint32_t(FRows.size());
        if (index >= TKeyIndex::None)
            throw TCompareError("too many cache rows to compare");
        const std::uint32_t found =
            FIndex.FindOrAdd(TextHash(key), index, [&](std::uint32_t i) { return Text(i, tKey) == key; });
        try {
            FTexts.Add({key, row.Model, row.Quantity, row.Price, row.Remark, row.Dealer, row.CostPrice, row.Memo,
                        row.GUID});
        } catch (const std::length_error&) {
            throw TCompareError("a cache row too large to compare");
        }
        FRows.push_back({found == TKeyIndex::None ? index : found, row.IsRecommended, row.IsInStock, false});
        return index;
    }

private:
    std::vector<TRow> FRows;
    TTextRows FTexts{tCount};
    TKeyIndex FIndex;
};

class TCompareRun {
public:
    TCompareRun(const TCompareInput& input, TCompareResult& result) : in_(input), out_(result) {}

    void Run() {
        out_.Quotas = in_.Quotas;
        const TICRecordList& accepted = *in_.AcceptedRows;
        // The work lists and the key tables index the rows in 32 bits.
        if (accepted.size() >= TKeyIndex::None)
            throw TCompareError("too many checked rows to compare");
        // A list that kept no row would delete every online row of the kind.
        const bool modeDeletes = in_.UploadMode >= umKeepInStock && in_.UploadMode <= umDeleteAll;
        const bool deleting = (in_.DeleteOther || in_.DeleteAll) && modeDeletes && !accepted.empty();

        // One pass over the cache and one over the list: each key is built
        // and looked up once, and the deletions come from the same pass.
        LoadLocalStock(deleting);
        LoadPendingKinds();
        const std::size_t matched = MatchAccepted(accepted, deleting);
        // Each list at its most, so that none is copied while it grows.
        out_.DeleteList.reserve(kindRows_.size() + matched);
        out_.UpdateList.reserve(matched);
        out_.NewList.reserve(accepted.size() - matched);
        for (TSendList* list : {&out_.UpdateList, &out_.NewList})
            AskForLargePages(*list);
        if (deleting) {
            BuildDeleteList();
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
        for (std::size_t i = 0; i < accepted.size(); ++i) {
            const std::uint32_t l = found_[i];
            CompareRow(accepted, i, l);
            if (in_.RowDone)
                in_.RowDone();
        }
        DeleteFurtherRowsOfListedKeys();
    }

private:
    using TRow = TLocalStock::TRow;

    void Log(const QString& text) const {
        if (in_.Log)
            in_.Log(text);
    }

    // Every cache row under its key, the first row of a key winning; the
    // rows of the chosen kind in cache order when deletions are wanted.
    void LoadLocalStock(bool deleting) {
        // The cache mirrors the online stock, which the list mostly repeats.
        local_.Reserve(in_.AcceptedRows->size());
        QString key;
        in_.AllRows([&](const TCacheRow& row) {
            key.resize(0);
            AppendRowKey(key, row.Model, row.Productor, row.ProductDate, row.Package, row.StoreLocation);
            const std::uint32_t index = local_.Add(key, row);
            if (deleting && InKind(in_.StockKind, row.IsRecommended, row.IsInStock))
                kindRows_.push_back(index);
        });
    }

    // Kind "all" sends a changed row again keeping its kind; a row whose
    // original went while its replacement did not is new to this run, and
    // keeps the kind its note kept for it.
    void LoadPendingKinds() {
        if (in_.StockKind != skAll || !in_.PendingKinds)
            return;
        in_.PendingKinds([&](const QString& key, int rec, int inStock) { pending_[key] = {rec, inStock}; });
    }

    // Finds each checked row's cache row; gives how many have one.
    std::size_t MatchAccepted(const TICRecordList& accepted, bool deleting) {
        found_.reserve(accepted.size());
        // The checked rows that the cache lacks, to tell a key listed twice.
        TKeyIndex unmatched;
        QString key, other;
        auto keyOf = [&](QString& into, std::size_t row) {
            into.resize(0);
            AppendDuplicateKey(into, accepted, row);
        };
        std::size_t matched = 0;
        for (std::size_t k = 0; k < accepted.size(); ++k) {
            keyOf(key, k);
            const std::uint32_t l = local_.Find(key);
            if (deleting) {
                bool repeated = false;
                if (l != TKeyIndex::None) {
                    repeated = local_.Row(l).Matched;
                } else {
                    repeated = unmatched.FindOrAdd(TextHash(key), std::uint32_t(k), [&](std::uint32_t i) {
                                   keyOf(other, i);
                                   return other == key;
                               }) != TKeyIndex::None;
                }
                if (repeated)
                    throw TCompareError("the list holds the key " + key.toStdString() + " twice");
            }
            if (l != TKeyIndex::None) {
                local_.Row(l).Matched = true;
                ++matched;
            }
            found_.push_back(l);
        }
        return matched;
    }

    void BuildDeleteList() {
        const int mode = in_.UploadMode;
        for (const std::uint32_t index : kindRows_) {
            const TRow& row = local_.Row(index);
            if (local_.Row(row.First).Matched)
                continue;
            const bool inStock = row.IsInStock == 1;
            const bool advantage = row.IsRecommended == 1;
            if ((mode == umKeepInStock && inStock) || (mode == umKeepAdvantage && advantage) ||
                (mode == umKeepBoth && (inStock || advantage)))
                continue;
            if (!AddDelete(local_.Text(index, TLocalStock::tModel), local_.Text(index, TLocalStock::tGUID)).second)
                continue;
            if (advantage)
                ++out_.AdvantageDeletes;
            else if (row.IsInStock == 1)
                ++out_.InStockDeletes;
            else if (row.IsInStock == 2)
                ++out_.NormalDeletes;
        }
        kindRows_ = {};
    }

    // Adds an online row to the deletions unless its GUID is there already:
    // a delete block names each GUID once. Gives the row's index there and
    // whether it was added.
    std::pair<std::uint32_t, bool> AddDelete(QStringView model, QStringView guid) {
        const auto index = std::uint32_t(out_.DeleteList.size());
        const std::uint32_t found = deleted_.FindOrAdd(
            TextHash(guid), index, [&](std::uint32_t i) { return out_.DeleteList.Guid(i) == guid; });
        if (found != TKeyIndex::None)
            return {found, false};
        out_.DeleteList.Add(model, guid);
        return {index, true};
    }

    // Online rows of a key the list holds beyond the one compared with it
    // are copies that the list does not want: they go, whatever their kind.
    void DeleteFurtherRowsOfListedKeys() {
        for (std::uint32_t i = 0; i < local_.Size(); ++i) {
            const TRow& row = local_.Row(i);
            if (row.First == i || !local_.Row(row.First).Matched)
                continue;
            const QStringView guid = local_.Text(i, TLocalStock::tGUID);
            // A second cache copy of the compared row itself is not another row online.
            if (guid == local_.Text(row.First, TLocalStock::tGUID))
                continue;
            AddDelete(local_.Text(i, TLocalStock::tModel), guid);
        }
    }

    // The checked row `index` with a new GUID and the given flags.
    TSendRow Send(std::size_t index, int rec, int inStock, std::uint32_t original = TSendRow::NoOriginal) const {
        return {std::uint32_t(index), rec, inStock, RequireGuid(in_), original};
    }

    void IncKindCounter() { ++out_.KindCount[CounterOf(in_.StockKind)]; }

    // changed, and whether the row moves into the chosen kind within its quota.
    bool IsRowChanged(const TICRecordList& rows, std::size_t r, std::uint32_t local, bool* inQuota) {
        using L = TLocalStock;
        *inQuota = false;
        const TRow& l = local_.Row(local);
        auto differs = [&](int column, L::TText text) { return rows.Text(r, column) != local_.Text(local, text); };
        bool changed = QuantityDiffers(rows.Text(r, icQuantity), local_.Text(local, L::tQuantity)) ||
                       differs(icPrice, L::tPrice) || differs(icRemark, L::tRemark) || differs(icDealer, L::tDealer) ||
                       differs(icCostprice, L::tCostPrice) || differs(icMemo, L::tMemo);
        const int kind = in_.StockKind;
        if (kind == skAll)
            return changed;
        const bool flagsDiffer = l.IsRecommended != TargetRec(kind) || l.IsInStock != TargetStock(kind);
        const bool moveAllowed = kind == skInStock || (kind == skAdvantage && l.IsInStock != 1);
        *inQuota = flagsDiffer && moveAllowed && KindHasRoom(kind, out_.KindCount[CounterOf(kind)]);
        if (*inQuota)
            ++out_.UpdateStatusCount;
        if (flagsDiffer)
            changed = *inQuota;
        return changed;
    }

    // `local` is the checked row's cache row, or None.
    void CompareRow(const TICRecordList& rows, std::size_t index, std::uint32_t local) {
        const int kind = in_.StockKind;
        if (local != TKeyIndex::None) {
            const TRow& l = local_.Row(local);
            bool inQuota = false;
            if (!IsRowChanged(rows, index, local, &inQuota)) {
                ++out_.UnUpdateRow;
                return;
            }
            // The original goes with the other deletions, ahead of every
            // row sent: it frees its quota before its replacement needs it.
            const std::uint32_t original =
                AddDelete(rows.Text(index, icModel), local_.Text(local, TLocalStock::tGUID)).first;
            if (!inQuota) {
                out_.UpdateList.push_back(Send(index, l.IsRecommended, l.IsInStock, original));
            } else {
                out_.KindChangeList.push_back(Send(index, TargetRec(kind), TargetStock(kind), original));
                IncKindCounter();
            }
            return;
        }
        int rec = TargetRec(kind), inStock = TargetStock(kind);
        bool send = FitsItsKind(kind);
        if (!send && TotalHasRoom()) {
            // Beyond its kind's amount, or of a kind without one: a normal row.
            send = true;
            rec = 2;
            inStock = 2;
            ApplyKindNote(rows, index, &rec, &inStock);
        }
        if (send)
            out_.NewList.push_back(Send(index, rec, inStock));
        IncKindCounter();
    }

    // Whether one more row of the advantage or in-stock kind fits that kind's
    // remaining amount, `counted` rows of it counted so far; the other kinds
    // have no amount of their own.
    bool KindHasRoom(int kind, std::int32_t counted) const {
        switch (kind) {
        case skAdvantage: return counted < out_.Quotas.Advantage;
        case skInStock: return counted < out_.Quotas.InStock;
        default: return false;
        }
    }

    // Whether a new row of the chosen kind fits that kind's amount and the total.
    bool FitsItsKind(int kind) const {
        const std::int32_t counted = out_.KindCount[CounterOf(kind)];
        return KindHasRoom(kind, counted) && counted < out_.Quotas.Total;
    }

    // Whether one more row fits the total, every kind's counted rows included.
    bool TotalHasRoom() const {
        const std::int32_t* c = out_.KindCount;
        return static_cast<std::int64_t>(c[0]) + c[1] + c[2] < out_.Quotas.Total;
    }

    // A new row whose original went in a stopped run takes the kind its note
    // kept, when that kind has room under the amounts this run knows; sent
    // in a full kind it would be refused and stay off line.
    void ApplyKindNote(const TICRecordList& rows, std::size_t index, int* rec, int* inStock) {
        if (pending_.empty())
            return;
        QString key;
        AppendDuplicateKey(key, rows, index);
        const auto note = pending_.find(key);
        if (note == pending_.end())
            return;
        const auto [noteRec, noteInStock] = note->second;
        const int noted = noteRec == 1 ? skAdvantage : noteInStock == 1 ? skInStock : skAll;
        if (noted != skAll) {
            std::int32_t& used = notedKindRows_[CounterOf(noted)];
            if (!KindHasRoom(noted, used))
                return;
            ++used;
        }
        *rec = noteRec;
        *inStock = noteInStock;
    }

    const TCompareInput& in_;
    TCompareResult& out_;
    TLocalStock local_;
    std::vector<std::uint32_t> kindRows_;  // rows of the chosen kind, in cache order
    std::vector<std::uint32_t> found_;     // each checked row's cache row, or None
    TKeyIndex deleted_;                    // the delete list's rows by GUID
    std::unordered_map<QString, std::pair<int, int>, QStringHash> pending_;  // key -> kind flags
    std::int32_t notedKindRows_[3] = {0, 0, 0};  // new rows sent in their noted advantage or in-stock kind
};

}  // namespace

QString RowKey(const QString& model, const QString& productor, const QString& productDate,
               const QString& package, const QString& storeLocation) {
    QString key;
    AppendRowKey(key, model, productor, productDate, package, storeLocation);
    return key;
}

TDeleteList::TDeleteList(std::initializer_list<TDeleteRow> rows) {
    reserve(rows.size());
    for (const TDeleteRow& r : rows)
        push_back(r);
}

std::vector<TDeleteRow> TDeleteList::Slice(std::size_t at, std::size_t count) const {
    std::vector<TDeleteRow> rows;
    for (std::size_t i = at; i < std::min(size(), at + count); ++i)
        rows.push_back((*this)[i]);
    return rows;
}

TGuidText::TGuidText(QStringView text) {
    if (text.size() > Capacity)
        throw std::length_error("a GUID text too long to keep");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0xFF)
            throw std::length_error("a GUID text beyond Latin-1");
        FChars[i] = char(c);
    }
    FSize = std::uint8_t(text.size());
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
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        *out++ = QLatin1Char(kHex[b[i] >> 4]);
        *out++ = QLatin1Char(kHex[b[i] & 0x0F]);
    }
    return text;
}

TCompareResult CompareStock(const TCompareInput& input) {
    TCompareResult result;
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
