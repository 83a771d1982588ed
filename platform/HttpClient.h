#pragma once
// A small blocking HTTP client over libcurl. Safe to call from worker threads.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstddef>
#include <functional>

namespace platform {

// A cookie as a browser keeps it. A host-only cookie goes to its host
// alone; otherwise to the domain and every host under it.
struct HttpCookie {
    QByteArray name;
    QByteArray value;
    QString domain;       // without a leading dot
    bool hostOnly = true;
    QString path = QStringLiteral("/");
    bool secure = false;
    bool httpOnly = false;
    qint64 expires = 0;   // seconds since 1970 (UTC); 0: for the session
};

struct HttpRequest {
    QString url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 30000;
    std::size_t maxBodyBytes = 64u * 1024u * 1024u;  // larger answers fail
    // A transfer that receives nothing for this long fails (0: no limit).
    int readTimeoutMs = 0;
    // No proxy at all, whatever the environment says.
    bool direct = false;
    // Called as body bytes arrive (and now and then while waiting), with the
    // bytes received so far; returning false aborts the transfer.
    std::function<bool(qint64 received)> onProgress;
    // When set, body bytes go here as they arrive instead of into the
    // response (whatever the status); returning false aborts the transfer.
    std::function<bool(const char* data, std::size_t size)> onBody;
    // Redirects followed, to http and https only; 0 follows none.
    int maxRedirects = 0;
    // Sent as a browser would, to the hosts and paths they belong to, on
    // every hop; cookies that a hop sets go on to the later ones.
    QList<HttpCookie> cookies;
};

struct HttpResponse {
    bool ok = false;        // transfer completed (any HTTP status)
    long status = 0;        // HTTP status code
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString error;          // why the transfer failed, when !ok
    bool tooLarge = false;  // failed because the body passed maxBodyBytes
    bool timedOut = false;  // failed because a time-out of the request passed
    bool stopped = false;   // aborted by the calling thread's stop (HttpStopScope)
};

HttpResponse HttpFetch(const HttpRequest& request);

// While it lives, every HttpFetch on the thread that made it aborts its
// transfer once `stop` returns true (also one already under way), so that
// a worker asked to end does not wait out a slow peer. Scopes nest; the
// innermost holds.
class HttpStopScope {
public:
    explicit HttpStopScope(std::function<bool()> stop);
    ~HttpStopScope();
    HttpStopScope(const HttpStopScope&) = delete;
    HttpStopScope& operator=(const HttpStopScope&) = delete;

private:
    friend bool HttpStopRequested();
    std::function<bool()> FStop;
    HttpStopScope* FOuter;
};

// The stop of the calling thread's innermost HttpStopScope holds.
bool HttpStopRequested();

// Initialises libcurl (and its TLS library) once. Call it on the main thread
// before starting workers that fetch: a process that ends while a worker is
// still inside that initialisation crashes in the TLS library's exit handler.
void HttpGlobalInit();

}  // namespace platform
