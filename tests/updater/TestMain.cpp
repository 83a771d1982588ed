// The wizard window on the offscreen platform, clicked as a user would,
// against a real installation folder and work folder.
#include "updater/Main.h"
#include "updater/uDialog.h"
#include "updater/uUpdateLog.h"

#include "../shell/MouseInput.h"
#include "TestApp.h"
#include "UpdaterFixtures.h"

#include "Units/VemoImageBtn.h"
#include "platform/Ansi.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

using namespace updater;
using namespace updatertest;

namespace {

// A main client that notes each start with its arguments.
constexpr const char* FakeMainClient = "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/started.txt\"\n";

class Wizard : public ::testing::Test {
protected:
    void SetUp() override {
        FApp = FDir.filePath(QStringLiteral("install/"));
        FData = FDir.filePath(QStringLiteral("data"));
        QDir().mkpath(FApp);
        qputenv("KOX_COMMON_APPDATA", QFile::encodeName(FData));
        FWork = FData + QStringLiteral("/KezPimbo/") + WorkFolderName(FApp) + QLatin1Char('/');
        WriteFile(FApp + "Vemo", FakeMainClient);
        QFile::setPermissions(FApp + "Vemo", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteFile(FApp + VersionFileName, VersionXml(QStringLiteral("1.0")));
    }
    void TearDown() override { qunsetenv("KOX_COMMON_APPDATA"); }

    // The main client's part: the server's descriptions in the work folder.
    void PlaceDescriptions(const QString& version, const QByteArray& setting = "<Setting Silence=\"0\"/>") {
        WriteFile(FWork + VersionFileName, VersionXml(version));
        WriteFile(FWork + VersionListFileName, VersionList(FileEntry(QStringLiteral("Kox"), QStringLiteral("2")), setting));
    }
    QStringList LogTexts() const {
        QStringList texts;
        const QString log = platform::FromAnsi(ReadFile(FData + QStringLiteral("/KezPimbo/") + UpdateLogFileName));
        for (const QString& line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            texts << line.section(QStringLiteral("  "), 1);
        return texts;
    }
    // The starts of the main client, once the started script has written them.
    QStringList Starts(int expected) const {
        testsupport::WaitUntil([&] { return ReadFile(FApp + "started.txt").count('\n') >= expected; }, testsupport::EventWaitMs);
        return QString::fromUtf8(ReadFile(FApp + "started.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void Click(TfrmMain& w, units::TVemoImageBtn* button) {
        ASSERT_TRUE(button->isVisible());
        testinput::TMouse(&w).Click(testinput::TMouse::At(button, {20, 10}));
    }
    bool WaitClosed(TfrmMain& w) {
        return testsupport::WaitUntil([&] { return w.CloseRequested() && !w.isVisible(); }, testsupport::EventWaitMs);
    }
    // Answers the next question box with OK or Cancel once it shows.
    void AnswerNextQuestion(bool ok) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, ok] {
            auto* box = qobject_cast<TfrmDialog*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            QKeyEvent key(QEvent::KeyPress, ok ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &key);
        });
        poll->start(10);
    }

    testinput::TAppFirst app;
    QTemporaryDir FDir;
    QString FApp, FData, FWork;
};

const QString Started = QStringLiteral("更新程序已启动.");
const QString Ended = QStringLiteral("退出更新程序.");

TEST_F(Wizard, ManualRunWithNothingToDoWaitsForOk) {
    PlaceDescriptions(QStringLiteral("1.0"));
    TfrmMain w({QStringLiteral("1")}, FApp);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("CorvanePimbo升级向导"));
    EXPECT_EQ(w.UpdatePath(), FWork);
    EXPECT_EQ(w.AppVersion(), QStringLiteral("1.0"));
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(445, 175));
    EXPECT_EQ(w.DescLabel()->text(), QStringLiteral("恭喜！您的Pimbo是最新版本！"));
    EXPECT_TRUE(w.CancelButton()->isHidden());
    EXPECT_EQ(w.OkButton()->Caption(), QStringLiteral("确定"));
    EXPECT_EQ(w.OkButton()->x(), 358);
    Click(w, w.OkButton());
    ASSERT_TRUE(WaitClosed(w));
    EXPECT_TRUE(w.Wizard().UpdateIsSuccess());
    EXPECT_EQ(LogTexts(), (QStringList{Started, "Server Version: 1.0  Local Version: 1.0", Ended}));
    EXPECT_TRUE(Starts(0).isEmpty());  // a manual check starts no main client here
}

