// The client against platform-sim's stock services: every business call,
// the failures the sim can simulate, and calls from two threads.
#include "stock/remote/uBLLCalls.h"
#include "stock/remote/uEntity.h"
#include "stock/remote/uExeBLL.h"
#include "stock/remote/uWCFSession.h"

#include "../SessionSupport.h"
#include "../StockSimSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <atomic>
#include <optional>
#include <set>
#include <thread>

using namespace stock;
using stocktest::SessionEnvironment;
using stocktest::StockSim;

namespace {

// Fetches the sim's stored state for user 10001 as JSON. `nlohmann::json::parse` throws on an
// answer that is not JSON, so a broken dump fails the test at once instead of comparing against an
// empty object.
nlohmann::json Dump(const StockSim& sim) {
    return nlohmann::json::parse(sim.Get(QStringLiteral("/__sim/stock/dump?user=10001")).toStdString());
}

// Pulls the number after "overlaps " out of the sim's stats text. It returns -1 when the text
// holds no such number, so the `EXPECT_EQ(..., 0)` checks fail rather than pass when the stats
// cannot be read.
int Overlaps(const StockSim& sim) {
    const QString stats = QString::fromUtf8(sim.Get(QStringLiteral("/__sim/stock/stats")));
    const auto m = QRegularExpression(QStringLiteral("overlaps (\\d+)")).match(stats);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Walks every business call once against one seeded store: 5 rows at version 40, the three quota
// amounts, and two location codes. It then checks both the answers and the sim's own dump.
TEST(StockService, EveryBusinessCall) {
    StockSim sim;
    ASSERT_GT(sim.Port(), 0);
    // An empty answer from a sim control URL is treated as the switch not being accepted.
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&rows=5&version=40&quota1001=900&quota1002=80"
                                        "&quota1006=7&codes=755,801"))
                     .isEmpty());
    SessionEnvironment env({sim.Host()});
    ConnectService();
    const int user = SessionUserID();
    EXPECT_EQ(user, 10001);

    // The store was seeded at version 40, so asking after version 40 reports no change ("0"),
    // while asking after version 0 reports a change ("1").
    EXPECT_EQ(CallService(HasChangedAfterDateCall(40, 2, 1)).Result, QStringLiteral("0"));
    EXPECT_EQ(CallService(HasChangedAfterDateCall(0, 2, 1)).Result, QStringLiteral("1"));

    // Seeded rows are numbered from 0, so with a page size of 2 page 2 starts at SIM2. Five rows
    // at 2 per page give TotalPage 3, since 5/2 rounds up.
    const auto page2 = TStockICResultList::DeSerialize(CallService(GetStockICInsideResultExCall(0, 2, 2, 1)).Result);
    EXPECT_EQ(page2->TotalCount, 5);
    EXPECT_EQ(page2->TotalPage, 3);
    ASSERT_EQ(page2->ResultList.size(), 2u);
    EXPECT_EQ(page2->ResultList[0].PModel, QStringLiteral("SIM2"));
    EXPECT_EQ(CallService(GetUploadVersionCall(user)).Result, QStringLiteral("40"));

    // The block deletes one existing GUID and one unknown GUID, and adds one row. Success is 1
    // deletion + 1 addition = 2, failure is the unknown GUID = 1, and the block's version is one
    // above the seeded 40, giving 41.
    TStockICUpLoadList block;
    block.DelInList = {QStringLiteral("sim-guid-0"), QStringLiteral("NO-SUCH")};
    TStockICUpLoad row;
    row.PModel = QStringLiteral("新型号");
    row.PQuantity = 12;
    row.GUID = QStringLiteral("NEW-1");
    row.IsRecommended = 1;
    row.IsInStock = 2;
    row.UserID = user;
    block.UserStockICList.push_back(row);
    block.ParentUser = 1;
    const auto answer = ReadBlockAnswer(CallService(BlockAddEditStockIcInsideCall(block.Serialize())).Result);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Result.SucessCount, 2);
    EXPECT_EQ(answer->Result.FailCount, 1);
    EXPECT_EQ(answer->Result.VersionSpan, 41);
    EXPECT_EQ(answer->DelFailGuid, QStringList{QStringLiteral("NO-SUCH")});
    EXPECT_NE(answer->FileLogID, 0);
    // The whole stock again, as a new synchronisation pages it: the block's
    // deletion and addition are in it.
    const auto again = TStockICResultList::DeSerialize(CallService(GetStockICInsideResultExCall(0, 10, 1, 1)).Result);
    // After the block, sim-guid-0 is gone, so the first row is SIM1 and the new row comes last: 4
    // old rows + 1 new row = 5.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->TotalCount, 5);
    ASSERT_EQ(again->ResultList.size(), 5u);
    EXPECT_EQ(again->ResultList[0].PModel, QStringLiteral("SIM1"));
    EXPECT_EQ(again->ResultList[4].PModel, QStringLiteral("新型号"));
    // Only the changed rows come after the old version.
    const auto changed = TStockICResultList::DeSerialize(CallService(GetStockICInsideResultExCall(40, 10, 1, 1)).Result);
    ASSERT_EQ(changed->ResultList.size(), 1u);
    EXPECT_EQ(changed->ResultList[0].PModel, QStringLiteral("新型号"));

    // The date update moves the upload version one step further, from the block's 41 to 42.
    EXPECT_EQ(CallService(BlockUpdateDateCall(1)).Code, rsSucceed);
    EXPECT_EQ(CallService(GetUploadVersionCall(user)).Result, QStringLiteral("42"));

    TUpLoadRemark remark;
    remark.ExcelFile = QStringLiteral("IC  UpLoad");
    remark.AppendRow = 1;
    // The file log is written against the FileLogID that the block answer returned.
    EXPECT_EQ(CallService(AddICAUIFileLogCall(remark, answer->FileLogID, user)).Code, rsSucceed);

    // The seeded codes 755 and 801 come back as a JSON array text.
    EXPECT_EQ(CallService(GetCurrUserStoreLocCodeCall(user, 1)).Result, QStringLiteral("[755,801]"));
    // What is left: 5 live rows, 3 of them advantage and 1 in-stock, after the block.
    const std::pair<int, int> quotas[] = {{ServiceTypeTotal, 895}, {ServiceTypeAdvantage, 77}, {ServiceTypeInStock, 6}};
    for (const auto& [type, amount] : quotas)
        EXPECT_EQ(ReadRemainAmount(CallService(GetUserEnabledServiceExCall(user, type, 1)).Result), amount) << type;

    // The sim's own record must agree with the answers: 5 rows and a single file log carrying the
    // block's FileLogID. No user message was shown, and the session lock kept the calls from
    // overlapping.
    const nlohmann::json state = Dump(sim);
    EXPECT_EQ(state["rows"].size(), 5u);
    ASSERT_EQ(state["fileLogs"].size(), 1u);
    EXPECT_EQ(state["fileLogs"][0]["FileLogID"], answer->FileLogID);
    EXPECT_EQ(state["fileLogs"][0]["IsCompactVersion"], 0);
    EXPECT_TRUE(env.Messages().isEmpty());
    EXPECT_EQ(Overlaps(sim), 0);
}

