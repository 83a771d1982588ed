// bench-upload: the stock cache and the comparison at a million rows.
//  1. sync: 1,000,000 online rows synchronised from platform-sim into
//     "KEZStock.db", the store into SQLite timed apart, beside
//     `sqlite3 .import` of the same rows into the same table;
//  2. compare: 1,000,000 checked rows against the 1,000,000 cached rows read
//     from "KEZStock.db", beside a plain hash join of their keys read from the
//     same file. Each side runs as its own process, five times in turn, so
//     that its peak memory is its own and the spread shows.
// Prints each time, its floor, the ratio and the peak memory.
// Usage: bench-upload [ROWS [keep]]    with keep, the cache stays in the
//                                        folder printed, for "compare"
//        bench-upload compare DIR ROWS    only the comparison, on the cache of
//                                          an earlier run kept in DIR
//        bench-upload side ours|floor DIR ROWS    one measured side
#include "stock/sync/uCompareIC.h"
#include "stock/lists/uICRules.h"
#include "stock/sync/uImportICDBAction.h"
#include "stock/sync/uStockHash.h"
#include "stock/sync/uDownLoadIC.h"
#include "stock/run/uICError.h"
#include "stock/remote/uStockSession.h"
#include "stock/remote/uWCFSession.h"
#include "Units/VemoConf.h"
#include "shell/app/uKoxUtils.h"
#include "Units/VemoGlobal.h"
#include "Units/VemoMemory.h"
#include "platform/HttpClient.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

extern char** environ;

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

// The checked rows: a third of the list is new, a third changed, a third
// unchanged; row i repeats cache row (i + n/3) mod n, so the cache's rows
// from n/3 on come first, then its first n/3 rows as new ones.
TICRecordList AcceptedFrom(TImportICDBAction& db, int n) {
    TICRecordList accepted;
    accepted.reserve(static_cast<std::size_t>(n));
    for (const bool fresh : {false, true}) {
        int j = 0;
        db.SelectAll([&](const TCacheRow& o) {
            if ((j++ < n / 3) != fresh)
                return;
            const int i = static_cast<int>(accepted.size());
            const QString model = fresh ? QStringLiteral("NEW%1").arg(i) : o.Model;
            const QString quantity = i % 3 == 0 ? QStringLiteral("7") : o.Quantity;
            accepted.Add({model, o.Productor, o.ProductDate, o.Package, quantity, o.Price, o.Remark, o.StoreLocation,
                          o.Dealer, o.CostPrice, o.Memo});
        });
    }
    return accepted;
}

// The floor of the comparison: the keys of the cache, read from the same
// file, in a hash table; the list's keys looked up in it.
std::size_t HashJoin(TImportICDBAction& db, const TICRecordList& accepted) {
    std::unordered_set<QString, QStringHash> keys;
    keys.reserve(accepted.size());
    db.SelectAll([&](const TCacheRow& r) {
        keys.insert(RowKey(r.Model, r.Productor, r.ProductDate, r.Package, r.StoreLocation));
    });
    std::size_t hits = 0;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        QString key;
        AppendDuplicateKey(key, accepted, i);
        hits += keys.count(key);
    }
    return hits;
}

// The time in SQLite and in making the cache's rows, with nothing done with
// them: a pass of its own, so that the join's timing reads no clock a row.
qint64 CacheReadNs(TImportICDBAction& db) {
    QElapsedTimer t;
    t.start();
    db.SelectAll([](const TCacheRow&) {});
    return t.nsecsElapsed();
}

void Report(const char* what, double ours, const char* floorName, double floor) {
    std::printf("%-8s ours %8.0f ms   %-22s %8.0f ms   ratio %.2f   peak %ld MiB\n", what, ours, floorName, floor,
                floor > 0 ? ours / floor : 0.0, PeakKiB() / 1024);
}

