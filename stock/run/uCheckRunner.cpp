/*
 * Runs the check on the worker of a TStockRunner and passes the runner's signals on as this
 * object's own. Each run executes TCheckXlsFileFormatThread against a THost, which sends the
 * check's callbacks to that run's context. The report is shared between the worker lambda and
 * FReport, and it is handed over through Finished.
 */
#include "stock/run/uCheckRunner.h"

namespace stock {

namespace {

class THost : public ICheckHost {
public:
    THost(const TStockRunner::TContext& context, TCheckRunner::TCodesFetcher codes,
          TCheckRunner::TErrorWriter writeError)
        : FContext(context), FCodes(std::move(codes)), FWriteError(std::move(writeError)) {}

    // With no fetcher, the check sees an empty list of store locations.
    QStringList StoreLocationCodes() override { return FCodes ? FCodes() : QStringList(); }
    void WriteICError(const QString& text) override {
        if (FWriteError)
            FWriteError(text);
    }
    void ImportMessage(const QString& text) override { FContext.Report.Message(text); }
    void RestoreForm() override { FContext.Report.RestoreForm(); }
    void Progress(qint64 done, qint64 total) override { FContext.Progress(done, total); }
    bool StopRequested() override { return FContext.StopRequested(); }

private:
    // Held by reference: the host exists only inside the worker lambda, and the context is alive
    // for that whole time.
    const TStockRunner::TContext& FContext;
    TCheckRunner::TCodesFetcher FCodes;
    TCheckRunner::TErrorWriter FWriteError;
};

}  // namespace

TCheckRunner::TCheckRunner(QObject* parent) : QObject(parent) {
    connect(&FRunner, &TStockRunner::Message, this, &TCheckRunner::Message);
    connect(&FRunner, &TStockRunner::Progress, this, &TCheckRunner::Progress);
    connect(&FRunner, &TStockRunner::RestoreForm, this, &TCheckRunner::RestoreForm);
    // FReport is moved out, so each Finished carries its report once and FReport is empty
    // afterwards.
    connect(&FRunner, &TStockRunner::Finished, this, [this](bool) { emit Finished(std::move(FReport)); });
}

TCheckRunner::~TCheckRunner() { FRunner.Stop(); }

bool TCheckRunner::Start(const TCheckJob& job, TCodesFetcher codes, TErrorWriter writeError) {
    if (FRunner.Running())
        return false;
    // Each run gets a new report, so a report already handed over in an earlier Finished is never
    // overwritten.
    auto report = std::make_shared<TCheckReport>();
    FReport = report;
    return FRunner.Start(
        [job, report, codes = std::move(codes), writeError](const TStockRunner::TContext& context) {
            THost host(context, codes, writeError);
            *report = TCheckXlsFileFormatThread(job).Execute(host);
            return report->CheckOK;
        },
        writeError);
}

}  // namespace stock
