// The stock upload form on the offscreen platform, driven by mouse clicks.
#include <gtest/gtest.h>

#include "../StockTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>

#include "../../shell/MouseInput.h"
#include "../StockSimSupport.h"
#include "../FormTestSupport.h"
#include "EnvVar.h"
#include "TestApp.h"
#include "Units/VemoGlobal.h"
#include "shell/web/uSignOn.h"
#include "Units/VemoImageBtn.h"
#include "platform/Ansi.h"
#include "stock/form/uFmImportIC.h"
#include "stock/lists/uResultFiles.h"
#include "../FakeStockCalls.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

using namespace stock;
using testinput::TMouse;

namespace {

// Folder of the checked-in sample lists, fixed at build time by the STOCK_FIXTURES macro; the
// end-to-end and screenshot tests read their lists from here.
const QString kFixtures = QStringLiteral(STOCK_FIXTURES);

// Builds the expected Chinese captions from UTF-16 literals, so they compare exactly with the
// form's texts whatever narrow encoding the source file is read in.
QString U(const char16_t* s) { return QString::fromUtf16(s); }

using stocktest::TMessageCloser;

// Each test gets a fresh form whose user folder lies in its own temporary directory, so no run
// writes into a real user folder and no state carries over between tests.
class FmImportIC : public ::testing::Test {
protected:
    void SetUp() override {
        // The user folder must be set before the form is built, because the form derives its
        // ImportIC output folder from it; the end-to-end test expects S_4711/ImportIC inside this
        // temporary directory.
        TFmImportIC::SetUserFolder(dir.filePath(QStringLiteral("S_4711")));
        form = new TFmImportIC(nullptr);
        form->show();
        // show() alone does not make the panel visible at once on the offscreen platform; the wait
        // lets the event loop run for up to 5 s, and the assertion ends SetUp, so no test body
        // runs against a half-shown form.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Child<QWidget>("pnlmain")->isVisible(); }, 5000));
    }
    // The QPointer is null once a test has deleted or replaced the form itself, and deleting null
    // does nothing, so tests may delete the form freely.
    void TearDown() override { delete form.data(); }

    template <class T>
    T* Child(const char* name) const {
        // A missing child, or one of another type, is recorded as a failure that carries its name,
        // and null is still returned to the caller.
        T* w = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* name) {
        QWidget* w = Child<QWidget>(name);
        // The press goes 6 px in from the left edge at half the height, through the form's mouse
        // input, so the widget's own click handling runs instead of a direct slot call.
        TMouse(form).Click(TMouse::At(w, {6, w->height() / 2}));
    }
    QString Text(const char* name) const { return Child<QLabel>(name)->text(); }
    bool WaitIdle() {
        // Idle means the form's chain is idle and no check runs; 20 s leaves room for the
        // 200000-row list.
        return testsupport::WaitUntil([&] { return form->Chain().Idle() && !form->CheckRunning(); }, 20000);
    }

