// The client against a SOAP peer written with another language's XML and
// gzip libraries (tests/stock/fixtures/soap_peer.py).
#include "stock/remote/uExeBLL.h"

#include "TestApp.h"

#include <gtest/gtest.h>

using namespace stock;

namespace {

// Each test starts the peer script under python3, reads the port it announces and points a fresh
// TExecuteBLL at it.
class ForeignPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureCoreApp();
        peer.Start(QStringLiteral("python3"), {QStringLiteral(KOX_SOURCE_DIR "/tests/stock/fixtures/soap_peer.py")});
        const QString line = peer.WaitLine(QStringLiteral("listening "), 10000);
        // When no such line comes in time, the peer's error output is printed with the failure.
        ASSERT_FALSE(line.isEmpty()) << peer.StdErr().toStdString();
        bll.SetAddress(QStringLiteral("http://127.0.0.1:") + line.mid(10));
    }
    void TearDown() override { peer.Process().closeWriteChannel(); }

    testsupport::LineProcess peer;
    TExecuteBLL bll;
};

TEST_F(ForeignPeerTest, LoginAndCallsInBothModes) {
    const TResponseEntity login = bll.Login(QStringLiteral("测试用户"), QStringLiteral("pw"));
    EXPECT_EQ(login.Code, rsSucceed) << login.Msg.toStdString();
    EXPECT_EQ(login.Msg, QStringLiteral("你好 测试用户"));
    EXPECT_EQ(login.SessionID, QStringLiteral("PY-SESSION"));
    EXPECT_EQ(login.UserID, 4242);

    TRequestEntity request;
    request.SessionID = QStringLiteral("S-42");
    request.FunClassName = QStringLiteral("Tarsk.BLL.Stock.StockICInSideBLL");
    request.FunMethodName = QStringLiteral("BlockAddEditStockIcInside");
    request.ParamClassName = QStringLiteral("Tarsk.Model.StockIC.StockICInsideSearchParm");
    // The cases are one string case with characters XML must escape plus CR, LF and tab, one
    // binary case padded past 5000 characters, and one binary case with no parameter at all.
    struct Case {
        TDataType mode;
        QString param;
    } cases[] = {
        {dtString, QStringLiteral("{\"PModel\":\"型号<&>\\\"\",\"PRemark\":\"a\r\nb\tc\"}")},
        {dtBinary, QStringLiteral("{\"PModel\":\"型号<&>\\\"\"}") + QString(5000, QLatin1Char('x'))},
        {dtBinary, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        request.ParamData = c.param;
        // The same client serves all three cases, so the data type is set again before each post.
        bll.SetDataType(c.mode);
        const TResponseEntity r = bll.Post(request);
        EXPECT_EQ(r.Code, rsSucceed) << r.Msg.toStdString();
        EXPECT_EQ(r.Msg, QStringLiteral("S-42"));
        // The peer returns the session ID as Msg and the parameter after "echo:", so a change to
        // any character on the way there or back fails here.
        EXPECT_EQ(r.Result, QStringLiteral("echo:") + c.param);
    }
}

}  // namespace
