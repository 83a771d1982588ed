// bench-upload: the stock cache and the comparison at a million rows.
//  1. sync: 1,000,000 online rows synchronised from platform-sim into
//     "KEZStock.db", the store into SQLite timed apart, beside
//     `sqlite3 .import` of the same rows into the same table;
//  2. compare: 1,000,000 checked rows against the 1,000,000 cached rows,
//     beside a plain hash join of their keys in this process.
// Prints each time, its floor, the ratio and the peak memory.
// Usage: bench-upload [ROWS]
#include "stock/uCompareIC.h"
#include "stock/uImportICDBAction.h"
#include "stock/uStockHash.h"
#include "stock/uDownLoadIC.h"
#include "stock/uICError.h"
#include "stock/uStockSession.h"
#include "stock/uWCFSession.h"
#include "Units/VemoConf.h"
#include "shell/uKoxUtils.h"
#include "Units/VemoGlobal.h"
#include "Units/VemoMemory.h"
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <unordered_set>

using namespace stock;

namespace {

void PrintLog(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

QByteArray CsvField(const QString& s) {
    QByteArray b = s.toUtf8();
    if (b.contains(',') || b.contains('"') || b.contains('\n'))
        b = '"' + b.replace("\"", "\"\"") + '"';
    return b;
}

// The floor of the comparison: the keys of the cache in a hash table, the
// list's keys looked up in it; the table is freed inside the timing, as the
// comparison frees its own.
std::size_t HashJoin(const std::vector<TCacheRow>& online, const TICRecordList& accepted) {
    std::unordered_map<QString, const TCacheRow*, QStringHash> keys;
    keys.reserve(online.size());
    for (const TCacheRow& r : online)
        keys.try_emplace(RowKey(r.Model, r.Productor, r.ProductDate, r.Package, r.StoreLocation), &r);
    std::size_t hits = 0;
    for (const TICRecord& r : accepted)
        hits += keys.count(RowKey(r.Model, r.Productor, r.ProductDate, r.Package, r.StoreLocation));
    return hits;
}

void Report(const char* what, double ours, const char* floorName, double floor) {
    std::printf("%-8s ours %8.0f ms   %-22s %8.0f ms   ratio %.2f   peak %ld MiB\n", what, ours, floorName, floor,
                floor > 0 ? ours / floor : 0.0, PeakKiB() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::HttpGlobalInit();
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;

    // 1. sync from platform-sim
    QProcess sim;
    sim.start(QStringLiteral(KOX_BIN_DIR "/platform-sim"),
              {QStringLiteral("--stock-seed"), QStringLiteral("10001:%1").arg(n)});
    if (!sim.waitForReadyRead(600000)) {
        std::fprintf(stderr, "platform-sim did not start\n");
        return 1;
    }
    const QByteArray line = sim.readLine().trimmed();
    const int port = line.mid(int(qstrlen("listening "))).toInt();
    const QString install = dir.filePath(QStringLiteral("install"));
    QDir().mkpath(install);
    {
        QFile cfg(QDir(install).filePath(QStringLiteral("13.cfg")));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("<Servers><VEMOWcfService><S IP=\"127.0.0.1\" Port=\"" + QByteArray::number(port) +
                  "\"/></VEMOWcfService></Servers>");
    }
    shell::ServerConf = shell::LoadServerConf(install, units::LoadVemoSettings(install + '/'));
    shell::ShareUserInfo = units::TShareUser{};
    shell::ShareUserInfo.Userid = 10001;
    units::SetShareText(shell::ShareUserInfo.UserName, QStringLiteral("测试用户"));
    units::SetShareText(shell::ShareUserInfo.UserPass, QStringLiteral("secret"));
    SetImportICFolder(dir.filePath(QStringLiteral("log/")));
    QDir().mkpath(dir.filePath(QStringLiteral("log")));
    TSoapLimits limits;
    limits.TotalTimeoutMs = 600000;
    SetSessionLimits(limits);

    std::vector<TCacheRow> online;
    {
        ConnectService();
        TImportICDBAction db;
        if (!db.OpenDatabase(dir.filePath(QStringLiteral("ours")), PrintLog))
            return 1;
        TSessionStockCalls calls(1);
        TSyncInput in;
        in.StockDB = &db;
        in.Calls = &calls;
        in.UserID = 10001;
        in.PageSize = 2000;
        QElapsedTimer t;
        t.start();
        const TSyncResult result = SynchroniseStock(in);
        const double total = t.elapsed();
        const double ours = double(result.StoreNs) / 1e6;
        db.SelectAll([&](const TCacheRow& r) { online.push_back(r); });
        std::printf("sync: %lld rows in %d pages, %.0f ms in all (downloads included)\n",
                    static_cast<long long>(result.Rows), result.Pages, total);
        const QString csv = dir.filePath(QStringLiteral("rows.csv"));
        {
            QFile f(csv);
            f.open(QIODevice::WriteOnly);
            QByteArray line;
            for (const TCacheRow& r : online) {
                line.clear();
                for (const QString* s : {&r.Model, &r.Productor, &r.ProductDate, &r.Package, &r.Quantity, &r.Price,
                                         &r.Remark, &r.StoreLocation, &r.Dealer, &r.CostPrice, &r.Memo})
                    line += CsvField(*s) + ',';
                line += QByteArray::number(r.StockVer) + ',' + CsvField(r.GUID) + ',' +
                        QByteArray::number(r.IsRecommended) + ',' + QByteArray::number(r.IsInStock) + '\n';
                f.write(line);
            }
        }
        // The floor's file gets the cache's own tables, then is closed for sqlite3.
        QString floorDb;
        {
            TImportICDBAction floorCache;
            if (!floorCache.OpenDatabase(dir.filePath(QStringLiteral("floor")), PrintLog))
                return 1;
            floorDb = floorCache.FileName();
        }
        QElapsedTimer f;
        f.start();
        QProcess import;
        import.start(QStringLiteral("sqlite3"), {floorDb, QStringLiteral(".import --csv %1 Stock").arg(csv)});
        import.waitForFinished(-1);
        const double floor = f.elapsed();
        if (import.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 .import failed: %s\n", import.readAllStandardError().constData());
            return 1;
        }
        Report("store", ours, "sqlite3 .import", floor);
    }
    sim.terminate();
    sim.waitForFinished(10000);

    // 2. compare: a third of the list is new, a third changed, a third unchanged.
    {
        TICRecordList accepted;
        accepted.reserve(n);
        for (int i = 0; i < n; ++i) {
            const TCacheRow& o = online[(i + n / 3) % n];
            TICRecord r;
            const bool fresh = i >= n - n / 3;
            r.Model = fresh ? QStringLiteral("NEW%1").arg(i) : o.Model;
            r.Productor = o.Productor;
            r.ProductDate = o.ProductDate;
            r.Package = o.Package;
            r.Quantity = i % 3 == 0 ? QStringLiteral("7") : o.Quantity;
            r.Price = o.Price;
            r.Remark = o.Remark;
            r.StoreLocation = o.StoreLocation;
            r.Dealer = o.Dealer;
            r.Costprice = o.CostPrice;
            r.Memo = o.Memo;
            accepted.push_back(std::move(r));
        }
        auto rows = [&](const TImportICDBAction::TRowSink& sink) {
            for (const TCacheRow& r : online)
                sink(r);
        };
        TCompareInput in;
        in.AcceptedRows = &accepted;
        in.StockKind = skAll;
        in.UploadMode = umDeleteAll;
        in.DeleteAll = true;
        in.Quotas = {n, n, n};
        in.AllRows = rows;
        QElapsedTimer t;
        t.start();
        const TCompareResult result = CompareStock(in);
        const double ours = t.elapsed();

        QElapsedTimer f;
        f.start();
        const std::size_t hits = HashJoin(online, accepted);
        const double floor = f.elapsed();
        // The deletions hold the originals of the changed rows besides the rows the list lost.
        std::printf("compare: new %zu, changed %zu, deleted %zu (%zu not listed), matched %zu\n",
                    result.NewList.size(), result.UpdateList.size(), result.DeleteList.size(),
                    result.DeleteList.size() - result.UpdateList.size() - result.KindChangeList.size(), hits);
        Report("compare", ours, "hash join of the keys", floor);
    }
    return 0;
}
