// The local stock cache against real SQLite files in a temporary folder.
#include "stock/sync/uImportICDBAction.h"
#include "stock/sync/uCompareIC.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace stock;

namespace {

TCacheRow Row(const QString& guid, int rec, int inStock, const QString& model = QStringLiteral("LM358")) {
    TCacheRow r;
    r.Model = model;
    r.Productor = QStringLiteral("TI");
    r.ProductDate = QStringLiteral("2024+");
    r.Package = QStringLiteral("SOP8");
    r.Quantity = QStringLiteral("100");
    r.Price = QStringLiteral("1.5");
    r.StoreLocation = QStringLiteral("86755");
    r.GUID = guid;
    r.IsRecommended = rec;
    r.IsInStock = inStock;
    r.StockVer = 7;
    return r;
}

std::vector<TCacheRow> All(TImportICDBAction& db) {
    std::vector<TCacheRow> rows;
    db.SelectAll([&](const TCacheRow& r) { rows.push_back(r); });
    return rows;
}

std::set<QString> KindGuids(TImportICDBAction& db, int kind) {
    std::set<QString> guids;
    db.SelectAll([&](const TCacheRow& r) {
        if (InKind(kind, r.IsRecommended, r.IsInStock))
            guids.insert(r.GUID);
    });
    return guids;
}

struct CacheFixture : ::testing::Test {
    QTemporaryDir dir;
    QStringList log;
    TImportICDBAction db;
    QString folder() const { return dir.filePath(QStringLiteral("S_1234")); }
    void SetUp() override {
        ASSERT_TRUE(db.OpenDatabase(folder(), [this](const QString& t) { log << t; }));
    }
};

}  // namespace

TEST_F(CacheFixture, FirstOpenCreatesFolderFileTablesAndIndexAndReopenKeepsData) {
    EXPECT_TRUE(log.isEmpty());
    const QString file = QDir(folder()).filePath(QStringLiteral("KEZStock.db"));
    EXPECT_EQ(db.FileName(), file);
    ASSERT_TRUE(QFile::exists(file));
    db.InsertStock(Row(QStringLiteral("G1"), 2, 2));
    db.SaveStockVer(41, 1234);

    TImportICDBAction again;
    ASSERT_TRUE(again.OpenDatabase(folder(), {}));
    EXPECT_EQ(All(again).size(), 1u);
    EXPECT_EQ(again.ReadStockVer(1234), 41);

    // The creation texts ran whole, the indexes included; the kind notes
    // of rows caught between deletion and replacement have a table of their own.
    SQLite::Database raw(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(raw, "SELECT type, name FROM sqlite_master ORDER BY name");
    std::set<std::string> objects;
    while (q.executeStep())
        objects.insert(q.getColumn(0).getString() + ":" + q.getColumn(1).getString());
    EXPECT_EQ(objects, (std::set<std::string>{"index:PENDINGKIND_INDEX_KEY", "index:STOCK_INDEX_GUID",
                                              "table:PendingKind", "table:Stock", "table:StockVer"}));
}

TEST(ImportICDBAction, OpenFailureIsLoggedAndLaterStatementsThrow) {
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("S_1"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));  // a file where the folder should be
    f.close();
    QStringList log;
    TImportICDBAction db;
    EXPECT_FALSE(db.OpenDatabase(blocker, [&](const QString& t) { log << t; }));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("创建数据表 : "))) << log[0].toStdString();
    EXPECT_THROW(db.ReadStockVer(1), TStockDbError);
    EXPECT_THROW(db.InsertStock(Row(QStringLiteral("G"), 2, 2)), TStockDbError);
}

TEST_F(CacheFixture, StoredVersionIsItsLow32BitsAndSaveInsertsThenUpdates) {
    EXPECT_EQ(db.ReadStockVer(1234), 0);  // no row
    db.SaveStockVer(5, 1234);
    EXPECT_EQ(db.CountStockVer(), 1);
    db.SaveStockVer(9, 1234);
    EXPECT_EQ(db.CountStockVer(), 1);
    EXPECT_EQ(db.ReadStockVer(1234), 9);

    struct Case { std::int64_t stored; std::int32_t read; };
    const Case cases[] = {
        {(std::int64_t{1} << 32) + 5, 5},
        {0xFFFFFFFFll, -1},
        {0x80000000ll, INT32_MIN},
        {-2, -2},
    };
    for (const Case& c : cases) {
        db.UpdateStockVer(c.stored, 1234);
        EXPECT_EQ(db.ReadStockVer(1234), c.read) << c.stored;
    }
    db.ZeroStockVer(1234);
    EXPECT_EQ(db.ReadStockVer(1234), 0);
}

