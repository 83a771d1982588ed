#pragma once
// One URL fetched into memory on a worker thread; the outcome is handed to
// the thread of the object (the window thread) as exactly one call of the
// completion or the failure handler, after which the object frees itself.
// Redirects are followed (http and https, a few at most), and the cookies
// that the pages received go with the request.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace shell {

class TURLOpenThread;

using TDownLoadProcessEvent = std::function<void(TURLOpenThread* Sender, std::uint32_t Progress, std::uint32_t ProgressMax)>;
using TDownLoadCompleteEvent = std::function<void(TURLOpenThread* Sender)>;
using TDownLoadFailEvent = std::function<void(TURLOpenThread* Sender, std::int32_t Reason)>;

// Failure reasons, as the download service reports them.
inline constexpr std::int32_t E_ABORT = std::int32_t(0x80004004u);
inline constexpr std::int32_t INET_E_DOWNLOAD_FAILURE = std::int32_t(0x800C0008u);

struct TURLOpenState;

class TURLOpenThread : public QObject {
    Q_OBJECT
public:
    // Handlers may be empty. Deleting the object (or its parent) before the
    // outcome arrives means that no handler runs; the worker finishes alone.
    TURLOpenThread(const QString& URL, TDownLoadProcessEvent OnProcess, TDownLoadCompleteEvent OnComplete,
                   TDownLoadFailEvent OnFail, bool CreateSuspended, QObject* parent = nullptr);
    ~TURLOpenThread() override;

    // Starts a suspended thread; does nothing when it already runs.
    void Start();
    // The handlers will not run; the object still frees itself.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // Limits of the transfer; set before Start.
    void SetTimeouts(int connectMs, int totalMs);
    void SetMaxBodyBytes(std::size_t bytes);

    const QString& SourceURL() const { return FSourceURL; }
    // The response body, for the completion handler.
    const QByteArray& Stream() const { return FStream; }
    std::uint32_t Progress() const { return FProgress; }
    std::uint32_t ProgressMax() const { return FProgressMax; }
    // Why the transfer failed, for logs and tests.
    const QString& ErrorText() const { return FErrorText; }

    // Threads whose transfer is still under way, in the whole process.
    static int RunningCount();
    // Waits up to timeoutMs for every transfer to end; true when none is left.
    static bool WaitForAll(int timeoutMs);

private:
    void Finished(bool ok, const QByteArray& body, QString error, std::int32_t reason);

    QString FSourceURL;
    std::uint32_t FProgress = 0;
    std::uint32_t FProgressMax = 0;
    TDownLoadProcessEvent FOnProcess;
    TDownLoadCompleteEvent FOnComplete;
    TDownLoadFailEvent FOnFail;
    QByteArray FStream;
    QString FErrorText;
    bool FStarted = false;
    bool FTerminated = false;
    std::shared_ptr<TURLOpenState> FState;
};

}  // namespace shell
