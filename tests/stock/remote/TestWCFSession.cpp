/*
 * Tests the login and call layer against a FakeSoapServer that returns canned WCF replies, and
 * against DeadPort entries where nothing listens. ConnectService makes two attempts over the entry
 * list, and the tests read the results from WCFOptions under SessionLock. The user messages and
 * log lines are collected by SessionEnvironment. CallService is checked for how the envelope code
 * decides between a returned code and an EAbortSilent with one log line.
 */
#include "stock/remote/uWCFSession.h"

#include "../FakeSoapServer.h"
#include "../SessionSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace stock;
using stocktest::FakeSoapServer;
using stocktest::SessionEnvironment;
using stocktest::WcfFields;
using stocktest::WcfReply;

namespace {

// A port nothing listens on: bound, never listening, closed at the end.
class DeadPort {
public:
    // Binds loopback port 0 so the system picks a free port, and reads it back with getsockname.
    // The socket never listens, so connections to it are refused, and no other socket can take the
    // port until the destructor closes it.
    DeadPort() {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &n);
        FPort = ntohs(a.sin_port);
    }
    ~DeadPort() { ::close(FFd); }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }

private:
    int FFd = -1;
    int FPort = 0;
};

QString Host(const FakeSoapServer& s) { return QStringLiteral("127.0.0.1:%1").arg(s.Port()); }

// Builds a Login envelope carrying the envelope code, the result JSON text and the session id,
// with user 10001.
QByteArray LoginReply(int envelopeCode, const QByteArray& result, const QByteArray& session = "SESSION-1") {
    return WcfReply("Login", WcfFields(envelopeCode, "", result, session, 10001));
}

// Turns the EAbortSilent that a failed connect throws into false.
bool Connect() {
    try {
        ConnectService();
        return true;
    } catch (const EAbortSilent&) {
        return false;
    }
}

