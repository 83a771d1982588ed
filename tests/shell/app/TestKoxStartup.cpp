// Kox started for real by the stand-in main client, with the single-instance
// guard, the shared block and the quit command seen from outside.
#include "TestApp.h"
#include "Units/VemoMemory.h"
#include "platform/Ansi.h"
#include "platform/RuntimeDir.h"
#include "platform/SharedMapping.h"
#include "platform/Window.h"
#include "shell/app/uAppParams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::LineProcess;

namespace {

// Wait limits in milliseconds: StartMs bounds waits for a process to start or print a line, EndMs
// bounds waits for a process to finish or for a message round trip.
constexpr int StartMs = 20000;
constexpr int EndMs = 10000;

// Every field goes both to mainclient-sim as a named option and to Kox as a positional parameter,
// so both sides derive the same block and message names.
struct User {
    QString id = QStringLiteral("20001");
    QString name = QStringLiteral("张三");
    QString corp = QStringLiteral("深圳市电子有限公司");
    QString flag = QStringLiteral("1");
    QString suffix = QStringLiteral("0");

    // Joins id, name and flag with underscores and leaves the suffix out; this names both the
    // shared block and the registered quit message, which is why users differing only in suffix
    // share one block.
    QString ShareName() const { return id + '_' + name + '_' + flag; }
    // Kox's positional order: id, then name and corp converted to the ANSI code page and
    // base64-encoded, then flag and suffix, five entries in all.
    QStringList KoxArgs() const {
        return {id, QString::fromLatin1(platform::ToAnsi(name).toBase64()),
                QString::fromLatin1(platform::ToAnsi(corp).toBase64()), flag, suffix};
    }
    // Ends with the start command and the Kox binary that mainclient-sim launches; the password is
    // given only here, so Kox can learn it only through the shared block.
    QStringList SimArgs(const QString& kox) const {
        return {"--user-id", id, "--user-name", name, "--password", QStringLiteral("密码123"), "--corp", corp,
                "--flag", flag, "--suffix", suffix, "--timeout", "60", "start", kox};
    }
};

class KoxStartup : public ::testing::Test {
protected:
    // Builds a fresh installation per test: the sample files plus Kox and KoxR.dll beside them, so
    // Kox's folder and its KOX.log lie inside this test's temporary folder.
    void SetUp() override {
        testsupport::EnsureCoreApp();
        // The sample installation, with Kox copied in: its folder is Kox's AppPath.
        const QDir sample(QStringLiteral(KOX_SAMPLE_INSTALL));
        for (const QString& f : sample.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(sample.filePath(f), install.filePath(f))) << f.toStdString();
        kox = install.path() + QStringLiteral("/Kox");
        ASSERT_TRUE(QFile::copy(testsupport::BinPath("Kox"), kox));
        ASSERT_TRUE(QFile::copy(testsupport::BinPath("KoxR.dll"), install.filePath("KoxR.dll")));
    }

    QString Log() const {
        QFile f(install.path() + QStringLiteral("/KOX.log"));
        // An absent log reads as an empty string, so contains() checks simply fail instead of
        // erroring.
        return f.open(QIODevice::ReadOnly) ? platform::FromAnsi(f.readAll()) : QString();
    }

    void StartSim(LineProcess& sim, const User& user) {
        sim.Start(testsupport::BinPath("mainclient-sim"), user.SimArgs(kox));
        // On timeout the test stops and shows what mainclient-sim wrote to standard error.
        ASSERT_FALSE(sim.WaitLine("ready ", StartMs).isEmpty()) << sim.StdErr().toStdString();
    }

    std::unique_ptr<platform::SharedMapping> Block(const User& user) {
        // Opens the block by the same name and size Kox uses; a null result means nothing was
        // published under this user's name.
        return platform::SharedMapping::Open(platform::ToAnsi(user.ShareName()), units::ShareBlockSize);
    }

    // Broadcasts the quit command of the user's block to the given id.
    void Broadcast(const User& user, qint64 id) {
        // The message number is registered from the share name, as Kox does, so only receivers of
        // this user's block take it; the id then picks which of them acts.
        const std::uint32_t msg = platform::RegisterWindowMessage(platform::ToAnsi(user.ShareName()));
        platform::BroadcastMessage(msg, id, units::SHARE_CLOSE);
    }

    static const units::TShareUser* View(const platform::SharedMapping& m) {
        // Reads the mapped bytes in place as the record; the pointer is valid only while the
        // mapping lives.
        return reinterpret_cast<const units::TShareUser*>(m.Data());
    }

