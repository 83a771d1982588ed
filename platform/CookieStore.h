#pragma once
// The cookies that the embedded pages have received, shared with the
// program's background requests, as one cookie store serves both on the
// platform the programs came from. The web engine's store feeds it.
#include "platform/HttpClient.h"

#include <QList>
#include <mutex>

namespace platform {

// Thread-safe: pages change it on the window thread, requests read it on
// their workers.
class CookieStore {
public:
    // The process's one store; tests may make stores of their own.
    static CookieStore& Shared();

    // Replaces a cookie of the same name, domain, host-only flag and path.
    void Set(const HttpCookie& cookie);
    void Remove(const HttpCookie& cookie);
    void Clear();
    QList<HttpCookie> Cookies() const;

private:
    mutable std::mutex FMutex;
    QList<HttpCookie> FCookies;
};

}  // namespace platform
