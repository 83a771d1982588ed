// The stock list check against a floor that reads the same file as well:
// `iconv -f GBK -t UTF-8 FILE | sort -u`. A generated GBK list with faulty
// and duplicate rows, at 5 MiB (the largest the form takes) and at
// 1,000,000 rows; each side runs as its own process so that its peak
// memory is its own. Prints, per list: our time, the floor's (the best of
// five runs each), the ratio, both peaks.
//
//   bench-check                 the whole benchmark
//   bench-check run FILE DIR    one check of FILE into DIR (the measured side)
//   bench-check make DIR        writes the two lists into DIR (to profile a run)
//
// Then the 5 MiB list as .xlsx, and 700,000 rows of 11 numbers (an .xlsx
// within the form's 5 MiB), each checked beside its CSV: the cost a row of
// each and their ratio.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/Ansi.h"
#include "stock/lists/uCheckXlsFileFormatThread.h"

extern char** environ;

namespace {

constexpr qint64 kFormLimitBytes = 5 * 1024 * 1024;
constexpr qint64 kLargeRows = 1000000;
constexpr int kNumberRows = 700000;

class TQuietHost : public stock::ICheckHost {
public:
    QStringList StoreLocationCodes() override { return {}; }
    void WriteICError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void ImportMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

int RunOnce(const QString& file, const QString& dir) {
    TQuietHost host;
    stock::TCheckJob job;
    job.FileName = file;
    job.StockKind = 0;
    job.ImportICFolder = dir;
    const stock::TCheckReport report = stock::TCheckXlsFileFormatThread(job).Execute(host);
    std::printf("rows %lld right %d error %d dump %d\n", static_cast<long long>(report.SourceRows),
                report.RightCount, report.ErrorCount, report.DumpCount);
    return report.CheckOK ? 0 : 1;
}

// One row in five of every hundred is faulty, and as many repeat an earlier row.
QString Row(qint64 i, std::mt19937& rng) {
    static const char16_t* makers[] = {u"TI", u"ADI", u"NXP", u"ST", u"德州仪器", u"安森美"};
    static const char16_t* packages[] = {u"SOP8", u"SOT-23", u"QFN32", u"0805", u"DIP8"};
    const int kind = int(rng() % 100);
    qint64 n = i;
    if (kind < 5 && i > 10)
        n = qint64(rng() % quint64(i));  // duplicate
    QString model = QStringLiteral("LM%1DR").arg(n, 7, 10, QLatin1Char('0'));
    QString qty = QString::number(1 + n % 5000);
    if (kind >= 5 && kind < 7)
        model = QStringLiteral("X");
    else if (kind >= 7 && kind < 9)
        qty = QStringLiteral("0");
    else if (kind == 9)
        qty = QStringLiteral("1.5");
    return QStringLiteral("%1,%2,%3+,%4,%5,%6,现货 %7,%8,\"深圳,福田\",%9,备注\r\n")
        .arg(model, QString::fromUtf16(makers[n % 6]), QString::number(2015 + n % 10),
             QString::fromUtf16(packages[n % 5]), qty, QString::number(double(n % 997) / 10.0),
             QString::number(n % 100), QString::number(86700 + n % 100), QString::number(double(n % 89) / 10.0));
}

QString MakeList(const QString& path, qint64 maxBytes, qint64 maxRows) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    std::mt19937 rng(12345);
    f.write(platform::ToAnsi(QStringLiteral("型号,厂商,批号,封装,数量,单价,备注,仓库位置,经销商,成本价,备注2\r\n")));
    for (qint64 i = 1; i <= maxRows; ++i) {
        const QByteArray line = platform::ToAnsi(Row(i, rng));
        if (f.size() + line.size() > maxBytes)
            break;
        f.write(line);
    }
    return path;
}

struct TRun {
    double Seconds = 0;
    long PeakKiB = 0;
    int Status = -1;
};

TRun Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TRun run;
    run.Seconds = double(clock.nsecsElapsed()) / 1e9;
    run.PeakKiB = usage.ru_maxrss;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Each side runs kRounds times, the two in turn so that both meet the same
// load on the machine; the best time of each is compared.
constexpr int kRounds = 5;

void Measure(const char* label, const QString& list, const QString& self, const QString& out) {
    const std::string floorCommand =
        "iconv -f GBK -t UTF-8 '" + list.toStdString() + "' | LC_ALL=C sort -u > /dev/null";
    TRun ours, floor;
    ours.Seconds = floor.Seconds = 1e9;
    bool failed = false;
    for (int round = 0; round < kRounds; ++round) {
        const TRun o = Spawn({self.toStdString(), "run", list.toStdString(), out.toStdString()});
        const TRun f = Spawn({"sh", "-c", floorCommand});
        failed = failed || o.Status != 0 || f.Status != 0;
        ours.Seconds = std::min(ours.Seconds, o.Seconds);
        floor.Seconds = std::min(floor.Seconds, f.Seconds);
        ours.PeakKiB = std::max(ours.PeakKiB, o.PeakKiB);
        floor.PeakKiB = std::max(floor.PeakKiB, f.PeakKiB);
    }
    std::printf("%-14s %9.1f MiB  ours %7.3f s  floor %7.3f s  ratio %5.2f  peak ours %8ld KiB  floor %8ld KiB%s\n",
                label, double(QFileInfo(list).size()) / (1024.0 * 1024.0), ours.Seconds, floor.Seconds,
                ours.Seconds / floor.Seconds, ours.PeakKiB, floor.PeakKiB, failed ? "  (a run failed)" : "");
    std::fflush(stdout);
}

// The same rows as an .xlsx (written by csv_to_xlsx.py beside this file),
// checked as the CSV is: the cost a row of each and their ratio.
QString MakeXlsx(const QString& csv, bool refs) {
    const QString xlsx = csv + QStringLiteral(".xlsx");
    std::vector<std::string> args = {"/usr/bin/python3", KOX_BENCH_CHECK_DIR "/csv_to_xlsx.py"};
    if (!refs)
        args.push_back("--no-refs");
    args.push_back(csv.toStdString());
    args.push_back(xlsx.toStdString());
    const TRun made = Spawn(args);
    if (made.Status != 0)
        qFatal("cannot write %s (python3-openpyxl's python, scripts/install-deps)", qPrintable(xlsx));
    return xlsx;
}

qint64 DataRows(const QString& csv) {
    QFile f(csv);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().count('\n') - 1;
}

// 700,000 rows of 11 numbers: as .xlsx without references, within what
// a part may unpack to, and within the form's 5 MiB.
QString MakeNumbersList(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(platform::ToAnsi(QStringLiteral("型号,厂商,批号,封装,数量,单价,备注,仓库位置,经销商,成本价,备注2\r\n")));
    QByteArray rows;
    for (int i = 1; i <= kNumberRows; ++i) {
        for (int c = 0; c < 11; ++c) {
            rows += QByteArray::number((i * 7 + c) % 9 + 1);  // one digit: the sheet stays within its bounds
            rows += c < 10 ? ',' : '\n';
        }
        if (rows.size() > (1 << 20))
            f.write(std::exchange(rows, QByteArray()));
    }
    f.write(rows);
    return path;
}

void MeasureXlsx(const char* label, const QString& csv, const QString& self, const QString& out, bool refs = true) {
    const QString xlsx = MakeXlsx(csv, refs);
    const qint64 rows = std::max<qint64>(DataRows(csv), 1);
    TRun ofCsv, ofXlsx;
    ofCsv.Seconds = ofXlsx.Seconds = 1e9;
    bool failed = false;
    for (int round = 0; round < kRounds; ++round) {
        const TRun c = Spawn({self.toStdString(), "run", csv.toStdString(), out.toStdString()});
        const TRun x = Spawn({self.toStdString(), "run", xlsx.toStdString(), out.toStdString()});
        failed = failed || c.Status != 0 || x.Status != 0;
        ofCsv.Seconds = std::min(ofCsv.Seconds, c.Seconds);
        ofXlsx.Seconds = std::min(ofXlsx.Seconds, x.Seconds);
        ofCsv.PeakKiB = std::max(ofCsv.PeakKiB, c.PeakKiB);
        ofXlsx.PeakKiB = std::max(ofXlsx.PeakKiB, x.PeakKiB);
    }
    std::printf("%-14s %9lld rows  .csv %6.2f us/row  .xlsx %6.2f us/row  ratio %5.2f  peak .csv %8ld KiB  .xlsx %8ld KiB%s\n",
                label, static_cast<long long>(rows), ofCsv.Seconds * 1e6 / double(rows),
                ofXlsx.Seconds * 1e6 / double(rows), ofXlsx.Seconds / ofCsv.Seconds, ofCsv.PeakKiB, ofXlsx.PeakKiB,
                failed ? "  (a run failed)" : "");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && QLatin1String(argv[1]) == QLatin1String("run"))
        return RunOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    if (argc == 3 && QLatin1String(argv[1]) == QLatin1String("make")) {
        const QDir into(QString::fromLocal8Bit(argv[2]));
        MakeList(into.filePath(QStringLiteral("5MiB.csv")), kFormLimitBytes, kLargeRows);
        MakeList(into.filePath(QStringLiteral("1M.csv")), qint64(1) << 40, kLargeRows);
        return 0;
    }

    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    const QString out = dir.path();
    const QString small = MakeList(dir.filePath(QStringLiteral("5MiB.csv")), kFormLimitBytes, kLargeRows);
    const QString large = MakeList(dir.filePath(QStringLiteral("1M.csv")), qint64(1) << 40, kLargeRows);
    Measure("5 MiB list", small, self, out);
    Measure("1,000,000 rows", large, self, out);
    MeasureXlsx("5 MiB as .xlsx", small, self, out);
    MeasureXlsx("700k numbers", MakeNumbersList(dir.filePath(QStringLiteral("numbers.csv"))), self, out, false);
    return 0;
}