TEST_F(Wizard, OfferDeclined) {
    const struct {
        QStringList args;
        QStringList starts;
    } cases[] = {
        {{"1"}, {}},                // manual: nothing was stopped, nothing started
        {{"0"}, {"noupdate"}},      // called by the client: started again, once
    };
    for (const auto& c : cases) {
        QFile::remove(FApp + "started.txt");
        QFile::remove(FData + "/KezPimbo/Update.log");
        PlaceDescriptions(QStringLiteral("2.0"));
        TfrmMain w(c.args, FApp);
        ASSERT_TRUE(w.isVisible());
        EXPECT_EQ(w.DescLabel()->text(), QString::fromUtf8(OfferText));
        EXPECT_EQ(w.OkButton()->Caption(), QStringLiteral("立即升级"));
        EXPECT_EQ(w.CancelButton()->Caption(), QStringLiteral("下次升级"));
        EXPECT_EQ(w.OkButton()->x(), 283);
        EXPECT_EQ(w.CancelButton()->x(), 358);
        Click(w, w.CancelButton());
        ASSERT_TRUE(WaitClosed(w));
        EXPECT_FALSE(w.Wizard().UpdateIsSuccess());
        EXPECT_EQ(Starts(int(c.starts.size())), c.starts);
        EXPECT_EQ(LogTexts(), (QStringList{Started, "Server Version: 2.0  Local Version: 1.0", Ended}));
        // The descriptions stay for a later run.
        EXPECT_TRUE(QFile::exists(FWork + VersionListFileName));
    }
}

TEST_F(Wizard, OfferAcceptedThenCancelled) {
    PlaceDescriptions(QStringLiteral("2.0"));
    TfrmMain w({QStringLiteral("0")}, FApp);
    Click(w, w.OkButton());
    EXPECT_TRUE(w.ProgressBar()->isVisible());
    EXPECT_FALSE(w.DescLabel()->isVisible());
    EXPECT_EQ(w.ProgressLabel()->text(), QStringLiteral("正在下载更新包！已完成1%"));
    EXPECT_EQ(w.ProgressBar()->value(), 1);
    EXPECT_TRUE(w.OkButton()->isHidden());
    EXPECT_EQ(w.CancelButton()->Caption(), QStringLiteral("取消"));

    // No: the run goes on.
    AnswerNextQuestion(false);
    Click(w, w.CancelButton());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.Wizard().Cancelled());

    AnswerNextQuestion(true);
    Click(w, w.CancelButton());
    ASSERT_TRUE(WaitClosed(w));
    EXPECT_TRUE(w.Wizard().Cancelled());
    EXPECT_EQ(Starts(1), QStringList{"noupdate"});
    EXPECT_EQ(LogTexts().last(), Ended);
}

TEST_F(Wizard, CloseBoxAndEsc) {
    // No-update view: closes at once, without a question or a start.
    PlaceDescriptions(QStringLiteral("1.0"));
    {
        TfrmMain w({QStringLiteral("0")}, FApp);
        EXPECT_TRUE(w.close());
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.Wizard().UpdateIsSuccess());
    }
    // The offer: Esc asks; Yes ends as "下次升级" does.
    PlaceDescriptions(QStringLiteral("2.0"));
    TfrmMain w({QStringLiteral("0")}, FApp);
    AnswerNextQuestion(false);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &esc);
    EXPECT_TRUE(w.isVisible());
    AnswerNextQuestion(true);
    EXPECT_FALSE(w.close());
    ASSERT_TRUE(WaitClosed(w));
    EXPECT_EQ(Starts(1), QStringList{"noupdate"});
}

