/*
 * Starts Kox and a bare web engine window in turn under mainclient-sim, against one platform-sim
 * that serves a written home page. For each start it records the ready time mainclient-sim reports
 * and the peak memory of the started process tree. Prepare must run first: it makes the runtime
 * folder, starts platform-sim and learns its port, copies the sample installation with that port
 * patched in, and writes the rights file. Each start then goes through RunUnderSim, which reads
 * mainclient-sim's lines for the pid and ready time, and Watch, which samples memory until the
 * page has loaded and memory has settled. FPlatform lives as long as the object.
 */
#include "StartupBench.h"

#include "ProcessTree.h"

#include "shell/app/uAppParams.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <csignal>
#include <unistd.h>

namespace bench {

namespace {

// StepMs is the polling period for process output and memory samples; RunDeadlineMs bounds each
// wait for a port, a start or a settled run.
constexpr int StepMs = 50;
constexpr int RunDeadlineMs = 60000;
// Memory counts as settled when it has not grown for this long.
constexpr int SettleMs = 1500;
// How long to wait after terminate, and again after kill, for a process to finish.
constexpr int EndMs = 15000;
// mainclient-sim's user and its default instance suffix.
constexpr char BenchUserId[] = "10001";
constexpr char BenchSuffix[] = "0";

const char HomePage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>首页</title>"
    "<style>body{font:12px sans-serif;margin:0}h1{background:#dfe7f1;padding:8px}"
    "td{border-bottom:1px solid #ccd;padding:4px 8px}</style></head><body>"
    "<h1>商务平台资讯</h1><table>"
    "<tr><td>求购</td><td>电子元器件求购信息</td></tr>"
    "<tr><td>库存</td><td>今日库存更新 1024 条</td></tr>"
    "<tr><td>公告</td><td>平台维护通知</td></tr>"
    "</table></body></html>\n";

const char Rights[] =
    "<Products><I><P>1</P><S>1</S></I><I><P>3</P><S>1</S></I><I><P>8</P><S>1</S></I>"
    "<I><P>9</P><S>1</S></I></Products>";

// Runs a local event loop instead of sleeping, so Qt events keep being handled during the pause.
void Pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Makes any missing parent folders first; true only when every byte was written.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Lines that have arrived on the process's standard output.
QStringList TakeLines(QProcess& p, QByteArray& partial) {
    partial += p.readAllStandardOutput();
    QStringList lines;
    qsizetype nl;
    while ((nl = partial.indexOf('\n')) >= 0) {
        lines << QString::fromUtf8(partial.left(nl));
        partial.remove(0, nl + 1);
    }
    return lines;
}

// Asks with terminate first and kills only when that has not ended the process within EndMs.
void End(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(EndMs)) {
        p.kill();
        p.waitForFinished(EndMs);
    }
}

}  // namespace

// values is taken by copy, so sorting leaves the caller's vector alone. An even count averages the
// two middle values: {3, 1, 4, 2} sorts to 1 2 3 4 and gives 2.5. An empty vector gives 0.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

TStartupBench::TStartupBench(TBenchOptions options) : FOptions(std::move(options)) {}

// Ends platform-sim; this does nothing when it never started.
TStartupBench::~TStartupBench() { End(FPlatform); }

