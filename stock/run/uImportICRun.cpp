/*
 * Gathers the steps around an upload run that need no form: validating the file, the result
 * folder, the elapsed time, the quota queries, and the remark and inputs of the comparison and the
 * upload. TRunChain orders the run's threads. Start arms the check and, for an upload, the
 * synchronisation. Each Terminated method records its thread's end and returns what the form does
 * next. The comparison starts only once the check and the synchronisation have both ended well,
 * and the upload only after a successful comparison in an upload run.
 */
#include "stock/run/uImportICRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "Units/VemoStrings.h"
#include "platform/RuntimeDir.h"
#include "stock/remote/uBLLCalls.h"
#include "stock/run/uICError.h"
#include "stock/remote/uWCFSession.h"

namespace stock {

namespace {

constexpr char kNoNameMessage[] = "请选择要上传的文件!";
constexpr char kNoFileMessage[] = "文件不存在,请重新选择!";
constexpr char kBadKindMessage[] = "请选择库存上传类型!";
constexpr char kCannotOpenMessage[] = "文件打开出错，请确认文件不是打开状态!";
constexpr char kTooLargeMessage[] = "文件大小不能超过5M!";
constexpr char kElapsedPrefix[] = "总共耗时 : ";
constexpr char kFolderErrorPrefix[] = "创建ImportIC 目录: ";
constexpr char kUpLoadExcelFile[] = "IC  UpLoad";
constexpr char kQuotaTotalLog[] = "可用库存总数_1：";
constexpr char kQuotaAdvantageLog[] = "可用优势库存总数：";
constexpr char kQuotaInStockLog[] = "可用现货库存总数：";
constexpr std::int32_t kUpLoadStatusStarted = 2;

TValidation Refuse(TValidateResult r, const char* message, bool filePage) {
    return {r, QString::fromUtf8(message), filePage, QString()};
}

}  // namespace

// reason must not be null when the open fails. A successful open is closed again when f goes out
// of scope.
bool CanOpenForReading(const QString& path, QString* reason) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        return true;
    *reason = f.errorString();
    return false;
}

// The checks run in a fixed order and the first failure wins: name, existence, kind 0..3,
// openability, then size. A directory counts as missing, and a name of only blanks counts as no
// name. Only the kind and open refusals leave ShowFilePage false.
TValidation ValidateFile(const QString& name, int stockKind, const TFileOpener& canOpen) {
    if (units::TrimBlanks(name).isEmpty())
        return Refuse(TValidateResult::NoName, kNoNameMessage, true);
    const QFileInfo info(name);
    if (!info.exists() || info.isDir())
        return Refuse(TValidateResult::NoFile, kNoFileMessage, true);
    if (stockKind < 0 || stockKind > 3)
        return Refuse(TValidateResult::BadKind, kBadKindMessage, false);
    QString reason;
    if (!canOpen(name, &reason)) {
        TValidation v = Refuse(TValidateResult::CannotOpen, kCannotOpenMessage, false);
        v.Reason = reason;
        return v;
    }
    // Size is checked only after the open succeeded, so a locked, oversized file reports the open
    // error. Example: 5,242,880 bytes pass, and one byte more is refused.
    if (info.size() > MaxStockListBytes)
        return Refuse(TValidateResult::TooLarge, kTooLargeMessage, true);
    return {};
}

QString RefusalLogLine(const TValidation& v, const QString& name) {
    if (v.Result != TValidateResult::CannotOpen)
        return v.Message;
    return v.Message + QStringLiteral(" ") + name + QStringLiteral(": ") + v.Reason;
}

QString ShowElapsed(std::uint32_t startTick, std::uint32_t endTick) {
    // The difference of two wrapping ticks, read as a signed span.
    const auto span = static_cast<std::int32_t>(endTick - startTick);
    const std::int64_t ms = span < 0 ? 0 : span;
    // With the default rounding mode, 2500 ms becomes 2 s and 3500 ms becomes 4 s. Then 125,400 ms
    // gives 125 s, shown as 2 and 5.
    const auto seconds = static_cast<std::int64_t>(std::nearbyint(double(ms) / 1000.0));
    return QString::fromUtf8(kElapsedPrefix) + QString::number(seconds / 60) + QStringLiteral("分") +
           QString::number(seconds % 60) + QStringLiteral("秒");
}

QString UserFolderFor(const QString& appPath, const QString& userId) {
    return QDir(appPath).filePath(QLatin1String(UserFolderPrefix) + userId);
}