// Silent runs called by the client decide during creation: no window.
TEST_F(Wizard, SilentRunWithNothingToDoEndsDuringCreation) {
    PlaceDescriptions(QStringLiteral("1.0"), "<Setting Silence=\"1\"/>");
    TfrmMain w({}, FApp);
    EXPECT_TRUE(w.CloseRequested());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.close());
    EXPECT_EQ(Starts(1), QStringList{"noupdate"});
    EXPECT_EQ(LogTexts(), (QStringList{Started, "Server Version: 1.0  Local Version: 1.0", Ended}));
}

TEST_F(Wizard, SilentRunWithSeveralMainClientsLeavesTheUpdate) {
    PlaceDescriptions(QStringLiteral("2.0"), "<Setting Silence=\"1\"/>");
    // Two running main clients of this installation.
    const QString client = FApp + "VEMO";
    QFile::remove(FApp + "Vemo");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), client));
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess a, b;
    a.start(client, {QStringLiteral("30")});
    b.start(client, {QStringLiteral("30")});
    ASSERT_TRUE(a.waitForStarted(testsupport::EventWaitMs) && b.waitForStarted(testsupport::EventWaitMs));
    {
        TfrmMain w({QStringLiteral("0")}, FApp);
        EXPECT_TRUE(w.CloseRequested());
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(w.close());
        EXPECT_EQ(w.Wizard().MainClientStarts(), 1);
    }
    a.kill();
    b.kill();
    a.waitForFinished(5000);
    b.waitForFinished(5000);
    EXPECT_EQ(LogTexts(), (QStringList{Started, "Server Version: 2.0  Local Version: 1.0",
                                       QStringLiteral("当前运行多个Pimbo进程(2)，退出本次更新!"), Ended}));
}

