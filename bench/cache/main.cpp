// bench-cache-store: a whole download's store into the local stock cache
// "KEZStock.db" (the cache emptied, then every row inserted page by page in
// one transaction, as the synchronisation does) against its floor,
// `sqlite3 .import` of the same rows into the same table (its GUID index
// included) of a fresh file made by the cache itself, in one transaction.
// Each side runs as its own process, three times in turn; the best time of
// each, the ratio and both peaks are printed. Ours is timed from the
// emptying to the commit, page generation left out; the floor is the whole
// sqlite3 process, which also reads the CSV. Both files lie in /dev/shm
// where there is one.
//
//   bench-cache-store [ROWS]              the benchmark (1,000,000 rows)
//   bench-cache-store side DIR ROWS       one store of ours into DIR
#include "bench/BenchProcess.h"
#include "stock/sync/uImportICDBAction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace stock;

namespace {

constexpr int kPageRows = 2000;  // the largest page the speed test chooses
constexpr int kRounds = 3;

void PrintLog(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

// Row i of the online stock: texts as the service sends them, a GUID in capitals.
TCacheRow Row(int i) {
    static const char16_t* makers[] = {u"TI", u"ADI", u"NXP", u"ST", u"德州仪器", u"安森美"};
    static const char16_t* packages[] = {u"SOP8", u"SOT-23", u"QFN32", u"0805", u"DIP8"};
    TCacheRow r;
    r.Model = QStringLiteral("LM%1DR").arg(i, 7, 10, QLatin1Char('0'));
    r.Productor = QString::fromUtf16(makers[i % 6]);
    r.ProductDate = QString::number(2015 + i % 10) + QLatin1Char('+');
    r.Package = QString::fromUtf16(packages[i % 5]);
    r.Quantity = QString::number(1 + i % 5000);
    r.Price = QString::number(double(i % 997) / 10.0);
    r.Remark = QStringLiteral("现货%1").arg(i % 100);
    r.StoreLocation = QString::number(86700 + i % 100);
    r.Dealer = QStringLiteral("深圳,福田");
    r.CostPrice = QString::number(double(i % 89) / 10.0);
    r.Memo = QStringLiteral("备注");
    r.StockVer = 1700000000 + i;
    r.GUID = QStringLiteral("%1-4B7C-8523-46FC5F97B864").arg(quint64(i) * 2654435761u % 0xFFFFFFFFu, 8, 16,
                                                             QLatin1Char('0')).toUpper();
    r.GUID.insert(8, QLatin1Char('-'));
    r.GUID.insert(13, QStringLiteral("E056"));
    r.IsRecommended = i % 3 == 1 ? 1 : 2;
    r.IsInStock = i % 3 == 2 ? 1 : 2;
    return r;
}

QByteArray CsvField(const QString& s) {
    QByteArray b = s.toUtf8();
    if (b.contains(',') || b.contains('"') || b.contains('\n'))
        b = '"' + b.replace("\"", "\"\"") + '"';
    return b;
}

void WriteCsv(const QString& path, int rows) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray line;
    for (int i = 0; i < rows; ++i) {
        const TCacheRow r = Row(i);
        line.clear();
        for (const QString* s : {&r.Model, &r.Productor, &r.ProductDate, &r.Package, &r.Quantity, &r.Price,
                                 &r.Remark, &r.StoreLocation, &r.Dealer, &r.CostPrice, &r.Memo})
            line += CsvField(*s) + ',';
        line += QByteArray::number(r.StockVer) + ',' + CsvField(r.GUID) + ',' + QByteArray::number(r.IsRecommended) +
                ',' + QByteArray::number(r.IsInStock) + '\n';
        f.write(line);
    }
}

// Ours, in this process: writes the ms of the store and how many inserts
// searched for an earlier row of their GUID to DIR/store.txt.
int RunSide(const QString& dir, int rows) {
    TImportICDBAction db;
    if (!db.OpenDatabase(dir, PrintLog))
        return 1;
    std::vector<TCacheRow> page;
    qint64 ns = 0;
    QElapsedTimer t;
    t.start();
    db.StartTransaction();
    db.ClearStock();
    ns += t.nsecsElapsed();
    for (int first = 0; first < rows; first += kPageRows) {
        page.clear();
        for (int i = first; i < std::min(rows, first + kPageRows); ++i)
            page.push_back(Row(i));
        t.restart();
        for (const TCacheRow& r : page)
            db.InsertStock(r);
        ns += t.nsecsElapsed();
    }
    t.restart();
    db.Commit();
    ns += t.nsecsElapsed();
    QFile out(QDir(dir).filePath(QStringLiteral("store.txt")));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QStringLiteral("%1 %2").arg(double(ns) / 1e6, 0, 'f', 1).arg(db.GuidSearches()).toUtf8());
    return 0;
}

// A fresh file with the cache's own tables, closed for the next side.
QString FreshCache(const QString& dir) {
    QDir(dir).removeRecursively();
    TImportICDBAction db;
    if (!db.OpenDatabase(dir, PrintLog))
        qFatal("cannot make the cache in %s", qPrintable(dir));
    return db.FileName();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("side"))
        return RunSide(args[2], args[3].toInt());
    const int rows = args.size() > 1 ? args[1].toInt() : 1000000;
    // In memory where the system has a place for it: a disk shared with
    // other work would time its flushes, the same for both sides.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/bench-cache-store-XXXXXX"));
    const QString csv = dir.filePath(QStringLiteral("rows.csv"));
    WriteCsv(csv, rows);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const QString oursDir = dir.filePath(QStringLiteral("ours"));
    const QString floorDir = dir.filePath(QStringLiteral("floor"));
    double ours = 1e18, floor = 1e18;
    long oursPeak = 0, floorPeak = 0;
    for (int round = 0; round < kRounds; ++round) {
        FreshCache(oursDir);
        const bench::TRun o = bench::Spawn({self, "side", oursDir.toStdString(), std::to_string(rows)});
        const QString floorDb = FreshCache(floorDir);
        const bench::TRun f =
            bench::Spawn({"sqlite3", floorDb.toStdString(), ".import --csv " + csv.toStdString() + " Stock"});
        QFile result(QDir(oursDir).filePath(QStringLiteral("store.txt")));
        const QStringList got = result.open(QIODevice::ReadOnly) ? QString::fromUtf8(result.readAll()).split(' ')
                                                                  : QStringList();
        if (o.Status != 0 || f.Status != 0 || got.size() != 2)
            qFatal("a side failed");
        const double oMs = got[0].toDouble();
        const double fMs = f.Seconds * 1000;
        std::printf("round %d: ours %8.1f ms (%s GUID searches)  sqlite3 .import %8.1f ms\n", round + 1, oMs,
                    qPrintable(got[1]), fMs);
        std::fflush(stdout);
        ours = std::min(ours, oMs);
        floor = std::min(floor, fMs);
        oursPeak = std::max(oursPeak, o.PeakKiB);
        floorPeak = std::max(floorPeak, f.PeakKiB);
    }
    std::printf("store %d rows  ours %8.1f ms   sqlite3 .import %8.1f ms   ratio %.2f   peak ours %ld MiB  floor %ld MiB\n",
                rows, ours, floor, ours / floor, oursPeak / 1024, floorPeak / 1024);
    return 0;
}
