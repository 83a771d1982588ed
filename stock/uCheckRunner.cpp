/*
 * Runs one file-format check on a worker thread and connects it to the Qt thread that owns the
 * runner. The worker reaches the runner through THost, which turns progress, form restores and
 * messages into queued calls, so the signals are emitted on the owner's thread. THost also reports
 * FStop to the check. A message blocks the worker on FWake until MessageClosed or Stop is called.
 * Stop sets the flag, wakes the waiter and joins, and the destructor calls Stop.
 */
#include "stock/uCheckRunner.h"

#include <QMetaObject>

namespace stock {

class TCheckRunner::THost : public ICheckHost {
public:
    THost(TCheckRunner& runner, TCodesFetcher codes, TErrorWriter writeError)
        : FRunner(runner), FCodes(std::move(codes)), FWriteError(std::move(writeError)) {}

    // When no fetcher or writer is given, the code list comes back empty and errors are dropped.
    QStringList StoreLocationCodes() override { return FCodes ? FCodes() : QStringList(); }
    void WriteICError(const QString& text) override {
        if (FWriteError)
            FWriteError(text);
    }
    void ImportMessage(const QString& text) override { FRunner.ShowMessageAndWait(text); }
    void RestoreForm() override {
        QMetaObject::invokeMethod(&FRunner, [r = &FRunner] { emit r->RestoreForm(); }, Qt::QueuedConnection);
    }
    void Progress(qint64 done, qint64 total) override {
        QMetaObject::invokeMethod(&FRunner, [r = &FRunner, done, total] { emit r->Progress(done, total); },
                                  Qt::QueuedConnection);
    }
    bool StopRequested() override { return FRunner.FStop; }

private:
    TCheckRunner& FRunner;
    TCodesFetcher FCodes;
    TErrorWriter FWriteError;
};

TCheckRunner::TCheckRunner(QObject* parent) : QObject(parent) {}

TCheckRunner::~TCheckRunner() { Stop(); }

bool TCheckRunner::Start(const TCheckJob& job, TCodesFetcher codes, TErrorWriter writeError) {
    if (FRunning)
        return false;
    // The previous worker may have ended without being joined, and assigning to a joinable
    // std::thread would call std::terminate.
    Join();  // a worker whose end is already delivered
    FStop = false;
    FRunning = true;
    FWorker = std::thread([this, job, codes = std::move(codes), writeError = std::move(writeError)]() mutable {
        THost host(*this, std::move(codes), std::move(writeError));
        // The report is held by a shared pointer, so the queued lambda and the Finished signal
        // copy only the pointer.
        auto report = std::make_shared<TCheckReport>(TCheckXlsFileFormatThread(job).Execute(host));
        QMetaObject::invokeMethod(
            this,
            [this, report] {
                // FRunning is cleared on the owner's thread, the same thread whose Start reads it.
                FRunning = false;
                emit Finished(report);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TCheckRunner::ShowMessageAndWait(const QString& text) {
    std::unique_lock lock(FLock);
    // A stop already requested skips the message, and the wait predicate also ends on FStop, so
    // Stop can release a blocked worker.
    if (FStop)
        return;
    FMessageOpen = true;
    QMetaObject::invokeMethod(this, [this, text] { emit Message(text); }, Qt::QueuedConnection);
    FWake.wait(lock, [&] { return !FMessageOpen || FStop; });
}

void TCheckRunner::MessageClosed() {
    {
        std::lock_guard lock(FLock);
        // This is cleared under the lock, so the worker cannot check the predicate and then miss
        // the wake-up before it sleeps.
        FMessageOpen = false;
    }
    FWake.notify_all();
}

void TCheckRunner::Stop() {
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    Join();
}

void TCheckRunner::Join() {
    if (FWorker.joinable())
        FWorker.join();
}

}  // namespace stock
