/*
 * Tests HttpFetch against a SimServer that serves a temporary folder holding hello.txt, started
 * once for the whole suite. Its /__sim routes echo the request, redirect, send n bytes or stall.
 * The tests cover status codes, what is sent, requests refused before sending, redirect limits and
 * schemes, cookie selection per hop, body caps, timeouts, stopping a thread's transfers and use
 * from many threads at once.
 */
#include "platform/HttpClient.h"

#include "Helpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::HttpFetch;
using platform::HttpRequest;
using platform::HttpResponse;
using testing_support::SimServer;

namespace {

// Returns the value of the first header whose name matches without regard to case, or an empty
// array if there is none.
QByteArray Header(const HttpResponse& r, const QByteArray& name) {
    for (const auto& [n, v] : r.headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// A port on which nothing listens: bound once, then released.
int ClosedPort() {
    // Port 0 in the zeroed address lets the kernel pick a free loopback port, and getsockname
    // reads back which one. Closing the socket leaves the port with no listener. Any failure
    // returns 0, which the caller's ASSERT_GT catches.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return 0;
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// One server and one folder are shared by every test in the suite. Because an ASSERT in
// SetUpTestSuite only returns from that function, SetUp checks again and fails each test when the
// server did not start.
class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new QTemporaryDir;
        QFile f(root_->filePath(QStringLiteral("hello.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Six bytes, which is why the Content-Length header is expected to be "6".
        f.write("hello\n");
        f.close();
        sim_ = new SimServer({QStringLiteral("--root"), root_->path()});
        ASSERT_TRUE(sim_->Running()) << sim_->StartError().toStdString();
    }
    static void TearDownTestSuite() {
        // The server goes first, while the folder it serves still exists.
        delete sim_;
        delete root_;
    }
    void SetUp() override { ASSERT_TRUE(sim_ && sim_->Running()); }

    // Bounded timeouts make a hung server fail the test instead of hanging it.
    static HttpRequest Get(const QString& path) {
        HttpRequest r;
        r.url = sim_->Url(path);
        r.connectTimeoutMs = 5000;
        r.totalTimeoutMs = 20000;
        return r;
    }

    static QTemporaryDir* root_;
    static SimServer* sim_;
};

QTemporaryDir* HttpClientTest::root_ = nullptr;
SimServer* HttpClientTest::sim_ = nullptr;

TEST_F(HttpClientTest, GetsFilesAndStatusCodes) {
    const HttpResponse file = HttpFetch(Get(QStringLiteral("/hello.txt")));
    ASSERT_TRUE(file.ok) << file.error.toStdString();
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, QByteArray("hello\n"));
    EXPECT_EQ(Header(file, "Content-Type"), QByteArray("text/plain"));
    EXPECT_EQ(Header(file, "content-length"), QByteArray("6"));

    const HttpResponse missing = HttpFetch(Get(QStringLiteral("/nothing-here.txt")));
    // ok reports a completed transfer, not a success status, so a 404 still has ok set.
    ASSERT_TRUE(missing.ok) << missing.error.toStdString();  // a transfer that completed
    EXPECT_EQ(missing.status, 404);
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBody) {
    struct Case {
        QByteArray method;
        QByteArray body;
    };
    // The cases cover an empty GET, a form body with raw UTF-8 bytes, a 200000-byte PUT and a POST
    // with no body. The echo route must return each body byte for byte after "body ".
    const Case cases[] = {{"GET", ""}, {"POST", "a=1&b=\xE4\xB8\xAD"}, {"PUT", QByteArray(200000, 'p')}, {"POST", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString());
        HttpRequest r = Get(QStringLiteral("/__sim/echo"));
        r.method = c.method;
        r.body = c.body;
        r.headers = {{"X-Kox-Test", "one two"}, {"Content-Type", "text/xml; charset=utf-8"}};
        const HttpResponse res = HttpFetch(r);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.status, 200);
        EXPECT_TRUE(res.body.startsWith("method " + c.method + "\n")) << res.body.left(100).toStdString();
        EXPECT_TRUE(res.body.contains("header X-Kox-Test: one two\n"));
        EXPECT_TRUE(res.body.endsWith("body " + c.body));
    }
}

TEST_F(HttpClientTest, RefusesBadRequestsWithoutSending) {
    struct Case {
        const char* what;
        QString url;
        QByteArray method;
        QByteArray headerValue;
    };
    // Each case is rejected before anything is sent: a scheme other than http, a header value
    // carrying CR LF, and a method containing a space. Each must give ok false, a non-empty error
    // and an empty body.
    const Case cases[] = {
        {"file scheme", QStringLiteral("file:///etc/passwd"), "GET", "v"},
        {"ftp scheme", QStringLiteral("ftp://127.0.0.1:%1/").arg(sim_->Port()), "GET", "v"},
        {"header with CR LF", sim_->Url(QStringLiteral("/__sim/echo")), "GET", "v\r\nX-Evil: 1"},
        {"method with blank", sim_->Url(QStringLiteral("/__sim/echo")), "GET /x", "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest r = Get({});
        r.url = c.url;
        r.method = c.method;
        r.headers = {{"X-Kox", c.headerValue}};
        const HttpResponse res = HttpFetch(r);
        EXPECT_FALSE(res.ok);
        EXPECT_FALSE(res.error.isEmpty());
        EXPECT_TRUE(res.body.isEmpty());
    }
}

TEST_F(HttpClientTest, RedirectsAreNotFollowed) {
    const QString target = sim_->Url(QStringLiteral("/hello.txt"));
    // maxRedirects is left unchanged, so the 302 itself comes back with its Location header rather
    // than the target file.
    const HttpResponse res = HttpFetch(Get(QStringLiteral("/__sim/redirect?to=") + target));
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(Header(res, "Location"), target.toUtf8());
    EXPECT_NE(res.body, QByteArray("hello\n"));
}

TEST_F(HttpClientTest, RedirectsAskedForAreFollowedABoundedNumberOfTimesToHttpOnly) {
    // A chain of n redirects that ends at the file.
    const auto Chain = [](int n) {
        // Chain(0) is the file itself. Each further level wraps the previous URL, percent-encoded,
        // in a redirect's to= parameter, so Chain(n) needs n hops to reach the file.
        QString url = sim_->Url(QStringLiteral("/hello.txt"));
        for (int i = 0; i < n; ++i)
            url = sim_->Url(QStringLiteral("/__sim/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(url)));
        return url;
    };
    struct Case {
        const char* what;
        QString url;
        bool fetched;
    };
    const Case cases[] = {
        {"one", Chain(1), true},
        {"as many as allowed", Chain(3), true},
        {"one too many", Chain(4), false},
        {"to a file", sim_->Url(QStringLiteral("/__sim/redirect?to=file:///etc/hostname")), false},
        {"to ftp", sim_->Url(QStringLiteral("/__sim/redirect?to=ftp://127.0.0.1:%1/").arg(sim_->Port())), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest r = Get({});
        r.url = c.url;
        // With a limit of 3, Chain(3) arrives and Chain(4) does not. Redirects to file: or ftp:
        // are never followed, whatever the limit.
        r.maxRedirects = 3;
        const HttpResponse res = HttpFetch(r);
        EXPECT_EQ(res.ok && res.status == 200 && res.body == "hello\n", c.fetched)
            << res.status << " " << res.error.toStdString();
    }
}

TEST_F(HttpClientTest, CookiesGoWhereTheyBelongOnEveryHop) {
    using platform::HttpCookie;
    const auto Cookie = [](const char* name, const char* domain, bool hostOnly, const char* path) {
        HttpCookie c;
        c.name = name;
        c.value = QByteArray("v-") + name;
        c.domain = QString::fromLatin1(domain);
        c.hostOnly = hostOnly;
        c.path = QString::fromLatin1(path);
        return c;
    };
    QList<HttpCookie> cookies = {
        Cookie("host", "127.0.0.1", true, "/"),
        Cookie("deep", "127.0.0.1", true, "/__sim/echo"),
        Cookie("elsewhere", "127.0.0.1", true, "/other"),
        Cookie("otherhost", "127.0.0.2", true, "/"),
        Cookie("named", "localhost", true, "/"),
        Cookie("sub", "b2b.kez.example", false, "/"),
    };
    HttpCookie expired = Cookie("expired", "127.0.0.1", true, "/");
    expired.expires = 1000;
    HttpCookie httpOnly = Cookie("httponly", "127.0.0.1", true, "/");
    httpOnly.httpOnly = true;
    HttpCookie tab = Cookie("tab", "127.0.0.1", true, "/");
    tab.value = "a\tb";
    cookies << expired << httpOnly << tab;

    const auto CookieHeader = [](const HttpResponse& res) {
        // Finds the echoed "header Cookie: " line and splits it on ';'. It returns an empty list
        // when no Cookie header was sent.
        for (const QByteArray& line : res.body.split('\n'))
            if (line.startsWith("header Cookie: "))
                return line.mid(int(qstrlen("header Cookie: "))).split(';');
        return QList<QByteArray>();
    };
    // Trims each pair, keeps the text before '=' and sorts the names, so header order does not
    // matter.
    const auto Names = [](QList<QByteArray> pairs) {
        QStringList names;
        for (const QByteArray& p : pairs)
            names << QString::fromLatin1(p.trimmed().split('=').first());
        names.sort();
        return names;
    };

    // Only the echo target's headers come back, so this checks the cookies on the last hop.
    HttpRequest direct = Get(QStringLiteral("/__sim/echo"));
    direct.cookies = cookies;
    const HttpResponse res = HttpFetch(direct);
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_EQ(Names(CookieHeader(res)), (QStringList{"deep", "host", "httponly"}));
    EXPECT_TRUE(res.body.contains("host=v-host")) << res.body.toStdString();

    // Through a redirect to another host name: only that host's cookies.
    HttpRequest moved = Get(QStringLiteral("/__sim/redirect?to=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(
                                QStringLiteral("http://localhost:%1/__sim/echo").arg(sim_->Port()))));
    moved.cookies = cookies;
    moved.maxRedirects = 2;
    const HttpResponse there = HttpFetch(moved);
    ASSERT_TRUE(there.ok) << there.error.toStdString();
    EXPECT_EQ(Names(CookieHeader(there)), (QStringList{"named"}));
}

TEST_F(HttpClientTest, BodyCapFailsLargerAnswersAnnouncedOrNot) {
    struct Case {
        const char* path;
        std::size_t cap;
        bool ok;
    };
    // A cap is checked two ways: n=100001 against a 100000 cap fails on the announced
    // Content-Length, and the chunked 3000000 fails while reading. n=0 with a cap of 0 still
    // succeeds. In the passing cases n equals the cap, which is why the body size is compared with
    // cap.
    const Case cases[] = {
        {"/__sim/bytes?n=100000", 100000, true},
        {"/__sim/bytes?n=100001", 100000, false},            // Content-Length says too much
        {"/__sim/bytes?n=100000&chunked=1", 100000, true},
        {"/__sim/bytes?n=3000000&chunked=1", 100000, false},  // no length: caught while reading
        {"/__sim/bytes?n=0", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest r = Get(QString::fromLatin1(c.path));
        r.maxBodyBytes = c.cap;
        const HttpResponse res = HttpFetch(r);
        EXPECT_EQ(res.ok, c.ok) << res.error.toStdString();
        if (c.ok) {
            EXPECT_EQ(static_cast<std::size_t>(res.body.size()), c.cap);
        } else {
            // A response over the cap keeps no partial body and gives an error naming "larger
            // than".
            EXPECT_TRUE(res.body.isEmpty());
            EXPECT_TRUE(res.error.contains(QLatin1String("larger than"))) << res.error.toStdString();
        }
    }
}

TEST_F(HttpClientTest, ClosedPortFailsAtOnce) {
    const int port = ClosedPort();
    ASSERT_GT(port, 0);
    HttpRequest r;
    r.url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    r.connectTimeoutMs = 2000;
    // Nothing listens, so the connect is refused: no status (0), ok false and an error text.
    const HttpResponse res = HttpFetch(r);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.status, 0);
    EXPECT_FALSE(res.error.isEmpty());
}

TEST_F(HttpClientTest, StalledServerHitsTotalTimeout) {
    HttpRequest r = Get(QStringLiteral("/__sim/stall?ms=60000"));
    // 300 ms against a 60 s stall, so the total timeout must end the transfer and set timedOut.
    r.totalTimeoutMs = 300;
    const HttpResponse res = HttpFetch(r);
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.timedOut);
    EXPECT_TRUE(res.error.contains(QLatin1String("timed out"), Qt::CaseInsensitive)) << res.error.toStdString();
}

TEST_F(HttpClientTest, TheThreadsStopAbortsItsTransfers) {
    // A transfer under way on a worker ends once the worker's stop holds,
    // long before the server would answer or the time-out pass.
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    HttpResponse res;
    // The stop callback counts its calls and reports stop, which the main thread sets only after
    // the callback has been asked at least three times. The response must then be marked stopped
    // with the error "stopped" and not timed out, well before either the 600 s stall or the 120 s
    // timeout.
    std::thread worker([&] {
        platform::HttpStopScope scope([&] {
            ++asked;
            return stop.load();
        });
        HttpRequest r = Get(QStringLiteral("/__sim/stall?ms=600000"));
        r.totalTimeoutMs = 120000;
        res = HttpFetch(r);
    });
    // Asked once before the transfer and again while it runs.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return asked.load() >= 3; }));
    stop = true;
    worker.join();
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.stopped);
    EXPECT_FALSE(res.timedOut);
    EXPECT_EQ(res.error, QStringLiteral("stopped"));

    // A stop that already holds sends nothing; a scope covers only its own thread.
    platform::HttpStopScope stopped([] { return true; });
    EXPECT_TRUE(HttpFetch(Get(QStringLiteral("/hello.txt"))).stopped);
    HttpResponse other;
    std::thread([&] { other = HttpFetch(Get(QStringLiteral("/hello.txt"))); }).join();
    EXPECT_TRUE(other.ok);
    EXPECT_EQ(other.body, "hello\n");
}

TEST_F(HttpClientTest, WorksFromManyThreadsAtOnce) {
    // Eight threads fetch five times each. All 40 must succeed for good to reach kThreads * 5.
    constexpr int kThreads = 8;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&good] {
            for (int j = 0; j < 5; ++j) {
                const HttpResponse res = HttpFetch(Get(QStringLiteral("/hello.txt")));
                if (res.ok && res.status == 200 && res.body == "hello\n")
                    ++good;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), kThreads * 5);
}

}  // namespace
