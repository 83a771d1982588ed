// Update started by the stand-in main client as real processes: the
// descriptions placed in its work folder, its log, its end and the start
// of the main client afterwards.
#include "updater/uUpdateLog.h"
#include "updater/uUpdateStart.h"

#include "TestApp.h"
#include "UpdaterFixtures.h"

#include "platform/Ansi.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

using namespace updater;
using namespace updatertest;

namespace {

// Notes each start beside the installation, so the installation itself
// stays as it was.
constexpr const char* FakeMainClient = "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/../started.txt\"\n";
constexpr int DeadlineMs = 20000;

class UpdateProgram : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureCoreApp();
        // FApp ends in '/' so that FApp + "Update" and the other joins below form paths. The slash
        // also matters to WorkFolderName, which gives "/opt/app/" and "/opt/app" different names
        // (see TestUpdateStart), so FWork is built from this exact form.
        FApp = FDir.filePath(QStringLiteral("install/"));
        FData = FDir.filePath(QStringLiteral("data"));
        FFiles = FDir.filePath(QStringLiteral("server/"));
        QDir().mkpath(FApp);
        // Every process started later inherits this variable and so keeps its log and work folder
        // under the temporary folder. TearDown unsets it so that later tests do not see it.
        qputenv("KOX_COMMON_APPDATA", QFile::encodeName(FData));
        // Update takes its installation from its own folder.
        ASSERT_TRUE(QFile::copy(testsupport::BinPath(QStringLiteral("Update")), FApp + "Update"));
        // The owner needs the execute bit so that the copy, and the Vemo script below, can be
        // started as programs.
        QFile::setPermissions(FApp + "Update", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Vemo appends its arguments as one line to started.txt next to install/, so Starts() can
        // read each start without touching what InstallationFiles() compares.
        WriteFile(FApp + "Vemo", FakeMainClient);
        QFile::setPermissions(FApp + "Vemo", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteFile(FApp + VersionFileName, VersionXml(QStringLiteral("1.0")));
        // Matches BaseFolder for a non-empty data folder (data/KezPimbo/) plus the installation's
        // work folder name. Start() requires the "placed" line to name exactly this path.
        FWork = FData + QStringLiteral("/KezPimbo/") + WorkFolderName(FApp) + QLatin1Char('/');
    }
    void TearDown() override { qunsetenv("KOX_COMMON_APPDATA"); }

    // The version XML gives the server version that the log compares with the local 1.0. The list
    // is written byte for byte, so a case can serve a broken one.
    void Serve(const QString& version, const QByteArray& list) {
        WriteFile(FFiles + VersionFileName, VersionXml(version));
        WriteFile(FFiles + VersionListFileName, list);
    }
    // The second space-separated field of the "started" line is Update's pid, kept for LogTexts
    // and for signals. ASSERT failures here return only from this helper, so the calling test
    // carries on.
    void Start(const QStringList& updateArgs) {
        FSim->Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                   QStringList{"--update-files", FFiles, "--timeout", "60", "start", FApp + "Update"} + updateArgs);
        ASSERT_EQ(FSim->WaitLine(QStringLiteral("placed "), DeadlineMs), QStringLiteral("placed ") + FWork);
        const QString started = FSim->WaitLine(QStringLiteral("started "), DeadlineMs);
        ASSERT_FALSE(started.isEmpty()) << FSim->StdErr().toStdString();
        FPid = started.section(QLatin1Char(' '), 1).toLongLong();
    }
    // Splits the shared log on CRLF, drops empty pieces and checks that every line begins with
    // Update's pid and a space. It keeps everything after the first double space, to the end:
    // "4120 … 09:07:31  Server Version: 1.0  Local Version: 1.0" keeps its own inner double space.
    QStringList LogTexts() const {
        QStringList texts;
        const QString log = platform::FromAnsi(ReadFile(FData + QStringLiteral("/KezPimbo/") + UpdateLogFileName));
        for (const QString& line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            EXPECT_TRUE(line.startsWith(QString::number(FPid) + QLatin1Char(' '))) << line.toStdString();
            texts << line.section(QStringLiteral("  "), 1);
        }
        return texts;
    }
    // Polls until the text equals one whole log text, not part of one.
    bool WaitLog(const QString& text) const {
        return testsupport::WaitUntil([&] { return LogTexts().contains(text); }, DeadlineMs);
    }
    // Ignores the outcome of the wait, so after a timeout it returns whatever lines exist and the
    // caller's comparison fails on them. With expected 0 the wait ends at once, so it only shows
    // the starts made by the time of the call.
    QStringList Starts(int expected) const {
        const QString file = FDir.filePath(QStringLiteral("started.txt"));
        testsupport::WaitUntil([&] { return ReadFile(file).count('\n') >= expected; }, DeadlineMs);
        return QString::fromUtf8(ReadFile(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Each file and folder, hidden ones included, as "path md5". Sorting makes the list
    // independent of iteration order, so two listings compare equal exactly when paths and
    // contents match.
    QStringList InstallationFiles() const {
        QStringList files;
        QDirIterator it(FApp, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files << path + QLatin1Char(' ') + Md5Hex(ReadFile(path));
        }
        files.sort();
        return files;
    }
    void ExpectEnd() {
        // mainclient-sim prints "exited 0" for a normal end of Update (after SIGKILL the
        // killed-run tests see "exited crash" instead).
        ASSERT_TRUE(FSim->WaitFinished(DeadlineMs));
        EXPECT_TRUE(FSim->HasLine(QStringLiteral("exited 0"))) << FSim->Lines().join('\n').toStdString();
    }

    QTemporaryDir FDir;
    QString FApp, FData, FFiles, FWork;
    testsupport::ScopedRuntimeDir FRuntime;
    // Held by pointer so that a looping test can swap in a fresh LineProcess, whose waits and line
    // checks then see only the next run's output.
    std::unique_ptr<testsupport::LineProcess> FSim = std::make_unique<testsupport::LineProcess>();
    qint64 FPid = 0;
};

// The first and last log texts of every run, used in whole-list comparisons.
const QString Started = QStringLiteral("更新程序已启动.");
const QString Ended = QStringLiteral("退出更新程序.");

// Server and local are both 1.0, so nothing is needed. With Silence set the run logs only three
// texts and starts the main client once with "noupdate".
TEST_F(UpdateProgram, SilentRunWithNothingToDoStartsTheClientAgain) {
    Serve(QStringLiteral("1.0"), VersionList(FileEntry(QStringLiteral("Kox"), QStringLiteral("1")), "<Setting Silence=\"1\"/>"));
    Start({});
    ExpectEnd();
    EXPECT_EQ(LogTexts(), (QStringList{Started, "Server Version: 1.0  Local Version: 1.0", Ended}));
    EXPECT_EQ(Starts(1), QStringList{"noupdate"});
    // Nothing to do counts as a success: the work folder goes.
    EXPECT_FALSE(QFileInfo::exists(FWork));
}

// The command line is the caller's, not a set of options for Qt: what Qt
// would read there (a platform, a plug-in folder) is only a parameter.
TEST_F(UpdateProgram, QtOptionsOnTheCommandLineAreOnlyParameters) {
    Serve(QStringLiteral("1.0"), VersionList(FileEntry(QStringLiteral("Kox"), QStringLiteral("1")), "<Setting Silence=\"1\"/>"));
    Start({QStringLiteral("-platform"), QStringLiteral("none-such"), QStringLiteral("-platformpluginpath"), FDir.path()});
    ExpectEnd();
    EXPECT_EQ(LogTexts(), (QStringList{Started, "Server Version: 1.0  Local Version: 1.0", Ended}));
    EXPECT_EQ(Starts(1), QStringList{"noupdate"});
}

// First argument "1" makes the caller ctManual, and the server's 2.0 is newer, so the run stops at
// an offer. Waiting for the version line first ensures SIGTERM arrives after the comparison. Even
// then the run ends with exit 0 and Ended.
TEST_F(UpdateProgram, ManualOfferEndedFromOutside) {
    Serve(QStringLiteral("2.0"), VersionList(FileEntry(QStringLiteral("Kox"), QStringLiteral("2"))));
    Start({QStringLiteral("1")});
    ASSERT_TRUE(WaitLog(QStringLiteral("Server Version: 2.0  Local Version: 1.0")));
    ::kill(pid_t(FPid), SIGTERM);
    ExpectEnd();
    EXPECT_EQ(LogTexts().last(), Ended);
    EXPECT_TRUE(Starts(0).isEmpty());  // a manual check that stopped nothing starts nothing
}

// The updater shows no web pages and must start without the web engine.
TEST(UpdateBinary, LinksNoWebEngine) {
    // ldd prints the shared libraries the binary loads. Requiring libQt6Widgets shows the listing
    // is real, so a missing WebEngine entry means something. When ldd cannot start, the test is
    // skipped rather than failed.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {testsupport::BinPath(QStringLiteral("Update"))});
    if (!ldd.waitForStarted(5000))
        GTEST_SKIP() << "ldd is not installed";
    ASSERT_TRUE(ldd.waitForFinished(10000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    EXPECT_TRUE(libraries.contains("libQt6Widgets"));
    EXPECT_FALSE(libraries.contains("WebEngine")) << libraries.constData();
}

// Without VersionList.xml the simulator fails before starting Update. It exits non-zero, names the
// file on stderr and prints no "started" line, and no log file exists because Update never ran.
TEST_F(UpdateProgram, MissingDescriptionsStopTheStandInBeforeUpdateStarts) {
    WriteFile(FFiles + VersionFileName, VersionXml(QStringLiteral("2.0")));  // no VersionList.xml
    FSim->Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                {"--update-files", FFiles, "start", FApp + "Update"});
    ASSERT_TRUE(FSim->WaitFinished(DeadlineMs));
    EXPECT_NE(FSim->ExitCode(), 0);
    EXPECT_TRUE(FSim->StdErr().contains(QStringLiteral("VersionList.xml"))) << FSim->StdErr().toStdString();
    EXPECT_FALSE(FSim->HasLine(QStringLiteral("started ")));
    EXPECT_FALSE(QFile::exists(FData + QStringLiteral("/KezPimbo/") + UpdateLogFileName));
}

// A broken description: one line says why, and a run the main client
// started ends on its own as one with nothing to update would (a refused
// description can only end in an error); the installation is left exactly
// as it was.
TEST_F(UpdateProgram, BrokenDescriptionsLeaveTheInstallationAlone) {
    // Silence is added only where VersionList() builds the list. The hand-written cases either
    // carry it or break before any setting is read.
    const QByteArray silent = "<Setting Silence=\"1\"/>";
    const struct {
        const char* what;
        QByteArray list;
        const char* reason;
    } cases[] = {
        {"malformed", "<VersionList><UpdateFiles></VersionList>", "XML error"},
        {"no file list", "<VersionList><Setting Silence=\"1\"/><UpdateServer/></VersionList>", "no UpdateFiles"},
        {"size text", VersionList(FileEntry(QStringLiteral("Kox"), QStringLiteral("2"), QStringLiteral("00"), QStringLiteral("12k")), silent), "not a byte count"},
        {"parent folder", VersionList(FileEntry(QStringLiteral("..\\Update"), QStringLiteral("2")), silent), "leaves the program folder"},
    };
    const QStringList before = InstallationFiles();
    for (const auto& c : cases) {
        // Removing the log and started.txt for each case makes log[1] and Starts(1) about this run
        // alone.
        QFile::remove(FData + QStringLiteral("/KezPimbo/") + UpdateLogFileName);
        QFile::remove(FDir.filePath(QStringLiteral("started.txt")));
        Serve(QStringLiteral("2.0"), c.list);
        FSim = std::make_unique<testsupport::LineProcess>();
        // Argument "0" makes the caller ctApp, the run that should end by itself as "noupdate".
        Start({QStringLiteral("0")});
        ASSERT_TRUE(WaitLog(QStringLiteral("Server Version: 2.0  Local Version: 1.0"))) << c.what;
        const QStringList log = LogTexts();
        ASSERT_GE(log.size(), 2) << c.what;
        // The second text, right after Started, must name the list file inside the work folder and
        // give the case's reason.
        EXPECT_TRUE(log[1].startsWith(QStringLiteral("版本描述文件无效: ") + FWork + VersionListFileName)) << c.what;
        EXPECT_TRUE(log[1].contains(QLatin1String(c.reason))) << c.what << ": " << log[1].toStdString();
        ExpectEnd();
        EXPECT_EQ(LogTexts().last(), Ended) << c.what;
        EXPECT_EQ(Starts(1), QStringList{"noupdate"}) << c.what;
        // The same paths and digests as before the loop, so no case changed Update, Vemo or the
        // version file.
        EXPECT_EQ(InstallationFiles(), before) << c.what;
    }
}

}  // namespace