    // The runtime folder for this test; later tests require it to be empty once Kox ends, and
    // change its mode and owner.
    testsupport::ScopedRuntimeDir runtime;
    QTemporaryDir install;
    QString kox;
};

}  // namespace

TEST_F(KoxStartup, FewerThanFiveParametersEndAtOnceWithoutTrace) {
    LineProcess p;
    // Four parameters, one fewer than Kox needs: it must exit with code 0 before writing a log or
    // creating anything in the runtime folder.
    p.Start(kox, {"1", "QUJD", "QUJD", "1"});
    ASSERT_TRUE(p.WaitFinished(EndMs));
    EXPECT_EQ(p.ExitCode(), 0);
    EXPECT_FALSE(QFile::exists(install.path() + QStringLiteral("/KOX.log")));
    EXPECT_TRUE(QDir(runtime.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(KoxStartup, StartsAsksForRightsPublishesItsSlotAndQuitsOnlyWhenAddressed) {
    User user;
    LineProcess sim;
    StartSim(sim, user);
    // Only a first instance asks mainclient-sim for the products, so this line shows Kox started
    // as the first one.
    EXPECT_TRUE(sim.WaitAnyLine("received: CALL_GET_KOX_PRODUCTS", StartMs));

    auto block = Block(user);
    ASSERT_TRUE(block);
    const units::TShareUser* view = View(*block);
    EXPECT_EQ(units::ShareText(view->UserName), user.name);
    EXPECT_EQ(units::ShareText(view->UserPass), QStringLiteral("密码123"));
    // The id selects the receiver in every broadcast below, so Kox's own slot must differ from the
    // main client's Vemo slot.
    const qint64 koxId = view->KezKox.Handle;
    EXPECT_GT(koxId, 0);
    EXPECT_NE(koxId, view->Vemo.Handle);
    // UpdateTime is compared in Unix seconds with 120 s of slack for a slow start.
    EXPECT_NEAR(double(view->KezKox.UpdateTime), double(units::GetUnixTime()), 120.0);

    // Both the folder and the block are the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(runtime.Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(block->Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Addressed to someone else: Kox stays. The round trip through Kox's own
    // receiver shows the broadcast before it was handled.
    Broadcast(user, koxId + 1);
    // Waits up to EndMs for the reply, so the state checked next already reflects Kox's reaction
    // to the wrong id.
    platform::SendMessage(platform::WindowId(koxId), platform::WM_USER, 0, 0, EndMs);
    EXPECT_EQ(sim.Process().state(), QProcess::Running);
    EXPECT_FALSE(sim.HasLine("exited"));

    // With Kox's own id it quits, and mainclient-sim sees its child end with code 0.
    Broadcast(user, koxId);
    ASSERT_TRUE(sim.WaitFinished(EndMs)) << sim.Lines().join('\n').toStdString();
    EXPECT_TRUE(sim.HasLine("exited 0")) << sim.Lines().join('\n').toStdString();
    EXPECT_EQ(sim.ExitCode(), 0);
    EXPECT_FALSE(Log().contains("ERROR")) << Log().toStdString();
    // Every page went before the web engine's profile did.
    EXPECT_FALSE(sim.StdErr().contains(QStringLiteral("Release of profile requested"))) << sim.StdErr().toStdString();
}

TEST_F(KoxStartup, SecondStartHandsOverAndOtherSuffixRunsBesideIt) {
    User user;
    LineProcess sim;
    StartSim(sim, user);
    auto block = Block(user);
    ASSERT_TRUE(block);

    LineProcess second;
    // A sixth argument shows extra parameters are tolerated; with the same suffix this second Kox
    // must hand over to the running one and exit 0 itself.
    second.Start(kox, user.KoxArgs() << "ignored");
    ASSERT_TRUE(second.WaitFinished(EndMs));
    EXPECT_EQ(second.ExitCode(), 0);
    // The first instance saw the signal and came to the front.
    EXPECT_FALSE(sim.WaitLine("ready ", StartMs).isEmpty()) << sim.Lines().join('\n').toStdString();
    EXPECT_FALSE(sim.HasLine("exited"));

    // Another suffix shares the user's block: its Kox takes over the slot.
    const qint64 firstId = View(*block)->KezKox.Handle;
    User other = user;
    other.suffix = QStringLiteral("1");
    LineProcess sim2;
    StartSim(sim2, other);
    EXPECT_EQ(sim.Process().state(), QProcess::Running);
    const qint64 secondId = View(*block)->KezKox.Handle;
    EXPECT_NE(secondId, firstId);

    // Each Kox quits only on its own id: the first ends while the second keeps running, then the
    // second ends on its id.
    Broadcast(user, firstId);
    ASSERT_TRUE(sim.WaitFinished(EndMs));
    EXPECT_EQ(sim.ExitCode(), 0);
    EXPECT_EQ(sim2.Process().state(), QProcess::Running);
    Broadcast(user, secondId);
    ASSERT_TRUE(sim2.WaitFinished(EndMs));
    EXPECT_EQ(sim2.ExitCode(), 0);
}

TEST_F(KoxStartup, AKilledInstanceLeavesNoGuardBehind) {
    User user;
    {
        LineProcess sim;
        sim.Start(testsupport::BinPath("mainclient-sim"), user.SimArgs(kox));
        const QString started = sim.WaitLine("started ", StartMs);
        ASSERT_FALSE(started.isEmpty());
        ASSERT_FALSE(sim.WaitLine("ready ", StartMs).isEmpty());
        // The "started " line carries Kox's pid after its eight-character prefix; SIGKILL gives
        // Kox no chance to release anything, so mainclient-sim reports a crash.
        ASSERT_EQ(::kill(pid_t(started.mid(8).toLongLong()), SIGKILL), 0);
        ASSERT_TRUE(sim.WaitFinished(EndMs));
        EXPECT_TRUE(sim.HasLine("exited crash"));
    }
    LineProcess sim;
    // The new Kox must not take the killed one's leftovers for a running instance.
    StartSim(sim, user);
    // A first instance again: it asks for the rights itself.
    EXPECT_TRUE(sim.WaitAnyLine("received: CALL_GET_KOX_PRODUCTS", StartMs));
    auto block = Block(user);
    ASSERT_TRUE(block);
    Broadcast(user, View(*block)->KezKox.Handle);
    ASSERT_TRUE(sim.WaitFinished(EndMs));
    EXPECT_EQ(sim.ExitCode(), 0);
}

TEST_F(KoxStartup, TermAndHangUpSignalsEndKoxAsAQuitDoes) {
    // SCOPED_TRACE tags each failure with the signal number in play.
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        User user;
        {
            LineProcess sim;
            sim.Start(testsupport::BinPath("mainclient-sim"), user.SimArgs(kox));
            const QString started = sim.WaitLine("started ", StartMs);
            ASSERT_FALSE(started.isEmpty());
            ASSERT_FALSE(sim.WaitLine("ready ", StartMs).isEmpty()) << sim.StdErr().toStdString();
            // Unlike SIGKILL, these signals must lead to exit code 0, just as a quit command does.
            ASSERT_EQ(::kill(pid_t(started.mid(8).toLongLong()), sig), 0);
            ASSERT_TRUE(sim.WaitFinished(EndMs));
            EXPECT_TRUE(sim.HasLine("exited 0")) << sim.Lines().join('\n').toStdString();
        }
        // Kox released its receivers, events and block; the main client its own.
        const QStringList left = QDir(runtime.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(KoxStartup, BadParametersAreLoggedNotFatal) {
    LineProcess p;
    // Five parameters, but the name is not valid base64: Kox logs the error and still exits with
    // code 0.
    p.Start(kox, {"1", "**not base64**", "QUJD", "1", "0"});
    ASSERT_TRUE(p.WaitFinished(EndMs));
    EXPECT_EQ(p.ExitCode(), 0);
    EXPECT_TRUE(Log().contains("Main App ERROR: ")) << Log().toStdString();

    // A user id too long for a receiver's registration: refused there, in the log.
    LineProcess longId;
    User unreachable;
    // 70000 digits: Kox refuses the receiver registration, logs it, exits normally with code 0 and
    // leaves the runtime folder empty.
    unreachable.id = QString(70000, QLatin1Char('7'));
    longId.Start(kox, unreachable.KoxArgs());
    ASSERT_TRUE(longId.WaitFinished(EndMs));
    EXPECT_EQ(longId.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(longId.ExitCode(), 0);
    EXPECT_TRUE(Log().contains("not registered: its class name and text take")) << Log().right(400).toStdString();
    const QStringList left = QDir(runtime.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(", ")).toStdString();

    User user;
    // 60 characters: Kox logs the overlong name and stores only the first 50 in the block.
    user.name = QString(60, QChar(u'长'));
    LineProcess sim;
    StartSim(sim, user);
    EXPECT_TRUE(Log().contains("user name longer than 50 characters")) << Log().toStdString();
    auto block = Block(user);
    ASSERT_TRUE(block);
    EXPECT_EQ(units::ShareText(View(*block)->UserName), QString(50, QChar(u'长')));
    Broadcast(user, View(*block)->KezKox.Handle);
    ASSERT_TRUE(sim.WaitFinished(EndMs));
    EXPECT_EQ(sim.ExitCode(), 0);
}

TEST_F(KoxStartup, ARefusedRuntimeFolderIsSaidOnStandardErrorAndEndsWithAFailure) {
    const QByteArray folder = QFile::encodeName(runtime.Path());
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;  // -1: ours
    };
    // The second case needs root to change the owner; other runs skip it with a note on standard
    // error.
    const Case cases[] = {{"open to others", 0777, uid_t(-1)}, {"of another user", 0700, 65534}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != uid_t(-1) && ::geteuid() != 0) {
            std::fprintf(stderr, "skipped (needs root): %s\n", c.what);
            continue;
        }
        ASSERT_EQ(::chmod(folder.constData(), c.mode), 0);
        // uid_t(-1) means unchanged, so the first case keeps our ownership and both cases leave
        // the group as it is.
        ASSERT_EQ(::chown(folder.constData(), c.owner, uid_t(-1)), 0);
        LineProcess p;
        p.Start(kox, User().KoxArgs());
        const bool finished = p.WaitFinished(EndMs);
        // Mode and owner are restored before any assertion, so a failed wait does not leave the
        // folder refused for cleanup or for the next case.
        ASSERT_EQ(::chown(folder.constData(), ::geteuid(), uid_t(-1)), 0);
        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
        ASSERT_TRUE(finished);
        EXPECT_EQ(p.Process().exitStatus(), QProcess::NormalExit);
        // Kox must end by itself, not by a signal, with a nonzero code and the refused folder
        // named on standard error.
        EXPECT_NE(p.ExitCode(), 0);
        EXPECT_TRUE(p.StdErr().contains(QStringLiteral("runtime folder ") + runtime.Path() + QStringLiteral(" refused")))
            << p.StdErr().toStdString();
    }
}

TEST_F(KoxStartup, AFifoInTheRuntimeFolderNeitherHangsKoxNorKeepsItFromEnding) {
    // A receiver entry that sorts before every other: a held lock, and a FIFO
    // where its registration belongs. Kox's first lookup comes to it at once.
    const QString entry = runtime.Path() + QStringLiteral("/w-1");
    const QByteArray lock = QFile::encodeName(entry + QStringLiteral(".lock"));
    const QByteArray fifo = QFile::encodeName(entry + QStringLiteral(".info"));
    // Held until the end of the test; O_CLOEXEC keeps the descriptor out of the child processes.
    const int held = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Opening a FIFO for reading blocks until a writer appears, which is what the writers opened
    // below release.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    User user;
    LineProcess sim;
    // The stand-in looks up Kox's Topic window once Kox is ready.
    sim.Start(testsupport::BinPath("mainclient-sim"),
              QStringList{"--send", QStringLiteral("CHANGEKOX:")} + user.SimArgs(kox));
    const QString started = sim.WaitLine("started ", StartMs);
    ASSERT_FALSE(started.isEmpty()) << sim.StdErr().toStdString();
    const pid_t koxPid = pid_t(started.mid(8).toLongLong());
    // Whether Kox asked for its rights shows whether it got past the FIFO at all.
    const bool asked = sim.WaitAnyLine("received: CALL_GET_KOX_PRODUCTS", StartMs);
    bool ended = false;
    if (asked) {
        // Past the FIFO, Kox ends on SIGTERM as a quit does.
        EXPECT_EQ(::kill(koxPid, SIGTERM), 0);
        ended = sim.WaitFinished(EndMs);
        EXPECT_TRUE(sim.HasLine("exited 0")) << sim.Lines().join('\n').toStdString();
    }
    if (!ended) {
        // Hung in open(): let every waiting reader go, then end it for good.
        for (int i = 0; i < 100; ++i) {
            // A nonblocking write-open succeeds only while a reader is waiting, and each success
            // lets one reader blocked in open() go on; up to 100 tries.
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        ::kill(koxPid, SIGKILL);
    }
    ::unlink(fifo.constData());
    ::unlink(lock.constData());
    ::close(held);
    // Checked only after the FIFO, the lock and its descriptor are gone, so a failure still leaves
    // the runtime folder empty.
    EXPECT_TRUE(asked) << "Kox did not get past the FIFO to ask for its rights";
    EXPECT_TRUE(ended);
}
