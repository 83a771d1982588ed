/*
 * Keeps the process's cookies in one list behind a mutex, oldest first: Set drops any match and
 * then appends, and Cookies hands back a copy taken under the lock.
 */
#include "platform/CookieStore.h"


namespace platform {

namespace {

// A browser keeps at most this many; the oldest go first beyond it.
constexpr qsizetype MaxCookies = 3000;

// Example: ".Example.com" and "example.com" both become "example.com", so the two match.
QString Domain(const QString& domain) {
    QString d = domain.toLower();
    while (d.startsWith(QLatin1Char('.')))
        d.remove(0, 1);
    return d;
}

bool SameCookie(const HttpCookie& a, const HttpCookie& b) {
    return a.name == b.name && Domain(a.domain) == Domain(b.domain) && a.hostOnly == b.hostOnly && a.path == b.path;
}

}  // namespace

CookieStore& CookieStore::Shared() {
    static CookieStore store;
    return store;
}

void CookieStore::Set(const HttpCookie& cookie) {
    std::lock_guard lock(FMutex);
    FCookies.removeIf([&](const HttpCookie& c) { return SameCookie(c, cookie); });
    // Duplicates are removed before the count is checked, so replacing a cookie never evicts
    // another one.
    if (FCookies.size() >= MaxCookies)
        FCookies.removeFirst();
    FCookies.append(cookie);
}

void CookieStore::Remove(const HttpCookie& cookie) {
    std::lock_guard lock(FMutex);
    FCookies.removeIf([&](const HttpCookie& c) { return SameCookie(c, cookie); });
}

void CookieStore::Clear() {
    std::lock_guard lock(FMutex);
    FCookies.clear();
}

QList<HttpCookie> CookieStore::Cookies() const {
    std::lock_guard lock(FMutex);
    return FCookies;
}

}  // namespace platform