// Runs each failure the sim can simulate on the next call only (count=1), then one working call.
// The session limits are shortened so that the 3000 ms slow answer runs into a timeout; the
// defaults are put back at the end.
TEST(StockService, SimulatedFailures) {
    StockSim sim;
    SessionEnvironment env({sim.Host()});
    SetSessionLimits(TSoapLimits{2000, 1000});
    ConnectService();
    struct Case {
        const char* name;
        const char* switches;
        TDataType mode;
        bool aborts;
        TRequestStatus code;
        QString logStart;
    } cases[] = {
        {"code 3", "fail=code&code=3&count=1", dtString, false, rsAccessDeniedEx, {}},
        {"code 2 binary", "fail=code&code=2&count=1", dtBinary, false, rsWarnEx, {}},
        {"SOAP fault", "fail=fault&count=1", dtString, true, rsError, QStringLiteral("Code:1 模拟的服务错误")},
        {"HTTP 500", "fail=http500&count=1", dtBinary, true, rsError, QStringLiteral("Code:1 HTTP error 500")},
        {"corrupt gzip", "fail=corrupt-gzip&count=1", dtBinary, true, rsError, QStringLiteral("Code:1 gzip:")},
        {"slow answer", "fail=slow&ms=3000&count=1", dtString, true, rsError, QStringLiteral("Code:1 ")},
    };
    // Code-level failures come back as a response carrying the code, an empty Result and a
    // message. Faults, HTTP errors, bad gzip and timeouts instead throw EAbortSilent, write one
    // log line and show the CallFailed message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock?") + QLatin1String(c.switches)).isEmpty());
        // Binary cases use the paged stock call and string cases use the version call, so both
        // reply paths meet each failure kind.
        const TBLLCall call = c.mode == dtBinary ? GetStockICInsideResultExCall(0, 10, 1, 1) : GetUploadVersionCall(10001);
        // The log size is noted first, so only the lines this call added are checked.
        const qsizetype before = env.LogTexts().size();
        if (c.aborts) {
            EXPECT_THROW(CallService(call), EAbortSilent);
            const QStringList added = env.LogTexts().mid(before);
            ASSERT_EQ(added.size(), 1);
            EXPECT_TRUE(added[0].startsWith(c.logStart)) << added[0].toStdString();
            EXPECT_EQ(env.Messages().last(), QString::fromUtf8(CallFailed));
        } else {
            const TResponseEntity r = CallService(call);
            EXPECT_EQ(r.Code, c.code);
            EXPECT_TRUE(r.Result.isEmpty());
            EXPECT_FALSE(r.Msg.isEmpty());
        }
        // The next call works again.
        EXPECT_EQ(CallService(GetUploadVersionCall(10001)).Code, rsSucceed);
    }
    // A login that the service refuses, then one that times out.
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock?fail=fault&method=Login&count=2")).isEmpty());
    // The Login fault is armed for 2 calls, so both login attempts fail. This gives the
    // ConnectFailedTwice message and exactly two session log lines, and the password never reaches
    // the log bytes.
    EXPECT_THROW(ConnectService(), EAbortSilent);
    EXPECT_EQ(env.Messages().last(), QString::fromUtf8(ConnectFailedTwice));
    EXPECT_EQ(env.LogTexts().filter(QStringLiteral("取 Session : 模拟的服务错误")).size(), 2);
    EXPECT_FALSE(env.LogBytes().contains("secret"));
    SetSessionLimits(TSoapLimits{});
}

