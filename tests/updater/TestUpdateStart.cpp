/*
 * Checks in-process the pieces Update uses before installing: the caller read from the arguments,
 * the work folder name and base folder, the log line format and appending, reading the installed
 * version, the start decision and whether a window shows, and the per-installation lock. Most
 * tests are tables of cases that print their label or inputs on failure. The lock test shows how
 * these fit together: the lock file sits in the base folder and is named after the installation's
 * work folder name, so two updaters of one installation contend while different installations do
 * not.
 */
#include "updater/uInstallLock.h"
#include "updater/uUpdateLog.h"
#include "updater/uUpdateStart.h"

#include "TestApp.h"
#include "UpdaterFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

using namespace updater;
using namespace updatertest;

namespace {

// Only an exact "1" as the first argument gives ctManual. No argument, "01", " 1", or "1" in
// second place all give ctApp.
TEST(UpdateStart, CallerFromTheFirstArgument) {
    const struct {
        QStringList args;
        TCallerType caller;
    } cases[] = {
        {{}, ctApp},          {{"0"}, ctApp}, {{"2"}, ctApp},       {{"x"}, ctApp},
        {{"1"}, ctManual},    {{"1", "0"}, ctManual}, {{"01"}, ctApp}, {{" 1"}, ctApp},
        {{"0", "1"}, ctApp},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallerFromArguments(c.args), c.caller) << c.args.join(',').toStdString();
}

TEST(UpdateStart, WorkFolderNameIsTheDigestOfTheUpperCasedAnsiPath) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        // From md5sum over the GBK bytes of the upper-cased path.
        {"/opt/芯片/app/", "BF7CD775C592D5BCA9E982AD1B663F56"},
        {"/OPT/芯片/APP/", "BF7CD775C592D5BCA9E982AD1B663F56"},
        {"C:\\Prog\\App\\", "E5EBBBF11C02AE302974FD7A0E2F5C89"},
        {"c:\\prog\\app\\", "E5EBBBF11C02AE302974FD7A0E2F5C89"},
        // Only a to z change case: the Greek small alpha stays small.
        {"/opt/α/", "BD97C99044E4FFEBAAF261C9DDBA4ADF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkFolderName(QString::fromUtf8(c.path)), QLatin1String(c.name)) << c.path;
    // Small and capital alpha give different names, so only a to z are upper-cased, never other
    // letters.
    EXPECT_NE(WorkFolderName(QStringLiteral("/opt/α/")), WorkFolderName(QStringLiteral("/opt/Α/")));
    // The trailing slash is part of the digested path.
    EXPECT_NE(WorkFolderName(QStringLiteral("/opt/app/")), WorkFolderName(QStringLiteral("/opt/app")));
}

TEST(UpdateStart, BaseFolder) {
    // A trailing slash on the data folder is not doubled. With no data folder the base falls back
    // to Users/Update/ inside the installation.
    EXPECT_EQ(BaseFolder(QStringLiteral("/data"), QStringLiteral("/opt/app/")), QStringLiteral("/data/KezPimbo/"));
    EXPECT_EQ(BaseFolder(QStringLiteral("/data/"), QStringLiteral("/opt/app/")), QStringLiteral("/data/KezPimbo/"));
    EXPECT_EQ(BaseFolder(QString(), QStringLiteral("/opt/app/")), QStringLiteral("/opt/app/Users/Update/"));
}

TEST(UpdateLog, LineBytes) {
    const QDateTime time(QDate(2012, 3, 5), QTime(9, 7, 31));
    // The layout is pid, a space, date and time with zero-padded fields, two spaces, the text,
    // then CRLF.
    QByteArray expected = "4120 2012-03-05 09:07:31  ";
    expected += QByteArray::fromHex("b8fcd0c2b3ccd0f2d2d1c6f4b6af2e");  // 更新程序已启动. in GBK
    expected += "\r\n";
    EXPECT_EQ(FormatLogLine(4120, time, QStringLiteral("更新程序已启动.")), expected);
    // Empty text still keeps both spaces before the CRLF.
    EXPECT_EQ(FormatLogLine(7, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 5)), QString()),
              QByteArray("7 2026-12-31 23:59:05  \r\n"));
}

TEST(UpdateLog, AppendsAndSwallowsErrors) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    AppendUpdateLog(folder, QStringLiteral("one"));
    AppendUpdateLog(folder, QStringLiteral("two"));
    // Splitting two CRLF-ended lines on '\n' gives three pieces, the last empty, and each line
    // keeps its '\r'.
    const QList<QByteArray> lines = ReadFile(folder + UpdateLogFileName).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("  one\r"));
    EXPECT_TRUE(lines[1].endsWith("  two\r"));
    EXPECT_TRUE(lines[0].startsWith(QByteArray::number(QCoreApplication::applicationPid()) + ' '));

    // A missing folder and a link in the log's place: nothing thrown,
    // nothing written through the link.
    AppendUpdateLog(folder + "missing/", QStringLiteral("lost"));
    const QString target = dir.filePath(QStringLiteral("target"));
    WriteFile(target, "keep");
    QDir().mkpath(folder + "linked");
    QFile::link(target, folder + "linked/" + UpdateLogFileName);
    // The log name is a symbolic link here, and the append neither throws nor writes into the
    // link's target.
    AppendUpdateLog(folder + "linked/", QStringLiteral("through the link"));
    EXPECT_EQ(ReadFile(target), QByteArray("keep"));
}

