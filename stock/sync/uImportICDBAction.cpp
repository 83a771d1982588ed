/*
 * The SQLite stock cache of one user folder: it opens or creates the file with its StockVer, Stock
 * and PendingKind tables, reads and saves the stored version, inserts, selects and deletes stock
 * rows, and keeps kind notes keyed by row key. Every statement runs inside Guard, which turns
 * SQLite failures into TStockDbDamaged (also kept in FDamage) or TStockDbError. Most statements
 * share one prepared statement through Prepare, while InsertStock keeps its own delete statement
 * beside it. OpenFile must succeed before any statement, since Db throws otherwise. Damage,
 * MendIfDamaged and SetAsideDamaged find a damaged file and move it aside with its journal files,
 * then open a fresh cache.
 */
#include "stock/sync/uImportICDBAction.h"

#include "stock/lists/uICRules.h"
#include "stock/sync/uStockHash.h"

#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <cstdio>
#include <unordered_set>
#include <vector>

namespace stock {

namespace {

// One row per user holds the version of the stock the cache reflects.
constexpr char kCreateStockVer[] = "CREATE TABLE IF NOT EXISTS StockVer(UserID INTEGER, StockVer BIGINT)";
constexpr char kCreateStock[] =
    "CREATE TABLE IF NOT EXISTS Stock(Model VARCHAR(80), Productor VARCHAR(80),ProductDate VARCHAR(80),"
    "Package VARCHAR(80),Quantity VARCHAR(80), Price VARCHAR(80),Remark VARCHAR(80),"
    "StoreLocation VARCHAR(80),Dealer VARCHAR(80), CostPrice VARCHAR(80),Memo VARCHAR(80),StockVer BIGINT,"
    "GUID VARCHAR(80), IsRecommended SMALLINT DEFAULT 0,IsInStock SMALLINT DEFAULT 0); "
    "CREATE INDEX IF NOT EXISTS STOCK_INDEX_GUID ON Stock (guid)";

// Not among the tables the other programs know: a reader that ignores it
// loses only the kinds of rows caught between deletion and replacement.
constexpr char kCreatePendingKind[] =
    "CREATE TABLE IF NOT EXISTS PendingKind(RowKey VARCHAR(400), IsRecommended SMALLINT, IsInStock SMALLINT, "
    "UploadMode SMALLINT); "
    "CREATE INDEX IF NOT EXISTS PENDINGKIND_INDEX_KEY ON PendingKind (RowKey)";
// A table of an earlier version lacks the mode; its notes then belong to no mode.
constexpr char kPendingKindColumns[] = "SELECT COUNT(*) FROM pragma_table_info('PendingKind') WHERE name='UploadMode'";
// Run by OpenFile only when kPendingKindColumns finds no UploadMode column.
constexpr char kAddPendingKindMode[] = "ALTER TABLE PendingKind ADD COLUMN UploadMode SMALLINT";
constexpr char kInsertPendingKind[] =
    "INSERT INTO PendingKind(RowKey,IsRecommended,IsInStock,UploadMode) VALUES(?,?,?,?)";
constexpr char kDeletePendingKind[] = "DELETE FROM PendingKind WHERE RowKey=?";
// IS NOT also matches notes whose UploadMode is NULL, so notes from a table without the mode are
// dropped with the other modes' notes.
constexpr char kDeleteOtherPendingKinds[] = "DELETE FROM PendingKind WHERE UploadMode IS NOT ?";
constexpr char kSelectPendingKinds[] =
    "SELECT RowKey,IsRecommended,IsInStock FROM PendingKind WHERE UploadMode=?";
constexpr char kSelectPendingKeys[] = "SELECT RowKey FROM PendingKind";

// A user without a row reads as version 0 (see ReadStockVer).
constexpr char kReadVer[] = "SELECT stockver FROM StockVer WHERE UserID=?";
constexpr char kClearStock[] = "DELETE FROM stock";
constexpr char kZeroVer[] = "UPDATE StockVer SET stockver=0 WHERE userid=?";
constexpr char kCountVer[] = "SELECT COUNT(userid) FROM StockVer";
constexpr char kUpdateVer[] = "UPDATE StockVer SET stockver=? WHERE userid=?";
constexpr char kInsertVer[] = "INSERT INTO StockVer(stockver,userid) VALUES (?,?)";
constexpr char kInsertStock[] =
    "INSERT INTO Stock( model,Productor,ProductDate,Package,Quantity,Price,Remark,StoreLocation, "
    "Dealer,CostPrice,Memo, StockVer,GUID,IsRecommended,IsInStock) VALUES(?,?,?,?,?,?,?,?,?,?,?,?, ?,?,?)";
// Column order is what Select reads by index: eleven texts, then GUID at 11 and the two kind flags
// at 12 and 13.
constexpr char kSelectAll[] =
    "SELECT Model,Productor,ProductDate,Package,Quantity,price, remark,StoreLocation,Dealer,CostPrice,Memo,"
    "guid,IsRecommended,IsInStock FROM Stock";
constexpr char kDeleteStock[] = "DELETE FROM Stock WHERE guid=?";

// Reads the raw bytes with their length, so the text is taken exactly as stored. A NULL column
// gives a null QString.
QString Text(SQLite::Statement& st, int column) {
    const SQLite::Column c = st.getColumn(column);
    if (c.isNull())
        return {};
    return QString::fromUtf8(static_cast<const char*>(c.getBlob()), c.getBytes());
}

void Bind(SQLite::Statement& st, int index, const QString& text) {
    // Bound as a copy: the UTF-8 buffer is a temporary.
    st.bind(index, text.toStdString());
}

// Extended result codes keep the primary code in the low byte. For example, SQLITE_CORRUPT_VTAB
// (267) masks to 11, which is SQLITE_CORRUPT, so it counts as damage.
bool IsDamage(int errorCode) {
    const int primary = errorCode & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Removes a file, a symlink or a folder with what it holds.
void RemovePath(const QString& path) {
    // QFileInfo::isDir follows links, so a link to a folder is removed as a link and its target is
    // left alone.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Quantities are stored as decimal digits, or empty for a negative one.
constexpr char kCountBadQuantities[] =
    "SELECT COUNT(*) FROM Stock WHERE Quantity IS NULL OR typeof(Quantity)<>'text' OR "
    "(Quantity<>'' AND (Quantity GLOB '*[^0-9]*' OR length(Quantity)>18))";

}  // namespace

// The folder is created first so the lock file has a place to live. Only a Failed result is
// logged, and true comes back only for Locked.
bool TStockUploadLock::TryLock(const QString& userFolder, const std::function<void(const QString&)>& log) {
    QString error;
    QDir().mkpath(userFolder);
    const platform::TFileLock::TResult r =
        FLock.TryLock(QDir(userFolder).filePath(QLatin1String(StockUploadLockName)), &error);
    if (r == platform::TFileLock::Failed && log)
        log(QStringLiteral("库存上传 : ") + error);
    return r == platform::TFileLock::Locked;
}

// Example: (IsRecommended 1, IsInStock 1) belongs to skAdvantage and skInStock but not skNormal,
// because normal needs IsInStock 2. Any kind other than the three matches every row.
bool InKind(int kind, int isRecommended, int isInStock) {
    switch (kind) {
    case skNormal: return isInStock == 2 && isRecommended != 1;
    case skAdvantage: return isRecommended == 1;
    case skInStock: return isInStock == 1;
    default: return true;
    }
}

// Returns whatever f returns. Damage codes are also kept in FDamage, so a later Damage() reports
// them without querying again.
template <typename F>
auto TImportICDBAction::Guard(F&& f) {
    try {
        return f();
    } catch (const SQLite::Exception& e) {
        if (IsDamage(e.getErrorCode())) {
            FDamage = QString::fromUtf8(e.what());
            throw TStockDbDamaged(e.what());
        }
        throw TStockDbError(e.what());
    }
}

TImportICDBAction::TImportICDBAction() = default;

TImportICDBAction::~TImportICDBAction() { CloseFile(); }

// The statements are released before the database, because SQLite cannot close a connection while
// its prepared statements are still alive.
void TImportICDBAction::CloseFile() {
    FSmtReplace.reset();
    FSmtImportIC.reset();
    FSmtText.clear();
    FDbImportIC.reset();
}

bool TImportICDBAction::OpenDatabase(const QString& userFolder, const TLog& log) {
    FUserFolder = userFolder;
    return OpenLogged(log);
}

bool TImportICDBAction::OpenLogged(const TLog& log) {
    QString error;
    if (OpenFile(&error, nullptr))
        return true;
    if (log)
        log(QStringLiteral("创建数据表 : ") + error);
    return false;
}

// Closes any open file and clears the remembered damage first, so every call starts clean. The
// connection goes into FDbImportIC only after all tables exist, so a failure leaves the object
// closed. *damaged is set only for a path that is not a file or for a SQLite damage code.
bool TImportICDBAction::OpenFile(QString* error, bool* damaged) {
    CloseFile();
    FDamage.clear();
    if (damaged)
        *damaged = false;
    try {
        if (!QDir().mkpath(FUserFolder))
            throw std::runtime_error("cannot create the folder " + FUserFolder.toStdString());
        FFileName = QDir(FUserFolder).filePath(QString::fromLatin1(StockDbName));
        const QFileInfo info(FFileName);
        // A folder or other non-file in the cache's place counts as damage, so MendIfDamaged moves
        // it aside instead of just failing.
        if (info.exists() && !info.isFile()) {
            if (damaged)
                *damaged = true;
            throw std::runtime_error(FFileName.toStdString() + " is not a file");
        }
        auto db = std::make_unique<SQLite::Database>(FFileName.toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Another holder of the file (a second Kox of the user) may keep it
        // briefly locked; wait for it rather than fail the statement.
        db->setBusyTimeout(5000);
        // Each CREATE uses IF NOT EXISTS, so opening an existing cache leaves its rows as they
        // are.
        db->exec(kCreateStockVer);
        db->exec(kCreateStock);
        db->exec(kCreatePendingKind);
        bool hasMode = false;
        {
            SQLite::Statement columns(*db, kPendingKindColumns);
            hasMode = columns.executeStep() && columns.getColumn(0).getInt() > 0;
        }
        if (!hasMode)
            db->exec(kAddPendingKindMode);
        FDbImportIC = std::move(db);
        return true;
    } catch (const SQLite::Exception& e) {
        if (damaged)
            *damaged = IsDamage(e.getErrorCode());
        *error = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
    return false;
}

// Returns the reason the cache is damaged, or an empty text when it is sound. Checks run in this
// order: damage Guard already caught, then quick_check's first row, which reads "ok" for a sound
// file, then any quantity that breaks the digits-only rule. A damage code during these checks
// becomes the reason, while other SQLite errors are thrown.
QString TImportICDBAction::Damage() {
    if (!FDamage.isEmpty())
        return FDamage;
    try {
        SQLite::Statement check(Db(), "PRAGMA quick_check");
        if (check.executeStep()) {
            const QString first = Text(check, 0);
            if (first != QLatin1String("ok"))
                return first;
        }
        SQLite::Statement quantities(Db(), kCountBadQuantities);
        if (quantities.executeStep() && quantities.getColumn(0).getInt64() > 0)
            return QStringLiteral("%1 rows with a quantity that is not a number")
                .arg(quantities.getColumn(0).getInt64());
        return {};
    } catch (const SQLite::Exception& e) {
        if (IsDamage(e.getErrorCode()))
            return QString::fromUtf8(e.what());
        throw TStockDbError(e.what());
    }
}

// Without a user folder nothing can be checked or opened, so the result is just whether a file is
// already open. An opening failure that is not damage is logged and returns false. An opening
// failure that is damage falls through and becomes the reason for setting the file aside.
bool TImportICDBAction::MendIfDamaged(const TLog& log) {
    if (FUserFolder.isEmpty())
        return IsOpen();
    QString reason;
    if (!IsOpen()) {
        bool damaged = false;
        if (OpenFile(&reason, &damaged))
            reason = Damage();
        else if (!damaged) {
            if (log)
                log(QStringLiteral("创建数据表 : ") + reason);
            return false;
        }
    } else {
        reason = Damage();
    }
    // True when nothing was wrong, or when the damaged file was moved aside and a fresh one
    // opened.
    return reason.isEmpty() || SetAsideDamaged(reason, log);
}

bool TImportICDBAction::SetAsideDamaged(const QString& reason, const TLog& log) {
    CloseFile();
    // With no file name, no file was ever opened, so there is nothing to move.
    if (FFileName.isEmpty())
        return false;
    const QString aside = FFileName + QLatin1String(DamagedStockDbSuffix);
    // The journal goes with its file: beside a new cache it would be played
    // back into it.
    static const char* const kCompanions[] = {"", "-journal", "-wal", "-shm"};
    // A rename runs even after an earlier one failed, because it is evaluated before && moved.
    // Moved stays true only if every existing companion was renamed.
    bool moved = true;
    for (const char* companion : kCompanions) {
        const QString from = FFileName + QLatin1String(companion);
        const QString to = aside + QLatin1String(companion);
        // Clears any copy left by an earlier set-aside, so the rename has a free target.
        RemovePath(to);
        if (QFileInfo(from).exists() || QFileInfo(from).isSymLink())
            moved = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 && moved;
    }
    if (log)
        log(QStringLiteral("库存缓存 : %1 is damaged (%2)%3 %4")
                .arg(FFileName, reason,
                     moved ? QStringLiteral(", moved aside as") : QStringLiteral(" and cannot be moved aside as"),
                     QFileInfo(aside).fileName()));
    // Reopening creates an empty cache in the old file's place. The next download then fills it
    // from version 0.
    return moved && OpenLogged(log);
}

SQLite::Database& TImportICDBAction::Db() {
    if (!FDbImportIC)
        throw TStockDbError("the stock cache is not open");
    return *FDbImportIC;
}

// Reuse resets the statement and clears its bindings, so no earlier row or earlier value leaks
// into the new run. A different text replaces the shared statement, which ends any query still
// stepping through the old one.
SQLite::Statement& TImportICDBAction::Prepare(const char* text) {
    // Reusing the prepared statement when its text is the same keeps a page
    // of inserts from compiling the same SQL once per row.
    if (FSmtImportIC && FSmtText == text) {
        FSmtImportIC->reset();
        FSmtImportIC->clearBindings();
        return *FSmtImportIC;
    }
    FSmtImportIC.reset();
    FSmtText.clear();
    FSmtImportIC = std::make_unique<SQLite::Statement>(Db(), text);
    FSmtText = text;
    return *FSmtImportIC;
}

std::int32_t TImportICDBAction::ReadStockVer(std::int64_t userId) {
    return Guard([&] {
        auto& st = Prepare(kReadVer);
        st.bind(1, static_cast<std::int64_t>(userId));
        if (!st.executeStep())
            return std::int32_t{0};
        // Keeps only the low 32 bits. For example, a stored 4294967297 reads as 1, and 4294967295
        // reads as -1.
        const auto value = static_cast<std::uint64_t>(st.getColumn(0).getInt64());
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    });
}

void TImportICDBAction::ClearStock() {
    Guard([&] { Prepare(kClearStock).exec(); });
}

void TImportICDBAction::ZeroStockVer(std::int64_t userId) {
    Guard([&] {
        auto& st = Prepare(kZeroVer);
        st.bind(1, static_cast<std::int64_t>(userId));
        st.exec();
    });
}

// Counts the rows of all users, not just one.
std::int64_t TImportICDBAction::CountStockVer() {
    return Guard([&] {
        auto& st = Prepare(kCountVer);
        st.executeStep();
        return static_cast<std::int64_t>(st.getColumn(0).getInt64());
    });
}

void TImportICDBAction::ExecVersion(const char* text, std::int64_t version, std::int64_t userId) {
    Guard([&] {
        auto& st = Prepare(text);
        st.bind(1, version);
        st.bind(2, userId);
        st.exec();
    });
}

void TImportICDBAction::UpdateStockVer(std::int64_t version, std::int64_t userId) {
    ExecVersion(kUpdateVer, version, userId);
}

void TImportICDBAction::InsertStockVer(std::int64_t version, std::int64_t userId) {
    ExecVersion(kInsertVer, version, userId);
}

// Inserts only when StockVer holds no row at all. Otherwise it updates the row whose userid
// matches.
void TImportICDBAction::SaveStockVer(std::int64_t version, std::int64_t userId) {
    if (CountStockVer() < 1)
        InsertStockVer(version, userId);
    else
        UpdateStockVer(version, userId);
}

void TImportICDBAction::InsertStock(const TCacheRow& row) {
    Guard([&] {
        // A GUID is in the cache at most once: a row the cache holds already
        // (a synchronisation after a run stopped between blocks) is replaced,
        // so that no copy outlives the row's deletion online.
        if (!FSmtReplace)
            FSmtReplace = std::make_unique<SQLite::Statement>(Db(), kDeleteStock);
        FSmtReplace->reset();
        FSmtReplace->clearBindings();
        Bind(*FSmtReplace, 1, row.GUID);
        FSmtReplace->exec();
        auto& st = Prepare(kInsertStock);
        const QString* texts[] = {&row.Model, &row.Productor, &row.ProductDate, &row.Package,
                                  &row.Quantity, &row.Price, &row.Remark, &row.StoreLocation,
                                  &row.Dealer, &row.CostPrice, &row.Memo};
        // The eleven texts fill parameters 1 to 11 in the column order of kInsertStock. Version,
        // GUID and flags take 12 to 15.
        int index = 1;
        for (const QString* t : texts)
            Bind(st, index++, *t);
        st.bind(12, static_cast<std::int64_t>(row.StockVer));
        Bind(st, 13, row.GUID);
        st.bind(14, row.IsRecommended);
        st.bind(15, row.IsInStock);
        st.exec();
    });
}

void TImportICDBAction::Select(const std::string& text, const TRowSink& sink) {
    Guard([&] {
        auto& st = Prepare(text.c_str());
        // The sink runs while the statement is still stepping. A sink that prepares another
        // statement on this object would replace the one being read.
        while (st.executeStep()) {
            TCacheRow row;
            row.Model = Text(st, 0);
            row.Productor = Text(st, 1);
            row.ProductDate = Text(st, 2);
            row.Package = Text(st, 3);
            row.Quantity = Text(st, 4);
            row.Price = Text(st, 5);
            row.Remark = Text(st, 6);
            row.StoreLocation = Text(st, 7);
            row.Dealer = Text(st, 8);
            row.CostPrice = Text(st, 9);
            row.Memo = Text(st, 10);
            row.GUID = Text(st, 11);
            row.IsRecommended = st.getColumn(12).getInt();
            row.IsInStock = st.getColumn(13).getInt();
            sink(row);
        }
    });
}

void TImportICDBAction::SelectAll(const TRowSink& sink) {
    Select(kSelectAll, sink);
}

void TImportICDBAction::DeleteStock(const QString& guid) {
    Guard([&] {
        auto& st = Prepare(kDeleteStock);
        Bind(st, 1, guid);
        st.exec();
    });
}

// The key's earlier notes are deleted first, so this note takes their place.
void TImportICDBAction::NotePendingKind(const QString& rowKey, int isRecommended, int isInStock, int uploadMode) {
    DropPendingKind(rowKey);
    Guard([&] {
        auto& st = Prepare(kInsertPendingKind);
        Bind(st, 1, rowKey);
        st.bind(2, isRecommended);
        st.bind(3, isInStock);
        st.bind(4, uploadMode);
        st.exec();
    });
}

void TImportICDBAction::DropPendingKind(const QString& rowKey) {
    Guard([&] {
        auto& st = Prepare(kDeletePendingKind);
        Bind(st, 1, rowKey);
        st.exec();
    });
}

void TImportICDBAction::DropPendingKindsOfOtherModes(int uploadMode) {
    Guard([&] {
        auto& st = Prepare(kDeleteOtherPendingKinds);
        st.bind(1, uploadMode);
        st.exec();
    });
}

// Drops the note of every row key that now has a row in the cache. The keys are collected first
// and deleted after SelectAll ends, because a delete inside the sink would replace the shared
// statement the select is stepping through. Erasing from the set means each key is dropped once,
// even when several cache rows share it.
void TImportICDBAction::DropPendingKindsOfCachedRows() {
    std::unordered_set<QString, QStringHash> notes;
    Guard([&] {
        auto& st = Prepare(kSelectPendingKeys);
        while (st.executeStep())
            notes.insert(Text(st, 0));
    });
    // With no notes, the scan of the whole cache is skipped.
    if (notes.empty())
        return;
    std::vector<QString> seen;
    QString key;
    SelectAll([&](const TCacheRow& row) {
        key.resize(0);
        AppendRowKey(key, row.Model, row.Productor, row.ProductDate, row.Package, row.StoreLocation);
        if (notes.erase(key))
            seen.push_back(key);
    });
    for (const QString& k : seen)
        DropPendingKind(k);
}

void TImportICDBAction::SelectPendingKinds(int uploadMode, const TPendingKindSink& sink) {
    Guard([&] {
        auto& st = Prepare(kSelectPendingKinds);
        st.bind(1, uploadMode);
        while (st.executeStep())
            sink(Text(st, 0), st.getColumn(1).getInt(), st.getColumn(2).getInt());
    });
}

// DEFERRED takes no lock until the first statement reads or writes.
void TImportICDBAction::StartTransaction() {
    Guard([&] { Db().exec("BEGIN DEFERRED TRANSACTION"); });
}

void TImportICDBAction::Commit() {
    Guard([&] { Db().exec("COMMIT TRANSACTION"); });
}

void TImportICDBAction::Rollback() {
    // Does nothing when no file is open or no transaction is active. A failing rollback is
    // swallowed so it cannot hide the error that led here.
    if (!FDbImportIC || !InTransaction())
        return;
    FSmtImportIC.reset();  // an unfinished query would keep the rollback from ending the read
    FSmtText.clear();
    FSmtReplace.reset();
    try {
        FDbImportIC->exec("ROLLBACK TRANSACTION");
    } catch (const SQLite::Exception&) {
    }
}

bool TImportICDBAction::InTransaction() const {
    // SQLite reports autocommit 0 only while a transaction is open.
    return FDbImportIC && sqlite3_get_autocommit(FDbImportIC->getHandle()) == 0;
}

}  // namespace stock
