/*
 * Performs one blocking HTTP transfer per HttpFetch, through libcurl functions looked up by name
 * in a library loaded on first use. The request is checked, turned into curl options and run with
 * three callbacks that share one CurlTransfer: OnBody collects or forwards the body under the size
 * cap, OnHeader keeps the final header block, and OnXferInfo polls the thread's stop scope and the
 * caller's progress hook. After the transfer, the flags those callbacks set decide which failure
 * the response reports. Stop scopes form a per-thread stack through gStopScope and each scope's
 * FOuter.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

// Redirects are followed only when a request asks for it: a redirect lets a
// server send our request (and its body) to another host.

namespace platform {

namespace {

// libcurl and its TLS tree are loaded on the first request, not with the
// program: most starts of a program make their first request late or never.
struct CurlLibrary {
    // Set only after every function has resolved and global_init has run; while it is false, error
    // holds the reason and HttpFetch calls no pointer.
    bool loaded = false;
    QString error;
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
};

// Casts dlsym's result to the exact pointer type of the field, so call sites need no cast; false
// when the symbol is absent.
template <typename F>
bool Resolve(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(handle, name));
    return function != nullptr;
}

const CurlLibrary& Curl() {
    static CurlLibrary lib;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for one load; a failed load is not retried, so
    // every later call sees the same error.
    std::call_once(once, [] {
        void* handle = ::dlopen(KOX_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            lib.error = QStringLiteral("cannot load %1: %2").arg(QLatin1String(KOX_CURL_LIBRARY),
                                                                 QString::fromLocal8Bit(why ? why : "unknown error"));
            return;
        }
        const bool all = Resolve(handle, "curl_global_init", lib.global_init) &&
                         Resolve(handle, "curl_easy_init", lib.easy_init) &&
                         Resolve(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
                         Resolve(handle, "curl_easy_setopt", lib.easy_setopt) &&
                         Resolve(handle, "curl_easy_perform", lib.easy_perform) &&
                         Resolve(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
                         Resolve(handle, "curl_easy_strerror", lib.easy_strerror) &&
                         Resolve(handle, "curl_slist_append", lib.slist_append) &&
                         Resolve(handle, "curl_slist_free_all", lib.slist_free_all);
        if (!all) {
            lib.error = QStringLiteral("%1 lacks a function it should have").arg(QLatin1String(KOX_CURL_LIBRARY));
            return;  // the library stays loaded: nothing of it runs
        }
        // Once, on the thread that loads it: see HttpGlobalInit.
        lib.global_init(CURL_GLOBAL_DEFAULT);
        lib.loaded = true;
    });
    return lib;
}

}  // namespace

void HttpGlobalInit() { (void)Curl(); }

namespace {

// The calling thread's innermost scope; each scope links back to the one it shadows.
thread_local HttpStopScope* gStopScope = nullptr;

// State of one transfer, living on HttpFetch's stack for the length of easy_perform. tooLarge,
// aborted and stopped record which callback ended the transfer, since curl itself reports only a
// generic abort or write error.
struct CurlTransfer {
    HttpResponse* response;
    std::size_t maxBodyBytes;
    const std::function<bool(qint64)>* onProgress = nullptr;
    bool watchStop = false;
    const std::function<bool(const char*, std::size_t)>* onBody = nullptr;
    std::size_t received = 0;
    bool tooLarge = false;
    bool aborted = false;
    bool stopped = false;
};

// curl calls it often while data flows and about once a second while it
// waits, so a stop ends a silent transfer within about a second.
int OnXferInfo(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* t = static_cast<CurlTransfer*>(user);
    // The stop is checked before the progress hook, so a stop wins and is reported as stopped
    // rather than aborted.
    if (t->watchStop && HttpStopRequested()) {
        t->stopped = true;
        return 1;  // curl ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    if (t->onProgress && !(*t->onProgress)(static_cast<qint64>(received))) {
        t->aborted = true;
        return 1;
    }
    return 0;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<CurlTransfer*>(user);
    const std::size_t n = size * count;
    // Example: with maxBodyBytes 100 and 90 bytes received, a 20-byte chunk fails even though 10
    // of its bytes would fit; none of it is kept.
    if (t->received + n > t->maxBodyBytes) {
        t->tooLarge = true;
        return 0;  // makes curl end the transfer with a write error
    }
    t->received += n;
    // With onBody set, the response body stays empty whatever the status.
    if (t->onBody) {
        if (!(*t->onBody)(data, n)) {
            t->aborted = true;
            return 0;
        }
        return n;
    }
    t->response->body.append(data, static_cast<qsizetype>(n));
    return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<CurlTransfer*>(user);
    const std::size_t n = size * count;
    // Each call carries one header line with its CRLF; trimming removes it, and the blank line
    // that ends the block matches neither branch, so it adds nothing.
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line (after "100 Continue"): keep only the final headers.
        t->response->headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t->response->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return n;
}

// Accepts only HTTP token characters; an empty text fails, so an empty method or header name is
// refused.
bool IsToken(const QByteArray& text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// Rejects CR, LF and NUL, which would end the header line early; an empty value passes.
bool IsHeaderValue(const QByteArray& text) {
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

// Loopback never goes through a proxy; the user's own exceptions still hold.
QByteArray NoProxyList() {
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty())
        list = qgetenv("NO_PROXY");
    if (!list.isEmpty())
        list += ',';
    return list + "localhost,127.0.0.1,::1";
}

// Tab separates fields of a cookie line and semicolon separates cookies in a request, so either
// one, like CR, LF or NUL, makes the cookie unsendable.
bool IsCookieText(const QByteArray& text) {
    for (const char c : text) {
        if (c == '\t' || c == '\r' || c == '\n' || c == '\0' || c == ';')
            return false;
    }
    return true;
}

// One line of the cookie-file format that curl's cookie engine reads; empty
// for a cookie that such a line cannot carry.
QByteArray CookieLine(const HttpCookie& c) {
    QByteArray domain = c.domain.toUtf8();
    while (domain.startsWith('.'))
        domain.remove(0, 1);
    const QByteArray path = c.path.isEmpty() ? QByteArray("/") : c.path.toUtf8();
    if (domain.isEmpty() || c.name.isEmpty() || !IsCookieText(c.name) || !IsCookieText(c.value) ||
        !IsCookieText(domain) || !IsCookieText(path) || c.name.contains('='))
        return {};
    QByteArray line;
    if (c.httpOnly)
        line += "#HttpOnly_";
    // Fields: domain, include-subdomains flag, path, secure, expiry, name, value. Example:
    // host-only "sid=abc" on example.com gives "example.com\tFALSE\t/\tFALSE\t0\tsid\tabc".
    line += (c.hostOnly ? domain : "." + domain) + '\t' + (c.hostOnly ? "FALSE" : "TRUE") + '\t' + path + '\t' +
            (c.secure ? "TRUE" : "FALSE") + '\t' + QByteArray::number(c.expires) + '\t' + c.name + '\t' + c.value;
    return line;
}

// Both deleters call through Curl(), which is loaded by then, because HttpFetch builds them only
// after checking lib.loaded.
struct CurlDeleter {
    void operator()(CURL* c) const { Curl().easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};

}  // namespace

// Pushes this scope onto the thread's stack; the destructor restores FOuter, so scopes must end in
// reverse order of creation, as block scoping gives.
HttpStopScope::HttpStopScope(std::function<bool()> stop) : FStop(std::move(stop)), FOuter(gStopScope) {
    gStopScope = this;
}

HttpStopScope::~HttpStopScope() { gStopScope = FOuter; }

// Only the innermost scope's stop is asked; outer scopes are not consulted while an inner one
// lives.
bool HttpStopRequested() { return gStopScope && gStopScope->FStop && gStopScope->FStop(); }

HttpResponse HttpFetch(const HttpRequest& request) {
    HttpResponse response;
    // A stop already requested returns before curl is loaded or any connection is made.
    if (HttpStopRequested()) {
        response.stopped = true;
        response.error = QStringLiteral("stopped");
        return response;
    }
    if (!IsToken(request.method)) {
        response.error = QStringLiteral("invalid HTTP method");
        return response;
    }
    const CurlLibrary& lib = Curl();
    if (!lib.loaded) {
        response.error = lib.error;
        return response;
    }
    std::unique_ptr<CURL, CurlDeleter> curl(lib.easy_init());
    if (!curl) {
        response.error = QStringLiteral("curl_easy_init failed");
        return response;
    }
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // The old pointer is released before reset because the returned head usually is that same
    // list, and reset would free it; on a null return, ownership is not moved.
    auto addHeader = [&headers, &lib](const QByteArray& line) {
        curl_slist* next = lib.slist_append(headers.get(), line.constData());
        if (next) {
            (void)headers.release();
            headers.reset(next);
        }
        return next != nullptr;
    };
    for (const auto& [name, value] : request.headers) {
        if (!IsToken(name) || !IsHeaderValue(value)) {
            response.error = QStringLiteral("invalid request header");
            return response;
        }
        // "Name;" is curl's way of sending a header with an empty value.
        if (!addHeader(value.isEmpty() ? name + ";" : name + ": " + value)) {
            response.error = QStringLiteral("out of memory");
            return response;
        }
    }
    // No "100 Continue" round trip before a body.
    addHeader("Expect:");

    const QByteArray url = request.url.toUtf8();
    const QByteArray noProxy = NoProxyList();
    char errorText[CURL_ERROR_SIZE] = {};
    // The callbacks hold pointers into the request rather than copies; the request outlives the
    // blocking easy_perform.
    CurlTransfer transfer{&response, request.maxBodyBytes, request.onProgress ? &request.onProgress : nullptr,
                      gStopScope != nullptr, request.onBody ? &request.onBody : nullptr};

    lib.easy_setopt(c, CURLOPT_URL, url.constData());
    // curl writes its detailed message here, which is preferred below over the generic text for
    // the code.
    lib.easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for its timeouts, as needed when several threads run
    // transfers.
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // 0 (or less) leaves the limit to curl: 300 s to connect, no total limit.
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(0, request.connectTimeoutMs)));
    lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(0, request.totalTimeoutMs)));
    if (request.maxRedirects > 0) {
        lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        lib.easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
        // The cookie engine, so that cookies set along the way go on.
        lib.easy_setopt(c, CURLOPT_COOKIEFILE, "");
    } else {
        lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    }
    for (const HttpCookie& cookie : request.cookies) {
        const QByteArray line = CookieLine(cookie);
        if (!line.isEmpty())
            lib.easy_setopt(c, CURLOPT_COOKIELIST, line.constData());
    }
    if (request.direct)
        lib.easy_setopt(c, CURLOPT_PROXY, "");
    else
        lib.easy_setopt(c, CURLOPT_NOPROXY, noProxy.constData());
    if (request.readTimeoutMs > 0) {
        // Under one byte a second for the whole period counts as silence.
        lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Seconds, rounded up: readTimeoutMs 1500 gives 2 s, and 1 gives 1 s.
        lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, (request.readTimeoutMs + 999) / 1000)));
    }
    // The progress callback is installed only when it is needed; NOPROGRESS 0 is what makes curl
    // call it.
    if (transfer.onProgress || transfer.watchStop) {
        lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnXferInfo);
        lib.easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
#if LIBCURL_VERSION_NUM >= 0x075500
    // Limits the first URL and every redirect target to http and https.
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    lib.easy_setopt(c, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    // Refused up front when the server announces a larger body; OnBody
    // catches the ones that announce less or nothing.
    const std::size_t maxAnnounced = static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max());
    lib.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min(request.maxBodyBytes, maxAnnounced)));
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    lib.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    lib.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    // Any other method, or a GET with a body, sends the body as post fields; curl reads
    // request.body in place during easy_perform.
    if (request.method == "HEAD") {
        lib.easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && request.body.isEmpty()) {
        lib.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST")
            lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
        lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        lib.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
    }

    const CURLcode rc = lib.easy_perform(c);
    // The status is read even on failure, so a transfer cut short after its headers still reports
    // the code it saw; it stays 0 when no response came.
    lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (rc == CURLE_OK) {
        response.ok = true;
        return response;
    }
    // A failed transfer drops any partial body, while the headers already received stay.
    response.body.clear();
    response.stopped = transfer.stopped;
    // Example: a server announcing 200 MB against the 64 MB default ends with
    // CURLE_FILESIZE_EXCEEDED and counts as too large, while onBody returning false counts as
    // aborted instead.
    response.tooLarge = !transfer.aborted && !transfer.stopped && (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED);
    response.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    if (transfer.stopped)
        response.error = QStringLiteral("stopped");
    else if (transfer.aborted)
        response.error = QStringLiteral("aborted");
    else if (response.tooLarge)
        response.error = QStringLiteral("response body larger than %1 bytes").arg(request.maxBodyBytes);
    else
        response.error = QString::fromUtf8(*errorText ? errorText : lib.easy_strerror(rc));
    return response;
}

}  // namespace platform
