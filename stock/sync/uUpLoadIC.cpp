#include "stock/sync/uUpLoadIC.h"

#include "stock/sync/uDownLoadIC.h"
#include "stock/remote/uBLLCalls.h"
#include "stock/lists/uICRules.h"
#include "stock/sync/uStockHash.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace stock {

namespace {

using TGuidSet = std::unordered_set<QString, QStringHash>;

constexpr int kProgressReserve = 200;  // the caption's percentage never reaches 100 before the end
constexpr int kNoMode = -1;            // an upload mode no kind note has

std::int32_t QuantityValue(QStringView text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// The failed GUIDs of an answer, trimmed and in upper case. Empty elements
// are passed over: a GUID after one still failed.
TGuidSet FailedGuids(const QStringList& list) {
    TGuidSet failed;
    for (const QString& item : list) {
        const QString guid = item.trimmed().toUpper();
        if (!guid.isEmpty())
            failed.insert(guid);
    }
    return failed;
}

// The row to upload of a checked row: its texts and quantity; the GUID,
// the kind flags and the user are the caller's.
TStockICUpLoad UpLoadOf(const TICRecord& r) {
    TStockICUpLoad u;
    u.PModel = r.Model;
    u.PProductor = r.Productor;
    u.PProductDate = r.ProductDate;
    u.PPackage = r.Package;
    u.PQuantity = QuantityValue(r.Quantity);
    u.PPrice = r.Price;
    u.PRemark = r.Remark;
    u.StoreLocationCode = r.StoreLocation;
    u.PDealer = r.Dealer;
    u.PCostPrice = r.Costprice;
    u.PMemo = r.Memo;
    return u;
}

// Whether the flags are those of the advantage or the in-stock kind, each
// with an amount of its own that the service may find used up.
bool OfKindWithAmount(int isRecommended, int isInStock) { return isRecommended == 1 || isInStock == 1; }

class TUpLoadRun {
public:
    TUpLoadRun(const TUploadInput& in) : in_(in), db_(*in.StockDB), calls_(*in.Calls), remark_(*in.Remark) {
        blockSize_ = std::max<std::int32_t>(in.PageSize, 1);
        const TCompareResult& w = *in.Work;
        total_ = static_cast<std::int64_t>(w.DeleteList.size() + w.KindChangeList.size() + w.NewList.size() +
                                           w.UpdateList.size()) +
                 kProgressReserve;
    }

    void Execute() {
        TCompareResult& w = *in_.Work;
        NotePendingKinds(w);
        SendDeleteBlocks(w.DeleteList);
        DropReplacementsStillOnline(w.KindChangeList);
        DropReplacementsStillOnline(w.UpdateList);
        SendAddEditBlocks(w.KindChangeList, true);
        SendAddEditBlocks(w.NewList, true);
        SendAddEditBlocks(w.UpdateList, false);
        SendRefusedAsNormal();
        remark_.UpdateRow += remark_.UnUpdateRow;
        remark_.UnUpdateRow = 0;
        if (in_.DeleteAll) {
            RequireSuccess(calls_.BlockUpdateDate(), "BlockUpdateDate");
            if (!cacheBehind_)
                UpdateUploadVersion(calls_, db_, in_.UserID);
        }
    }

    void Finish() {
        if (in_.Finished)
            in_.Finished();
    }

    std::int32_t FileLogID() const { return fileLogId_; }

private:
    // The list's rows from `at`, at most a block of them.
    std::span<const TSendRow> BlockAt(const TSendList& list, std::size_t at) const {
        return std::span<const TSendRow>(list).subspan(at, std::min(list.size() - at, std::size_t(blockSize_)));
    }

    void SendDeleteBlocks(const TDeleteList& list) {
        TUpLoadResult answer;
        stillOnline_.assign(list.size(), false);
        for (std::size_t at = 0; at < list.size(); at += std::size_t(blockSize_)) {
            const std::vector<TDeleteRow> block = list.Slice(at, std::size_t(blockSize_));
            const QString text = BlockText({}, {}, block, remark_, fileLogId_, in_.ParentUser, in_.UserID);
            const TBlockAnswer result = SendBlock(text, &answer);
            if (answer.SucessCount > 0) {
                if (result.DelFailGuid) {
                    const TGuidSet failed = FailedGuids(*result.DelFailGuid);
                    DeleteSentLocally(block, failed);
                    for (std::size_t i = 0; i < block.size(); ++i)
                        stillOnline_[at + i] = failed.count(block[i].Guid.toUpper()) > 0;
                } else {
                    cacheBehind_ = true;
                }
            } else {
                std::fill_n(stillOnline_.begin() + std::ptrdiff_t(at), block.size(), true);
            }
            const auto blockStart = stillOnline_.begin() + std::ptrdiff_t(at);
            if (std::find(blockStart, blockStart + std::ptrdiff_t(block.size()), true) != blockStart + std::ptrdiff_t(block.size()))
                DoubtCache();
            Advance(static_cast<qsizetype>(block.size()));
        }
        SaveVersion(answer);
    }

    // A refused deletion may name a row the cache holds and the service
    // does not: the next run downloads the whole stock again.
    void DoubtCache() {
        db_.SaveStockVer(0, in_.UserID);
        cacheBehind_ = true;
    }

    // Before any original goes: the kinds of the changed rows sent again
    // after it, so that a run stopped in between does not lose them. Notes
    // of another kind or mode, and under a list that is the whole stock
    // those of keys it lacks, belong to a stock this run replaces.
    void NotePendingKinds(const TCompareResult& w) {
        const bool noting = in_.StockKind == skAll;
        const TICRecordList* rows = in_.AcceptedRows;
        db_.Transact([&] {
            db_.DropPendingKindsOfOtherModes(noting ? in_.UploadMode : kNoMode);
            db_.SelectPendingKinds(in_.UploadMode, [&](const QString& key, int, int) { pending_.insert(key); });
            if (in_.ReplacesStock && !pending_.empty()) {
                TGuidSet listed;
                for (std::size_t i = 0; rows && i < rows->size(); ++i) {
                    QString key;
                    AppendDuplicateKey(key, *rows, i);
                    listed.insert(std::move(key));
                }
                for (auto it = pending_.begin(); it != pending_.end();) {
                    if (listed.count(*it)) {
                        ++it;
                        continue;
                    }
                    db_.DropPendingKind(*it);
                    it = pending_.erase(it);
                }
            }
            if (!noting || w.DeleteList.empty() || !rows)
                return;
            for (const TSendRow& r : w.UpdateList) {
                if (r.Original == TSendRow::NoOriginal || r.Row >= rows->size())
                    continue;
                QString key;
                AppendDuplicateKey(key, *rows, r.Row);
                db_.NotePendingKind(key, r.IsRecommended, r.IsInstock, in_.UploadMode);
                pending_.insert(key);
            }
        });
    }

    // Rows the service refused in the advantage or the in-stock kind (its
    // amount used up since the quotas were read): sent once more as normal
    // rows, so that no listed row stays off line while the run says done.
    void SendRefusedAsNormal() {
        for (const bool appended : {true, false}) {
            TSendList again;
            again.swap(refusedInKind_[appended]);
            for (TSendRow& r : again) {
                r.IsRecommended = 2;
                r.IsInstock = 2;
                r.Guid = NewGuidText();
                r.Original = TSendRow::NoOriginal;
            }
            total_ += static_cast<std::int64_t>(again.size());
            SendAddEditBlocks(again, appended);
        }
    }

    // A changed or moved row whose original the service did not delete is
    // not sent: its key would be online twice. The next run sends it.
    void DropReplacementsStillOnline(TSendList& list) {
        const auto kept = std::remove_if(list.begin(), list.end(), [&](const TSendRow& r) {
            return r.Original < stillOnline_.size() && stillOnline_[r.Original];
        });
        const auto dropped = static_cast<qsizetype>(list.end() - kept);
        list.erase(kept, list.end());
        if (dropped > 0)
            Advance(dropped);
    }

    void SendAddEditBlocks(const TSendList& list, bool appended) {
        const TICRecordList* rows = in_.AcceptedRows;
        TUpLoadResult answer;
        for (std::size_t at = 0; at < list.size(); at += std::size_t(blockSize_)) {
            const std::span<const TSendRow> block = BlockAt(list, at);
            for (const TSendRow& r : block) {
                if (!rows || r.Row >= rows->size())
                    throw TStockRunError("a row to send is not among the checked rows");
                if (r.Guid.isEmpty())
                    throw TStockRunError("a row to send has no GUID");
            }
            const QString text = BlockText(*rows, block, {}, remark_, fileLogId_, in_.ParentUser, in_.UserID);
            const TBlockAnswer result = SendBlock(text, &answer);
            const TGuidSet failed = result.AddFailGuid ? FailedGuids(*result.AddFailGuid) : TGuidSet{};
            if (answer.SucessCount > 0) {
                (appended ? remark_.AppendRow : remark_.UpdateRow) += answer.SucessCount;
                if (result.AddFailGuid)
                    InsertSentLocally(*rows, block, failed);
                else
                    cacheBehind_ = true;
            }
            for (const TSendRow& r : failed.empty() ? std::span<const TSendRow>() : block)
                if (OfKindWithAmount(r.IsRecommended, r.IsInstock) && failed.count(r.Guid.Text().toUpper()))
                    refusedInKind_[appended].push_back(r);
            Advance(static_cast<qsizetype>(block.size()));
        }
        SaveVersion(answer);
    }

    // An accepted block whose answer names no failures leaves the cache
    // without its rows (or with rows gone online); storing the service's
    // version then would keep the next runs from downloading the stock again,
    // and they would send those rows a second time.
    void SaveVersion(const TUpLoadResult& answer) {
        if (answer.VersionSpan != 0 && !cacheBehind_)
            db_.SaveStockVer(answer.VersionSpan, in_.UserID);
    }

    TBlockAnswer SendBlock(const QString& text, TUpLoadResult* answer) {
        const TCallAnswer& a = RequireSuccess(calls_.BlockAddEditStockIcInside(text), "BlockAddEditStockIcInside");
        const std::optional<TBlockAnswer> read = ReadBlockAnswer(a.Result.trimmed());
        if (!read)
            throw TStockRunError("the answer to a block cannot be read: " + a.Result.left(200).toStdString());
        *answer = read->Result;
        // An answer without the id keeps the one the service gave before.
        if (read->FileLogID != 0)
            fileLogId_ = read->FileLogID;
        return *read;
    }

    void DeleteSentLocally(std::span<const TDeleteRow> sent, const TGuidSet& failed) {
        db_.Transact([&] {
            for (const TDeleteRow& d : sent) {
                if (!failed.count(d.Guid.toUpper()))
                    db_.DeleteStock(d.Guid);
            }
        });
    }

    void InsertSentLocally(const TICRecordList& rows, std::span<const TSendRow> sent, const TGuidSet& failed) {
        const std::int64_t now = in_.UnixTime ? in_.UnixTime() : LocalUnixTime();
        db_.Transact([&] {
            for (const TSendRow& s : sent) {
                const QString guid = s.Guid.Text().toUpper();
                if (failed.count(guid))
                    continue;
                const TICRecord r = rows[s.Row];
                TStockICUpLoad u = UpLoadOf(r);
                u.GUID = guid;
                u.IsRecommended = s.IsRecommended;
                u.IsInStock = s.IsInstock;
                QString code = std::move(u.StoreLocationCode);
                const TCacheRow row = CacheRowOf(std::move(u), std::move(code), now);
                db_.InsertStock(row);
                if (!pending_.empty()) {
                    const QString key = DuplicateKey(r);
                    if (pending_.erase(key))
                        db_.DropPendingKind(key);
                }
            }
        });
    }

    void Advance(qsizetype rows) {
        done_ += rows;
        if (in_.Progress)
            in_.Progress(done_, total_, remark_.AppendRow + remark_.UpdateRow);
        if (in_.StopRequested && in_.StopRequested())
            throw TRunStopped();
    }

    const TUploadInput& in_;
    TImportICDBAction& db_;
    TStockCalls& calls_;
    TUpLoadRemark& remark_;
    std::int32_t blockSize_ = 1;
    std::int32_t fileLogId_ = 0;
    bool cacheBehind_ = false;
    std::vector<bool> stillOnline_;  // each row of the delete list the service kept
    TGuidSet pending_;               // row keys with a kind note
    TSendList refusedInKind_[2];     // rows to send again as normal ones, [appended]
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
};

void SetUploadNotes(TUpLoadRemark& remark, std::int32_t quotaTotal, const TRunReport& report) {
    remark.UnAppendStr.clear();
    if (!remark.FilterNote.isEmpty())
        remark.UnAppendStr = QStringLiteral("部分数据不符合规则,被过滤 ；");
    const std::int64_t d = static_cast<std::int64_t>(remark.TotalRow) - remark.FilterRow;
    if (d > quotaTotal && d != static_cast<std::int64_t>(remark.UpdateRow) + remark.AppendRow)
        remark.UnAppendStr += QStringLiteral("您公开数量不足");
    if (!remark.UnAppendStr.trimmed().isEmpty())
        remark.Status = 5;
    if (report.Log)
        report.Log(QStringLiteral("可用库存总数_3：") + QString::number(quotaTotal));
}

}  // namespace

QString BlockText(const TICRecordList& rows, std::span<const TSendRow> send, std::span<const TDeleteRow> deletes,
                  const TUpLoadRemark& remark, std::int32_t fileLogId, std::int32_t parentUser, std::int64_t userId) {
    TStockICUpLoadList block;
    block.UserStockICList.reserve(send.size());
    for (const TSendRow& s : send) {
        TStockICUpLoad u = UpLoadOf(rows.at(s.Row));
        u.GUID = s.Guid.Text();
        u.IsRecommended = s.IsRecommended;
        u.IsInStock = s.IsInstock;
        u.UserID = static_cast<std::int32_t>(userId);
        block.UserStockICList.push_back(std::move(u));
    }
    block.DelInList.reserve(qsizetype(deletes.size()));
    for (const TDeleteRow& d : deletes)
        block.DelInList << d.Guid;
    block.TotalRow = remark.TotalRow;
    block.AppendRow = remark.AppendRow;
    block.UpdateRow = remark.UpdateRow;
    block.FilterRow = remark.FilterRow;
    block.FilterNote = remark.FilterNote;
    block.FileLogID = fileLogId;
    block.ParentUser = parentUser;
    return block.Serialize();
}

QString UpdatedCountText(std::int32_t appendedAndUpdated) {
    return QStringLiteral("已更新 : ") + QString::number(appendedAndUpdated);
}

QString UploadCaption(std::int64_t done, std::int64_t total) {
    const std::int64_t percent = total > 0 ? done * 100 / total : 0;
    return QStringLiteral("IC 上传  ") + QString::number(percent) + QLatin1Char('%');
}

QString UploadResultText(std::int32_t appended, std::int32_t updated) {
    return QStringLiteral("新增库存%1条，更新替换原库存%2条").arg(appended).arg(updated);
}

std::int64_t LocalUnixTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::int64_t>(now) + local.tm_gmtoff;
}

