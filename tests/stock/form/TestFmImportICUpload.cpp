// Uploads from the stock upload form on the offscreen platform, with real
// clicks, against platform-sim through the module's session.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "../../shell/MouseInput.h"
#include "../SessionSupport.h"
#include "../StockRowsSupport.h"
#include "../StockSimSupport.h"
#include "../FormTestSupport.h"
#include "TestApp.h"
#include "Units/VemoGlobal.h"
#include "Units/VemoConf.h"
#include "shell/app/uKoxUtils.h"
#include "stock/form/uFmImportIC.h"
#include "stock/run/uICError.h"

using namespace stock;
using testinput::TMouse;
using nlohmann::json;

namespace {

using stocktest::TMessageCloser;

// Runs the form against the simulator as signed-on user 10001: SetUp writes a server list naming
// the simulator into the temporary install folder, loads the server configuration from it and
// fills the shared user info before it opens the form; TearDown undoes the folder and the
// configuration.
class FmImportICUpload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(sim.Port(), 0);
        ASSERT_TRUE(stocktest::WriteServerList(install.path(), {sim.Host()}));
        // The settings loader gets the install path with a trailing slash appended.
        shell::ServerConf =
            shell::LoadServerConf(install.path(), units::LoadVemoSettings(install.path() + '/'));
        // The shared user is reset to defaults before its fields are set, so nothing from an
        // earlier test remains.
        shell::ShareUserInfo = units::TShareUser{};
        shell::ShareUserInfo.Userid = 10001;
        units::SetShareText(shell::ShareUserInfo.UserName, QStringLiteral("测试用户"));
        units::SetShareText(shell::ShareUserInfo.UserPass, QStringLiteral("secret"));
        OpenForm();
    }
    void TearDown() override {
        delete form.data();
        SetImportICFolder({});
        shell::ServerConf.reset();
    }
    // Can be called again after a test has deleted the form; the user folder S_10001 stays the
    // same, so the local KEZStock.db cache carries over to the new form.
    void OpenForm() {
        TImportICServices services = SessionServices();
        // A page size of 2 makes pages and blocks of 2 rows, which the row counts in the tests
        // below rely on (30 rows give 15 blocks).
        services.MeasurePageSize = [] { return 2; };  // the speed test has its own tests
        TFmImportIC::SetUserFolder(install.filePath(QStringLiteral("S_10001")));
        form = new TFmImportIC(nullptr, services);
        // The form's ImportIC folder is registered here and cleared again in TearDown.
        SetImportICFolder(form->ImportICFolder());
        form->show();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Child<QWidget>("pnlmain")->isVisible(); }, 10000));
    }
    void Write(const QString& name, const QByteArray& bytes) {
        QFile f(install.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Writes list.csv, overwriting any earlier one: rows FM0 to FM<rows-1> with quantity 10 + i
    // and price 1.5, so the same count always gives the same list.
    QString List(int rows) {
        QByteArray text = "Model,Productor,ProductDate,Package,Quantity,Price\r\n";
        for (int i = 0; i < rows; ++i)
            text += "FM" + QByteArray::number(i) + ",TI,2024,SOP8," + QByteArray::number(10 + i) + ",1.5\r\n";
        const QString path = install.filePath(QStringLiteral("list.csv"));
        Write(QStringLiteral("list.csv"), text);
        return path;
    }
    template <class T>
    T* Child(const char* name) const {
        T* w = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* name) {
        QWidget* w = Child<QWidget>(name);
        TMouse(form).Click(TMouse::At(w, {6, w->height() / 2}));
    }
    QString Text(const char* name) const { return Child<QLabel>(name)->text(); }
    // Returns whether the form came back to rest within 30 s, not whether the upload succeeded;
    // callers check messages and counts for that.
    bool Upload(const QString& file) {
        Child<QLineEdit>("edtfilename")->setText(file);
        Click("VemoImgBtnImprotIC");
        return testsupport::WaitUntil(
            [&] { return form->Chain().Idle() && !form->CheckRunning() && !form->UploadRunning(); }, 30000);
    }
    // The simulator's state for user 10001 as JSON; the tests read its rows, version and fileLogs.
    json Dump() { return json::parse(sim.Get(QStringLiteral("/__sim/stock/dump?user=10001")).toStdString()); }
    // A multiset keeps duplicates, so a row stored twice online shows up in the comparison with
    // the cache.
    std::multiset<std::string> OnlineGuids() {
        std::multiset<std::string> out;
        const json d = Dump();
        for (const json& r : d["rows"])
            out.insert(r["GUID"].get<std::string>());
        return out;
    }
    std::multiset<std::string> CacheGuids() {
        std::multiset<std::string> out;
        // The form's local cache, opened read-only.
        SQLite::Database db(install.filePath(QStringLiteral("S_10001/KEZStock.db")).toStdString(),
                            SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT GUID FROM Stock");
        while (q.executeStep())
            out.insert(q.getColumn(0).getString());
        return out;
    }

    testinput::TAppFirst app;
    stocktest::StockSim sim;
    QTemporaryDir install;
    QPointer<TFmImportIC> form;
    TMessageCloser messages;
};

}  // namespace

// The first upload adds three rows, and the online store and the cache must then hold the same
// GUIDs, with one file log. Uploading the same list again sends nothing: all three rows count as
// updated and the online version stays the same.
TEST_F(FmImportICUpload, UploadRunsThroughTheChainAndShowsItsCounts) {
    ASSERT_TRUE(Child<QWidget>("VemoImgBtnImprotIC")->isEnabled());
    const QString list = List(3);
    ASSERT_TRUE(Upload(list));
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join('|').toStdString();
    EXPECT_EQ(Text("lblsuccesscount"), QStringLiteral("新增库存3条，更新替换原库存0条"));
    EXPECT_EQ(Text("lblstandardnum"), QStringLiteral("3"));
    EXPECT_TRUE(Child<QWidget>("lblResult")->isVisible());
    EXPECT_TRUE(Text("lbltime").startsWith(QStringLiteral("总共耗时 : ")));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("IC 上传 "));
    EXPECT_EQ(OnlineGuids().size(), 3u);
    EXPECT_EQ(CacheGuids(), OnlineGuids());
    EXPECT_EQ(Dump()["fileLogs"].size(), 1u);

    // The same list again: nothing to send, every row counted as updated.
    Click("VemoImgBtnBack");
    // The version is read before the second run, so any change it made would show.
    const int version = Dump()["version"].get<int>();
    ASSERT_TRUE(Upload(list));
    EXPECT_EQ(Text("lblsuccesscount"), QStringLiteral("新增库存0条，更新替换原库存3条"));
    EXPECT_EQ(Dump()["version"].get<int>(), version);
}

