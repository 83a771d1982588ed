// Keep-alive and online state: the request URLs, the reading of the
// replies, and both requests against platform-sim.
#include "../PlatformSimSupport.h"
#include "TestApp.h"
#include "platform/CookieStore.h"
#include "shell/modules/uKeepAlive.h"
#include "shell/web/uURLOpenThread.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace shell;

namespace {

// Upper bound in milliseconds for every wait on a reply, a recorded request or the request
// threads. The stall test's 20000 ms server delay equals it, so there the client timeouts, not
// this bound, must end the requests.
constexpr int ReplyMs = 20000;

// The user number goes in as given, a negative one too, followed by rnd. The online request has a
// fixed act and uid, and only r varies. The 200 draws check that RandomRequestNumber stays between
// 0 and 2147483646.
TEST(KeepAliveRequests, CarryTheUserOrTheServiceAccountAndARandomNumber) {
    EXPECT_EQ(KeepAliveRequestUrl(QStringLiteral("http://h/kox/keepalive.aspx"), 4711, 99),
              QStringLiteral("http://h/kox/keepalive.aspx?u=4711&rnd=99"));
    EXPECT_EQ(KeepAliveRequestUrl(QStringLiteral("http://h/k"), -5, 0), QStringLiteral("http://h/k?u=-5&rnd=0"));
    EXPECT_EQ(OnlineStateRequestUrl(QStringLiteral("http://h/o"), 7), QStringLiteral("http://h/o?act=online&uid=12949&r=7"));
    for (int i = 0; i < 200; ++i) {
        const std::int32_t n = RandomRequestNumber();
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 2147483647);
    }
}

// Only a top-level object whose exact-case "code" reads as a non-zero number reports a change. The
// string "1" and 2.0 count. Null, a non-numeric string, an array, an empty body and "Code" with a
// capital C do not.
TEST(KeepAliveReplies, OnlyANonZeroCodeReportsAChange) {
    struct Case {
        const char* reply;
        bool change;
    } cases[] = {
        {R"({"code":0})", false},       {R"({})", false},          {"not json", false},
        {R"([{"code":1}])", false},     {R"({"code":null})", false}, {R"({"code":"x"})", false},
        {R"({"code":1})", true},        {R"({"code":-1})", true},  {R"({"code":"1"})", true},
        {R"({"code":2.0,"msg":"x"})", true}, {R"({"Code":1})", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepAliveReportsChange(QByteArray(c.reply)), c.change) << c.reply;
}

// Unchanged means the reply is not about the uid 12949 that every request carries, or is not JSON
// at all. Once UserID matches, as a number or as a string, an Online of 1 gives Online and any
// other value, 2 or a missing field included, gives Offline.
TEST(KeepAliveReplies, OnlyTheServiceAccountDecidesTheOnlineState) {
    struct Case {
        const char* reply;
        TOnlineReply state;
    } cases[] = {
        {R"({"UserID":12949,"Online":1})", TOnlineReply::Online},
        {R"({"UserID":"12949","Online":"1"})", TOnlineReply::Online},
        {R"({"UserID":12949,"Online":0})", TOnlineReply::Offline},
        {R"({"UserID":12949,"Online":2})", TOnlineReply::Offline},
        {R"({"UserID":12949})", TOnlineReply::Offline},
        {R"({"UserID":4711,"Online":1})", TOnlineReply::Unchanged},
        {R"({"Online":1})", TOnlineReply::Unchanged},
        {"<html>", TOnlineReply::Unchanged},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadOnlineStateReply(QByteArray(c.reply)), c.state) << c.reply;
}

// Wires a TKeepAlive to a fresh platform-sim through its callback members. The URLs are read
// through lambdas when a request is made, so a test can change online or KeepAliveURL between
// requests. rightsAsked and states record what the replies trigger.
class KeepAliveService : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureCoreApp();
        ASSERT_GT(sim.Port(), 0);
        keepAlive.KeepAliveURL = [this] { return sim.Url("/kox/keepalive.aspx"); };
        // Captures the member rather than its current value, so the unreachable address set later
        // in a test takes effect. online itself is filled in below, before any request is made.
        keepAlive.VemoOnlineURL = [this] { return online; };
        keepAlive.UserID = [] { return 4711; };
        keepAlive.OnRightsChanged = [this] { ++rightsAsked; };
        keepAlive.OnOnlineState = [this](TOnlineReply s) { states.push_back(s); };
        online = sim.Url("/kox/online.aspx");
    }
    // Fails the test if a request thread is still running after ReplyMs, before the fixture and
    // its sim are destroyed.
    void TearDown() override { EXPECT_TRUE(TURLOpenThread::WaitForAll(ReplyMs)); }

    // Until the requests made so far have been handled.
    bool Settled() {
        // Requests run as TURLOpenThread children of keepAlive, and the tests treat an empty child
        // list as every reply or timeout having reached the callbacks.
        return testsupport::WaitUntil([&] { return keepAlive.findChildren<TURLOpenThread*>().isEmpty(); }, ReplyMs);
    }

    simtest::PlatformSim sim;
    TKeepAlive keepAlive;
    QString online;
    int rightsAsked = 0;
    std::vector<TOnlineReply> states;
};

