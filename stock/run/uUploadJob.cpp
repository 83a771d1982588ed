/*
 * Drives one upload from start to end on the calling thread. It takes the user's upload lock,
 * connects, measures the page size and fetches the quotas. Next it runs the file check on a second
 * thread beside the download synchronisation, then compares and uploads. Each failing step returns
 * the outcome gathered so far with OK still false; OK becomes true only after the upload step
 * succeeds. Messages and log lines go to SendImportMessage and WriteICError, so they reach
 * whatever handler was installed.
 */
#include "stock/run/uUploadJob.h"

#include "stock/remote/uBLLCalls.h"
#include "stock/lists/uCheckXlsFileFormatThread.h"
#include "stock/sync/uCompareIC.h"
#include "stock/sync/uDownLoadIC.h"
#include "stock/run/uICError.h"
#include "stock/sync/uImportICDBAction.h"
#include "stock/run/uImportICRun.h"
#include "stock/run/uImportMessage.h"
#include "stock/run/uImportOptions.h"
#include "stock/remote/uSpeedTest.h"
#include "stock/remote/uStockSession.h"
#include "stock/lists/uStoreLocCodes.h"
#include "stock/sync/uUpLoadIC.h"
#include "stock/remote/uWCFSession.h"

#include <QDir>

#include <atomic>
#include <thread>

namespace stock {

namespace {

// The form's options after the clicks that give the mode.
TImportOptions OptionsFor(int kind, int mode) {
    TImportOptions o;
    o.SelectKind(kind);
    // Mode 5 ticks and then unticks a box, which leaves no option checked and the mode at
    // UploadModeNone. Mode 0 and unknown modes keep the update-all default from SelectKind.
    switch (mode) {
    case 1: o.SetXH(true); break;
    case 2: o.SetYS(true); break;
    case 3: o.DeleteOtherClick(); break;
    case 4: o.DeleteAllClick(); break;
    case 5:
        o.SetXH(true);
        o.SetXH(false);
        break;
    default: o.UpdateAllClick(); break;
    }
    return o;
}

class TJobCheckHost : public ICheckHost {
public:
    explicit TJobCheckHost(std::int32_t parentUser, std::atomic<bool>& stop) : FParentUser(parentUser), FStop(stop) {}
    QStringList StoreLocationCodes() override { return GetStoreLocationCodes(FParentUser); }
    void WriteICError(const QString& text) override { stock::WriteICError(text); }
    void ImportMessage(const QString& text) override { SendImportMessage(text); }
    // Polls the flag that the calling thread raises when the synchronisation fails.
    bool StopRequested() override { return FStop; }

private:
    std::int32_t FParentUser;
    std::atomic<bool>& FStop;
};

}  // namespace

TUploadOutcome RunUploadJob(const TUploadJob& job) {
    TUploadOutcome out;
    // Before anything is asked or touched: a second upload of the user refuses at once.
    TStockUploadLock lock;
    // The lock object lives until the function returns, so it is held through every step below.
    if (!lock.TryLock(job.UserFolder, [](const QString& t) { WriteICError(t); })) {
        SendImportMessage(QString::fromUtf8(UploadBusyMessage));
        return out;
    }
    const TImportOptions options = OptionsFor(job.StockKind, job.UploadMode);
    TKindQuotas quotas;
    try {
        ConnectService();
        TSpeedTest speed;
        speed.ProgramFolder = job.ProgramFolder;
        speed.WebHost = job.WebHost;
        speed.Log = [](const QString& t) { WriteICError(t); };
        out.PageSize = MeasurePageSize(speed);
        quotas = QueryQuotas(job.ParentUser);
    } catch (const std::exception&) {
        return out;
    }
    out.Remark = StartedUpLoadRemark(KindCode(job.StockKind), options.OverWrite());

    TImportICDBAction db;
    db.OpenDatabase(job.UserFolder, [](const QString& t) { WriteICError(t); });
    TSessionStockCalls calls(job.ParentUser);
    TRunReport report;
    report.Log = [](const QString& t) { WriteICError(t); };
    report.Message = SendImportMessage;

    // The check and the synchronisation run side by side, as the form runs
    // them; a failure of one stops the other.
    std::atomic<bool> stopCheck{false};
    std::atomic<bool> checkFailed{false};
    TCheckReport check;
    // Captures check and both flags by reference; the join below comes before check is read.
    std::thread checker([&] {
        TJobCheckHost host(job.ParentUser, stopCheck);
        TCheckJob cj;
        cj.FileName = job.FileName;
        cj.StockKind = job.StockKind;
        cj.StoreLocCodes = LoadStoreLocCodes(QDir(job.ProgramFolder).filePath(QLatin1String(CodeDatFileName)));
        cj.ImportICFolder = job.ImportICFolder;
        TCheckXlsFileFormatThread thread(cj);
        check = thread.Execute(host);
        // A failed check makes the synchronisation's StopRequested true, which ends the download
        // early.
        checkFailed = !check.CheckOK;
    });
    TSyncInput sync;
    sync.StockDB = &db;
    sync.Calls = &calls;
    sync.UserID = job.UserID;
    sync.PageSize = out.PageSize;
    sync.StopRequested = [&checkFailed] { return checkFailed.load(); };
    const bool syncOK = RunDownLoadIC(sync, report);
    // A failed synchronisation asks the checker to stop at its next poll.
    if (!syncOK)
        stopCheck = true;
    checker.join();
    // The counts are copied before the failure test, so even a failed run reports what was
    // checked.
    out.CountNum = check.CountNum();
    out.RightCount = check.RightCount;
    out.ErrorCount = check.ErrorCount;
    out.DumpCount = check.DumpCount;
    if (!syncOK || !check.CheckOK)
        return out;
    SetCheckCounts(out.Remark, check);

    // accepted must outlive the upload step, which receives a pointer to it.
    TICRecordList accepted = std::move(check.AcceptedRows);
    TCompareInput in = CompareInputFor(options, accepted, quotas, db);
    in.Log = report.Log;
    TCompareResult work;
    // On failure, RunCompareIC has already logged the error and sent CompareFailedMessage.
    if (!RunCompareIC(in, &work, report.Log, SendImportMessage))
        return out;
    AddCompareCounts(out.Remark, work);

    TUploadInput up = UploadInputFor(options);
    up.StockDB = &db;
    up.Calls = &calls;
    up.UserID = job.UserID;
    up.PageSize = out.PageSize;
    up.ParentUser = job.ParentUser;
    up.Work = &work;
    up.AcceptedRows = &accepted;
    // Points at the returned outcome's remark, which already holds the start, check and compare
    // parts.
    up.Remark = &out.Remark;
    if (!RunUpLoadIC(up, report))
        return out;
    out.OK = true;
    return out;
}

}  // namespace stock
