#pragma once
// The local stock cache "KEZStock.db": a copy of the user's online stock and
// the stock version of the last synchronisation. Every value is bound, never
// formatted into the SQL text.
#include "platform/FileLock.h"
#include "stock/run/uImportOptions.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace stock {

inline constexpr char StockDbName[] = "KEZStock.db";
inline constexpr char StockUploadLockName[] = "KEZStock.lock";
inline constexpr char UploadBusyMessage[] = "该用户的库存正在另一处上传,请等待其完成后再上传!";

// One upload of a user's cache at a time, whichever programs run it (two
// Kox, Kox and kox-stock): a lock on a file beside the cache, from the
// upload's start to its end; it goes with its process however that ends.
class TStockUploadLock {
public:
    // False when it is not taken: another upload holds it, or the lock file
    // cannot be opened or locked (a folder, a symlink, another user's file),
    // which is logged. An upload without the lock could run beside another.
    bool TryLock(const QString& userFolder, const std::function<void(const QString&)>& log);
    bool Held() const { return FLock.Held(); }
    void Release() { FLock.Release(); }

private:
    platform::TFileLock FLock;
};

// One row of the table Stock, its columns in table order.
struct TCacheRow {
    QString Model;
    QString Productor;
    QString ProductDate;
    QString Package;
    QString Quantity;       // decimal text, empty for a negative quantity
    QString Price;
    QString Remark;
    QString StoreLocation;  // the store-location code
    QString Dealer;
    QString CostPrice;
    QString Memo;
    std::int64_t StockVer = 0;
    QString GUID;           // upper case
    int IsRecommended = 0;
    int IsInStock = 0;
};

// Thrown by the statements when SQLite refuses one.
struct TStockDbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown when SQLite reports the cache file damaged (not a database, or a
// malformed one).
struct TStockDbDamaged : TStockDbError {
    using TStockDbError::TStockDbError;
};

inline constexpr char DamagedStockDbSuffix[] = ".damaged";

class TImportICDBAction {
public:
    using TLog = std::function<void(const QString&)>;
    using TRowSink = std::function<void(const TCacheRow&)>;

    TImportICDBAction();
    ~TImportICDBAction();
    TImportICDBAction(const TImportICDBAction&) = delete;
    TImportICDBAction& operator=(const TImportICDBAction&) = delete;

    // Creates userFolder (and the folders above it), opens or creates the
    // file and its tables. A failure is logged as "创建数据表 : " + message
    // and leaves the cache closed; later statements then throw.
    bool OpenDatabase(const QString& userFolder, const TLog& log);
    bool IsOpen() const { return FDbImportIC != nullptr; }
    QString FileName() const { return FFileName; }

    // Before an upload's synchronisation. The cache is only a copy of the
    // online stock: one that SQLite reports damaged (now, or in an earlier
    // statement), that fails its check or holds rows this program never
    // writes is moved aside as "KEZStock.db.damaged" (an older one dropped)
    // and a new one takes its place, which the synchronisation fills by a
    // whole download. False when no cache could be opened.
    bool MendIfDamaged(const TLog& log);
    // Moves the cache aside, as above, and opens a new one.
    bool SetAsideDamaged(const QString& reason, const TLog& log);

    // The low 32 bits of the stored version; 0 without a row.
    std::int32_t ReadStockVer(std::int64_t userId);
    void ClearStock();
    void ZeroStockVer(std::int64_t userId);
    std::int64_t CountStockVer();
    void UpdateStockVer(std::int64_t version, std::int64_t userId);
    void InsertStockVer(std::int64_t version, std::int64_t userId);
    // Inserts a row when StockVer holds none (of any user), else updates the user's.
    void SaveStockVer(std::int64_t version, std::int64_t userId);

    // Stores the row, replacing any row of the same GUID.
    void InsertStock(const TCacheRow& row);
    void SelectAll(const TRowSink& sink);
    void DeleteStock(const QString& guid);

    // The kind flags of an online row whose replacement is on its way (its
    // original deleted first), under the upload mode of the kind-"all" run
    // that sends it: a run stopped in between leaves the next one to send
    // the row as new, and it keeps its kind by this note. Notes outlive an
    // emptied cache; each ends when its row's replacement is accepted, when
    // a synchronisation finds its key online, or when a run of another kind
    // or mode replaces the stock.
    using TPendingKindSink = std::function<void(const QString& key, int isRecommended, int isInStock)>;
    void NotePendingKind(const QString& rowKey, int isRecommended, int isInStock, int uploadMode);
    void DropPendingKind(const QString& rowKey);
    // Drops the notes of every other mode (all notes for a mode no note has).
    void DropPendingKindsOfOtherModes(int uploadMode);
    // Drops the notes of keys the cache holds: those rows are online.
    void DropPendingKindsOfCachedRows();
    void SelectPendingKinds(int uploadMode, const TPendingKindSink& sink);

    // Deferred transactions of the connection.
    void StartTransaction();
    void Commit();
    void Rollback();  // harmless when no transaction is open
    bool InTransaction() const;
    // Runs `work` in one transaction: committed when it returns, rolled
    // back (and the exception passed on) when it throws.
    template <class F>
    void Transact(F&& work) {
        StartTransaction();
        try {
            work();
            Commit();
        } catch (...) {
            Rollback();
            throw;
        }
    }

private:
    // Runs a statement's work; SQLite's errors leave as TStockDbError, or
    // TStockDbDamaged (noted for MendIfDamaged) when the file is damaged.
    template <typename F>
    auto Guard(F&& f);
    bool OpenFile(QString* error, bool* damaged);
    bool OpenLogged(const TLog& log);  // a failure logged as "创建数据表 : " + message
    void CloseFile();
    QString Damage();  // why the open cache is unusable; empty when it is sound
    SQLite::Statement& Prepare(const char* text);
    SQLite::Database& Db();
    void ExecVersion(const char* text, std::int64_t version, std::int64_t userId);
    void Select(const std::string& text, const TRowSink& sink);

    std::unique_ptr<SQLite::Database> FDbImportIC;
    std::unique_ptr<SQLite::Statement> FSmtImportIC;
    std::string FSmtText;  // text of FSmtImportIC, reused while it is the same
    std::unique_ptr<SQLite::Statement> FSmtReplace;  // the delete before each insert
    QString FFileName;
    QString FUserFolder;
    QString FDamage;  // what SQLite reported of a damaged file
};

// Whether a row of these kind flags belongs to the stock kind (every row to skAll).
bool InKind(int kind, int isRecommended, int isInStock);

}  // namespace stock