bool RunUpLoadIC(const TUploadInput& input, const TRunReport& report) {
    if (!input.StockDB || !input.Calls || !input.Work || !input.Remark) {
        if (report.Log)
            report.Log(QStringLiteral("库存上传 : the upload is missing its inputs"));
        return false;
    }
    TUpLoadRemark& remark = *input.Remark;
    TUpLoadRun run(input);
    bool ok = true;
    auto clearLists = [&] {
        TCompareResult& w = *input.Work;
        w.NewList.clear();
        w.DeleteList.clear();
        w.KindChangeList.clear();
        w.UpdateList.clear();
        if (input.AcceptedRows)
            input.AcceptedRows->clear();
        run.Finish();
    };
    try {
        run.Execute();
        SetUploadNotes(remark, input.Work->Quotas.Total, report);
        input.Calls->AddICAUIFileLog(remark, run.FileLogID());
    } catch (const TRunStopped&) {
        clearLists();
        return false;
    } catch (const std::exception& e) {
        ok = false;
        remark.ErrorCount = 1;
        remark.IsFail = 5;
        remark.Status = 6;
        try {
            input.Calls->AddICAUIFileLog(remark, run.FileLogID());
        } catch (const std::exception&) {
            // The session has shown why the file log failed; that ends the run.
            clearLists();
            return false;
        }
        if (report.Log)
            report.Log(QStringLiteral("库存上传 : ") + QString::fromUtf8(e.what()));
        if (report.Message)
            report.Message(QString::fromUtf8(UploadFailedMessage));
    }
    clearLists();
    return ok;
}

}  // namespace stock