TEST(ConnectService, FirstEntryFailsSecondWorks) {
    DeadPort dead;
    FakeSoapServer live;
    live.AnswerWith(LoginReply(0, "{\"Code\":\"0\",\"Message\":\"\"}"));
    // The first entry is dead and the second is live, so the first attempt fails and the second
    // succeeds.
    SessionEnvironment env({dead.Host(), Host(live)});
    ASSERT_TRUE(Connect());
    {
        std::lock_guard lock(SessionLock());
        EXPECT_EQ(WCFOptions.Session, QByteArray("SESSION-1"));
        EXPECT_EQ(WCFOptions.UserID, 10001);
    }
    EXPECT_TRUE(env.Messages().isEmpty());
    const QStringList log = env.LogTexts();
    // Exactly two lines: the session failure at the dead entry, then the address that worked.
    ASSERT_EQ(log.size(), 2) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("取 Session : ")));
    EXPECT_EQ(log[1], QStringLiteral("地址 : http://") + Host(live));
    // The login request carries the user name and password, while the later check shows the
    // password never reaches the log.
    const QByteArray body = live.Seen().at(0).Body;
    EXPECT_TRUE(body.contains("<a:UserName>测试用户</a:UserName>"));
    EXPECT_TRUE(body.contains("<a:Password>secret</a:Password>"));
    // Every line in the file's format: time stamp, blank, text, CR LF.
    const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d .*$"));
    // The log is written in the ANSI code page, so it is decoded with FromAnsi before it is split
    // on CR LF.
    for (const QString& l : platform::FromAnsi(env.LogBytes()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
    EXPECT_FALSE(env.LogBytes().contains("secret"));
}

// Each case fails both attempts. The unreachable case uses two dead ports, and the others point
// both entries at the same live server so both attempts get the same reply. Each failure leaves
// the session empty.
TEST(ConnectService, Failures) {
    struct Case {
        const char* name;
        QByteArray reply;  // empty: both entries unreachable
        QString message;
        QString logLine;  // a line the log must hold
    } cases[] = {
        {"both entries fail", {}, QStringLiteral("服务连接失败,请确定网络是否连接!!"), QStringLiteral("取 Session : ")},
        {"result not JSON", LoginReply(0, ""), QStringLiteral("服务连接失败,请确定网络是否连接!"), QString()},
        {"JSON Code not 0", LoginReply(0, "{\"Code\":\"1\",\"Message\":\"密码错误\"}"),
         QStringLiteral("服务连接失败,请确定网络是否连接!\r\n密码错误"), QStringLiteral("取 Session : 密码错误")},
        {"no session id", LoginReply(0, "{\"Code\":\"0\"}", ""), QStringLiteral("服务连接失败,请确定网络是否连接!"),
         QStringLiteral("取 Session : no session id in the login answer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeadPort dead1, dead2;
        FakeSoapServer live;
        live.AnswerWith(c.reply);
        SessionEnvironment env(c.reply.isEmpty() ? QStringList{dead1.Host(), dead2.Host()}
                                                 : QStringList{Host(live), Host(live)});
        EXPECT_FALSE(Connect());
        EXPECT_EQ(env.Messages(), QStringList{c.message});
        if (c.reply.isEmpty()) {
            EXPECT_EQ(env.LogTexts().filter(QStringLiteral("取 Session : ")).size(), 2);
        }
        if (!c.logLine.isEmpty()) {
            EXPECT_FALSE(env.LogTexts().filter(c.logLine).isEmpty()) << env.LogTexts().join('|').toStdString();
        }
        // The guard lives in the loop body, so the lock is released before the next case.
        std::lock_guard lock(SessionLock());
        EXPECT_TRUE(WCFOptions.Session.isEmpty());
    }
}

TEST(ConnectService, OnlyTheJsonCodeDecides) {
    FakeSoapServer live;
    // The envelope code is 4 while the JSON Code is the number 0, and the login succeeds.
    live.AnswerWith(LoginReply(4, "{\"Code\":0}"));
    SessionEnvironment env({Host(live)});
    EXPECT_TRUE(Connect());
    // A list of one entry: both attempts go to it.
    live.AnswerWith("down", "text/plain", 503);
    EXPECT_FALSE(Connect());
    // 1 successful login + 2 failed attempts at the same single entry = 3 requests seen.
    EXPECT_EQ(live.Seen().size(), 3);
    EXPECT_EQ(env.Messages(), QStringList{QString::fromUtf8(ConnectFailedTwice)});
}

TEST(CallService, CodesAndFailures) {
    FakeSoapServer live;
    live.AnswerWith(LoginReply(0, "{\"Code\":\"0\"}"));
    SessionEnvironment env({Host(live)});
    ASSERT_TRUE(Connect());
    TRequestEntity request;
    // The session id and user id set here are replaced by the session's own, SESSION-1 and 10001,
    // as the request body shows.
    request.SessionID = QStringLiteral("ignored");
    request.UserID = 5;
    request.FunMethodName = QStringLiteral("GetUploadVersion");

    live.AnswerWith(WcfReply("Call", WcfFields(0, "", "42", "SESSION-1", 10001)));
    TResponseEntity r = CallService(request, dtString);
    EXPECT_EQ(r.Result, QStringLiteral("42"));
    const QByteArray body = live.Seen().last().Body;
    EXPECT_TRUE(body.contains("<a:SessionID>SESSION-1</a:SessionID>"));
    EXPECT_TRUE(body.contains("<a:UserID>10001</a:UserID>"));
    {
        std::lock_guard lock(SessionLock());
        // The last answer is also kept in WCFOptions.ResponseEntity.
        EXPECT_EQ(WCFOptions.ResponseEntity.Result, QStringLiteral("42"));
    }

    // Envelope code 3 comes back as rsAccessDeniedEx with the result dropped, even though the
    // reply carried "x", and shows no message.
    live.AnswerWith(WcfReply("Call", WcfFields(3, "expired", "x", "", 0)));
    r = CallService(request, dtString);
    EXPECT_EQ(r.Code, rsAccessDeniedEx);
    EXPECT_TRUE(r.Result.isEmpty());
    EXPECT_TRUE(env.Messages().isEmpty());

    const qsizetype before = env.LogTexts().size();
    // Envelope code 1 throws, shows CallFailed, and logs "Code:1 " followed by the server's
    // message.
    live.AnswerWith(WcfReply("Call", WcfFields(1, "server broke", "", "", 0)));
    EXPECT_THROW(CallService(request, dtString), EAbortSilent);
    EXPECT_EQ(env.Messages(), QStringList{QString::fromUtf8(CallFailed)});
    EXPECT_EQ(env.LogTexts().mid(before), QStringList{QStringLiteral("Code:1 server broke")});
}

TEST(CallService, WithoutSessionAborts) {
    SessionEnvironment env({QStringLiteral("127.0.0.1:1")});
    {
        std::lock_guard lock(SessionLock());
        // Removing the executor under the lock leaves the session with nothing to call through.
        WCFOptions.ExeBll.reset();
    }
    EXPECT_THROW(CallService(TRequestEntity{}, dtBinary), EAbortSilent);
    EXPECT_EQ(env.LogTexts(), QStringList{QStringLiteral("Code:1 no session")});
}

}  // namespace