TEST_F(CacheFixture, SaveUpdatesOnlyWhenAnyUserHasARow) {
    // The count covers every user: a second user's version is then an
    // update of a row that does not exist, and reads as 0.
    db.SaveStockVer(3, 1);
    db.SaveStockVer(8, 2);
    EXPECT_EQ(db.CountStockVer(), 1);
    EXPECT_EQ(db.ReadStockVer(1), 3);
    EXPECT_EQ(db.ReadStockVer(2), 0);
}

TEST_F(CacheFixture, KindsOfCachedRowsGoByTheirFlags) {
    struct Flag { const char* guid; int rec; int inStock; };
    const Flag flags[] = {{"N", 2, 2}, {"A", 1, 2}, {"X", 2, 1}, {"AX", 1, 1}, {"Z", 0, 0}, {"AZ", 1, 0}};
    for (const Flag& f : flags)
        db.InsertStock(Row(QString::fromLatin1(f.guid), f.rec, f.inStock));
    using S = std::set<QString>;
    EXPECT_EQ(KindGuids(db, skNormal), (S{"N"}));
    EXPECT_EQ(KindGuids(db, skAdvantage), (S{"A", "AX", "AZ"}));
    EXPECT_EQ(KindGuids(db, skInStock), (S{"X", "AX"}));
    EXPECT_EQ(KindGuids(db, skAll), (S{"N", "A", "X", "AX", "Z", "AZ"}));
}

TEST_F(CacheFixture, TextsAreStoredAsGivenWhatEverTheyHold) {
    TCacheRow r = Row(QStringLiteral("G1"), 2, 2, QStringLiteral("x'); DROP TABLE Stock; --"));
    r.Remark = QString(200, QChar(u'长'));  // longer than the declared 80
    r.Memo = QStringLiteral("备注 \"q\" ?");
    r.Quantity = QString();
    db.InsertStock(r);
    const auto rows = All(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Model, r.Model);
    EXPECT_EQ(rows[0].Remark, r.Remark);
    EXPECT_EQ(rows[0].Memo, r.Memo);
    EXPECT_EQ(rows[0].Quantity, QString());
    EXPECT_EQ(rows[0].Productor, QStringLiteral("TI"));
    EXPECT_EQ(rows[0].StoreLocation, QStringLiteral("86755"));
    EXPECT_EQ(rows[0].IsRecommended, 2);
}

TEST_F(CacheFixture, DeleteRemovesOnlyTheGivenGuid) {
    db.InsertStock(Row(QStringLiteral("G1"), 2, 2));
    db.InsertStock(Row(QStringLiteral("G2"), 2, 2));
    db.DeleteStock(QStringLiteral("NOPE"));
    db.DeleteStock(QStringLiteral("' OR 1=1 --"));
    EXPECT_EQ(All(db).size(), 2u);
    db.DeleteStock(QStringLiteral("G1"));
    const auto rows = All(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].GUID, QStringLiteral("G2"));
    db.ClearStock();
    EXPECT_TRUE(All(db).empty());
}

TEST_F(CacheFixture, RolledBackTransactionLeavesTheOldStateAndACommitLasts) {
    db.InsertStock(Row(QStringLiteral("OLD"), 2, 2));
    db.SaveStockVer(1, 1234);

    db.StartTransaction();
    EXPECT_TRUE(db.InTransaction());
    db.ClearStock();
    db.InsertStock(Row(QStringLiteral("NEW"), 2, 2));
    db.SaveStockVer(2, 1234);
    db.Rollback();
    EXPECT_FALSE(db.InTransaction());
    ASSERT_EQ(All(db).size(), 1u);
    EXPECT_EQ(All(db)[0].GUID, QStringLiteral("OLD"));
    EXPECT_EQ(db.ReadStockVer(1234), 1);

    db.StartTransaction();
    db.InsertStock(Row(QStringLiteral("NEW"), 2, 2));
    db.Commit();
    db.Rollback();  // nothing open: harmless
    TImportICDBAction other;
    ASSERT_TRUE(other.OpenDatabase(folder(), {}));
    EXPECT_EQ(All(other).size(), 2u);
}

