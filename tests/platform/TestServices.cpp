/*
 * Tests the service managers. SystemdServiceManager is run against a fake systemctl placed first
 * on PATH. The fake logs each call's arguments one per line, then a "--" line. It succeeds on
 * is-active only when an "active" file exists, and prints the "state" file or not-found for show.
 * FolderServiceManager is checked against a temporary folder. The tests show that a name is
 * validated before anything is written or run.
 */
#include "platform/Services.h"

#include "EnvVar.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

namespace {

// An empty array stands for a missing file, which Calls turns into an empty list.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A systemctl on PATH that records its arguments, one per line, and answers
// "is-active" and "show" from files the test writes.
class SystemdBackendTest : public ::testing::Test {
protected:
    // %1 in the script is the temporary path, so the log and answer files sit beside the fake.
    // XDG_CONFIG_HOME is redirected so nothing reaches the real user configuration.
    void SetUp() override {
        const QString bin = tmp.path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        QFile script(bin + QStringLiteral("/systemctl"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // For is-active the script's exit status is that of the [ -f ] test, so IsRunning sees a
        // failure until an "active" file is written.
        script.write(QStringLiteral(
                         "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '%1/calls'\n"
                         "echo -- >> '%1/calls'\n"
                         "case \"$*\" in\n"
                         "  *is-active*) [ -f '%1/active' ] ;;\n"
                         "  *show*) cat '%1/state' 2>/dev/null || echo not-found ;;\n"
                         "esac\n")
                         .arg(tmp.path())
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The fake is prepended to PATH, so it is found before any real systemctl. Both EnvVars
        // restore the old values when the fixture is destroyed.
        path.emplace("PATH", QFile::encodeName(bin) + ":" + qgetenv("PATH"));
        config.emplace("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + QStringLiteral("/config")));
    }
    // Splitting on "--\n" gives one element per call, each argument ending in a newline, e.g.
    // "--user\nenable\nkez-svc.service\n".
    QStringList Calls() const {
        return QString::fromUtf8(Read(tmp.path() + QStringLiteral("/calls"))).split(QStringLiteral("--\n"), Qt::SkipEmptyParts);
    }
    QString Units() const { return tmp.path() + QStringLiteral("/units"); }
    // Root drives the system's manager, everyone else their own.
    static QString Scope() { return ::geteuid() == 0 ? QString() : QStringLiteral("--user\n"); }

    QTemporaryDir tmp;
    // Held in optionals so they can be set in SetUp, after tmp exists.
    std::optional<testsupport::EnvVar> path, config;
};

TEST_F(SystemdBackendTest, DrivesSystemctlWithOneArgumentPerWord) {
    auto scm = platform::SystemdServiceManager(Units());
    // The program path contains a quote, $, % and a backslash, which the unit file must escape,
    // and the newline in the description must come out as a space.
    const QString program = tmp.path() + QStringLiteral("/my \"svc\" $x %i\\bin");
    ASSERT_TRUE(scm->Create({program, QStringLiteral("kez-svc"), QStringLiteral("Kez\nService"), 16, 2}));
    const QString unit = QString::fromUtf8(Read(Units() + QStringLiteral("/kez-svc.service")));
    EXPECT_TRUE(unit.contains(QStringLiteral("Description=Kez Service\n")));
    QString quoted = program;
    // Backslashes are doubled before quotes are escaped. In the other order, `"` would become `\"`
    // and then `\\"`.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("\""), QStringLiteral("\\\""));
    quoted.replace(QStringLiteral("$"), QStringLiteral("$$")).replace(QStringLiteral("%"), QStringLiteral("%%"));
    EXPECT_TRUE(unit.contains(QStringLiteral("ExecStart=\"") + quoted + QStringLiteral("\"\n"))) << unit.toStdString();
    // Stop is expected to pass --no-block. IsRunning is false because no "active" file exists.
    EXPECT_TRUE(scm->Stop(QStringLiteral("kez-svc")));
    EXPECT_FALSE(scm->IsRunning(QStringLiteral("kez-svc")));
    const QStringList calls = Calls();
    EXPECT_TRUE(calls.contains(Scope() + QStringLiteral("enable\nkez-svc.service\n")));
    EXPECT_TRUE(calls.contains(Scope() + QStringLiteral("stop\n--no-block\nkez-svc.service\n")));
    // Delete must also remove the unit file that Create wrote.
    EXPECT_TRUE(scm->Delete(QStringLiteral("kez-svc")));
    EXPECT_FALSE(QFile::exists(Units() + QStringLiteral("/kez-svc.service")));
}

// Empty, option-like, relative, blank, separator, hidden and non-ASCII names must be refused. An
// empty call log proves systemctl never ran.
TEST_F(SystemdBackendTest, NamesAManagerWouldMisreadNeverReachIt) {
    auto scm = platform::SystemdServiceManager(Units());
    for (const char* name : {"", "-h", "../x", "a b", "a;b", ".hidden", "服务"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(platform::ValidServiceName(QString::fromUtf8(name)));
        EXPECT_FALSE(scm->Start(QString::fromUtf8(name)));
        EXPECT_FALSE(scm->Create({QStringLiteral("/bin/true"), QString::fromUtf8(name), QStringLiteral("x"), 16, 2}));
    }
    EXPECT_TRUE(Calls().isEmpty());
    // Letters, digits, underscore, hyphen, dot and @ are accepted.
    EXPECT_TRUE(platform::ValidServiceName(QStringLiteral("Kez_Svc-1.0@a")));
}

TEST(FolderServiceManager, KeepsServicesAsTheManagerWould) {
    QTemporaryDir tmp;
    auto scm = platform::FolderServiceManager(tmp.path());
    const QString program = tmp.path() + QStringLiteral("/svc");
    EXPECT_FALSE(scm->Exists(QStringLiteral("s")));
    ASSERT_TRUE(scm->Create({program, QStringLiteral("s"), QStringLiteral("S"), 16, 2}));
    // A second Create with the same name fails.
    EXPECT_FALSE(scm->Create({program, QStringLiteral("s"), QStringLiteral("S"), 16, 2}));
    EXPECT_FALSE(scm->Start(QStringLiteral("s")));  // its program is missing
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(scm->Start(QStringLiteral("s")));
    EXPECT_TRUE(scm->IsRunning(QStringLiteral("s")));
    EXPECT_TRUE(scm->Stop(QStringLiteral("s")));
    EXPECT_FALSE(scm->IsRunning(QStringLiteral("s")));
    // Deleting twice: the second call fails because the service is gone.
    EXPECT_TRUE(scm->Delete(QStringLiteral("s")));
    EXPECT_FALSE(scm->Exists(QStringLiteral("s")));
    EXPECT_FALSE(scm->Delete(QStringLiteral("s")));
}

}  // namespace
