/*
 * Runs each step on one std::thread and hands every callback back to the runner's thread through
 * queued invokeMethod calls. FStop is the shared stop flag read by the step, by the HTTP stop
 * scope and by the message wait. FLock and FWake guard the message hand-shake. FRunning is cleared
 * only by the queued finish, so Start refuses a new step until Finished has been delivered.
 */
#include "stock/run/uStockRunner.h"

#include "platform/HttpClient.h"

#include <QMetaObject>

namespace stock {

namespace {

// The bar moves in steps this fine; finer changes are not handed over.
constexpr qint64 kProgressSteps = 1000;

}  // namespace

TStockRunner::TStockRunner(QObject* parent) : QObject(parent) {}

TStockRunner::~TStockRunner() { Stop(); }

bool TStockRunner::Start(TStep step, std::function<void(const QString&)> log) {
    if (FRunning)
        return false;
    // Assigning a new thread to a still-joinable std::thread would call std::terminate. The
    // previous worker has already posted its end, so this join returns promptly.
    Join();  // a worker whose end is already delivered
    FStop = false;
    FRunning = true;
    FWorker = std::thread([this, step = std::move(step), log = std::move(log)] {
        TContext context;
        context.Report.Log = log;
        context.Report.Message = [this](const QString& text) { ShowMessageAndWait(text); };
        context.Report.RestoreForm = [this] {
            QMetaObject::invokeMethod(this, [this] { emit RestoreForm(); }, Qt::QueuedConnection);
        };
        context.StopRequested = [this] { return FStop.load(); };
        qint64 lastStep = -1;
        // lastStep is this lambda's own copy. With total 5000, a signal goes out only every 5
        // units of done; a total of 0 always reports step 0, so it signals once.
        context.Progress = [this, lastStep](qint64 done, qint64 total) mutable {
            const qint64 at = total > 0 ? done * kProgressSteps / total : 0;
            if (at == lastStep)
                return;
            lastStep = at;
            QMetaObject::invokeMethod(this, [this, done, total] { emit Progress(done, total); },
                                      Qt::QueuedConnection);
        };
        // Recorded so that IsWorker can tell calls made from this thread.
        FWorkerId = std::this_thread::get_id();
        // A stop also ends the remote call on the wire: a closing form
        // does not wait out a slow server.
        const platform::HttpStopScope stopCalls([this] { return FStop.load(); });
        bool ok = false;
        try {
            ok = step(context);
        } catch (const std::exception& e) {
            if (log)
                log(QString::fromUtf8(e.what()));
        }
        // FRunning is cleared on the owner's thread just before Finished, so a Finished handler
        // may Start again.
        QMetaObject::invokeMethod(
            this,
            [this, ok] {
                FRunning = false;
                emit Finished(ok);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TStockRunner::ShowMessageAndWait(const QString& text) {
    std::unique_lock lock(FLock);
    // Once a stop is asked for, messages are skipped instead of waited on.
    if (FStop)
        return;
    FMessageOpen = true;
    QMetaObject::invokeMethod(this, [this, text] { emit Message(text); }, Qt::QueuedConnection);
    // The predicate guards against spurious wakeups. Either MessageClosed or RequestStop releases
    // the wait.
    FWake.wait(lock, [&] { return !FMessageOpen || FStop; });
}

void TStockRunner::MessageClosed() {
    {
        std::lock_guard lock(FLock);
        FMessageOpen = false;
    }
    FWake.notify_all();
}

void TStockRunner::Stop() {
    RequestStop();
    Join();
}

void TStockRunner::RequestStop() {
    {
        std::lock_guard lock(FLock);
        // FStop is set under FLock, so a waiter cannot check the predicate and then miss this
        // notify.
        FStop = true;
    }
    FWake.notify_all();
}

void TStockRunner::Join() {
    if (FWorker.joinable())
        FWorker.join();
}

}  // namespace stock
