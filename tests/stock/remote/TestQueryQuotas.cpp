// The upload's quota query against platform-sim.
#include <gtest/gtest.h>

#include "../StockTestSupport.h"

#include "../SessionSupport.h"
#include "../StockSimSupport.h"
#include "stock/run/uImportICRun.h"
#include "stock/run/uImportMessage.h"
#include "stock/remote/uWCFSession.h"

using namespace stock;

namespace {

// Builds a QString from a UTF-16 literal.
QString U(const char16_t* s) { return QString::fromUtf16(s); }

class QueryQuotasTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(sim.Port(), 0);
        // Seeds no rows and the three amounts under 1001, 1002 and 1006, which are read back as
        // Total, Advantage and InStock. The session is connected before each test.
        ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&rows=0&quota1001=1500&quota1002=250&quota1006=30")).isEmpty());
        ConnectService();
    }
    stocktest::StockSim sim;
    // Members start in declaration order, so sim is running before env reads its host.
    stocktest::SessionEnvironment env{{sim.Host()}};
};

TEST_F(QueryQuotasTest, ThreeAmountsAndTheirLogLines) {
    const TKindQuotas q = QueryQuotas(ParentUserOfForm);
    EXPECT_EQ(q.Total, 1500);
    EXPECT_EQ(q.Advantage, 250);
    EXPECT_EQ(q.InStock, 30);
    const QStringList log = env.LogTexts();
    // The three amounts are the last three log lines.
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.mid(log.size() - 3),
              (QStringList{U(u"可用库存总数_1：1500"), U(u"可用优势库存总数：250"), U(u"可用现货库存总数：30")}));
}

TEST_F(QueryQuotasTest, AnExpiredSessionIsOpenedAgainForTheFirstCall) {
    // One answer with code 3 makes QueryQuotas open the session again and repeat the call, which
    // then reads the amounts.
    sim.Get(QStringLiteral("/__sim/stock?fail=code&code=3&method=GetUserEnabledServiceEx&count=1"));
    const TKindQuotas q = QueryQuotas(ParentUserOfForm);
    EXPECT_EQ(q.Total, 1500);
    EXPECT_EQ(q.Advantage, 250);
    // Expired twice in a row: the repeat reads no amount.
    sim.Get(QStringLiteral("/__sim/stock?fail=code&code=3&method=GetUserEnabledServiceEx&count=2"));
    EXPECT_EQ(QueryQuotas(ParentUserOfForm).Total, 0);
}

TEST_F(QueryQuotasTest, AFailedCallAbortsWithItsMessage) {
    sim.Get(QStringLiteral("/__sim/stock?fail=code&code=1&method=GetUserEnabledServiceEx"));
    // Code 1 aborts with EAbortSilent, and the last message shown is the network error text.
    EXPECT_THROW(QueryQuotas(ParentUserOfForm), EAbortSilent);
    EXPECT_EQ(env.Messages().value(env.Messages().size() - 1), U(u"程序执行错误，请确认网络是否连接或是网络异常!"));
}

}  // namespace