// Builds an upload row for user 10001 whose model and GUID are both the given text. In the cases
// below, rec 1 counts against the advantage amount, inStock 1 against the in-stock amount, and
// every row against the total.
TStockICUpLoad UploadRow(const char* guid, int rec, int inStock, int quantity = 1) {
    TStockICUpLoad row;
    row.PModel = QString::fromLatin1(guid);
    row.PQuantity = quantity;
    row.GUID = QString::fromLatin1(guid);
    row.IsRecommended = rec;
    row.IsInStock = inStock;
    row.UserID = 10001;
    return row;
}

// The remaining amounts are what the granted amounts leave beside the live
// rows, and blocks are refused against the same amounts.
TEST(StockService, QuotasFollowWhatTheStoreHolds) {
    // Starts empty with total 3, advantage 1 and in-stock 1, which is the `{3, 1, 1}` checked
    // below.
    StockSim sim;
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&rows=0&quota1001=3&quota1002=1&quota1006=1"))
                     .isEmpty());
    SessionEnvironment env({sim.Host()});
    ConnectService();
    // Reads the three remaining amounts in the order total, advantage, in-stock. An unreadable
    // reply becomes an empty optional and so compares unequal.
    auto remaining = [] {
        std::vector<std::optional<std::int32_t>> out;
        for (int type : {ServiceTypeTotal, ServiceTypeAdvantage, ServiceTypeInStock})
            out.push_back(ReadRemainAmount(CallService(GetUserEnabledServiceExCall(10001, type, 1)).Result));
        return out;
    };
    using Amounts = std::vector<std::optional<std::int32_t>>;
    EXPECT_EQ(remaining(), (Amounts{3, 1, 1}));
    struct Case {
        const char* name;
        QStringList deletes;
        std::vector<TStockICUpLoad> rows;
        QStringList refused;
        Amounts after;
    };
    // The cases run in order on one store, each starting from what the previous one left. In case
    // 1, A1, X1 and N1 fill the advantage, in-stock and total amounts, and the second row of each
    // kind is refused. In case 2, deleting A1 frees its advantage place for A2. In case 3, X1
    // edited to advantage is refused while N1 keeps its kind and only changes its quantity.
    const Case cases[] = {
        {"each kind up to its amount, then the total",
         {},
         {UploadRow("A1", 1, 2), UploadRow("A2", 1, 2), UploadRow("X1", 2, 1), UploadRow("X2", 2, 1),
          UploadRow("N1", 2, 2), UploadRow("N2", 2, 2)},
         {"A2", "X2", "N2"},
         {0, 0, 0}},
        {"a deletion in the same block makes room first", {"A1"}, {UploadRow("A2", 1, 2)}, {}, {0, 0, 0}},
        {"an edit into a full kind is refused, one in place is not",
         {},
         {UploadRow("X1", 1, 2), UploadRow("N1", 2, 2, 7)},
         {"X1"},
         {0, 0, 0}},
        {"nothing below zero", {}, {}, {}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the empty case reseeds the total down to 2, below the 3 rows held. The remaining
        // amount must stay at 0 and not become -1.
        if (c.rows.empty() && c.deletes.isEmpty()) {
            ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&quota1001=2")).isEmpty());
        }
        TStockICUpLoadList block;
        block.DelInList = c.deletes;
        block.UserStockICList = c.rows;
        const auto answer = ReadBlockAnswer(CallService(BlockAddEditStockIcInsideCall(block.Serialize())).Result);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->AddFailGuid.value_or(QStringList{}), c.refused);
        EXPECT_EQ(remaining(), c.after);
    }
    // A multiset of "GUID:quantity" entries: the refused edit leaves X1 at quantity 1, and the
    // accepted edit brings N1 to 7.
    std::multiset<std::string> online;
    const nlohmann::json state = Dump(sim);
    for (const nlohmann::json& r : state["rows"])
        online.insert(r["GUID"].get<std::string>() + ":" + std::to_string(r["PQuantity"].get<int>()));
    EXPECT_EQ(online, (std::multiset<std::string>{"A2:1", "X1:1", "N1:7"}));
}

