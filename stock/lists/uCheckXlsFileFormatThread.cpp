/*
 * Runs one check of a stock list for a host: it fetches the store-location codes, opens the list,
 * checks its rows while polling for a stop and reporting progress, then saves the result files and
 * fills the report. Load failures show their own message and then end the run through TRunAborted,
 * which the outer handler turns into the check-failed message. A stop, seen as CheckRows returning
 * false or as TRunStopped from a remote call, only marks the report Stopped. The results guard
 * removes an earlier run's files on every exit taken before saving begins.
 */
#include "stock/lists/uCheckXlsFileFormatThread.h"

#include "platform/Clock.h"
#include "stock/lists/uResultFiles.h"
#include "stock/remote/uStockCalls.h"
#include "stock/lists/uStockCheck.h"
#include "stock/lists/uStockListReader.h"

namespace stock {

namespace {

// Ends the run after its own message has been shown and logged.
struct TRunAborted {};

}  // namespace

std::uint32_t ICheckHost::Now() { return platform::TickCount(); }

TCheckReport TCheckXlsFileFormatThread::Execute(ICheckHost& host) {
    TCheckReport report;
    report.StartTick = host.Now();
    // A run that ends without its results leaves none of an earlier run,
    // which would read as its own.
    struct TNoEarlierResults {
        const QString& Folder;
        bool Saved = false;
        // Runs on each return and on each exception, so a stop, a load failure or a thrown check
        // all clear the folder's earlier results.
        ~TNoEarlierResults() {
            if (!Saved)
                RemoveEarlierResults(Folder);
        }
    } results{FJob.ImportICFolder};
    auto fail = [&](const QString& message) {
        host.RestoreForm();
        host.WriteICError(QString::fromUtf8(CheckErrorPrefix) + message);
        host.ImportMessage(QString::fromUtf8(CheckFailedMessage));
    };
    auto loadFailed = [&](const QString& message) {
        host.WriteICError(QString::fromUtf8(LoadErrorPrefix) + message);
        host.ImportMessage(QString::fromUtf8(LoadFailedMessage));
        // Throwing keeps control from reaching rows->Count() with rows still null.
        throw TRunAborted();
    };
    try {
        const QStringList wareList = host.StoreLocationCodes();
        std::unique_ptr<TStockRows> rows;
        try {
            rows = OpenStockList(FJob.FileName);
        } catch (const EStockListError& e) {
            loadFailed(e.Message());
        } catch (const std::bad_alloc&) {
            loadFailed(QStringLiteral("out of memory while reading %1").arg(FJob.FileName));
        }
        // With 100,000 rows the total is 120,000, so the check's own progress stops well short of
        // the end.
        const qint64 total = rows->Count() + ProgressReserve;
        TStockCheck check(FJob.StockKind, wareList, FJob.StoreLocCodes);
        const bool finished = check.CheckRows(
            *rows, [&] { return host.StopRequested(); }, [&](qint64 done) { host.Progress(done, total); });
        rows.reset();  // the list's text goes before the result files are written
        if (!finished) {
            report.Stopped = true;
            return report;
        }
        // RowsRead counts the header row too.
        report.SourceRows = check.RowsRead() - 1;
        report.TotalRow = check.TotalRow();
        report.FilterRow = check.FilterRow();
        report.RepeatRow = check.RepeatRow();
        report.FilterNote = check.FilterNote();
        try {
            // Set before saving, so a throwing SaveResults does not make the guard delete
            // everything.
            results.Saved = true;  // what it could not replace stays
            check.SaveResults(FJob.ImportICFolder);
        } catch (const EResultFileError& e) {
            host.WriteICError(QString::fromUtf8(SaveErrorPrefix) + e.Message());
            host.ImportMessage(QString::fromUtf8(SaveFailedMessage));
            return report;
        }
        // The counts are read before the move below, which leaves the check's accepted list
        // emptied.
        report.RightCount = int(check.AcceptedRows().size());
        report.ErrorCount = int(check.ErrorRows().size());
        report.DumpCount = int(check.DumpRows().size());
        report.AcceptedRows = std::move(check.AcceptedRows());
        report.CheckOK = true;
    } catch (const TRunStopped&) {
        report.Stopped = true;  // a remote call aborted by the stop
    } catch (const TRunAborted&) {
        fail(QString::fromUtf8(OperationAborted));
    } catch (const std::exception& e) {
        // This includes a failing StoreLocationCodes, whose message has already been shown; the
        // form is restored and the exception text logged.
        fail(QString::fromStdString(e.what()));
    }
    return report;
}

}  // namespace stock
