// Small stock lists that would cost a reader far more than their size, made
// here by fixtures/make_hostile_lists.py (with the office libraries where
// they can write such a file), checked by kox-stock as a child process whose
// peak memory is read when it ends.
#include "../StockTestSupport.h"

#include "TestApp.h"
#include "platform/Ansi.h"
#include "platform/Process.h"
#include "stock/run/uImportICRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>

extern char** environ;

namespace {

constexpr long kPeakLimitKiB = 256 * 1024;
// Under the sanitizers their own bookkeeping (shadow memory, freed blocks
// held back) outweighs the check's: there the results count, not the peak.
// Nor does the .xls reader's own bound of its address space hold there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakCounts = false;
#else
constexpr bool kPeakCounts = true;
#endif
constexpr bool kXlsReaderBounded = kPeakCounts;
// Far above what the check needs, also with every core busy.
constexpr int kRunDeadlineMs = 300000;

QString U(const char16_t* s) { return QString::fromUtf16(s); }

struct TMeasuredRun {
    bool Finished = false;
    int Code = -1;
    QString Out;
    QString Err;
    long PeakKiB = 0;
};

// Runs the program to its end (killed at the deadline) and takes its own
// peak resident size from wait4.
TMeasuredRun RunMeasured(const QString& program, const QStringList& args) {
    TMeasuredRun run;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    platform::ArgvStorage argv(program, args);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.Argv()[0], &actions, nullptr, argv.Argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    QByteArray out, err;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    QByteArray* sinks[2] = {&out, &err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunDeadlineMs);
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(fds, 2, int(left.count())) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    run.Finished = open == 0;
    if (!run.Finished)
        kill(pid, SIGKILL);
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.PeakKiB = usage.ru_maxrss;
    }
    run.Out = QString::fromUtf8(out);
    run.Err = QString::fromUtf8(err);
    return run;
}

// The office libraries are Debian's (scripts/install-deps), for its python.
bool MakeList(const char* kind, int rows, const QString& path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KOX_SOURCE_DIR "/tests/stock/fixtures/make_hostile_lists.py"),
                  QLatin1String(kind), QString::number(rows), path});
    const bool done = python.waitForFinished(kRunDeadlineMs) && python.exitCode() == 0;
    EXPECT_TRUE(done) << kind << ": " << python.readAllStandardError().toStdString()
                      << " (scripts/install-deps installs python3-openpyxl and python3-xlwt)";
    return done;
}

QString ReadAnsi(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? platform::FromAnsi(f.readAll()) : QString();
}

QStringList Counts(int rows, int right, int error) {
    return {QStringLiteral("rows %1").arg(rows), QStringLiteral("right %1").arg(right),
            QStringLiteral("error %1").arg(error), QStringLiteral("dump 0")};
}