    // Members are built in this order: the application first, then the temporary directory, the
    // form pointer and the closer, whose Texts the tests read as the messages the form showed.
    testinput::TAppFirst app;
    QTemporaryDir dir;
    QPointer<TFmImportIC> form;
    TMessageCloser messages;
};

// Each case clicks btnAll, then the listed controls in turn, and compares the stock kind and
// upload mode the form reports with what the options show. For example, rbDeleteOther alone gives
// mode 3 with both boxes ticked; unticking chkXH leaves mode 2; unticking chkYS as well gives mode
// 5.
TEST_F(FmImportIC, KindAndOptionClicks) {
    // One table row: the expected kind and mode, the checked state of the three radio buttons and
    // the two boxes, and whether rbDeleteOther is shown.
    struct Case {
        const char* name;
        std::vector<const char*> clicks;
        int kind, mode;
        bool updateAll, deleteOther, deleteAll, xh, ys, otherShown;
    } cases[] = {
        {"start", {}, 3, 0, true, false, false, false, false, true},
        {"delete other", {"rbDeleteOther"}, 3, 3, false, true, false, true, true, true},
        {"untick both", {"rbDeleteOther", "chkYS", "chkXH"}, 3, 5, false, false, false, false, false, true},
        {"only advantage", {"rbDeleteOther", "chkXH"}, 3, 2, false, true, false, false, true, true},
        {"delete all", {"rbDeleteOther", "rbDeleteAll"}, 3, 4, false, false, true, false, false, true},
        {"kind in-stock resets", {"rbDeleteAll", "btnXH"}, 2, 0, true, false, false, false, false, false},
        {"kind normal, delete all", {"btnPT", "rbDeleteAll"}, 0, 4, false, false, true, false, false, false},
        {"update all again", {"rbDeleteAll", "rbUpdateAll"}, 3, 0, true, false, false, false, false, true},
        // A click on the option already checked changes nothing.
        {"delete other clicked again", {"rbDeleteOther", "chkXH", "rbDeleteOther"}, 3, 2, false, true, false, false,
         true, true},
        {"delete all clicked again", {"rbDeleteAll", "rbDeleteAll"}, 3, 4, false, false, true, false, false, true},
        {"update all clicked again", {"rbUpdateAll", "rbUpdateAll"}, 3, 0, true, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        // Every case starts with this click, so its expectations are counted from kind 3 and not
        // from whatever the previous case left behind.
        Click("btnAll");
        for (const char* name : c.clicks)
            Click(name);
        EXPECT_EQ(form->Options().StockKind(), c.kind) << c.name;
        EXPECT_EQ(form->Options().UploadMode(), c.mode) << c.name;
        EXPECT_EQ(Child<QRadioButton>("rbUpdateAll")->isChecked(), c.updateAll) << c.name;
        EXPECT_EQ(Child<QRadioButton>("rbDeleteOther")->isChecked(), c.deleteOther) << c.name;
        EXPECT_EQ(Child<QRadioButton>("rbDeleteAll")->isChecked(), c.deleteAll) << c.name;
        EXPECT_EQ(Child<QCheckBox>("chkXH")->isChecked(), c.xh) << c.name;
        EXPECT_EQ(Child<QCheckBox>("chkYS")->isChecked(), c.ys) << c.name;
        // rbDeleteOther is shown only while the kind is 3 in this table; when it is hidden,
        // rbDeleteAll moves up, from y 117 to y 56.
        EXPECT_EQ(Child<QWidget>("rbDeleteOther")->isVisible(), c.otherShown) << c.name;
        EXPECT_EQ(Child<QWidget>("rbDeleteAll")->y(), c.otherShown ? 117 : 56) << c.name;
    }
    // After the last case, btnAll must still show as the selected kind button.
    EXPECT_TRUE(Child<units::TVemoImageBtn>("btnAll")->Selected());
    EXPECT_EQ(Child<QRadioButton>("rbDeleteAll")->text(), U(u"清除网上所有的旧库存。"));
}

// Two refusals in turn: first with an empty file name, then with a path that was never created;
// each shows only its own message, and the link stays enabled because no run started.
TEST_F(FmImportIC, RefusedFilesShowTheirMessage) {
    Click("lblCheckFile");
    // Waiting on the closer's Texts instead of sleeping for a fixed time keeps the test fast when
    // the message comes quickly.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !messages.Texts.isEmpty(); }, 5000));
    EXPECT_EQ(messages.Texts, QStringList{U(u"请选择要上传的文件!")});
    // A name inside the fresh temporary directory is sure not to exist.
    Child<QLineEdit>("edtfilename")->setText(dir.filePath(QStringLiteral("gone.csv")));
    Click("lblCheckFile");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return messages.Texts.size() == 2; }, 5000));
    EXPECT_EQ(messages.Texts[1], U(u"文件不存在,请重新选择!"));
    EXPECT_TRUE(Child<QWidget>("lblCheckFile")->isEnabled());
}

