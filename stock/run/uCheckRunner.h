#pragma once
// Runs the check of one run on a worker thread owned by this object: its
// messages, progress and end reach the owner's thread as signals; the
// worker waits while a message is shown. Destroying the runner (the form
// closing) stops and joins the worker first, so nothing it uses is freed
// under it and no signal reaches a closed form.
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "stock/lists/uCheckXlsFileFormatThread.h"
#include "stock/run/uStockRunner.h"

namespace stock {

class TCheckRunner : public QObject {
    Q_OBJECT
public:
    // Called on the worker thread.
    using TCodesFetcher = std::function<QStringList()>;
    using TErrorWriter = std::function<void(const QString&)>;

    explicit TCheckRunner(QObject* parent = nullptr);
    ~TCheckRunner() override;

    // False while a run is still going.
    bool Start(const TCheckJob& job, TCodesFetcher codes, TErrorWriter writeError);
    // Asks the run to end, lets a waiting message go and joins the worker.
    void Stop() { FRunner.Stop(); }
    // The same without waiting: the run ends at its next stop point.
    void RequestStop() { FRunner.RequestStop(); }
    // The run has started and its Finished has not been delivered yet.
    bool Running() const { return FRunner.Running(); }
    // The owner has shown the last Message: the worker goes on.
    void MessageClosed() { FRunner.MessageClosed(); }
    // From the worker thread: emits Message and waits until the owner has
    // closed it or the run is stopped.
    void ShowMessageAndWait(const QString& text) { FRunner.ShowMessageAndWait(text); }
    bool IsWorker() const { return FRunner.IsWorker(); }

signals:
    void Message(const QString& text);
    void Progress(qint64 done, qint64 total);
    void RestoreForm();
    void Finished(std::shared_ptr<stock::TCheckReport> report);

private:
    TStockRunner FRunner;
    std::shared_ptr<TCheckReport> FReport;
};

}  // namespace stock
