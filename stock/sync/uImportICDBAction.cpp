#include "stock/sync/uImportICDBAction.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

namespace stock {

namespace {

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
    "CREATE TABLE IF NOT EXISTS PendingKind(RowKey VARCHAR(400), IsRecommended SMALLINT, IsInStock SMALLINT); "
    "CREATE INDEX IF NOT EXISTS PENDINGKIND_INDEX_KEY ON PendingKind (RowKey)";
constexpr char kInsertPendingKind[] = "INSERT INTO PendingKind(RowKey,IsRecommended,IsInStock) VALUES(?,?,?)";
constexpr char kDeletePendingKind[] = "DELETE FROM PendingKind WHERE RowKey=?";
constexpr char kSelectPendingKinds[] = "SELECT RowKey,IsRecommended,IsInStock FROM PendingKind";

constexpr char kReadVer[] = "SELECT stockver FROM StockVer WHERE UserID=?";
constexpr char kClearStock[] = "DELETE FROM stock";
constexpr char kZeroVer[] = "UPDATE StockVer SET stockver=0 WHERE userid=?";
constexpr char kCountVer[] = "SELECT COUNT(userid) FROM StockVer";
constexpr char kUpdateVer[] = "UPDATE StockVer SET stockver=? WHERE userid=?";
constexpr char kInsertVer[] = "INSERT INTO StockVer(stockver,userid) VALUES (?,?)";
constexpr char kInsertStock[] =
    "INSERT INTO Stock( model,Productor,ProductDate,Package,Quantity,Price,Remark,StoreLocation, "
    "Dealer,CostPrice,Memo, StockVer,GUID,IsRecommended,IsInStock) VALUES(?,?,?,?,?,?,?,?,?,?,?,?, ?,?,?)";
constexpr char kSelectKind[] =
    "SELECT model,Productor,ProductDate,package,Quantity,price, Remark,StoreLocation,Dealer,costprice,Memo,"
    "guid,IsRecommended,IsInStock FROM Stock WHERE 1 > 0 ";
constexpr char kSelectAll[] =
    "SELECT Model,Productor,ProductDate,Package,Quantity,price, remark,StoreLocation,Dealer,CostPrice,Memo,"
    "guid,IsRecommended,IsInStock FROM Stock";
constexpr char kDeleteStock[] = "DELETE FROM Stock WHERE guid=?";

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

// `text` as UTF-8 into `out`, which keeps its room for the next text.
void ToUtf8(QStringView text, std::string& out) {
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    out.resize(std::size_t(encoder.requiredSpace(text.size())));
    const char* end = encoder.appendToBuffer(out.data(), text);
    out.resize(std::size_t(end - out.data()));
}

template <typename F>
auto Guard(F&& f) {
    try {
        return f();
    } catch (const SQLite::Exception& e) {
        throw TStockDbError(e.what());
    }
}

}  // namespace

bool TStockUploadLock::TryLock(const QString& userFolder, const std::function<void(const QString&)>& log) {
    QString error;
    QDir().mkpath(userFolder);
    const platform::TFileLock::TResult r =
        FLock.TryLock(QDir(userFolder).filePath(QLatin1String(StockUploadLockName)), &error);
    if (r == platform::TFileLock::Failed && log)
        log(QStringLiteral("库存上传 : ") + error);
    return r != platform::TFileLock::Busy;
}

const char* KindCondition(int kind) {
    switch (kind) {
    case skNormal: return " AND (isinstock=2) AND (IsRecommended<>1)";
    case skAdvantage: return " AND IsRecommended=1";
    case skInStock: return " AND isinstock=1";
    default: return "";
    }
}

TImportICDBAction::TImportICDBAction() = default;

TImportICDBAction::~TImportICDBAction() {
    FSmtReplace.reset();
    FSmtImportIC.reset();
    FDbImportIC.reset();
}

bool TImportICDBAction::OpenDatabase(const QString& userFolder, const TLog& log) {
    EndEmptiedCache();
    FSmtReplace.reset();
    FSmtImportIC.reset();
    FSmtText.clear();
    FDbImportIC.reset();
    try {
        if (!QDir().mkpath(userFolder))
            throw std::runtime_error("cannot create the folder " + userFolder.toStdString());
        FFileName = QDir(userFolder).filePath(QString::fromLatin1(StockDbName));
        auto db = std::make_unique<SQLite::Database>(FFileName.toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Another holder of the file (a second Kox of the user) may keep it
        // briefly locked; wait for it rather than fail the statement.
        db->setBusyTimeout(5000);
        db->exec(kCreateStockVer);
        db->exec(kCreateStock);
        db->exec(kCreatePendingKind);
        FDbImportIC = std::move(db);
        return true;
    } catch (const std::exception& e) {
        if (log)
            log(QStringLiteral("创建数据表 : ") + QString::fromUtf8(e.what()));
        return false;
    }
}

SQLite::Database& TImportICDBAction::Db() {
    if (!FDbImportIC)
        throw TStockDbError("the stock cache is not open");
    return *FDbImportIC;
}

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
        const auto value = static_cast<std::uint64_t>(st.getColumn(0).getInt64());
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    });
}