TEST_F(FmImportICUpload, AFailedBlockShowsItsMessagesAndEnablesTheForm) {
    // Only the first BlockAddEditStockIcInside call fails with HTTP 500, so the run ends with both
    // its network and its upload message.
    sim.Get(QStringLiteral("/__sim/stock?fail=http500&method=BlockAddEditStockIcInside&count=1"));
    ASSERT_TRUE(Upload(List(3)));
    EXPECT_TRUE(messages.Texts.contains(QStringLiteral("程序执行错误，请确认网络是否连接或是网络异常!")))
        << messages.Texts.join('|').toStdString();
    EXPECT_TRUE(messages.Texts.contains(QStringLiteral("库存上传服务器失败!")));
    EXPECT_TRUE(Child<QWidget>("lblCheckFile")->isEnabled());
    // Even after the failed block, the cache holds exactly what the online store holds.
    EXPECT_EQ(CacheGuids(), OnlineGuids());
}

TEST_F(FmImportICUpload, ClosingMidUploadStopsAndJoinsItsWorkers) {
    // Every call is slowed to 100 ms, so the close comes while most of the 15 blocks are still to
    // go.
    sim.Get(QStringLiteral("/__sim/stock?call-ms=100"));
    Child<QLineEdit>("edtfilename")->setText(List(30));  // 15 blocks of 2
    Click("VemoImgBtnImprotIC");
    // At least one block of 2 has arrived online before the close.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Dump()["rows"].size() >= 2; }, 20000));
    form->close();
    delete form.data();  // joins the workers; nothing of theirs may outlive it
    // The close stopped the upload short of all 30 rows.
    EXPECT_LT(Dump()["rows"].size(), 30u);
    // A new form's run brings cache and online store together.
    sim.Get(QStringLiteral("/__sim/stock?call-ms=0"));
    // " active 0" at the end of the simulator's stats means no call is still under way, so the
    // next run starts from a settled store.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return sim.Get(QStringLiteral("/__sim/stock/stats")).trimmed().endsWith(" active 0"); }, 10000));
    OpenForm();
    ASSERT_TRUE(Upload(List(30)));
    EXPECT_EQ(Dump()["rows"].size(), 30u);
    EXPECT_EQ(CacheGuids(), OnlineGuids());
}