// A refused description can only end in an error: a run the main client
// started ends at once as one with nothing to update, without a window; a
// manual check still shows its offer.
TEST_F(Wizard, RefusedDescription) {
    const struct {
        QStringList args;
        bool shown;
        QStringList starts;
    } cases[] = {
        {{"0"}, false, {"noupdate"}},
        {{"1"}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QFile::remove(FApp + "started.txt");
        QFile::remove(FData + "/KezPimbo/Update.log");
        WriteFile(FWork + VersionFileName, VersionXml(QStringLiteral("2.0")));
        WriteFile(FWork + VersionListFileName,
                  VersionList(FileEntry(QStringLiteral("..\\..\\outside"), QStringLiteral("1")), "<Setting Silence=\"1\"/>"));
        TfrmMain w(c.args, FApp);
        EXPECT_EQ(w.isVisible(), c.shown);
        EXPECT_EQ(w.UpdateInfo().FileCount(), 0);
        const QStringList log = LogTexts();
        ASSERT_GE(log.size(), 3);
        EXPECT_TRUE(log[1].startsWith(QStringLiteral("版本描述文件无效: ") + FWork + VersionListFileName));
        EXPECT_TRUE(log[1].contains(QStringLiteral("leaves the program folder")));
        EXPECT_EQ(log[2], QStringLiteral("Server Version: 2.0  Local Version: 1.0"));
        if (c.shown) {
            EXPECT_EQ(w.DescLabel()->text(), QString::fromUtf8(OfferText));
            EXPECT_FALSE(w.CloseRequested());
            continue;
        }
        EXPECT_TRUE(w.CloseRequested());
        EXPECT_TRUE(w.close());
        EXPECT_EQ(Starts(1), c.starts);
        EXPECT_EQ(w.Wizard().MainClientStarts(), 1);
        EXPECT_EQ(LogTexts().last(), Ended);
    }
}

// An install that died half way left a journal; the next run puts the old
// files back first, stopping the running main client that the half install
// had already replaced. The user then declines: the main client is started
// again, once, also in a manual check.
TEST_F(Wizard, RecoveryStopsTheMainClientAndADeclinedOfferStartsItOnce) {
    // The new main client of the interrupted install, a program that waits,
    // and the backup of the installed one that its download made.
    const QByteArray waiting = ReadFile(QStringLiteral("/bin/sleep"));
    WriteFile(FWork + "KEZUPDATE/Vemo", waiting);
    WriteFile(FWork + "KEZUPDATEBACK/Vemo", ReadFile(FApp + "Vemo"));
    WriteFile(FWork + "KEZUPDATE/zz", "second file");
    WriteFile(FDir.filePath("list"), "\\Vemo\t" + Md5Hex(waiting).toLatin1() + "\n\\zz\t" + Md5Hex("second file").toLatin1() + "\n");
    QProcess half;
    half.start(QStringLiteral(KOX_TEST_FIXTURES "/updater-test-install"), {FApp, FWork, FDir.filePath("list"), "2"});
    ASSERT_TRUE(half.waitForStarted(testsupport::EventWaitMs));
    QByteArray out;
    while (!out.contains("paused") && half.waitForReadyRead(testsupport::EventWaitMs))
        out += half.readAllStandardOutput();
    ASSERT_TRUE(out.contains("paused")) << out.toStdString();
    half.kill();
    ASSERT_TRUE(half.waitForFinished(testsupport::EventWaitMs));
    ASSERT_EQ(ReadFile(FApp + "Vemo"), waiting);

    QProcess client;
    client.start(FApp + "Vemo", {QStringLiteral("600")});
    ASSERT_TRUE(client.waitForStarted(testsupport::EventWaitMs));
    const auto stop = qScopeGuard([&] {
        client.kill();
        client.waitForFinished(5000);
    });

    PlaceDescriptions(QStringLiteral("2.0"));
    TfrmMain w({QStringLiteral("1")}, FApp);
    EXPECT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(testsupport::EventWaitMs));
    EXPECT_EQ(ReadFile(FApp + "Vemo"), FakeMainClient);
    EXPECT_TRUE(LogTexts().contains(QStringLiteral("上次更新未完成，正在回滚...")));
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.CancelButton()->Caption(), QStringLiteral("下次升级"));
    Click(w, w.CancelButton());
    ASSERT_TRUE(WaitClosed(w));
    EXPECT_EQ(Starts(1), QStringList{"noupdate"});
    EXPECT_EQ(w.Wizard().MainClientStarts(), 1);
}

TEST_F(Wizard, BaseFolderThatCannotBeMadeShowsTheErrorView) {
    WriteFile(FData, "a file where the folder should be");
    // Both log lines of this run, the failure and the end, go to the
    // current folder: the test's own, for the whole run.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(FDir.path());
    const auto restore = qScopeGuard([&] { QDir::setCurrent(cwd); });
    TfrmMain w({QStringLiteral("0")}, FApp);
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.DescLabel()->text(), QString::fromUtf8(ErrorText));
    const QString log = platform::FromAnsi(ReadFile(FDir.filePath(QStringLiteral("Update.log"))));
    EXPECT_TRUE(log.contains(QStringLiteral("创建更新目录失败，即将退出更新: ") + FData + QStringLiteral("/KezPimbo/")));
    Click(w, w.OkButton());
    ASSERT_TRUE(WaitClosed(w));
    EXPECT_EQ(Starts(1), QStringList{"noupdate"});
    EXPECT_TRUE(platform::FromAnsi(ReadFile(FDir.filePath(QStringLiteral("Update.log"))))
                    .endsWith(QStringLiteral("  退出更新程序.\r\n")));
}

