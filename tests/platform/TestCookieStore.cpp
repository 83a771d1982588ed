/*
 * Tests that CookieStore treats name, domain and path as a cookie's identity. Setting a cookie
 * with a known identity replaces the stored one, and Remove drops only an exact match. The two
 * helpers build cookies and print the store as "name=value@domain+path" strings, so whole store
 * states can be compared as lists.
 */
#include "platform/CookieStore.h"

#include <gtest/gtest.h>

using platform::CookieStore;
using platform::HttpCookie;

namespace {

// Builds a cookie from Latin-1 text with the root path by default; expires and httpOnly keep
// HttpCookie's defaults.
HttpCookie Cookie(const char* name, const char* value, const char* domain, bool hostOnly = true,
                  const char* path = "/") {
    HttpCookie c;
    c.name = name;
    c.value = value;
    c.domain = QString::fromLatin1(domain);
    c.hostOnly = hostOnly;
    c.path = QString::fromLatin1(path);
    return c;
}

// Lists the store in Cookies() order. A cookie that is not host-only gets an extra "." before its
// domain, so ".kez.example" prints as "..kez.example" and can be told apart from a host-only
// cookie.
QStringList Listed(const CookieStore& store) {
    QStringList out;
    for (const HttpCookie& c : store.Cookies())
        out << QStringLiteral("%1=%2@%3%4%5")
                   .arg(QString::fromLatin1(c.name), QString::fromLatin1(c.value), c.hostOnly ? "" : ".", c.domain, c.path);
    return out;
}

}  // namespace

TEST(CookieStore, ACookieIsKnownByNameDomainAndPath) {
    CookieStore store;
    store.Set(Cookie("s", "1", "kez.example"));
    store.Set(Cookie("s", "2", "kez.example"));                     // replaces
    // The domain is matched without regard to case: "KEZ.example" replaces the value 2 cookie. The
    // expected list shows it keeps its first place but takes the new spelling.
    store.Set(Cookie("s", "3", "KEZ.example"));                     // the same host
    store.Set(Cookie("s", "4", ".kez.example", false));             // the domain's, beside the host's
    store.Set(Cookie("s", "5", "kez.example", true, "/list"));      // another path
    store.Set(Cookie("t", "6", "b2b.kez.example"));
    EXPECT_EQ(Listed(store), (QStringList{"s=3@KEZ.example/", "s=4@..kez.example/", "s=5@kez.example/list",
                                          "t=6@b2b.kez.example/"}));
    // The value plays no part in the match, so an empty value still removes s on kez.example with
    // path "/". t is kept because its domain differs.
    store.Remove(Cookie("s", "", "kez.example"));
    store.Remove(Cookie("t", "", "other.example"));
    EXPECT_EQ(Listed(store), (QStringList{"s=4@..kez.example/", "s=5@kez.example/list", "t=6@b2b.kez.example/"}));
    store.Clear();
    EXPECT_TRUE(store.Cookies().isEmpty());
}