TEST_F(FmImportICUpload, ClosingDuringACallOnTheWireReturnsAtOnceAndTheNextRunConverges) {
    // platform-sim holds the call 30 s; the close aborts it instead of waiting.
    auto onlineRows = [&] { return stocktest::OnlineRowKeys(Dump()); };
    auto cacheRows = [&] { return stocktest::CacheRowKeys(install.filePath(QStringLiteral("S_10001/KEZStock.db"))); };
    auto onlineModels = [&] {
        std::multiset<std::string> out;
        const json dump = Dump();
        for (const json& r : dump["rows"])
            out.insert(r["PModel"].get<std::string>());
        return out;
    };
    // Six rows make three pages or blocks of 2, so holding the second call stops a run partway.
    const QString list = List(6);  // pages and blocks of 2
    const std::multiset<std::string> listed = {"FM0", "FM1", "FM2", "FM3", "FM4", "FM5"};
    struct Case {
        const char* name;
        const char* method;
        // true: the seed keeps the online rows under the new version; false: it empties the store
        // (rows=0).
        bool storeKept;  // online rows stay; else the store starts empty
    };
    const Case cases[] = {
        {"a page of the synchronisation", "GetStockICInsideResultEx", true},
        {"a block of the upload", "BlockAddEditStockIcInside", false},
    };
    ASSERT_TRUE(Upload(list));
    ASSERT_EQ(onlineModels(), listed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click("VemoImgBtnBack");  // after the last run's upload
        // A new version online: the synchronisation empties the cache and downloads again.
        const int version = Dump()["version"].get<int>() + 1;
        sim.Get(c.storeKept ? QStringLiteral("/__sim/stock/seed?user=10001&version=%1").arg(version)
                            : QStringLiteral("/__sim/stock/seed?user=10001&rows=0&version=%1").arg(version));
        const std::multiset<std::string> cacheBefore = cacheRows();
        // Index 1 holds the second call of the method, so exactly one page or block has gone
        // through before the hold.
        ASSERT_TRUE(sim.Hold(QString::fromLatin1(c.method), 1, 30000));  // the second page or block
        messages.Texts.clear();
        Child<QLineEdit>("edtfilename")->setText(list);
        Click("VemoImgBtnImprotIC");
        ASSERT_TRUE(sim.WaitHeld(QString::fromLatin1(c.method)));

        stocktest::CloseAtOnce(form);
        EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join('|').toStdString();
        if (c.storeKept) {
            EXPECT_EQ(cacheRows(), cacheBefore);  // the synchronisation's transaction rolled back
        } else {
            // Only the block the service accepted before the close.
            const std::multiset<std::string> cache = cacheRows();
            // Exactly one block of 2 rows reached the cache, and the online store must hold those
            // rows too; std::includes needs sorted ranges, which multisets are.
            EXPECT_EQ(cache.size(), 2u);
            const std::multiset<std::string> online = onlineRows();
            EXPECT_TRUE(std::includes(online.begin(), online.end(), cache.begin(), cache.end()));
        }

        // The held block still reaches the store, its answer lost; the next run brings both together.
        sim.Release(QString::fromLatin1(c.method));
        // The released call is allowed to finish before a new form opens, so the next run sees the
        // store as it will stay.
        ASSERT_TRUE(sim.WaitCallsDone());
        OpenForm();
        ASSERT_TRUE(Upload(list));
        EXPECT_EQ(onlineModels(), listed) << messages.Texts.join('|').toStdString();
        EXPECT_EQ(cacheRows(), onlineRows());
    }
}

// 40 rows are seeded online, so the synchronisation has 20 pages of 2 to fetch after the check of
// the list's 3 rows.
TEST_F(FmImportICUpload, TheSynchronisationAdvancesTheBarBesideTheCheck) {
    // 40 online rows in pages of 2, slow enough to watch the bar move.
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&rows=40")).isEmpty());
    sim.Get(QStringLiteral("/__sim/stock?call-ms=30"));
    auto* bar = Child<QProgressBar>("pbprogress");
    Child<QLineEdit>("edtfilename")->setText(List(3));
    Click("VemoImgBtnImprotIC");
    int seenWhileSyncing = 0;
    int maximumWhileSyncing = 0;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            // The bar is sampled only in the stretch where the check is done and the
            // synchronisation is not.
            if (!form->Chain().SyncDone && form->Chain().CheckDone) {
                seenWhileSyncing = std::max(seenWhileSyncing, bar->value());
                maximumWhileSyncing = bar->maximum();
            }
            return form->Chain().Idle() && !form->CheckRunning() && !form->UploadRunning();
        },
        30000));
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join('|').toStdString();
    // The check's 3 rows stop far short of its total; the stored online
    // rows carry the bar on from there, still short of full.
    EXPECT_GE(seenWhileSyncing, 20);
    EXPECT_LT(seenWhileSyncing, maximumWhileSyncing);
    // 40 seeded rows plus the 3 of the list.
    EXPECT_EQ(CacheGuids().size(), 43u);
}