QString MakeImportICFolder(const QString& userFolder, const std::function<void(const QString&)>& log) {
    const QString folder = QDir(userFolder).filePath(QLatin1String(ImportICSubFolder)) + QLatin1Char('/');
    if (QDir().mkpath(folder))
        return folder;
    // The fallback is readable only by its owner. When it cannot be made either, the first path is
    // returned uncreated. log receives a line only when an exception is thrown here.
    try {
        const QString fallback =
            QDir(platform::RuntimeDir()).filePath(QLatin1String(ImportICSubFolder)) + QLatin1Char('/');
        if (QDir().mkpath(fallback)) {
            QFile::setPermissions(fallback, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            return fallback;
        }
    } catch (const std::exception& e) {
        if (log)
            log(QString::fromUtf8(kFolderErrorPrefix) + QString::fromStdString(e.what()));
    }
    return folder;
}

TKindQuotas QueryQuotas(int parentUser) {
    auto call = [parentUser](int type) { return GetUserEnabledServiceExCall(SessionUserID(), type, parentUser); };
    // An answer without a remaining amount counts as 0, and the amount is narrowed to int.
    auto amount = [](const TResponseEntity& answer) { return int(ReadRemainAmount(answer.Result).value_or(0)); };
    TKindQuotas q;
    // Only the first call opens an expired session again.
    q.Total = amount(CallServiceReconnecting([&] { return call(ServiceTypeTotal); }));
    q.Advantage = amount(CallService(call(ServiceTypeAdvantage)));
    q.InStock = amount(CallService(call(ServiceTypeInStock)));
    WriteICError(QString::fromUtf8(kQuotaTotalLog) + QString::number(q.Total));
    WriteICError(QString::fromUtf8(kQuotaAdvantageLog) + QString::number(q.Advantage));
    WriteICError(QString::fromUtf8(kQuotaInStockLog) + QString::number(q.InStock));
    return q;
}

TUpLoadRemark StartedUpLoadRemark(std::int32_t kindCode, const QString& overWrite) {
    TUpLoadRemark r;
    r.Priority = kindCode;
    r.ExcelFile = QLatin1String(kUpLoadExcelFile);
    r.OverWrite = overWrite;
    r.Status = kUpLoadStatusStarted;
    r.ImportStatus = kindCode;
    return r;
}

TCompareInput CompareInputFor(const TImportOptions& options, const TICRecordList& accepted, const TKindQuotas& quotas,
                              TImportICDBAction& db) {
    TCompareInput in;
    in.AcceptedRows = &accepted;
    in.StockKind = options.StockKind();
    in.UploadMode = options.UploadMode();
    in.DeleteOther = options.DeleteOtherChecked();
    in.DeleteAll = options.DeleteAllChecked();
    in.Quotas = quotas;
    // Both lambdas hold db by reference, so the returned input is usable only while db lives. The
    // pending-kinds lambda copies the upload mode.
    in.AllRows = [&db](const TImportICDBAction::TRowSink& sink) { db.SelectAll(sink); };
    in.PendingKinds = [&db, mode = in.UploadMode](const TImportICDBAction::TPendingKindSink& sink) {
        db.SelectPendingKinds(mode, sink);
    };
    return in;
}

TUploadInput UploadInputFor(const TImportOptions& options) {
    TUploadInput in;
    in.DeleteAll = options.DeleteAllChecked();
    in.StockKind = options.StockKind();
    in.UploadMode = options.UploadMode();
    in.ReplacesStock = options.DeleteOtherChecked() || options.DeleteAllChecked();
    return in;
}

void SetCheckCounts(TUpLoadRemark& remark, const TCheckReport& check) {
    remark.TotalRow = check.TotalRow;
    remark.FilterRow = check.FilterRow;
    remark.FilterNote = check.FilterNote;
    remark.RepeatRow = check.RepeatRow;
}

void AddCompareCounts(TUpLoadRemark& remark, const TCompareResult& work) {
    // The counts are added, not assigned, so several comparisons accumulate on one remark.
    remark.UnUpdateRow += work.UnUpdateRow;
    remark.UpdateStatusCount += work.UpdateStatusCount;
}

// A check-only run leaves the sync flags untouched; Idle has already required them to be done.
bool TRunChain::Start(bool isUpload) {
    if (!Idle())
        return false;
    IsUpload = isUpload;
    CheckDone = false;
    CheckOK = true;
    if (isUpload) {
        SyncDone = false;
        SyncOK = true;
    }
    return true;
}

TRunChain::TActions TRunChain::CheckTerminated(bool ok) {
    TActions a;
    CheckOK = ok;
    // The bar completes only when the other thread had already ended.
    a.CompleteBar = SyncDone;
    CheckDone = true;
    if (!IsUpload) {
        a.EnableControls = true;
        a.ShowElapsed = true;
        return a;
    }
    // A failed check stops a synchronisation still running. That synchronisation's own later
    // SyncTerminated then enables the controls, since CheckOK is false.
    if (!CheckOK && !SyncDone)
        a.StopSync = true;
    // Enabled again only once the synchronisation has ended too.
    a.EnableControls = SyncDone && (!SyncOK || !CheckOK);
    a.CaptionProcessing = CheckOK;
    // Example: the check ends well while the synchronisation is still running, and nothing starts.
    // When the synchronisation then ends well, SyncTerminated starts the comparison. Only the
    // handler that runs second sees both done.
    a.StartCompare = CheckOK && SyncDone && SyncOK;
    if (a.StartCompare)
        CompareDone = false;
    return a;
}

TRunChain::TActions TRunChain::SyncTerminated(bool ok) {
    TActions a;
    SyncOK = ok;
    SyncDone = true;
    a.CompleteBar = CheckDone;
    if (!SyncOK && !CheckDone)
        a.StopCheck = true;
    a.EnableControls = CheckDone && (!SyncOK || !CheckOK);
    a.StartCompare = CheckDone && CheckOK && SyncOK;
    if (a.StartCompare)
        CompareDone = false;
    return a;
}

TRunChain::TActions TRunChain::CompareTerminated(bool ok) {
    TActions a;
    a.CompleteBar = true;
    CompareDone = true;
    a.StartUpload = IsUpload && ok;
    // The controls stay disabled when the upload is about to start. A failed comparison or a
    // check-only run enables them now.
    a.EnableControls = !a.StartUpload;
    if (a.StartUpload)
        UploadDone = false;
    return a;
}

TRunChain::TActions TRunChain::UploadTerminated(bool) {
    TActions a;
    UploadDone = true;
    a.EnableControls = true;
    a.ShowElapsed = true;
    return a;
}

}  // namespace stock