TEST_F(FmImportIC, CheckRunEndToEnd) {
    // The fixture workbook holds 2 correct, 4 faulty and 1 duplicate row, which add up to the 7
    // expected in lblcountnum.
    Child<QLineEdit>("edtfilename")->setText(QDir(kFixtures).filePath(QStringLiteral("stocklist.xlsx")));
    Click("lblCheckFile");
    // The link is disabled as soon as the click starts a check, and it is enabled again only once
    // the check has ended.
    EXPECT_FALSE(Child<QWidget>("lblCheckFile")->isEnabled());
    ASSERT_TRUE(WaitIdle());
    // The result labels may fill only after the chain goes idle, hence a second wait on the total
    // count.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Text("lblcountnum").isEmpty(); }, 5000));
    EXPECT_EQ(Text("lblstandardnum"), QStringLiteral("2"));
    EXPECT_EQ(Text("lblerrornum"), QStringLiteral("4"));
    EXPECT_EQ(Text("lbldumpnum"), QStringLiteral("1"));
    EXPECT_EQ(Text("lblcountnum"), QStringLiteral("7"));
    // Only the start of the elapsed-time caption is fixed, with the minutes part at 0; the seconds
    // depend on the machine.
    EXPECT_TRUE(Text("lbltime").startsWith(U(u"总共耗时 : 0分")));
    EXPECT_TRUE(Child<QWidget>("lblerror_1")->isVisible());
    EXPECT_TRUE(Child<QWidget>("lblCheckFile")->isEnabled());
    EXPECT_EQ(form->windowTitle(), U(u"IC 上传 "));
    EXPECT_TRUE(messages.Texts.isEmpty());
    // The three result files must all be written to the ImportIC folder under the user folder that
    // SetUp set.
    const QDir out(form->ImportICFolder());
    EXPECT_EQ(out.path(), dir.filePath(QStringLiteral("S_4711/ImportIC")));
    for (const char* name : {RightFileName, ErrorFileName, DumpFileName})
        EXPECT_TRUE(QFile::exists(out.filePath(QLatin1String(name)))) << name;
    // Back to the first page for the next run.
    Click("VemoImgBtnBack");
    EXPECT_EQ(Child<QWidget>("edtfilename")->isVisible(), true);
}

// A list large enough that its check is still running when the test acts.
QString WriteLargeList(const QTemporaryDir& dir) {
    QByteArray bytes = platform::ToAnsi(U(u"型号,厂商,批号,封装,数量\r\n"));
    for (int i = 0; i < 200000; ++i)
        bytes += QStringLiteral("LM%1,TI,2024,SOP8,%2\r\n").arg(i).arg(i % 90 + 1).toLatin1();
    const QString path = dir.filePath(QStringLiteral("large.csv"));
    QFile f(path);
    // EXPECT and not ASSERT, because gtest's ASSERT macros can be used only in functions that
    // return void; on failure the path is still returned.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// A direct call of the slot and a further click while the first run is going must both leave that
// single run alone, with no message shown; the one run still counts all 200000 rows.
TEST_F(FmImportIC, SecondRunIsRefusedWhileOneRuns) {
    Child<QLineEdit>("edtfilename")->setText(WriteLargeList(dir));
    Click("lblCheckFile");
    ASSERT_TRUE(form->CheckRunning());
    // The slot is called directly because the disabled link would ignore a mouse click.
    form->btncheck1Click();  // a second start, bypassing the disabled link
    Click("lblCheckFile");
    EXPECT_TRUE(form->CheckRunning());
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Text("lblcountnum").isEmpty(); }, 5000));
    EXPECT_EQ(Text("lblstandardnum"), QStringLiteral("200000"));
    EXPECT_TRUE(messages.Texts.isEmpty());
}

// The state of a thread of this process: 'R', 'S', ... while it lives;
// 0 once it has gone ('Z' or 'X' while the kernel reaps it).
char ThreadState(pid_t tid) {
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const qsizetype end = stat.lastIndexOf(')');  // the name may hold blanks
    return end < 0 || end + 2 >= stat.size() ? 0 : stat.at(end + 2);
}

// The fixture's form is replaced by one whose StoreLocationCodes call records the kernel id of the
// thread it runs on; the form is then closed and deleted mid-check, and that thread must be gone
// by the time the delete returns.
TEST_F(FmImportIC, ClosingMidRunStopsTheWorker) {
    // A form whose check tells on which thread it runs.
    delete form.data();
    std::atomic<pid_t> worker{0};
    TImportICServices services;
    services.StoreLocationCodes = [&] {
        // SYS_gettid gives the kernel thread id that /proc/self/task is keyed on; std::thread ids
        // do not map to it.
        worker = pid_t(::syscall(SYS_gettid));
        return QStringList();
    };
    form = new TFmImportIC(nullptr, services);
    form->show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Child<QWidget>("pnlmain")->isVisible(); }, 5000));
    // The path is taken while the form still exists, so the file's absence can be checked after
    // the form has been deleted.
    const QString right = QDir(form->ImportICFolder()).filePath(QLatin1String(RightFileName));

    Child<QLineEdit>("edtfilename")->setText(WriteLargeList(dir));
    Click("lblCheckFile");
    ASSERT_TRUE(form->CheckRunning());
    // A non-zero id means the check has reached its store-location call.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return worker != 0; }, 20000));
    const pid_t tid = worker;
    // The call must run on a thread other than the window thread.
    EXPECT_NE(tid, pid_t(::syscall(SYS_gettid)));
    form->close();
    delete form.data();  // joins the worker before its state goes
    // The worker has ended, before the end of its check: no result file.
    const char state = ThreadState(tid);
    // 0 means the thread has gone; 'Z' and 'X' mean the kernel is still reaping it.
    EXPECT_TRUE(state == 0 || state == 'Z' || state == 'X') << "the worker is still there: " << state;
    EXPECT_FALSE(QFile::exists(right));
    // Nothing queued by the worker reaches the deleted form.
    QCoreApplication::processEvents();
    EXPECT_EQ(TFmImportIC::Instance(), nullptr);
    EXPECT_TRUE(messages.Texts.isEmpty());
}