// Ten rows in blocks of 2 at 30 ms per call; while the title shows a share, the caption, the sent
// count and the bar's maximum are recorded.
TEST_F(FmImportICUpload, BlocksShowTheirShareInTheCaptionAndTheRowsSentSoFar) {
    sim.Get(QStringLiteral("/__sim/stock?call-ms=30"));
    auto* bar = Child<QProgressBar>("pbprogress");
    Child<QLineEdit>("edtfilename")->setText(List(10));  // 5 blocks of 2
    Click("VemoImgBtnImprotIC");
    QSet<QString> captions, counts;
    int barTotal = 0;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            if (form->windowTitle().contains(QLatin1Char('%'))) {
                captions.insert(form->windowTitle());
                counts.insert(Text("lblrealcount"));
                barTotal = bar->maximum();
                // While blocks are going, the success label shows only its in-progress text.
                EXPECT_EQ(Text("lblsuccesscount"), QStringLiteral("文件处理中(库存上传),请稍候......"));
            }
            return form->Chain().Idle() && !form->CheckRunning() && !form->UploadRunning();
        },
        30000));
    // The maximum is the 10 rows plus 200 extra parts; even after all 10 rows the share is only 10
    // / 210, about 4.8 %.
    EXPECT_EQ(barTotal, 10 + 200);
    // 200 parts beyond the rows: the share stays short of 100 while blocks go.
    EXPECT_TRUE(captions.contains(QStringLiteral("IC 上传  0%"))) << captions.values().join('|').toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("IC 上传  100%")));
    EXPECT_TRUE(counts.contains(QStringLiteral("已更新 : 2"))) << counts.values().join('|').toStdString();
    EXPECT_EQ(Text("lblsuccesscount"), QStringLiteral("新增库存10条，更新替换原库存0条"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("IC 上传 "));
}

// Another upload of the user (another Kox, kox-stock) holds the cache: the
// button refuses at once with a message and touches nothing.
TEST_F(FmImportICUpload, AnUploadOfTheUserElsewhereRefusesThisOne) {
    const QString list = List(3);
    TStockUploadLock other;
    ASSERT_TRUE(other.TryLock(install.filePath(QStringLiteral("S_10001")), {}));
    const QByteArray stats = sim.Get(QStringLiteral("/__sim/stock/stats"));
    ASSERT_TRUE(Upload(list));
    EXPECT_EQ(messages.Texts, QStringList{QStringLiteral("该用户的库存正在另一处上传,请等待其完成后再上传!")});
    EXPECT_EQ(sim.Get(QStringLiteral("/__sim/stock/stats")), stats);
    EXPECT_TRUE(Child<QWidget>("lblCheckFile")->isEnabled());
    EXPECT_TRUE(OnlineGuids().empty());

    // Once it has ended, this form's upload runs, and holds the lock while it does.
    other.Release();
    messages.Texts.clear();
    // Calls slowed to 50 ms, so the run lasts long enough for the lock to be tested while it runs.
    sim.Get(QStringLiteral("/__sim/stock?call-ms=50"));
    Child<QLineEdit>("edtfilename")->setText(list);
    Click("VemoImgBtnImprotIC");
    // The run has started once the upload runs or the chain is busy.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form->UploadRunning() || !form->Chain().Idle(); }, 10000));
    // While the form's run holds the lock, another holder is refused.
    EXPECT_FALSE(other.TryLock(install.filePath(QStringLiteral("S_10001")), {}));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return form->Chain().Idle() && !form->CheckRunning() && !form->UploadRunning(); }, 30000));
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join('|').toStdString();
    EXPECT_EQ(OnlineGuids().size(), 3u);
    // The lock is free again once the run has ended.
    EXPECT_TRUE(other.TryLock(install.filePath(QStringLiteral("S_10001")), {}));
}

// The upload button's quota query waits on the network on the form's
// worker: the form goes on answering, and a close aborts the query at once.
TEST_F(FmImportICUpload, TheQuotaQueryRunsOffTheWindowThreadAndACloseAbortsIt) {
    // The first quota call is held for up to 5 s, so the close comes while the query is still
    // waiting on the network.
    ASSERT_TRUE(sim.Hold(QStringLiteral("GetUserEnabledServiceEx"), 0, 5000));
    Child<QLineEdit>("edtfilename")->setText(List(3));
    Click("VemoImgBtnImprotIC");
    EXPECT_TRUE(sim.WaitHeld(QStringLiteral("GetUserEnabledServiceEx")));  // still held after the click
    // The form counts as uploading while the quota query is still out.
    EXPECT_TRUE(form->UploadRunning());
    stocktest::ExpectResponsive(form);
    stocktest::CloseAtOnce(form);
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join('|').toStdString();
    sim.Drop(QStringLiteral("GetUserEnabledServiceEx"));
    // The aborted run sent no rows.
    EXPECT_TRUE(OnlineGuids().empty());
    TStockUploadLock next;
    EXPECT_TRUE(next.TryLock(install.filePath(QStringLiteral("S_10001")), {}));  // the closed form's lock went with it
}
