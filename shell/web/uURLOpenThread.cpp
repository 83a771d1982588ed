#include "shell/web/uURLOpenThread.h"

#include "platform/CookieStore.h"
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace shell {

// What the worker shares with the object: the object clears owner (under
// the lock) when it goes, so the worker never posts to a freed object.
struct TURLOpenState {
    std::mutex mutex;
    TURLOpenThread* owner = nullptr;
    platform::HttpRequest request;
};

namespace {

constexpr int DefaultConnectMs = 10000;
constexpr int DefaultTotalMs = 30000;
// The replies of the platform's services are small; anything bigger is not one.
constexpr std::size_t DefaultMaxBodyBytes = 1024 * 1024;
// Like the system's download service: redirects are followed, within reason.
constexpr int MaxRedirects = 10;

struct TRunning {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

// Never destroyed: a transfer may still be under way while the process ends.
TRunning& Running() {
    static TRunning* running = new TRunning;
    return *running;
}

// Ends the scope of a handler call: the object frees itself even when the
// handler throws.
struct TDeleteLater {
    QObject* object;
    ~TDeleteLater() { object->deleteLater(); }
};

}  // namespace

TURLOpenThread::TURLOpenThread(const QString& URL, TDownLoadProcessEvent OnProcess, TDownLoadCompleteEvent OnComplete,
                               TDownLoadFailEvent OnFail, bool CreateSuspended, QObject* parent)
    // Without a parent it goes with the application at the latest.
    : QObject(parent ? parent : QCoreApplication::instance()),
      FSourceURL(URL),
      FOnProcess(std::move(OnProcess)),
      FOnComplete(std::move(OnComplete)),
      FOnFail(std::move(OnFail)),
      FState(std::make_shared<TURLOpenState>()) {
    platform::HttpGlobalInit();
    FState->owner = this;
    FState->request.url = URL;
    FState->request.connectTimeoutMs = DefaultConnectMs;
    FState->request.totalTimeoutMs = DefaultTotalMs;
    FState->request.maxBodyBytes = DefaultMaxBodyBytes;
    FState->request.maxRedirects = MaxRedirects;
    if (!CreateSuspended)
        Start();
}

TURLOpenThread::~TURLOpenThread() {
    std::lock_guard lock(FState->mutex);
    FState->owner = nullptr;
}

void TURLOpenThread::SetTimeouts(int connectMs, int totalMs) {
    std::lock_guard lock(FState->mutex);
    FState->request.connectTimeoutMs = connectMs;
    FState->request.totalTimeoutMs = totalMs;
}

void TURLOpenThread::SetMaxBodyBytes(std::size_t bytes) {
    std::lock_guard lock(FState->mutex);
    FState->request.maxBodyBytes = bytes;
}

void TURLOpenThread::Start() {
    if (FStarted)
        return;
    FStarted = true;
    {
        std::lock_guard lock(Running().mutex);
        ++Running().count;
    }
    std::thread([state = FState] {
        platform::HttpRequest request;
        {
            std::lock_guard lock(state->mutex);
            request = state->request;
        }
        // The pages' session goes with the request, as on the pages' own.
        request.cookies = platform::CookieStore::Shared().Cookies();
        bool ok = false;
        QByteArray body;
        QString error;
        std::int32_t reason = INET_E_DOWNLOAD_FAILURE;
        try {
            platform::HttpResponse response = platform::HttpFetch(request);
            if (!response.ok) {
                error = response.error;
            } else if (response.status >= 400) {
                error = QStringLiteral("HTTP status %1").arg(response.status);
            } else if (response.body.isEmpty()) {
                // An empty answer is a failed download, as the download service has it.
                error = QStringLiteral("empty response");
                reason = E_ABORT;
            } else {
                ok = true;
                body = std::move(response.body);
            }
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        {
            std::lock_guard lock(state->mutex);
            if (TURLOpenThread* owner = state->owner) {
                // Delivered only while the owner lives; Qt drops it otherwise.
                QMetaObject::invokeMethod(
                    owner,
                    [owner, ok, body = std::move(body), error = std::move(error), reason] {
                        owner->Finished(ok, body, error, reason);
                    },
                    Qt::QueuedConnection);
            }
        }
        std::lock_guard lock(Running().mutex);
        --Running().count;
        Running().changed.notify_all();
    }).detach();
}

void TURLOpenThread::Terminate() {
    if (FTerminated)
        return;
    FTerminated = true;
    if (!FStarted) {
        FState->owner = nullptr;
        FStarted = true;
        QMetaObject::invokeMethod(this, &QObject::deleteLater, Qt::QueuedConnection);
        return;
    }
    // The transfer cannot be cut short; its outcome is ignored and the
    // download counts as cancelled at once.
    QMetaObject::invokeMethod(
        this, [this] { Finished(false, QByteArray(), QStringLiteral("cancelled"), E_ABORT); }, Qt::QueuedConnection);
}

void TURLOpenThread::Finished(bool ok, const QByteArray& body, QString error, std::int32_t reason) {
    {
        std::lock_guard lock(FState->mutex);
        if (!FState->owner)
            return;  // already handled
        FState->owner = nullptr;
    }
    TDeleteLater end{this};
    if (FTerminated) {
        ok = false;
        error = QStringLiteral("cancelled");
        reason = E_ABORT;
    }
    if (ok) {
        FStream = body;
        FProgress = FProgressMax = std::uint32_t(body.size());
        if (FOnProcess)
            FOnProcess(this, FProgress, FProgressMax);
        if (FOnComplete)
            FOnComplete(this);
    } else {
        FErrorText = error;
        if (FOnFail)
            FOnFail(this, reason);
    }
}

int TURLOpenThread::RunningCount() {
    std::lock_guard lock(Running().mutex);
    return Running().count;
}

bool TURLOpenThread::WaitForAll(int timeoutMs) {
    std::unique_lock lock(Running().mutex);
    return Running().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return Running().count == 0; });
}

}  // namespace shell