// The bottom separator lies on the form and crosses no control of either
// page: at the design size and at the sizes of Kox's tab (a 1024 x 700
// window, and maximised on a 1366 x 768 screen).
TEST_F(FmImportIC, TheBottomSeparatorCrossesNothing) {
    QWidget* shape2 = Child<QWidget>("Shape2");
    ASSERT_NE(shape2, nullptr);
    auto* pages = Child<QStackedWidget>("nb1");
    for (const QSize size : {QSize(568, 430), QSize(1022, 584), QSize(1364, 652)}) {
        form->resize(size);
        // The test measures only once the form reports the new size.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return form->size() == size; }, 5000));
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        // The line's rectangle in the form's coordinates, so it can be compared with each widget's
        // rectangle mapped the same way.
        const QRect line(shape2->mapTo(form, QPoint()), shape2->size());
        EXPECT_EQ(line.width(), size.width() - 30);
        EXPECT_TRUE(form->rect().contains(line));
        for (int page = 0; page < pages->count(); ++page) {
            // Widgets on pages other than the current one are not visible, so each page is made
            // current before its widgets are checked.
            pages->setCurrentIndex(page);
            for (QWidget* w : pages->currentWidget()->findChildren<QWidget*>()) {
                if (!w->isVisible() || !w->findChildren<QWidget*>().isEmpty())
                    continue;
                const QRect r(w->mapTo(form, QPoint()), w->size());
                EXPECT_FALSE(r.intersects(line)) << "page " << page << ": " << w->metaObject()->className() << " "
                                                 << w->objectName().toStdString() << " at " << r.y() << ".."
                                                 << r.bottom() << ", the line at " << line.y();
            }
        }
    }
}

// Hiding and showing the form again must neither rebuild the panel nor reset the chosen option:
// mode 4 from rbDeleteAll remains.
TEST_F(FmImportIC, ShownAgainKeepsItsState) {
    Click("rbDeleteAll");
    form->hide();
    form->show();
    EXPECT_TRUE(Child<QWidget>("pnlmain")->isVisible());
    EXPECT_EQ(form->Options().UploadMode(), 4);
}

// A form whose sample lists come from platform-sim.
struct TemplateForm : ::testing::Test {
    void SetUp() override {
        testinput::App();
        // A port above zero is required before the form is pointed at the simulator.
        ASSERT_GT(sim.Port(), 0);
        TImportICServices services;
        services.TemplateHost = sim.Host();
        TFmImportIC::SetUserFolder(dir.filePath(QStringLiteral("S_1")));
        form = new TFmImportIC(nullptr, services);
        form->show();
    }
    void TearDown() override { delete form.data(); }
    stocktest::StockSim sim;
    QTemporaryDir dir;
    QPointer<TFmImportIC> form;
};

// Saves each sample list where the save dialog is pointed.
TEST_F(TemplateForm, SampleListsAreSavedWhereTheUserSays) {
    struct Case {
        int which;
        const char* saveAs;
        const char* sample;
    } cases[] = {{1, "mine.csv", "ic.csv"}, {2, "places.xls", "ckwz.xls"}};
    for (const Case& c : cases) {
        const QString target = dir.filePath(QLatin1String(c.saveAs));
        // The timer fires every 10 ms, also inside the dialog's own modal loop; once the file
        // dialog is up, it types the target path and accepts. ticks grows only while the dialog is
        // visible, so after about 200 ticks (2 s) the dialog is rejected instead of hanging the
        // test.
        QTimer answer;
        int ticks = 0;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // The name typed into the dialog, then its OK; given up after a while.
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(target);
            if (++ticks > 200)
                QMetaObject::invokeMethod(dialog, "reject");
            else
                QMetaObject::invokeMethod(dialog, "accept");
        });
        answer.start(10);
        form->DownloadTemplate(c.which);
        // The file exists only once the download has finished and the chosen name has been
        // written.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(target); }, 20000)) << c.saveAs;
        // The saved file must match, byte for byte, the sample the simulator serves from its page
        // folder.
        QFile saved(target), sample(QStringLiteral(KOX_SOURCE_DIR "/tools/platform/pages/file/stockfile/") +
                                    QLatin1String(c.sample));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << c.saveAs;
        ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), sample.readAll()) << c.saveAs;
    }
}

