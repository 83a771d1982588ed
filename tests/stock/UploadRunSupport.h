#pragma once
// Whole upload runs: kox-stock as a real process against platform-sim, the
// cache a real SQLite file of the installation. Stores are compared as
// lists of rows: a row online twice is a fault, never the same as once.
#include "SessionSupport.h"
#include "StockRowsSupport.h"
#include "StockSimSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace uploadrun {

using nlohmann::json;
using Rows = std::multiset<std::string>;  // "MODEL:QTY:REC:INSTOCK"
using stocktest::ToolRun;

struct ListRow {
    std::string model;
    int quantity;
    std::string location = "";
};

// A row put online by the test, with the list's other columns; "0" is the
// location the check gives a row without a known one.
struct OnlineRow {
    std::string model;
    int quantity;
    int rec = 2;
    int inStock = 2;
    std::string location = "0";
};

class UploadRunFixture : public ::testing::Test {
protected:
    explicit UploadRunFixture(const QStringList& simArgs = {}) : sim(simArgs) {}
    void SetUp() override {
        ASSERT_GT(sim.Port(), 0);
        ASSERT_TRUE(stocktest::WriteServerList(install.path(), {sim.Host()}));
        Write(QStringLiteral("VemoGlobal.ini"), "[Settings]\nDefaultWebHost=" + sim.Host().toUtf8() + "\n");
        Write(QStringLiteral("code.dat"), "755\n");
    }
    void Write(const QString& name, const QByteArray& bytes) {
        QFile f(install.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString List(const std::vector<ListRow>& rows) {
        QByteArray text = "\xEF\xBB\xBFModel,Productor,ProductDate,Package,Quantity,Price,Remark,StoreLocation,"
                          "Dealer,Costprice,Memo\r\n";
        for (const ListRow& r : rows)
            text += QByteArray::fromStdString(r.model) + ",TI,2024,SOP8," + QByteArray::number(r.quantity) + ",1.5,," +
                    QByteArray::fromStdString(r.location) + ",,,\r\n";
        const QString path = install.filePath(QStringLiteral("list%1.csv").arg(++lists));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
    QStringList Args(const QString& list, int kind, int mode, int timeoutMs = 3000) const {
        return {QStringLiteral("--install"), install.path(), QStringLiteral("--user-id"), QStringLiteral("10001"),
                QStringLiteral("--user-name"), QStringLiteral("测试用户"), QStringLiteral("--password"),
                QStringLiteral("secret"), QStringLiteral("--timeout"), QString::number(timeoutMs),
                QStringLiteral("upload"), list, QStringLiteral("--kind"), QString::number(kind),
                QStringLiteral("--mode"), QString::number(mode)};
    }
    ToolRun Upload(const QString& list, int kind, int mode, int timeoutMs = 3000) {
        return stocktest::RunKoxStock(Args(list, kind, mode, timeoutMs), 60000);
    }
    void UploadOk(const QString& list, int kind, int mode) {
        const ToolRun r = Upload(list, kind, mode);
        ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        ASSERT_TRUE(r.out.endsWith(QStringLiteral("done\n"))) << r.out.toStdString();
    }
    // A further run of the list of `rows` rows sends no block: each is online
    // unchanged, and the store keeps its version and its rows.
    void ExpectNothingSent(const QString& list, int rows, int kind, int mode) {
        const int version = Version();
        const Rows online = Online();
        const ToolRun again = Upload(list, kind, mode);
        EXPECT_EQ(again.code, 0) << again.err.toStdString();
        EXPECT_TRUE(again.out.endsWith(QStringLiteral("added 0\nupdated %1\ndone\n").arg(rows)))
            << again.out.toStdString();
        EXPECT_EQ(Version(), version);
        EXPECT_EQ(Online(), online);
    }
    json Dump() { return json::parse(sim.Get(QStringLiteral("/__sim/stock/dump?user=10001")).toStdString()); }
    Rows Online() {
        Rows rows;
        const json dump = Dump();
        for (const json& r : dump["rows"])
            rows.insert(r["PModel"].get<std::string>() + ":" + std::to_string(r["PQuantity"].get<int>()) + ":" +
                        std::to_string(r["IsRecommended"].get<int>()) + ":" +
                        std::to_string(r["IsInStock"].get<int>()));
        return rows;
    }
    // GUID, model and quantity of each row, online and in the cache.
    Rows OnlineKeys() { return stocktest::OnlineRowKeys(Dump()); }
    Rows CacheKeys() { return stocktest::CacheRowKeys(install.filePath(QStringLiteral("S_10001/KEZStock.db"))); }
    int Version() { return Dump()["version"].get<int>(); }
    // An empty online store at a new version: the next run finds its cache out of date.
    void EmptyStore() { sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&rows=0&version=%1").arg(Version() + 1)); }
    // The online store holds exactly these rows, at a new version.
    void SetOnline(const std::vector<OnlineRow>& rows) {
        json list = json::array();
        for (const OnlineRow& r : rows)
            list.push_back({{"PModel", r.model}, {"PProductor", "TI"}, {"PProductDate", "2024"}, {"PPackage", "SOP8"},
                            {"PQuantity", r.quantity}, {"PPrice", "1.5"}, {"StoreLocationCode", r.location},
                            {"GUID", "G-" + r.model}, {"IsRecommended", r.rec}, {"IsInStock", r.inStock}});
        ASSERT_FALSE(sim.Post(QStringLiteral("/__sim/stock/rows?user=10001"), QByteArray::fromStdString(list.dump()))
                         .isEmpty());
    }
    // The amounts granted, beside the rows online now, so that what is left
    // is exactly these (advantage rows count against 1002, other in-stock
    // rows against 1006).
    void SetRemaining(int total, int advantage, int inStock) {
        int rows = 0, rec = 0, stock = 0;
        const json dump = Dump();
        for (const json& r : dump["rows"]) {
            ++rows;
            const bool adv = r["IsRecommended"].get<int>() == 1;
            rec += adv;
            stock += !adv && r["IsInStock"].get<int>() == 1;
        }
        ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&quota1001=%1&quota1002=%2&quota1006=%3")
                                 .arg(rows + total)
                                 .arg(rec + advantage)
                                 .arg(stock + inStock))
                         .isEmpty());
        ASSERT_EQ(Dump()["remaining"], (json{{"1001", total}, {"1002", advantage}, {"1006", inStock}}));
    }
    bool Stats(const char* part, int timeoutMs = 30000) {
        return testsupport::WaitUntil(
            [&] { return (sim.Get(QStringLiteral("/__sim/stock/stats")).trimmed() + ' ').contains(part); },
            timeoutMs);
    }
    // Every call the service took has been answered.
    bool Idle() { return Stats(" active 0 "); }

    stocktest::StockSim sim;
    QTemporaryDir install;
    int lists = 0;
};

}  // namespace uploadrun