QProcessEnvironment TStartupBench::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With neither an X nor a Wayland display, the Qt children are sent to the offscreen platform.
    if (env.value(QStringLiteral("DISPLAY")).isEmpty() && env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The web engine's sandbox does not run as root.
    if (::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Every child started with this environment shares the runtime folder inside FDir, which
    // Prepare creates with owner-only rights.
    env.insert(QStringLiteral("KOX_RUNTIME_DIR"), FDir.filePath(QStringLiteral("runtime")));
    return env;
}

bool TStartupBench::Prepare(QString* error) {
    if (!FDir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // The folder must exist, readable and writable by its owner only, before any child using
    // Environment starts.
    if (!QDir().mkpath(FDir.filePath(QStringLiteral("runtime"))) ||
        !QFile::setPermissions(FDir.filePath(QStringLiteral("runtime")),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = QStringLiteral("cannot make the runtime folder");
        return false;
    }
    const QString pages = FDir.filePath(QStringLiteral("pages"));
    if (!WriteFile(pages + QStringLiteral("/kox/home.aspx"), HomePage)) {
        *error = QStringLiteral("cannot write the home page");
        return false;
    }
    FPlatform.setProcessEnvironment(Environment());
    FPlatform.start(FOptions.binDir + QStringLiteral("/platform-sim"),
                    {QStringLiteral("--log-requests"), QStringLiteral("--root"), pages});
    QByteArray partial;
    QElapsedTimer clock;
    clock.start();
    int port = 0;
    // Stops at the first "listening <port>" line, at the deadline, or when platform-sim exits.
    // mid(10) drops "listening ".
    while (port == 0 && clock.elapsed() < RunDeadlineMs && FPlatform.state() != QProcess::NotRunning) {
        FPlatform.waitForReadyRead(StepMs);
        for (const QString& l : TakeLines(FPlatform, partial))
            if (l.startsWith(QLatin1String("listening ")))
                port = l.mid(10).toInt();
    }
    if (port == 0) {
        *error = QStringLiteral("platform-sim did not start");
        return false;
    }
    // The bare window is given this URL; Kox reaches the same server through the patched KOX.cfg.
    FHomeUrl = QStringLiteral("http://127.0.0.1:%1/kox/home.aspx").arg(port);

    // The sample installation on the port taken, with Kox beside it.
    const QDir sample(FOptions.sampleInstall);
    const QString install = FDir.filePath(QStringLiteral("install"));
    QDir().mkpath(install);
    for (const QString& f : sample.entryList(QDir::Files)) {
        QFile in(sample.filePath(f));
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read ") + in.fileName();
            return false;
        }
        QByteArray bytes = in.readAll();
        if (f == QLatin1String("KOX.cfg"))
            bytes.replace("127.0.0.1:18080", QByteArray("127.0.0.1:") + QByteArray::number(port));
        WriteFile(install + QLatin1Char('/') + f, bytes);
    }
    // Kox and its picture library, as an installation has them.
    FKox = install + QStringLiteral("/Kox");
    for (const char* f : {"Kox", "KoxR.dll"}) {
        if (!QFile::copy(FOptions.binDir + QLatin1Char('/') + QLatin1String(f), install + QLatin1Char('/') + QLatin1String(f))) {
            *error = QStringLiteral("cannot copy ") + QLatin1String(f);
            return false;
        }
    }
    // The same rights file goes to mainclient-sim with --rights on every start.
    FRights = FDir.filePath(QStringLiteral("rights.xml"));
    WriteFile(FRights, Rights);
    return true;
}

// Counts the home-page GETs that platform-sim logs (it runs with --log-requests) over the whole
// session, because FPlatformLines only ever grows. The static partial carries an unfinished line
// from one call to the next.
int TStartupBench::HomeRequests() {
    static QByteArray partial;
    FPlatformLines << TakeLines(FPlatform, partial);
    int n = 0;
    for (const QString& l : FPlatformLines)
        n += l.startsWith(QLatin1String("request GET /kox/home.aspx")) ? 1 : 0;
    return n;
}

bool TStartupBench::Watch(qint64 pid, const std::function<bool()>& done, long* peak, QString* error) {
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceGrowth;
    bool isDone = false;
    while (clock.elapsed() < RunDeadlineMs) {
        const long now = TreeResidentKiB(pid_t(pid));
        // A missing root reads as 0 KiB, so 0 after a nonzero peak means the process has ended.
        if (now == 0 && *peak > 0) {
            *error = QStringLiteral("the process ended before the page was shown");
            return false;
        }
        // Each new peak restarts the settle clock, so settling needs SettleMs without growth.
        if (now > *peak) {
            *peak = now;
            sinceGrowth.start();
        }
        // done is polled only until it first holds. The settle clock restarts then, so settling is
        // counted from that moment at the earliest.
        if (!isDone && done()) {
            isDone = true;
            sinceGrowth.start();
        }
        // Example: done at 2000 ms and last growth at 2600 ms returns at the first sample at or
        // after 4100 ms.
        if (isDone && sinceGrowth.elapsed() >= SettleMs)
            return true;
        Pause(StepMs);
    }
    *error = QStringLiteral("no end in %1 ms").arg(RunDeadlineMs);
    return false;
}

bool TStartupBench::RunUnderSim(const QString& program, const QStringList& programArgs, const std::function<bool()>& loaded,
                                TSample* sample, QString* error) {
    QProcess sim;
    sim.setProcessEnvironment(Environment());
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // mainclient-sim's timeout is twice the deadline in seconds: 60000 / 1000 * 2 = 120.
    QStringList args{QStringLiteral("--user-id"), QString::fromLatin1(BenchUserId), QStringLiteral("--user-name"),
                     QStringLiteral("bench"), QStringLiteral("--rights"), FRights, QStringLiteral("--control"),
                     QStringLiteral("--timeout"), QString::number(RunDeadlineMs / 1000 * 2), QStringLiteral("start"),
                     program};
    sim.start(FOptions.binDir + QStringLiteral("/mainclient-sim"), args + programArgs);
    QByteArray partial;
    qint64 pid = 0;
    double readyMs = -1;
    FProgramLines.clear();
    // "started <pid>" gives the program's pid and the first "ready <ms>" its ready time. Every
    // other line goes to FProgramLines, which RunBare's loaded test reads.
    const auto lines = [&] {
        for (const QString& l : TakeLines(sim, partial)) {
            if (l.startsWith(QLatin1String("started ")))
                pid = l.mid(8).toLongLong();
            else if (l.startsWith(QLatin1String("ready ")) && readyMs < 0)
                readyMs = l.mid(6).toDouble();
            else
                FProgramLines << l;
        }
    };
    QElapsedTimer clock;
    clock.start();
    // Memory cannot be watched until the pid has arrived.
    while (pid == 0 && clock.elapsed() < RunDeadlineMs && sim.state() != QProcess::NotRunning) {
        Pause(StepMs);
        lines();
    }
    long peak = 0;
    // The done test also pumps lines, so readyMs and FProgramLines keep filling while memory is
    // sampled. It holds only when the ready time is known and loaded() is true.
    const bool ok = pid != 0 && Watch(
                                    pid,
                                    [&] {
                                        lines();
                                        return readyMs >= 0 && loaded();
                                    },
                                    &peak, error);
    // Kox ends on the main client's quit; the bare window on a signal.
    sim.write("quit\n");
    // Kox is recognised by its path; any other program is sent SIGTERM directly.
    if (pid != 0 && program != FKox)
        ::kill(pid_t(pid), SIGTERM);
    // End is used only if mainclient-sim has not finished within EndMs.
    if (!sim.waitForFinished(EndMs))
        End(sim);
    if (!ok) {
        // Watch fills error on its own failures, so an empty error means the pid never arrived.
        if (error->isEmpty())
            *error = program + QStringLiteral(" did not start");
        return false;
    }
    sample->readyMs = readyMs;
    sample->peakKiB = peak;
    return true;
}

bool TStartupBench::RunKox(TSample* sample, QString* error) {
    const int homeBefore = HomeRequests();
    // homeBefore is taken before the start, so only this run's requests count: with 3 before, the
    // page counts as loaded at 4.
    return RunUnderSim(FKox, {}, [&] { return HomeRequests() > homeBefore; }, sample, error);
}

bool TStartupBench::RunBare(TSample* sample, QString* error) {
    // The same ready event as Kox's, set by the bare window once it is shown.
    shell::TAppParams params;
    params.UserID = QString::fromLatin1(BenchUserId);
    params.ProcessID = QString::fromLatin1(BenchSuffix);
    return RunUnderSim(
        FOptions.binDir + QStringLiteral("/bench-bare-webengine"), {FHomeUrl, shell::ReadyEventName(params)},
        [&] {
            // The bare window prints "loaded " once its loadFinished fires.
            return std::any_of(FProgramLines.cbegin(), FProgramLines.cend(),
                               [](const QString& l) { return l.startsWith(QLatin1String("loaded ")); });
        },
        sample, error);
}

int TStartupBench::Run() {
    QString error;
    if (!Prepare(&error)) {
        std::fprintf(stderr, "bench-startup: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("bench-startup: %d starts each, home page %s\n", FOptions.runs, qPrintable(FHomeUrl));
    std::fflush(stdout);
    std::printf("%-4s %14s %14s %16s %16s\n", "run", "Kox ready ms", "bare ready ms", "Kox peak MiB", "bare peak MiB");
    std::vector<double> koxMs, bareMs, koxMiB, bareMiB;
    int failures = 0;
    // Kox and then the bare window in each round. A round where either fails counts one failure
    // and keeps neither sample, so every median is over paired rounds.
    for (int i = 1; i <= FOptions.runs; ++i) {
        TSample kox, bare;
        QString koxError, bareError;
        const bool koxOk = RunKox(&kox, &koxError);
        const bool bareOk = RunBare(&bare, &bareError);
        if (!koxOk || !bareOk) {
            ++failures;
            std::printf("%-4d failed: %s %s\n", i, qPrintable(koxError), qPrintable(bareError));
            continue;
        }
        koxMs.push_back(kox.readyMs);
        bareMs.push_back(bare.readyMs);
        koxMiB.push_back(kox.peakKiB / 1024.0);
        bareMiB.push_back(bare.peakKiB / 1024.0);
        std::printf("%-4d %14.0f %14.0f %16.1f %16.1f\n", i, kox.readyMs, bare.readyMs, kox.peakKiB / 1024.0,
                    bare.peakKiB / 1024.0);
        std::fflush(stdout);
    }
    // With no successful round there are no medians to print.
    if (koxMs.empty())
        return 1;
    const double mk = Median(koxMs), mb = Median(bareMs), pk = Median(koxMiB), pb = Median(bareMiB);
    // A zero denominator prints a ratio of 0 instead of dividing.
    std::printf("\nmedian start to ready: Kox %.0f ms, bare web engine window %.0f ms, ratio %.2f\n", mk, mb,
                mb > 0 ? mk / mb : 0.0);
    std::printf("median peak memory (resident, process and its web engine helpers): Kox %.1f MiB, "
                "bare %.1f MiB, ratio %.2f\n",
                pk, pb, pb > 0 ? pk / pb : 0.0);
    std::printf("ready: from mainclient-sim's start of the program to the ReadyEvent it sees, which\n"
                "Kox sets after its main window is shown and the bare window after it is shown.\n"
                "peak: highest sampled sum of VmRSS until the home page has loaded and memory has\n"
                "not grown for %d ms.\n",
                SettleMs);
    return failures == 0 ? 0 : 1;
}

}  // namespace bench