// platform-sim holds the sample list: the form goes on answering while it
// waits, and a close aborts the download instead of waiting for it.
TEST_F(TemplateForm, AHeldDownloadLeavesTheFormResponsiveAndACloseAbortsIt) {
    // The first "file" request is held for up to 5 s, long enough for the checks below to run
    // while it waits.
    ASSERT_TRUE(sim.Hold(QStringLiteral("file"), 0, 5000));
    form->DownloadTemplate(1);
    // Still held when the click has returned, and the window's events go on meanwhile.
    EXPECT_TRUE(sim.WaitHeld(QStringLiteral("file")));
    EXPECT_TRUE(form->TemplateRunning());
    stocktest::ExpectResponsive(form);
    stocktest::CloseAtOnce(form);
    // With the download aborted, no save dialog may open afterwards.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no save dialog for an aborted download
    sim.Drop(QStringLiteral("file"));
}

// The title bar's help link and the result links: without xdg-open the
// user is told which link or file could not be opened.
TEST_F(FmImportIC, HelpAndResultLinksTellTheUserWhatTheDesktopCannotOpen) {
    // PATH set to an empty directory means no program can be found to open a link or a file, and
    // BROWSER is unset as well, so each open fails and goes to the notice.
    QTemporaryDir emptyPath;
    ASSERT_TRUE(emptyPath.isValid());
    testsupport::EnvVar path("PATH", QFile::encodeName(emptyPath.path()));
    testsupport::EnvVar browser("BROWSER", std::nullopt);
    QStringList told;
    // The notice callback collects the texts instead of showing them; an empty function clears it
    // again before the assertions run.
    shell::SetOpenFailedNotice([&](const QString& text) { told << text; });
    // The title bar is the form's own only out of a tab: built, hidden.
    EXPECT_FALSE(Child<QWidget>("pnlTitle")->isVisible());
    EXPECT_EQ(Text("lblHelp"), U(u"帮助"));
    // clicked is emitted directly, because the title bar is hidden and cannot take a mouse click.
    emit Child<TLinkLabel>("lblHelp")->clicked();
    emit Child<TLinkLabel>("Image1")->clicked();
    emit Child<TLinkLabel>("lblRight")->clicked();
    shell::SetOpenFailedNotice({});
    // The expected help text is the link-not-opened text, a newline and the forum address built
    // from the settings' ForumHost; the help label and Image1 both give it.
    const QString help = QString::fromUtf8(shell::LinkNotOpenedText) + QStringLiteral("\nhttp://") +
                         units::VemoSettings().ForumHost + QStringLiteral("/viewthread.php?tid=90553&extra=page%3D1");
    ASSERT_EQ(told.size(), 3);
    EXPECT_EQ(told[0], help);
    EXPECT_EQ(told[1], help);
    EXPECT_TRUE(told[2].startsWith(QString::fromUtf8(shell::FileNotOpenedText) + QLatin1Char('\n')));
    // The result link names right.csv in the ImportIC folder even though no check has run.
    EXPECT_TRUE(told[2].endsWith(QStringLiteral("/S_4711/ImportIC/right.csv"))) << told[2].toStdString();
}

TEST_F(FmImportIC, OneFormAtATime) {
    QWidget sheet;
    // While the fixture's form exists, ShowImportIC gives null instead of a second form.
    EXPECT_EQ(ShowImportIC(&sheet), nullptr);
    delete form.data();
    QWidget* second = ShowImportIC(&sheet);
    ASSERT_NE(second, nullptr);
    // The new form becomes the instance and belongs to the test, which deletes it itself.
    EXPECT_EQ(TFmImportIC::Instance(), second);
    delete second;
}