TEST(HostileLists, GiveTheirResultOrAClearErrorInBoundedMemory) {
    testsupport::EnsureCoreApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The quote inside a field is text: the counted lines are the delivered ones.
    {
        QFile csv(dir.filePath(QStringLiteral("quotes.csv")));
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write(platform::ToAnsi(U(u"型号,厂商,批号,封装,数量,单价,备注\n")));
        for (int i = 1; i <= 3000; ++i)
            csv.write(platform::ToAnsi(QStringLiteral("LM%1,TI,2024,SOP8,100,1.5,6\"").arg(i, 5, 10, QLatin1Char('0')) +
                                       U(u"寸\n")));
    }
    // The most rows a list the form takes can hold, each rejected and kept
    // for error.csv; then as many blank lines, which are dropped and not counted.
    const int shortRows = int(stock::MaxStockListBytes) / 2 - 2;
    {
        QFile csv(dir.filePath(QStringLiteral("short.csv")));
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write("h\n" + QByteArray("a\n").repeated(shortRows));
        QFile blank(dir.filePath(QStringLiteral("blank.csv")));
        ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
        blank.write("h\na\n" + QByteArray(int(stock::MaxStockListBytes) - 6, '\n') + "a\n");
    }
    struct Case {
        const char* name;
        const char* kind;  // of the generator; none for a list written above
        int rows;
        QStringList counts;     // what a loaded list gives
        QString refusedReason;  // in the log, for a list that cannot be loaded
    } cases[] = {
        {"far3k.xlsx", "xlsx-far-column", 3000, Counts(3000, 3000, 0), {}},
        {"far20k.xlsx", "xlsx-far-column", 20000, Counts(20000, 20000, 0), {}},
        // Each rejected row keeps its model as loaded: a cell's worth of it.
        {"shared600.xlsx", "xlsx-shared", 600, Counts(600, 0, 600), {}},
        {"shared3000.xlsx", "xlsx-shared", 3000, {}, QStringLiteral("more than 33554432 characters")},
        {"norefs.xlsx", "xlsx-no-refs", 1048576, {}, QStringLiteral("more than 1048576 rows")},
        // The most rows a sheet has, each rejected and kept for error.csv.
        {"norefs-most.xlsx", "xlsx-no-refs", 1048575, Counts(1048575, 0, 1048575), {}},
        // Entries past what a list the form takes can hold, each in a small file.
        // A text is cut as it is read: the model, as loaded, is what a cell holds.
        {"longcell.xlsx", "xlsx-long-cell", 120, Counts(1, 0, 1), {}},
        {"strings.xlsx", "xlsx-strings", 25000, {}, QStringLiteral("more than 5242880 shared strings")},
        {"styles.xlsx", "xlsx-styles", 25000, {}, QStringLiteral("more than 65536 cell styles")},
        {"numbers.xlsx", "xlsx-numbers", 700000, Counts(700000, 0, 700000), {}},
        // Rows of 11 cells and the header's 11: three past the cells' budget.
        {"cells.xlsx", "xlsx-empty-cells", 762600, {}, QStringLiteral("more than 8388608 cells")},
        {"declared.xls", "xls-declared", 53, Counts(53, 53, 0), {}},
        // The library's grid for a cell at IV65536 is more than its reader may take.
        {"farcell.xls", "xls-far-cell", 53, {}, QStringLiteral("the .xls reader failed")},
        // A sector table the header makes larger than the file, its index looping.
        {"loop256k.xls", "xls-table-loop", 256, {}, QStringLiteral("sector table sectors in 63")},
        {"loop4m.xls", "xls-table-loop", 4096, {}, QStringLiteral("sector table sectors in 1023")},
        {"quotes.csv", nullptr, 0, Counts(3000, 3000, 0), {}},
        {"short.csv", nullptr, 0, Counts(shortRows, 0, shortRows), {}},
        {"blank.csv", nullptr, 0, Counts(2, 0, 2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString list = dir.filePath(QLatin1String(c.name));
        if (!kXlsReaderBounded && c.kind && std::strcmp(c.kind, "xls-far-cell") == 0)
            continue;
        if (c.kind && !MakeList(c.kind, c.rows, list))
            continue;
        const QString out = dir.filePath(QLatin1String(c.name) + QStringLiteral(".out"));
        ASSERT_TRUE(QDir().mkpath(out));
        const TMeasuredRun r = RunMeasured(testsupport::BinPath(QStringLiteral("kox-stock")),
                                           {QStringLiteral("--log-dir"), out, QStringLiteral("check"), list,
                                            QStringLiteral("--kind"), QStringLiteral("0"), QStringLiteral("--out"), out});
        ASSERT_TRUE(r.Finished);
        EXPECT_GT(r.PeakKiB, 0);
        if (kPeakCounts) {
            EXPECT_LT(r.PeakKiB, kPeakLimitKiB);
        }
        const QString log = ReadAnsi(QDir(out).filePath(QStringLiteral("ic_error.txt")));
        if (c.refusedReason.isEmpty()) {
            EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
            EXPECT_EQ(r.Out.split(QLatin1Char('\n')).mid(0, 4), c.counts);
        } else {
            EXPECT_EQ(r.Code, 1);
            EXPECT_TRUE(r.Err.contains(U(u"文件加载出错!"))) << r.Err.toStdString();
            EXPECT_TRUE(log.contains(U(u"用户原始文件加载: ")) && log.contains(c.refusedReason)) << log.toStdString();
        }
    }
    // The rejected rows' model cell, cut to what a spreadsheet cell holds.
    for (const char* name : {"shared600.xlsx", "longcell.xlsx"}) {
        const QStringList lines = ReadAnsi(dir.filePath(QLatin1String(name) + QStringLiteral(".out/error.csv")))
                                      .remove(QLatin1Char('\r'))
                                      .split(QLatin1Char('\n'));
        ASSERT_GT(lines.size(), 1) << name;
        EXPECT_EQ(lines[1].section(QLatin1Char(','), 0, 0), QString(32767, QLatin1Char('M'))) << name;
    }
}

// The .xls reader program runs the library on files from outside, so its
// output is outside input too: a stand-in that misbehaves is refused, in
// bounded memory, and one that never ends is ended at the deadline.
TEST(HostileLists, AnXlsReaderThatMisbehavesIsRefused) {
    testsupport::EnsureCoreApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString list = QStringLiteral(KOX_SOURCE_DIR "/tests/stock/fixtures/stocklist.xls");
    struct Case {
        const char* mode;
        const char* reason;
    } cases[] = {
        {"far-row", "a cell in row 20000000, past the 65536 rows of a sheet"},
        {"endless", "a cell in row 65536, past the 65536 rows of a sheet"},
        {"endless-text", "more than 33554432 characters"},
        {"no-end", "the .xls reader failed (exit code 0)"},
        {"after-end", "output after its end"},
        {"silent", "the .xls reader took longer than 25 s"},
    };
    qputenv("KOX_TEST_XLS_READER", KOX_SOURCE_DIR "/tests/stock/fixtures/hostile_xls_reader.py");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        qputenv("KOX_TEST_READER_MODE", c.mode);
        const QString out = dir.filePath(QLatin1String(c.mode));
        ASSERT_TRUE(QDir().mkpath(out));
        const TMeasuredRun r = RunMeasured(testsupport::BinPath(QStringLiteral("kox-stock")),
                                           {QStringLiteral("--log-dir"), out, QStringLiteral("check"), list,
                                            QStringLiteral("--kind"), QStringLiteral("0"), QStringLiteral("--out"), out});
        ASSERT_TRUE(r.Finished);
        if (kPeakCounts) {
            EXPECT_LT(r.PeakKiB, kPeakLimitKiB);
        }
        EXPECT_EQ(r.Code, 1);
        EXPECT_TRUE(r.Err.contains(U(u"文件加载出错!"))) << r.Err.toStdString();
        const QString log = ReadAnsi(QDir(out).filePath(QStringLiteral("ic_error.txt")));
        EXPECT_TRUE(log.contains(QLatin1String(c.reason))) << log.toStdString();
    }
    qunsetenv("KOX_TEST_XLS_READER");
    qunsetenv("KOX_TEST_READER_MODE");
}

}  // namespace