TEST_F(KeepAliveService, ANonZeroCodeAsksForTheRightsAgain) {
    // The sim answers code 0 by default, so no rights request follows. The recorded request line
    // shows the URL as the pure test builds it, followed by status 200.
    keepAlive.RequestKeepAlive();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(rightsAsked, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/kox/keepalive\\.aspx\\?u=4711&rnd=\\d+ 200$"))
                    .match(sim.WaitRequest("/kox/keepalive.aspx", ReplyMs))
                    .hasMatch());

    // With code 1 the same request now triggers OnRightsChanged exactly once and never calls the
    // online-state callback.
    ASSERT_TRUE(sim.Switch(QStringLiteral("keepalive-code=1")));
    keepAlive.RequestKeepAlive();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(rightsAsked, 1);
    EXPECT_TRUE(states.empty());
}

TEST_F(KeepAliveService, TheOnlineStateFollowsOnlyTheServiceAccount) {
    struct Step {
        const char* switches;
        TOnlineReply state;
    } steps[] = {
        {"online-uid=-1&online=1", TOnlineReply::Online},
        {"online=0", TOnlineReply::Offline},
        {"online-uid=4711&online=1", TOnlineReply::Unchanged},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.switches);
        ASSERT_TRUE(sim.Switch(QString::fromLatin1(s.switches)));
        // Cleared at each step, so each request must produce exactly one state.
        states.clear();
        keepAlive.RequestOnlineState();
        ASSERT_TRUE(Settled());
        EXPECT_EQ(states, std::vector<TOnlineReply>{s.state});
    }
    // The expected path stops after r= because the number that follows is random.
    EXPECT_FALSE(sim.WaitRequest("/kox/online.aspx?act=online&uid=12949&r=", ReplyMs).isEmpty());

    // A service that cannot be reached shows offline.
    online = QStringLiteral("http://127.0.0.1:1/kox/online.aspx");
    // Port 1 on the loopback address is expected to refuse the connection. That failure is
    // reported as Offline, not as Unchanged.
    states.clear();
    keepAlive.RequestOnlineState();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(states, std::vector<TOnlineReply>{TOnlineReply::Offline});
}

// The session cookie that the platform's page sets, as the pages' cookie store keeps it.
std::optional<platform::HttpCookie> SessionCookie(const simtest::PlatformSim& sim) {
    platform::HttpRequest request;
    request.url = sim.Url(QStringLiteral("/kox/session/start.htm"));
    const platform::HttpResponse page = platform::HttpFetch(request);
    // Builds a cookie from the first Set-Cookie header only. The name=value part before the first
    // ';' is kept and split at the first '=', the attributes are dropped, and the domain is fixed
    // to 127.0.0.1.
    for (const auto& [name, value] : page.headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray pair = value.split(';').first();
        platform::HttpCookie cookie;
        cookie.name = pair.left(pair.indexOf('='));
        cookie.value = pair.mid(pair.indexOf('=') + 1);
        cookie.domain = QStringLiteral("127.0.0.1");
        cookie.httpOnly = true;
        return cookie;
    }
    // No Set-Cookie header gives nullopt, which the caller asserts against.
    return std::nullopt;
}

// Code 1 makes a reply that gets through visible as one rights request. Each case starts from a
// cleared shared cookie store, so one case's session cannot carry over into the next.
TEST_F(KeepAliveService, RequestsCarryThePagesSessionAndFollowRedirects) {
    // A reply that gets through asks for the rights; a refused one does not.
    ASSERT_TRUE(sim.Switch(QStringLiteral("keepalive-code=1")));
    const auto session = SessionCookie(sim);
    ASSERT_TRUE(session);
    struct Case {
        const char* what;
        const char* path;
        bool inSession;
        int rightsAsked;
    } cases[] = {
        {"outside the session", "/kox/session/keepalive.aspx", false, 0},
        {"inside it", "/kox/session/keepalive.aspx", true, 1},
        {"behind a redirect", "/kox/session/moved.aspx", true, 1},
        {"behind a redirect, outside", "/kox/session/moved.aspx", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::CookieStore::Shared().Clear();
        if (c.inSession)
            platform::CookieStore::Shared().Set(*session);
        // Replaced on every iteration, so each request goes to its own case's path.
        keepAlive.KeepAliveURL = [this, &c] { return sim.Url(QLatin1String(c.path)); };
        rightsAsked = 0;
        keepAlive.RequestKeepAlive();
        ASSERT_TRUE(Settled());
        EXPECT_EQ(rightsAsked, c.rightsAsked);
    }
    // The store is shared across the process, so it is emptied here for later tests.
    platform::CookieStore::Shared().Clear();
}

TEST_F(KeepAliveService, AServerThatDoesNotAnswerTimesOutWhileTheLoopRuns) {
    // Both endpoints stall for 20000 ms, far longer than the 2000 and 800 passed to SetTimeouts,
    // so only the client's timeouts can end the requests.
    ASSERT_TRUE(sim.Switch(QStringLiteral("keepalive-stall=20000&online-stall=20000&keepalive-code=1")));
    keepAlive.SetTimeouts(2000, 800);
    keepAlive.RequestKeepAlive();
    keepAlive.RequestOnlineState();
    // The window thread goes on while both wait.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    // Three 10 ms ticks fire while the requests are still pending, which shows the waiting does
    // not block the event loop. The check on the child list confirms that the requests had not
    // ended yet.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ticks >= 3; }, ReplyMs));
    EXPECT_FALSE(keepAlive.findChildren<TURLOpenThread*>().isEmpty());
    // Then both time out: the keep-alive silently, the online state as offline.
    ASSERT_TRUE(Settled());
    // The timed-out keep-alive leaves rightsAsked at 0, even though code 1 would have asked for
    // the rights.
    EXPECT_EQ(rightsAsked, 0);
    EXPECT_EQ(states, std::vector<TOnlineReply>{TOnlineReply::Offline});
}

}  // namespace