TEST(UpdateStart, InstalledVersion) {
    QTemporaryDir dir;
    QStringList logged;
    const auto log = [&](const QString& t) { logged << t; };
    const struct {
        const char* what;
        // An empty xml means the case removes the file and writes none.
        QByteArray xml;  // empty: no file
        const char* version;
        bool logs;
    } cases[] = {
        {"missing", QByteArray(), "", false},
        {"plain", VersionXml("2.9"), "2.9", false},
        {"any root, first Ver", "<x><Other/><Ver>1.0</Ver><Ver>9</Ver></x>", "1.0", false},
        {"no Ver", "<Version><ver>1</ver></Version>", "", false},
        {"nested Ver only", "<Version><A><Ver>1</Ver></A></Version>", "", false},
        {"malformed", "<Version><Ver>1</Version>", "", true},
    };
    for (const auto& c : cases) {
        logged.clear();
        const QString file = dir.filePath(QStringLiteral("Version.xml"));
        QFile::remove(file);
        if (!c.xml.isEmpty())
            WriteFile(file, c.xml);
        EXPECT_EQ(GetVemoVersion(file, log), QLatin1String(c.version)) << c.what;
        // Only the malformed file logs, exactly once. A missing file or a missing Ver gives an
        // empty version silently.
        EXPECT_EQ(logged.size(), c.logs ? 1 : 0) << c.what;
        // The size check guards the index so that a failed count does not crash the test.
        if (c.logs && !logged.isEmpty()) {
            EXPECT_TRUE(logged[0].startsWith(QStringLiteral("GetVemoVersion: "))) << c.what;
        }
    }
}

// "Ver" is told by local name and the root's namespace; a fault anywhere
// in the file still gives no version.
TEST(UpdateStart, InstalledVersionByNameAndNamespace) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        QByteArray xml;
        const char* version;
    } cases[] = {
        {"prefixed", "<v:Version xmlns:v=\"urn:v\"><v:Ver>1.2</v:Ver></v:Version>", "1.2"},
        {"default namespace", "<Version xmlns=\"urn:v\"><Ver>1.3</Ver></Version>", "1.3"},
        {"another namespace first", "<Version xmlns:o=\"urn:o\"><o:Ver>9</o:Ver><!-- c --><Ver><![CDATA[2.]]>&#48;</Ver></Version>",
         "2.0"},
        {"only in another namespace", "<Version xmlns:o=\"urn:o\"><o:Ver>9</o:Ver></Version>", ""},
        {"fault after the root", "<Version><Ver>1</Ver></Version><junk/>", ""},
    };
    const QString file = dir.filePath(QStringLiteral("Version.xml"));
    for (const auto& c : cases) {
        WriteFile(file, c.xml);
        EXPECT_EQ(GetVemoVersion(file, {}), QLatin1String(c.version)) << c.what;
    }
}

TEST(UpdateStart, Decision) {
    // "2.10" against "2.9" gives false. An empty local version counts as older than "1.1", and
    // equal versions are not newer.
    EXPECT_FALSE(ServerVersionIsNewer(QStringLiteral("2.10"), QStringLiteral("2.9")));
    EXPECT_FALSE(ServerVersionIsNewer(QString(), QString()));
    EXPECT_TRUE(ServerVersionIsNewer(QStringLiteral("1.1"), QString()));
    EXPECT_FALSE(ServerVersionIsNewer(QStringLiteral("1.1"), QStringLiteral("1.1")));

    using O = TStartOutcome;
    const struct {
        bool needed;
        TCallerType caller;
        bool silent;
        int clients;
        O outcome;
    } cases[] = {
        {false, ctApp, true, 5, O::NoUpdate},   {true, ctApp, true, 2, O::TooManyClients},
        {true, ctApp, true, 1, O::Offer},       {true, ctApp, false, 2, O::Offer},
        {true, ctManual, true, 2, O::Offer},    {true, ctApp, true, 0, O::Offer},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideStart(c.needed, c.caller, c.silent, c.clients), c.outcome)
            << c.needed << c.caller << c.silent << c.clients;

    EXPECT_TRUE(ShowsWindow(ctManual, true));
    EXPECT_TRUE(ShowsWindow(ctApp, false));
    // Among these cases only a silent run started by the main client hides the window.
    EXPECT_FALSE(ShowsWindow(ctApp, true));
}

TEST(InstallLock, OneHolderAtATime) {
    QTemporaryDir dir;
    const QString base = dir.path() + QLatin1Char('/');
    const QString file = InstallLockFile(base, QStringLiteral("/opt/app/"));
    // The lock sits in the base folder, named after the installation's work folder name.
    EXPECT_EQ(file, base + WorkFolderName(QStringLiteral("/opt/app/")) + QStringLiteral(".lock"));
    TInstallLock first, second;
    ASSERT_TRUE(first.TryLock(file));
    QString error;
    EXPECT_FALSE(second.TryLock(file, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("another updater")));
    // Another installation has a lock of its own.
    TInstallLock other;
    // A different installation gets its own file and so takes its lock while the first one is
    // still held.
    EXPECT_TRUE(other.TryLock(InstallLockFile(base, QStringLiteral("/opt/other/"))));
    first.Release();
    EXPECT_TRUE(second.TryLock(file));
    // A folder that does not exist makes TryLock fail with an error starting "cannot open".
    EXPECT_FALSE(TInstallLock().TryLock(base + QStringLiteral("missing/x.lock"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot open")));
}

}  // namespace