// One side of the comparison in this process: prints its time in ms.
int RunSide(const QString& side, const QString& dir, int n) {
    TImportICDBAction db;
    if (!db.OpenDatabase(dir, PrintLog))
        return 1;
    const TICRecordList accepted = AcceptedFrom(db, n);
    QElapsedTimer t;
    t.start();
    if (side == QLatin1String("floor")) {
        const std::size_t hits = HashJoin(db, accepted);
        const qint64 ms = t.elapsed();
        const qint64 readNs = CacheReadNs(db);
        std::printf("%lld matched %zu, the cache read in %lld ms of it\n", static_cast<long long>(ms), hits,
                    static_cast<long long>(readNs / 1000000));
        return 0;
    }
    TCompareInput in;
    in.AcceptedRows = &accepted;
    in.StockKind = skAll;
    in.UploadMode = umDeleteAll;
    in.DeleteAll = true;
    in.Quotas = {n, n, n};
    in.AllRows = [&](const TImportICDBAction::TRowSink& sink) { db.SelectAll(sink); };
    const TCompareResult result = CompareStock(in);
    // The deletions hold the originals of the changed rows besides the rows the list lost.
    std::printf("%lld new %zu, changed %zu, deleted %zu (%zu not listed)\n", static_cast<long long>(t.elapsed()),
                result.NewList.size(), result.UpdateList.size(), result.DeleteList.size(),
                result.DeleteList.size() - result.UpdateList.size() - result.KindChangeList.size());
    return 0;
}

struct TSideRun {
    double Ms = 0;
    long PeakKiB = 0;
    std::string Line;
};

TSideRun SpawnSide(const QString& self, const char* side, const QString& dir, int n) {
    platform::ArgvStorage argv(self, {QStringLiteral("side"), QString::fromLatin1(side), dir, QString::number(n)});
    int out[2];
    if (pipe(out) != 0)
        qFatal("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv.Argv()[0], &actions, nullptr, argv.Argv(), environ) != 0)
        qFatal("cannot start %s", argv.Argv()[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t k; (k = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, std::size_t(k));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("the %s side failed", side);
    TSideRun run;
    run.Ms = std::atof(text.c_str());
    run.PeakKiB = usage.ru_maxrss;
    run.Line = text.substr(0, text.find('\n'));
    return run;
}

// Each side runs kRounds times, the two in turn so that both meet the same
// load on the machine; every round is printed, then the best of each.
constexpr int kRounds = 5;

void MeasureCompare(const QString& dir, int n) {
    const QString self = QCoreApplication::applicationFilePath();
    double bestOurs = 1e18, bestFloor = 1e18;
    long peakOurs = 0, peakFloor = 0;
    for (int round = 0; round < kRounds; ++round) {
        const TSideRun o = SpawnSide(self, "ours", dir, n);
        const TSideRun f = SpawnSide(self, "floor", dir, n);
        std::printf("compare round %d: ours %6.0f ms (%ld MiB)  floor %6.0f ms (%ld MiB)  ratio %.2f   [ours %s] [floor %s]\n",
                    round + 1, o.Ms, o.PeakKiB / 1024, f.Ms, f.PeakKiB / 1024, f.Ms > 0 ? o.Ms / f.Ms : 0.0,
                    o.Line.c_str(), f.Line.c_str());
        std::fflush(stdout);
        bestOurs = std::min(bestOurs, o.Ms);
        bestFloor = std::min(bestFloor, f.Ms);
        peakOurs = std::max(peakOurs, o.PeakKiB);
        peakFloor = std::max(peakFloor, f.PeakKiB);
    }
    std::printf("compare  ours %8.0f ms   hash join of the keys  %8.0f ms   ratio %.2f   peak ours %ld MiB  floor %ld MiB\n",
                bestOurs, bestFloor, bestFloor > 0 ? bestOurs / bestFloor : 0.0, peakOurs / 1024, peakFloor / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("side"))
        return RunSide(args[2], args[3], args[4].toInt());
    if (args.size() == 4 && args[1] == QLatin1String("compare")) {
        MeasureCompare(QDir(args[2]).filePath(QStringLiteral("ours")), args[3].toInt());
        return 0;
    }
    platform::HttpGlobalInit();
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    // "keep": the cache stays for later runs of "compare DIR ROWS".
    if (argc > 2 && QLatin1String(argv[2]) == QLatin1String("keep")) {
        dir.setAutoRemove(false);
        std::printf("kept in %s\n", qPrintable(dir.path()));
    }

    // 1. sync from platform-sim
    QProcess sim;
    // Its line a request would fill a pipe that nobody reads while the
    // synchronisation runs, and stall the server: it goes to a file.
    sim.setStandardErrorFile(dir.filePath(QStringLiteral("platform-sim.log")));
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
        std::vector<TCacheRow> online;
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

    // 2. compare, each side in a process of its own. They are started from a
    // small process: a process started from this one would report this
    // one's peak as its own when that is larger.
    std::fflush(stdout);
    QProcess compare;
    compare.setProcessChannelMode(QProcess::ForwardedChannels);
    compare.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("compare"), dir.path(), QString::number(n)});
    compare.waitForFinished(-1);
    return compare.exitCode();
}
