// kox-stock as a real process against platform-sim.
#include "Units/VemoMemory.h"
#include "platform/Ansi.h"
#include "platform/RuntimeDir.h"

#include "../SessionSupport.h"
#include "../StockSimSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using stocktest::StockSim;

namespace {

using stocktest::ToolRun;

// Each test gets its own platform-sim and an empty temporary install folder, and the folder's
// server list names the sim's host before any run.
class KoxStockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(sim.Port(), 0);
        ASSERT_TRUE(stocktest::WriteServerList(install.path(), {sim.Host()}));
    }
    // Every run names the install folder, user 10001 and 测试用户 ahead of the test's own arguments.
    // input goes to RunKoxStock along with a limit of 30000, and the standard-input password test
    // passes its password through it.
    ToolRun Tool(const QStringList& args, const QByteArray& input = {}) {
        return stocktest::RunKoxStock(QStringList{QStringLiteral("--install"), install.path(),
                                                  QStringLiteral("--user-id"), QStringLiteral("10001"),
                                                  QStringLiteral("--user-name"), QStringLiteral("测试用户")} +
                                          args,
                                      30000, input);
    }
    StockSim sim;
    QTemporaryDir install;
};

// Put in front of a test's arguments to give the password on the command line.
const QStringList kPassword{QStringLiteral("--password"), QStringLiteral("secret")};