// A second updater of the same installation leaves the first one's work
// folder and main client alone.
TEST_F(Wizard, SecondUpdaterOfAnInstallationStepsAside) {
    PlaceDescriptions(QStringLiteral("2.0"));
    TfrmMain first({QStringLiteral("0")}, FApp);
    ASSERT_TRUE(first.HoldsInstallation());
    {
        TfrmMain second({QStringLiteral("0")}, FApp);
        EXPECT_FALSE(second.HoldsInstallation());
        EXPECT_TRUE(second.CloseRequested());
        EXPECT_FALSE(second.isVisible());
        EXPECT_TRUE(second.close());
        EXPECT_EQ(second.Wizard().MainClientStarts(), 0);
    }
    const QStringList log = LogTexts();
    ASSERT_EQ(log.size(), 5);
    EXPECT_TRUE(log[3].startsWith(QStringLiteral("另一个升级程序正在更新此安装，退出本次更新: "))) << log[3].toStdString();
    EXPECT_EQ(log[4], Ended);
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(QFile::exists(FWork + VersionListFileName));
    EXPECT_TRUE(Starts(0).isEmpty());
}

// One gradient from white to the bar colour over the bar's whole length,
// shown in 50 blocks: full, every block is lit and each is bluer than the
// one before; half full, the last lit block has the colour of the middle.
TEST_F(Wizard, TheProgressBarIsOneGradientInFiftySegments) {
    PlaceDescriptions(QStringLiteral("2.0"));
    TfrmMain w({QStringLiteral("1")}, FApp);
    QProgressBar* bar = w.ProgressBar();
    bar->show();
    // The blocks along the middle row: each a run of columns off the white ground.
    const auto Blocks = [&](int percent) {
        bar->setValue(percent);
        const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QList<QColor> centres;
        const int y = image.height() / 2;
        int start = -1;
        for (int x = 2; x <= image.width() - 2; ++x) {
            const bool ground = x == image.width() - 2 || image.pixelColor(x, y) == QColor(Qt::white);
            if (!ground && start < 0)
                start = x;
            if (ground && start >= 0) {
                centres << image.pixelColor((start + x - 1) / 2, y);
                start = -1;
            }
        }
        return centres;
    };
    const QList<QColor> full = Blocks(100);
    ASSERT_EQ(full.size(), 50);
    for (int i = 1; i < full.size(); ++i)
        EXPECT_LT(full[i].red(), full[i - 1].red()) << "block " << i;
    EXPECT_GT(full.first().red(), 245);
    EXPECT_NEAR(full.last().red(), 51, 8);
    EXPECT_NEAR(full.last().blue(), 204, 8);

    const QList<QColor> half = Blocks(50);
    ASSERT_EQ(half.size(), 25);
    EXPECT_NEAR(half.last().red(), (255 + 51) / 2, 12);
    EXPECT_TRUE(Blocks(0).isEmpty());
}

// Each view and the question box as pictures; saved for the demo when
// KOX_SCREENSHOT_DIR is set.
TEST_F(Wizard, Screenshots) {
    const QString folder = qEnvironmentVariable("KOX_SCREENSHOT_DIR");
    QList<QImage> shots;
    const auto save = [&](QWidget* window, const QString& name) {
        const QImage image = window->grab().toImage();
        EXPECT_EQ(image.size(), window->size()) << name.toStdString();
        for (const QImage& other : shots)
            EXPECT_NE(image, other) << name.toStdString() << " looks like an earlier view";
        shots << image;
        if (!folder.isEmpty() && QDir().mkpath(folder))
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    };
    PlaceDescriptions(QStringLiteral("2.0"));
    TfrmMain w({QStringLiteral("1")}, FApp);
    save(&w, QStringLiteral("Update-offer"));
    Click(w, w.OkButton());
    w.ShowProgress(QString::fromUtf8(DownloadProgressFormat).arg(45), 45);
    save(&w, QStringLiteral("Update-download"));
    w.Wizard().ChangeViewEx(vsError);
    save(&w, QStringLiteral("Update-error"));
    w.Wizard().ChangeViewEx(vsNoUpdate);
    save(&w, QStringLiteral("Update-noupdate"));

    TfrmDialog box(&w);
    box.SetMessage(QString::fromUtf8(QuitQuestion));
    box.SetTitle(QString::fromUtf8(QuitQuestionTitle));
    box.SetIcon(itWarning);
    box.SetDlgType(itQuestion);
    box.show();
    save(&box, QStringLiteral("Update-question"));
    box.close();
}

}  // namespace