// Saved for the demo when KOX_SCREENSHOT_DIR is set: empty, and after a check.
TEST_F(FmImportIC, Screenshots) {
    const QString folder = qEnvironmentVariable("KOX_SCREENSHOT_DIR");
    // Without the variable, the test is skipped and not failed.
    if (folder.isEmpty())
        GTEST_SKIP() << "KOX_SCREENSHOT_DIR is not set";
    form->grab().save(QDir(folder).filePath(QStringLiteral("FmImportIC.png")));
    Child<QLineEdit>("edtfilename")->setText(QDir(kFixtures).filePath(QStringLiteral("stocklist.csv")));
    Click("lblCheckFile");
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Text("lblcountnum").isEmpty(); }, 5000));
    form->grab().save(QDir(folder).filePath(QStringLiteral("FmImportIC-checked.png")));
}

}  // namespace

// The synchronisation fails while the check is held in its store-location
// call: the form asks the check to stop and goes on serving the user, and
// is enabled again once the check has ended.
TEST(FmImportICFailedSync, LeavesTheWindowServingWhileTheCheckEnds) {
    testinput::App();
    TMessageCloser messages;
    QTemporaryDir dir;
    // held is true while the worker waits inside the call; released is set by the test. Both are
    // read and written under lock.
    struct THold {
        std::mutex lock;
        std::condition_variable wake;
        bool held = false;
        bool released = false;
    };
    // Held through a shared_ptr copied into the lambda, so the state stays alive as long as the
    // call that uses it, even if the call outlives the test body.
    auto hold = std::make_shared<THold>();
    TImportICServices services;
    services.StoreLocationCodes = [hold] {
        std::unique_lock l(hold->lock);
        hold->held = true;
        // Bounded, so that a window thread that waits for this call is seen.
        hold->wake.wait_for(l, std::chrono::seconds(5), [&] { return hold->released; });
        hold->held = false;
        return QStringList();
    };
    // Fixed page size and empty quotas, so the run needs no measuring or quota calls.
    services.MeasurePageSize = [] { return 2; };
    services.QueryQuotas = [] { return TKindQuotas{}; };
    services.StockCalls = [] {
        auto calls = std::make_unique<stock_test::FakeStockCalls>();
        calls->answer = [](const stock_test::FakeStockCalls::Call&) {
            // Every stock call gets code 3 with a "session expired" text, so the synchronisation
            // fails at its first call.
            return TCallAnswer{3, {}, QStringLiteral("session expired")};
        };
        return std::unique_ptr<TStockCalls>(std::move(calls));
    };
    TFmImportIC::SetUserFolder(dir.filePath(QStringLiteral("S_5")));
    TFmImportIC form(nullptr, services);
    form.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form.findChild<QWidget*>("pnlmain")->isVisible(); }, 5000));
    const QString list = dir.filePath(QStringLiteral("list.csv"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A single valid row is enough to start the check and the synchronisation.
        f.write("Model,Productor,ProductDate,Package,Quantity\r\nLM358,TI,2024,SOP8,10\r\n");
    }
    form.findChild<QLineEdit*>("edtfilename")->setText(list);
    QWidget* upload = form.findChild<QWidget*>("VemoImgBtnImprotIC");
    TMouse(&form).Click(TMouse::At(upload, {6, upload->height() / 2}));

    auto held = [&] {
        std::lock_guard l(hold->lock);
        return hold->held;
    };
    const bool servedWhileHeld =
        testsupport::WaitUntil([&] { return form.Chain().SyncDone && held(); }, 15000);
    {
        std::lock_guard l(hold->lock);
        // released is set under the lock the wait's predicate reads; notify_all follows after the
        // unlock, so the woken worker does not block at once on the mutex.
        hold->released = true;
    }
    hold->wake.notify_all();
    EXPECT_TRUE(servedWhileHeld);
    EXPECT_TRUE(messages.Texts.contains(QStringLiteral("库存下载失败!"))) << messages.Texts.join('|').toStdString();
    // Only after the held call has returned may the check end and the form be enabled again.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form.Chain().Idle() && !form.CheckRunning(); }, 10000));
    EXPECT_TRUE(form.findChild<QWidget*>("lblCheckFile")->isEnabled());
    // With the synchronisation failed, the later version comparison must not run, so its message
    // may not appear.
    EXPECT_FALSE(messages.Texts.contains(QStringLiteral("库存版本比对失败!")));
}