void TImportICDBAction::ClearStock() {
    Guard([&] { Prepare(kClearStock).exec(); });
    // Outside a transaction another holder may add rows before the next insert.
    EndEmptiedCache();
    FEmptied = InTransaction();
}

void TImportICDBAction::EndEmptiedCache() {
    FEmptied = false;
    FInsertedGuids.Clear();
}

bool TImportICDBAction::MayHoldGuid(const QString& guid) {
    if (!FEmptied || !InTransaction())
        return true;
    return FInsertedGuids.FindOrAdd(TextHash(guid), 0, [](std::uint32_t) { return true; }) != TKeyIndex::None;
}

void TImportICDBAction::ZeroStockVer(std::int64_t userId) {
    Guard([&] {
        auto& st = Prepare(kZeroVer);
        st.bind(1, static_cast<std::int64_t>(userId));
        st.exec();
    });
}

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
        std::string& guid = FInsertTexts[11];
        ToUtf8(row.GUID, guid);
        if (MayHoldGuid(row.GUID)) {
            if (!FSmtReplace)
                FSmtReplace = std::make_unique<SQLite::Statement>(Db(), kDeleteStock);
            FSmtReplace->reset();
            FSmtReplace->clearBindings();
            FSmtReplace->bindNoCopy(1, guid);
            FSmtReplace->exec();
            ++FGuidSearches;
        }
        auto& st = Prepare(kInsertStock);
        const QString* texts[] = {&row.Model, &row.Productor, &row.ProductDate, &row.Package,
                                  &row.Quantity, &row.Price, &row.Remark, &row.StoreLocation,
                                  &row.Dealer, &row.CostPrice, &row.Memo};
        for (int i = 0; i < 11; ++i) {
            ToUtf8(*texts[i], FInsertTexts[std::size_t(i)]);
            st.bindNoCopy(i + 1, FInsertTexts[std::size_t(i)]);
        }
        st.bind(12, static_cast<std::int64_t>(row.StockVer));
        st.bindNoCopy(13, guid);
        st.bind(14, row.IsRecommended);
        st.bind(15, row.IsInStock);
        st.exec();
    });
}

void TImportICDBAction::Select(const std::string& text, const TRowSink& sink) {
    Guard([&] {
        auto& st = Prepare(text.c_str());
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

void TImportICDBAction::SelectKind(int kind, const TRowSink& sink) {
    Select(std::string(kSelectKind) + KindCondition(kind), sink);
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

void TImportICDBAction::NotePendingKind(const QString& rowKey, int isRecommended, int isInStock) {
    DropPendingKind(rowKey);
    Guard([&] {
        auto& st = Prepare(kInsertPendingKind);
        Bind(st, 1, rowKey);
        st.bind(2, isRecommended);
        st.bind(3, isInStock);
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

void TImportICDBAction::SelectPendingKinds(const TPendingKindSink& sink) {
    Guard([&] {
        auto& st = Prepare(kSelectPendingKinds);
        while (st.executeStep())
            sink(Text(st, 0), st.getColumn(1).getInt(), st.getColumn(2).getInt());
    });
}

void TImportICDBAction::StartTransaction() {
    EndEmptiedCache();
    Guard([&] { Db().exec("BEGIN DEFERRED TRANSACTION"); });
}

void TImportICDBAction::Commit() {
    EndEmptiedCache();
    Guard([&] { Db().exec("COMMIT TRANSACTION"); });
}

void TImportICDBAction::Rollback() {
    EndEmptiedCache();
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
    return FDbImportIC && sqlite3_get_autocommit(FDbImportIC->getHandle()) == 0;
}

}  // namespace stock