TEST_F(KoxStockTest, LoginAndOneCallInEachMode) {
    ToolRun r = Tool(kPassword + QStringList{QStringLiteral("login")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("session ok\n"));

    // Seeds user 10001 with two rows and version 9. The next two calls read these back as result 9
    // and as "TotalCount":2.
    sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&rows=2&version=9"));
    r = Tool(kPassword + QStringList{QStringLiteral("call"), QStringLiteral("GetUploadVersion"),
                                     QStringLiteral("Tarsk.BLL.User.UserBLL"),
                                     QStringLiteral("Tarsk.Model.DBModel.UserUploadVersion"),
                                     QStringLiteral("{\"dateType\":1,\"UserID\":10001}")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Each call prints three lines in this order: code, msg and result.
    EXPECT_EQ(r.out, QStringLiteral("code 0\nmsg \nresult 9\n"));

    // --binary sends the same kind of call in the binary mode, and the result then begins with a
    // JSON object.
    r = Tool(kPassword + QStringList{QStringLiteral("call"), QStringLiteral("--binary"),
                                     QStringLiteral("GetStockICInsideResultEx"),
                                     QStringLiteral("Tarsk.BLL.Stock.StockICInSideBLL"),
                                     QStringLiteral("Tarsk.Model.StockIC.StockICInsideSearchParm"),
                                     QStringLiteral("{\"UxUpdateTime\":0,\"StoreType\":0,\"PageSize\" :10,"
                                                    "\"PageIndex\":1,\"ParentUser\":1}")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("code 0\nmsg \nresult {"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\"TotalCount\":2")));

    // The service answered with an error code: the call reached it.
    r = Tool(kPassword + QStringList{QStringLiteral("call"), QStringLiteral("NoSuchMethod"), QStringLiteral("X"),
                                     QStringLiteral("Y"), QStringLiteral("{}")});
    // A code from the service still exits 0, unlike the bad password and HTTP 500 runs in
    // Failures, which exit 1.
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("code 1\nmsg "))) << r.out.toStdString();

    // The log of the runs lies in the installation's user folder, without the password.
    QFile log(install.filePath(QStringLiteral("S_10001/ImportIC/ic_error.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    // The log is in the local ANSI code page, so it is decoded before the address is searched for;
    // the password is searched for in the raw bytes.
    EXPECT_TRUE(platform::FromAnsi(bytes).contains(QStringLiteral("地址 : http://127.0.0.1:%1").arg(sim.Port())));
    EXPECT_FALSE(bytes.contains("secret"));
}

// Three failures give these exit codes: a refused login and an HTTP 500 exit 1 with the reason on
// the error stream, and a call with too few arguments exits 2.
TEST_F(KoxStockTest, Failures) {
    ToolRun r = Tool({QStringLiteral("--password"), QStringLiteral("bad"), QStringLiteral("login")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("用户名或密码错误"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());

    sim.Get(QStringLiteral("/__sim/stock?fail=http500&method=GetUploadVersion"));
    r = Tool(kPassword + QStringList{QStringLiteral("call"), QStringLiteral("GetUploadVersion"),
                                     QStringLiteral("Tarsk.BLL.User.UserBLL"),
                                     QStringLiteral("Tarsk.Model.DBModel.UserUploadVersion"), QStringLiteral("{}")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("HTTP error 500"))) << r.err.toStdString();

    // call takes a method, two class names and a parameter, so one word alone is a usage error.
    EXPECT_EQ(Tool(kPassword + QStringList{QStringLiteral("call"), QStringLiteral("OnlyOne")}).code, 2);
}

TEST(KoxStockUsage, HelpPrintsTheUsageAndCallsNothing) {
    // --help works alone, as -h, and after other options; an install folder that does not exist
    // does not stop it.
    const QStringList cases[] = {{QStringLiteral("--help")},
                                 {QStringLiteral("-h")},
                                 {QStringLiteral("--install"), QStringLiteral("/nonexistent"), QStringLiteral("upload"),
                                  QStringLiteral("--help")}};
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun r = stocktest::RunKoxStock(args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("usage: kox-stock"))) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("  --help ")));
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    // An unknown option still fails with the usage on the error stream.
    const ToolRun bad = stocktest::RunKoxStock({QStringLiteral("--helpme")});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.startsWith(QStringLiteral("kox-stock: unknown option: --helpme\nusage:"))) << bad.err.toStdString();
    EXPECT_TRUE(bad.out.isEmpty());
}

// Off the command line, where any local user could read it.
TEST_F(KoxStockTest, PasswordFromStandardInput) {
    const QStringList login{QStringLiteral("--password-stdin"), QStringLiteral("login")};
    struct Case {
        const char* input;
        int code;
    } cases[] = {{"secret\n", 0}, {"secret\r\nmore\n", 0}, {"secret", 0}, {"bad\n", 1}, {"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolRun r = Tool(login, c.input);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_EQ(r.out, c.code == 0 ? QStringLiteral("session ok\n") : QString());
    }
    // Giving --password as well as --password-stdin is a usage error.
    EXPECT_EQ(Tool(kPassword + login, "secret\n").code, 2);
}

TEST_F(KoxStockTest, PasswordFromTheSharedBlock) {
    // With no password option, the tool takes the password from a block named "<id>_<name>_1" in
    // ANSI under a temporary runtime folder; the block matches the user the fixture names.
    testsupport::ScopedRuntimeDir runtime;
    units::TVemoMemory block;
    block.Init(platform::ToAnsi(QStringLiteral("10001_测试用户_1")), 0, "VemoMainClient");
    units::SetShareText(block.DataPointer()->UserName, QStringLiteral("测试用户"));
    units::SetShareText(block.DataPointer()->UserPass, QStringLiteral("secret"));
    block.DataPointer()->Userid = 10001;
    const ToolRun r = Tool({QStringLiteral("login")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("session ok\n"));
}

// Without --user-id and --user-name the tool takes the user of the one live
// block in the runtime folder; a file that only looks like a block, or a
// second user's block, never stands in for it.
TEST_F(KoxStockTest, UserFromTheOnlyBlockOfTheRuntimeFolder) {
    testsupport::ScopedRuntimeDir runtime;
    const QStringList login{QStringLiteral("--install"), install.path(), QStringLiteral("login")};

    // With no live block in the runtime folder and no user named, the run exits 1.
    ToolRun r = stocktest::RunKoxStock(login);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no shared block"))) << r.err.toStdString();

    // Creates a live block the same way as in PasswordFromTheSharedBlock, named from the id and
    // the name.
    auto makeBlock = [](units::TVemoMemory& block, int id, const QString& name, const QString& password) {
        block.Init(platform::ToAnsi(QStringLiteral("%1_%2_1").arg(id).arg(name)), 0, "VemoMainClient");
        units::SetShareText(block.DataPointer()->UserName, name);
        units::SetShareText(block.DataPointer()->UserPass, password);
        block.DataPointer()->Userid = id;
    };
    // Another user's block left behind by a main client that ended (nobody
    // holds it), and a copy of it under a name it was never created with.
    units::TShareUser planted{};
    planted.Userid = 10002;
    units::SetShareText(planted.UserName, QStringLiteral("别人"));
    units::SetShareText(planted.UserPass, QStringLiteral("other"));
    for (const QString& file : {platform::ObjectFileName("map", platform::ToAnsi(QStringLiteral("10002_别人_1"))),
                                QStringLiteral("map-0123456789abcdef")}) {
        QFile fake(runtime.Path() + QLatin1Char('/') + file);
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write(reinterpret_cast<const char*>(&planted), sizeof planted);
        fake.close();
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    units::TVemoMemory mine;
    makeBlock(mine, 10001, QStringLiteral("测试用户"), QStringLiteral("secret"));
    // Only the block of 10001 counts, so the login uses it and the log lands in S_10001.
    r = stocktest::RunKoxStock(login);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("session ok\n"));
    EXPECT_TRUE(QFile::exists(install.filePath(QStringLiteral("S_10001/ImportIC/ic_error.txt"))));

    units::TVemoMemory second;
    makeBlock(second, 10003, QStringLiteral("第二"), QStringLiteral("pw3"));
    // A second live block makes the choice ambiguous, and the error names both user IDs.
    r = stocktest::RunKoxStock(login);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("several users (10001, 10003)"))) << r.err.toStdString();

    // Naming the user picks one block again.
    EXPECT_EQ(Tool({QStringLiteral("login")}).code, 0);
    // An ID without a name is a usage error.
    EXPECT_EQ(stocktest::RunKoxStock({QStringLiteral("--install"), install.path(), QStringLiteral("--user-id"),
                                      QStringLiteral("10001"), QStringLiteral("login")})
                  .code,
              2);
}

}  // namespace