// The switches that pick one call: the Nth of a method, and a call held
// until the test lets it go on or drops it unapplied.
TEST(StockService, NthCallAndHeldCalls) {
    StockSim sim;
    SessionEnvironment env({sim.Host()});
    ConnectService();
    // Arms an HTTP 500 on the 3rd GetUploadVersion call. The calls below are the 1st, another
    // method (not counted), the 2nd, the 3rd (which throws), and a 4th that works because count=1
    // is used up.
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock?fail=http500&method=GetUploadVersion&nth=3&count=1")).isEmpty());
    EXPECT_EQ(CallService(GetUploadVersionCall(10001)).Code, rsSucceed);
    EXPECT_EQ(CallService(HasChangedAfterDateCall(0, 2, 1)).Code, rsSucceed);  // another method does not count
    EXPECT_EQ(CallService(GetUploadVersionCall(10001)).Code, rsSucceed);
    EXPECT_THROW(CallService(GetUploadVersionCall(10001)), EAbortSilent);
    EXPECT_EQ(CallService(GetUploadVersionCall(10001)).Code, rsSucceed);

    const QString blocks = QStringLiteral("BlockAddEditStockIcInside");
    // Each pass holds the block method, so the call blocks inside the sim and must run on its own
    // thread. The test waits up to 10000 ms for the call to arrive and then either drops it or
    // lets it go on.
    for (const char* how : {"drop", "go"}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(sim.Hold(blocks));
        TStockICUpLoadList block;
        block.UserStockICList = {UploadRow(how, 2, 2)};
        // Written on the call thread and read here after the join.
        std::atomic<bool> threw{false};
        std::thread call([&] {
            try {
                CallService(BlockAddEditStockIcInsideCall(block.Serialize()));
            } catch (const EAbortSilent&) {
                threw = true;
            }
        });
        const bool reached = sim.WaitHeld(blocks, 10000);
        // The sim still answers the dump while a call is held, and the held block has not changed
        // the store.
        EXPECT_TRUE(Dump(sim)["rows"].empty());  // not applied while held
        if (std::string(how) == "drop")
            sim.Drop(blocks);
        else
            sim.Release(blocks);
        // The join comes before `ASSERT_TRUE(reached)`: a failed assertion would otherwise leave a
        // joinable thread, and destroying it calls `std::terminate`.
        call.join();
        ASSERT_TRUE(reached);
        EXPECT_EQ(threw, std::string(how) == "drop");
    }
    const nlohmann::json rows = Dump(sim)["rows"];
    ASSERT_EQ(rows.size(), 1u);  // only the block that went on was applied
    EXPECT_EQ(rows[0]["GUID"], "go");
}

