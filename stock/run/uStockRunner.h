#pragma once
// Runs one step of an upload (the synchronisation, the comparison or the
// block upload) on a worker thread owned by this object. Its messages,
// progress and end reach the owner's thread as signals; the worker waits
// while a message is shown. Destroying the runner (the form closing) asks
// the step to stop and joins the worker first, so nothing it uses is freed
// under it and no signal reaches a closed form. The stop also aborts the
// worker's HTTP transfer under way, so the join does not wait for it.
#include "stock/remote/uStockCalls.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace stock {

class TStockRunner : public QObject {
    Q_OBJECT
public:
    // What the step can use; each member may be called from the worker.
    struct TContext {
        TRunReport Report;                        // Log, Message (waits), RestoreForm
        std::function<bool()> StopRequested;
        std::function<void(qint64 done, qint64 total)> Progress;  // coalesced to the bar's resolution
    };
    // The step; returns its success flag.
    using TStep = std::function<bool(const TContext& context)>;

    explicit TStockRunner(QObject* parent = nullptr);
    ~TStockRunner() override;

    // False while a step is still going. log: the module's error log.
    bool Start(TStep step, std::function<void(const QString&)> log);
    // Asks the step to stop, lets a waiting message go and joins the worker.
    void Stop();
    // The same without waiting: the step ends at its next stop point.
    void RequestStop();
    bool Running() const { return FRunning; }
    // The owner has shown the last Message: the worker goes on.
    void MessageClosed();
    // From the worker thread: emits Message and waits until the owner has
    // closed it or the step is stopped.
    void ShowMessageAndWait(const QString& text);
    // The calling thread is this runner's worker.
    bool IsWorker() const { return FWorkerId.load() == std::this_thread::get_id(); }

signals:
    void Message(const QString& text);
    void Progress(qint64 done, qint64 total);
    void RestoreForm();
    void Finished(bool ok);

private:
    void Join();

    std::thread FWorker;
    std::atomic<std::thread::id> FWorkerId{};
    std::mutex FLock;
    std::condition_variable FWake;
    bool FMessageOpen = false;
    std::atomic<bool> FStop{false};
    bool FRunning = false;
};

}  // namespace stock