// A row stored again (a synchronisation after a run stopped between two
// blocks brings a row the cache took from an accepted block) replaces the
// one held: a GUID is in the cache once, and one deletion removes it.
TEST_F(CacheFixture, ARowOfAGuidHeldReplacesIt) {
    db.InsertStock(Row(QStringLiteral("G1"), 2, 2));
    db.InsertStock(Row(QStringLiteral("G2"), 2, 2));
    TCacheRow again = Row(QStringLiteral("G1"), 1, 2);
    again.Quantity = QStringLiteral("7");
    db.Transact([&] { db.InsertStock(again); });
    auto rows = All(db);
    ASSERT_EQ(rows.size(), 2u);
    const auto g1 = std::find_if(rows.begin(), rows.end(), [](const TCacheRow& r) { return r.GUID == "G1"; });
    ASSERT_NE(g1, rows.end());
    EXPECT_EQ(g1->Quantity, QStringLiteral("7"));
    EXPECT_EQ(g1->IsRecommended, 1);
    db.DeleteStock(QStringLiteral("G1"));
    rows = All(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].GUID, QStringLiteral("G2"));
}

// The upload's lock: refused while another holds it and whenever its file
// cannot be opened, and never handed to the programs this process starts.
TEST(StockUploadLock, RefusesWhenHeldOrWhenItsFileCannotBeOpened) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("S_1"));
    QStringList log;
    auto logTo = [&log](const QString& t) { log << t; };
    TStockUploadLock first, second;
    ASSERT_TRUE(first.TryLock(folder, logTo));
    EXPECT_FALSE(second.TryLock(folder, logTo));
    EXPECT_TRUE(log.isEmpty()) << "a held lock is no fault";
    first.Release();

    const QString lockFile = QDir(folder).filePath(QLatin1String(StockUploadLockName));
    ASSERT_TRUE(QFile::remove(lockFile));
    ASSERT_TRUE(QDir().mkpath(lockFile));
    EXPECT_FALSE(second.TryLock(folder, logTo));
    EXPECT_FALSE(second.Held());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("库存上传 : cannot open "))) << log[0].toStdString();
}

TEST(StockUploadLock, IsKeptOutOfChildProcesses) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("S_1"));
    TStockUploadLock lock;
    ASSERT_TRUE(lock.TryLock(folder, {}));
    const QString lockFile = QFileInfo(QDir(folder).filePath(QLatin1String(StockUploadLockName))).canonicalFilePath();
    // The descriptor that holds it.
    int fd = -1;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        if (entry.symLinkTarget() == lockFile)
            fd = entry.fileName().toInt();
    ASSERT_GE(fd, 0);
    // A child started as Kox starts its programs (fork and exec) must not
    // hold it: it would keep the user's uploads refused while it runs.
    const std::string probe = "test -e /proc/self/fd/" + std::to_string(fd);
    EXPECT_NE(std::system(probe.c_str()), 0);
    EXPECT_EQ(std::system("test -e /proc/self/fd/0"), 0) << "the probe itself sees inherited descriptors";
}

// A key is noted once: a newer note of it replaces the older, in any mode.
TEST_F(CacheFixture, ANewerNoteOfAKeyReplacesTheOlder) {
    db.NotePendingKind(QStringLiteral("K_1"), 1, 2, umUpdate);
    db.NotePendingKind(QStringLiteral("K_2"), 1, 2, umUpdate);
    db.NotePendingKind(QStringLiteral("K_1"), 2, 1, umDeleteAll);
    QStringList notes;
    for (const int mode : {umUpdate, umDeleteAll})
        db.SelectPendingKinds(mode, [&](const QString& key, int rec, int inStock) {
            notes << QStringLiteral("%1 %2 %3 %4").arg(mode).arg(key).arg(rec).arg(inStock);
        });
    EXPECT_EQ(notes, (QStringList{"0 K_2 1 2", "4 K_1 2 1"}));
}

// A transaction that fails while a query still reads is rolled back whole:
// the query is finished first, or the rollback could not end the read.
TEST_F(CacheFixture, ARollbackDuringAQueryUndoesTheTransaction) {
    db.InsertStock(Row(QStringLiteral("G1"), 2, 2));
    db.InsertStock(Row(QStringLiteral("G2"), 2, 2));
    EXPECT_THROW(db.Transact([&] {
        db.InsertStock(Row(QStringLiteral("G3"), 2, 2));
        db.SelectAll([](const TCacheRow&) { throw std::runtime_error("stopped while reading"); });
    }),
                 std::runtime_error);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(All(db).size(), 2u);
    db.InsertStock(Row(QStringLiteral("G4"), 2, 2));  // the cache goes on
    EXPECT_EQ(All(db).size(), 3u);
}