// The one message joins the connect failure text and the reason the service gave. The wrong
// password is not written to the log.
TEST(StockService, WrongPasswordIsRefused) {
    StockSim sim;
    SessionEnvironment env({sim.Host()}, QStringLiteral("测试用户"), QStringLiteral("wrong-pw"));
    EXPECT_THROW(ConnectService(), EAbortSilent);
    EXPECT_EQ(env.Messages(), QStringList{QStringLiteral("服务连接失败,请确定网络是否连接!\r\n用户名或密码错误")});
    EXPECT_FALSE(env.LogBytes().contains("wrong-pw"));
}

TEST(StockService, ExpiredSessionIsOpenedAgainOnce) {
    StockSim sim;
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&quota1001=321")).isEmpty());
    SessionEnvironment env({sim.Host()});
    ConnectService();
    QByteArray first;
    {
        // WCFOptions is shared session state, so it is read under SessionLock.
        std::lock_guard lock(SessionLock());
        first = WCFOptions.Session;
    }
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock?expire=1")).isEmpty());
    // The reconnecting call is given a callable that builds the call, not an already built call.
    const auto quota = [] { return GetUserEnabledServiceExCall(10001, ServiceTypeTotal, 1); };
    const TResponseEntity r = CallServiceReconnecting(quota);
    EXPECT_EQ(r.Code, rsSucceed);
    EXPECT_EQ(ReadRemainAmount(r.Result), 321);
    {
        std::lock_guard lock(SessionLock());
        EXPECT_NE(WCFOptions.Session, first);
    }
    // Only once: a service that keeps refusing gives its code back.
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock?fail=code&code=3&method=GetUserEnabledServiceEx")).isEmpty());
    // This failure has no count, so it keeps failing. After its single reconnect the call returns
    // the refusal code instead of trying again, and shows no message.
    EXPECT_EQ(CallServiceReconnecting(quota).Code, rsAccessDeniedEx);
    EXPECT_TRUE(env.Messages().isEmpty());
}

// Every call holds the service 20 ms, so calls that were not serialised
// would overlap there. Of the 3 seeded rows one is advantage, one in-stock.
TEST(StockService, TwoThreadsNeverOverlapNorSeeEachOthersReply) {
    // Every call is held 20 ms in the service. Seeding 222 advantage and 666 in-stock with one row
    // of each gives the expected 221 and 665.
    StockSim sim({QStringLiteral("--stock-call-ms"), QStringLiteral("20")});
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&rows=3&quota1002=222&quota1006=666")).isEmpty());
    SessionEnvironment env({sim.Host()});
    ConnectService();
    // Three threads make 15 calls each with different expected answers. A reply delivered to the
    // wrong thread fails that thread's check and raises `wrong`.
    constexpr int Calls = 15;
    std::atomic<int> wrong{0};
    std::thread text([&] {
        for (int i = 0; i < Calls; ++i)
            if (ReadRemainAmount(CallService(GetUserEnabledServiceExCall(10001, ServiceTypeAdvantage, 1)).Result) != 221)
                ++wrong;
    });
    std::thread binary([&] {
        for (int i = 0; i < Calls; ++i) {
            const auto page = TStockICResultList::DeSerialize(CallService(GetStockICInsideResultExCall(0, 10, 1, 1)).Result);
            if (page->ResultList.size() != 3)
                ++wrong;
        }
    });
    std::thread quota([&] {
        for (int i = 0; i < Calls; ++i) {
            // At i == 7 (15/2) this thread opens a new session while the other two keep calling.
            if (i == Calls / 2)
                ConnectService();  // a new session while the others call
            if (ReadRemainAmount(CallService(GetUserEnabledServiceExCall(10001, ServiceTypeInStock, 1)).Result) != 665)
                ++wrong;
        }
    });
    text.join();
    binary.join();
    quota.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Overlaps(sim), 0);
    EXPECT_TRUE(env.Messages().isEmpty());
}

// The sim does see overlaps: clients of their own, not serialised.
TEST(StockService, OverlapIsDetectedWithoutTheLock) {
    // Two separate TExecuteBLL clients with no shared lock post at once against a 200 ms call
    // hold. The sim must count an overlap, which shows that the zero counts in the other tests
    // mean something. The posts' results are not checked.
    StockSim sim({QStringLiteral("--stock-call-ms"), QStringLiteral("200")});
    auto post = [&sim] {
        TExecuteBLL bll;
        bll.SetAddress(QStringLiteral("http://") + sim.Host());
        bll.Post(GetUploadVersionCall(1).Request);
    };
    std::thread a(post), b(post);
    a.join();
    b.join();
    EXPECT_GT(Overlaps(sim), 0);
}

}  // namespace
