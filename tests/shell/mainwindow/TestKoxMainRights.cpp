// The main window in process, with mainclient-sim and platform-sim as real
// processes: the plug-in tab, the refusal for want of a right, editing and
// saving the title bar, and the online button.
#include "../../Units/WebTestSupport.h"
#include "EnvVar.h"
#include "../MouseInput.h"
#include "../PlatformSimSupport.h"
#include "Units/VemoFormInput.h"
#include "Units/uExternalContainer.h"
#include "Units/VemoImageBtn.h"
#include "Units/VemoWebHost_TLB_Impl.h"
#include "platform/Ansi.h"
#include "shell/app/uAppParams.h"
#include "shell/config/uConfig.h"
#include "shell/bars/uImage.h"
#include "shell/bars/uImageBtnEx.h"
#include "shell/modules/uKeepAlive.h"
#include "shell/app/uKoxForms.h"
#include "shell/mainwindow/uKoxMain.h"
#include "shell/app/uKoxUtils.h"
#include "shell/bars/uMainButtonManager.h"
#include "shell/modules/uModuleManager.h"
#include "shell/tabs/uPageButton.h"
#include "shell/tabs/uPageButtonManager.h"
#include "shell/modules/uPluginTable.h"
#include "shell/app/uPreMain.h"
#include "shell/config/uResManager.h"
#include "shell/bars/uTitleButtonManager.h"
#include "shell/web/uHTMLBase.h"
#include "shell/web/uURLOpenThread.h"
#include "shell/popups/ufrmOptions.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace shell;

namespace {

// Upper limit in milliseconds for every wait in these cases, on processes, requests and widgets.
constexpr int StepMs = 20000;

// Module id of a product number, as the window's configuration and the title bar list it.
QString Id(int product) { return FormatModuleId(product); }
// One product entry of a rights reply; in the title bar case an entry with S 0 is held but not
// placed in the title bar, while S 1 places it there.
QString Entry(int p, int s) { return QStringLiteral("<I><P>%1</P><S>%2</S></I>").arg(p).arg(s); }

// An unreadable or missing file gives empty bytes rather than failing the test.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Parent folders are made first; the ASSERT only ends this helper, so a caller goes on after a
// failed open.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A module of product 123 besides the sample's: its number has three digits.
const QByteArray Module123 =
    "<ModuleItem><Type>HTML</Type><ModuleID>{A2C33E27-BF60-4825-BC3D-0000000000123}</ModuleID>"
    "<GroupID>{6F1C2A10-5D3E-4B7E-9C11-0000000000A3}</GroupID><DisplayName>询价分析</DisplayName>"
    "<Target>http://127.0.0.1:18080/kox/inquiry.aspx</Target><BitmapName>MODULE_INQUIRY</BitmapName>"
    "<TitleBitmapName>MODULE_QUOTE_T</TitleBitmapName><LoginType>1</LoginType></ModuleItem>";

// Each case gets a fresh install folder, platform-sim and mainclient-sim, and SetUp leaves the
// main window showing with its first rights request already sent to the main client.
class KoxMainRights : public ::testing::Test {
protected:
    void SetUp() override {
        webtest::EnsureWebApp();
        ASSERT_GT(platform.Port(), 0);
        QByteArray cfg = ReadFile(QStringLiteral(KOX_SAMPLE_INSTALL "/KOX.cfg"));
        // The sample configuration gains module 123, and the next replacement lists it in a group
        // right after module 12; that match includes the sample's line break and indentation.
        cfg.replace("</ModuleList>", Module123 + "</ModuleList>");
        cfg.replace("<ModuleID>{A2C33E27-BF60-4825-BC3D-000000000012}</ModuleID>\n    </GroupID>",
                    "<ModuleID>{A2C33E27-BF60-4825-BC3D-000000000012}</ModuleID>\n"
                    "      <ModuleID>{A2C33E27-BF60-4825-BC3D-0000000000123}</ModuleID>\n    </GroupID>");
        // Every page address of the configuration is moved to the port of this case's
        // platform-sim.
        cfg.replace("127.0.0.1:18080", "127.0.0.1:" + QByteArray::number(platform.Port()));
        WriteFile(install.filePath(QStringLiteral("KOX.cfg")), cfg);
        // The picture library of the build, as Kox finds its own beside it.
        InstallResManager(std::make_unique<TResManager>(testsupport::BinPath(QStringLiteral("KoxR.dll"))));

        // The main client: its block, its receiver, and a program that waits for it.
        sim.Start(testsupport::BinPath(QStringLiteral("mainclient-sim")),
                  {QStringLiteral("--user-id"), QStringLiteral("20008"), QStringLiteral("--user-name"),
                   QStringLiteral("tester"), QStringLiteral("--control"), QStringLiteral("start"),
                   QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("read line")});
        // Waits for the simulator to report it has started; on failure its error output is
        // printed.
        ASSERT_FALSE(sim.WaitLine(QStringLiteral("started "), StepMs).isEmpty()) << sim.StdErr().toStdString();

        // The user id matches the --user-id the simulator was started with.
        AppParams = TAppParams{QStringLiteral("20008"), QStringLiteral("tester"), QStringLiteral("NotDefined"),
                               QStringLiteral("1"), QStringLiteral("0"), QString()};
        frmPreMain = new TfrmPreMain();
        // AppPath must end in a slash and be set before FormShow, which reads the configuration
        // from it.
        AppPath = install.path() + QLatin1Char('/');
        frmPreMain->FormShow();
        // FormShow is what creates frmKoxMain; without it the fixture's helpers have no window to
        // work on.
        ASSERT_NE(frmKoxMain, nullptr);
        ASSERT_NE(frmKoxMain->PageButtons(), nullptr) << Log().toStdString();
        // SetUp returns only once the window has asked for the products, so every case starts
        // after that request.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                sim.WaitLine(QStringLiteral("\x01"), 10);
                return sim.HasLine(QStringLiteral("received: CALL_GET_KOX_PRODUCTS"));
            },
            StepMs));
    }

    // URL threads are waited for before the forms are deleted; the main window goes before the
    // pre-main form, and the shared globals are reset so the next case starts from nothing.
    void TearDown() override {
        EXPECT_TRUE(TURLOpenThread::WaitForAll(StepMs));
        delete frmKoxMain;
        frmKoxMain = nullptr;
        delete frmPreMain;
        frmPreMain = nullptr;
        ShareMemory.reset();
        Config.reset();
        InstallResManager(nullptr);
        AppParams = TAppParams();
        // Any line with ERROR in the window's log fails the case, even when its checks passed.
        EXPECT_FALSE(Log().contains(QStringLiteral("ERROR"))) << Log().toStdString();
    }

    // One command of the main client, handled by the window before it returns.
    void Control(const QString& line) {
        const QString done = QStringLiteral("done ") + line;
        // Counting earlier "done" lines of the same text lets one command be sent twice, as the
        // stock upload case does, and still wait for the second answer.
        const qsizetype before = sim.Lines().count(done);
        sim.Process().write((line + QLatin1Char('\n')).toUtf8());
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                sim.WaitLine(QStringLiteral("\x01"), 10);  // takes in what was written so far
                return sim.Lines().count(done) > before;
            },
            StepMs))
            << line.toStdString();
    }
    // The rights fragment goes through a file whose path the simulator is told with a "rights"
    // command.
    void Rights(const QString& fragment) {
        const QString path = files.filePath(QStringLiteral("rights.xml"));
        WriteFile(path, fragment.toUtf8());
        Control(QStringLiteral("rights ") + path);
    }
    // The log is written in the platform's ANSI code page and converted back to text here.
    QString Log() const { return platform::FromAnsi(ReadFile(install.filePath(QStringLiteral("KOX.log")))); }
    // Module ids of the title buttons in their order on the bar.
    QStringList TitleIds() const {
        QStringList ids;
        for (int i = 0; i < frmKoxMain->TitleButtons()->Count(); ++i)
            ids << frmKoxMain->TitleButtons()->Items(i)->ObjectRef()->ModuleID();
        return ids;
    }
    // Null when no main button belongs to the product; null items are skipped.
    TImageButtonEx* MainButtonOf(int product) const {
        for (int i = 0; i < frmKoxMain->MainButtons()->Count(); ++i)
            if (TImageButtonEx* b = frmKoxMain->MainButtons()->Items(i); b && b->ObjectRef()->ModuleID() == Id(product))
                return b;
        return nullptr;
    }
    // Clicks the centre of the widget through its top-level window, so the widget must be visible
    // on screen.
    void Click(QWidget* widget) {
        testinput::TMouse(widget->window()).Click(testinput::TMouse::At(widget, widget->rect().center()));
    }

    // Members are destroyed in reverse order after TearDown, the main-client simulator first and
    // the runtime folder last.
    testsupport::ScopedRuntimeDir runtime;
    simtest::PlatformSim platform;
    QTemporaryDir install;
    QTemporaryDir files;
    testsupport::LineProcess sim;
};

TEST_F(KoxMainRights, TheStockUploadOpensInATabAndAModuleWithoutRightDoesNot) {
    // Products 9 and 1 are held; product 3 is not.
    Rights(QStringLiteral("<Products>") + Entry(9, 1) + Entry(1, 1) + QStringLiteral("</Products>"));
    ASSERT_TRUE(frmKoxMain->IsInitEnv());
    const int tabs = frmKoxMain->PageButtons()->Count();

    Control(QStringLiteral("send CALLFUNCTION:") + Id(9));
    ASSERT_EQ(frmKoxMain->PageButtons()->Count(), tabs + 1);
    auto* sheet = qobject_cast<TMyTabSheet*>(frmKoxMain->PageControl()->currentWidget());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Hint, Id(9));
    // A plug-in module is shown as a label named after its target, and the sheet keeps that label
    // as its data.
    auto* placeholder = sheet->findChild<QLabel*>(QStringLiteral("PluginPlaceholder_ICImportCommand"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(sheet->Data.data(), placeholder);
    // A second start selects the same tab.
    Control(QStringLiteral("send CALLFUNCTION:") + Id(9));
    EXPECT_EQ(frmKoxMain->PageButtons()->Count(), tabs + 1);

    // Product 3 is not held: a notice, no tab; the command still returns at once.
    Control(QStringLiteral("send CALLFUNCTION:") + Id(3));
    EXPECT_EQ(frmKoxMain->PageButtons()->Count(), tabs + 1);
    EXPECT_EQ(frmKoxMain->PageControl()->count(), tabs + 1);
    // The notice is still open here: Control returned, so the notice does not hold the command;
    // accepting it closes it before TearDown.
    auto* box = frmKoxMain->findChild<QMessageBox*>(QStringLiteral("NoRightBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("您没有操作此功能的权限!"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
    box->accept();
}

TEST_F(KoxMainRights, APagesModuleCallBindsTheModuleToThePagesHost) {
    Rights(QStringLiteral("<Products>") + Entry(8, 1) + QStringLiteral("</Products>"));
    const QString base = QStringLiteral("http://127.0.0.1:%1/kox/home.aspx?x=1").arg(platform.Port());
    // A product number names the configured module; its target moves to the page's host.
    frmPreMain->CallModule(QStringLiteral("/kox/order.aspx"), QStringLiteral("8"), base);
    TModuleItem* stock = ModuleManager().GetModule(Id(8));
    EXPECT_EQ(stock->Target(), QStringLiteral("http://127.0.0.1:%1/kox/order.aspx").arg(platform.Port()));
    EXPECT_FALSE(stock->IsFromButton());
    // The request carries a query, hence the "?" after the path.
    EXPECT_FALSE(platform.WaitRequest(QStringLiteral("/kox/order.aspx?"), StepMs).isEmpty());

    // Anything else opens as a page of its own, relative to the calling page.
    const int tabs = frmKoxMain->PageButtons()->Count();
    // "abc" is no product number, so it is appended to the path, giving /kox/rfq.aspxabc, and
    // opens a new tab that shows the loading caption until the page arrives.
    frmPreMain->CallModule(QStringLiteral("/kox/rfq.aspx"), QStringLiteral("abc"), base);
    ASSERT_EQ(frmKoxMain->PageButtons()->Count(), tabs + 1);
    EXPECT_EQ(frmKoxMain->PageButtons()->Items(tabs)->Caption(), QStringLiteral("加载中..."));
    EXPECT_FALSE(platform.WaitRequest(QStringLiteral("/kox/rfq.aspxabc?"), StepMs).isEmpty());

    // A page's "relogin" asks the main client for the rights; other names do nothing.
    frmPreMain->CallFunction(QStringLiteral("logout"), QString());
    frmPreMain->CallFunction(QStringLiteral("ReLogin"), QString());
    Control(QStringLiteral("send CALLFUNCTION:"));  // a round trip: what was sent before has arrived
    // Two requests: the one from SetUp and the one from ReLogin.
    EXPECT_EQ(sim.Lines().count(QStringLiteral("received: CALL_GET_KOX_PRODUCTS")), 2);
    EXPECT_EQ(sim.Lines().count(QStringLiteral("received: logout")), 0);
}

// The demo's own pages: their stock upload button starts the module of its
// number in its plug-in tab, not a page named after the number.
TEST_F(KoxMainRights, TheDemoPagesStockButtonOpensTheStockUploadTab) {
    testsupport::LineProcess pages;
    pages.Start(testsupport::BinPath(QStringLiteral("platform-sim")),
                {QStringLiteral("--root"), QStringLiteral(KOX_SOURCE_DIR "/resources/pages")});
    // The port follows the ten characters of "listening " in the simulator's line.
    const int port = pages.WaitLine(QStringLiteral("listening "), StepMs).mid(10).toInt();
    ASSERT_GT(port, 0);
    // Trusted as the demo's platform is, for as long as the case runs.
    struct Trust {
        QStringList before = units::TrustedHosts();
        ~Trust() { units::SetTrustedHosts(before); }
    } trust;
    // The demo pages' host is added so their button calls reach the window.
    units::SetTrustedHosts(trust.before + QStringList{QStringLiteral("127.0.0.1:%1").arg(port)});
    Rights(QStringLiteral("<Products>") + Entry(9, 1) + QStringLiteral("</Products>"));
    const int tabs = frmKoxMain->PageButtons()->Count();
    // A page of the demo's platform in a tab of its own.
    frmPreMain->CallModule(QStringLiteral("http://127.0.0.1:%1/kox/order.aspx").arg(port), QString(), QString());
    ASSERT_EQ(frmKoxMain->PageButtons()->Count(), tabs + 1);
    auto* sheet = qobject_cast<TMyTabSheet*>(frmKoxMain->PageControl()->currentWidget());
    ASSERT_NE(sheet, nullptr);
    auto* page = qobject_cast<TfrmHTMLBase*>(sheet->Data.data());
    ASSERT_NE(page, nullptr);
    QWebEnginePage* web = page->WebBroser()->page();
    // The tool button is found by its caption; the "!!" below turns the result into true or false,
    // so the wait ends once the page has built it.
    const QString button = QStringLiteral(
        "Array.from(document.querySelectorAll('#tools button')).find(function (b) { return b.textContent == '库存上传'; })");
    ASSERT_TRUE(webtest::WaitJsTrue(web, QStringLiteral("!!") + button, StepMs)) << Log().toStdString();
    webtest::RunJs(web, button + QStringLiteral(".click(); true"));

    // The click reaches the window through the page, so the new tab has to be waited for.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return frmKoxMain->PageButtons()->Count() == tabs + 2; }, StepMs));
    auto* stock = qobject_cast<TMyTabSheet*>(frmKoxMain->PageControl()->currentWidget());
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->Hint, Id(9));
    EXPECT_EQ(frmKoxMain->PageButtons()->Items(tabs + 1)->Caption(), QStringLiteral("库存上传"));
    EXPECT_NE(stock->findChild<QLabel*>(QStringLiteral("PluginPlaceholder_ICImportCommand")), nullptr);
    // The module's target stays the plug-in name rather than becoming a page address.
    EXPECT_EQ(ModuleManager().GetModule(Id(9))->Target(), QStringLiteral("ICImportCommand"));
}

TEST_F(KoxMainRights, SavingTheEditedTitleBarSendsEveryProductNumberWhole) {
    Rights(QStringLiteral("<Products>") + Entry(1, 1) + Entry(123, 1) + Entry(3, 0) + QStringLiteral("</Products>"));
    ASSERT_EQ(TitleIds(), (QStringList{Id(1), Id(123)}));

    // Free editing from the options menu, then product 3 added from the all-functions page.
    Click(frmKoxMain->findChild<QWidget*>(QStringLiteral("btnSetOptions")));
    ASSERT_TRUE(testsupport::WaitUntil([] { return frmOptions && frmOptions->isVisible(); }, StepMs));
    Click(frmOptions->pnlUserOption);
    ASSERT_TRUE(testsupport::WaitUntil([] { return frmKoxMain->LastBtnStatus() == bsModify; }, StepMs));
    TImageButtonEx* quote = MainButtonOf(3);
    ASSERT_NE(quote, nullptr);
    // The button may be scrolled out of sight, and Click needs its centre on screen.
    frmKoxMain->findChild<QScrollArea*>(QStringLiteral("sbMain"))->ensureWidgetVisible(quote);
    Click(quote);
    ASSERT_EQ(TitleIds(), (QStringList{Id(1), Id(123), Id(3)}));

    Click(frmKoxMain->findChild<QWidget*>(QStringLiteral("btnSave")));
    EXPECT_EQ(frmKoxMain->LastBtnStatus(), bsNormal);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            sim.WaitLine(QStringLiteral("\x01"), 10);
            // The title bar is sent in its order with each number whole, 123 included.
            return sim.HasLine(QStringLiteral("received: CALL_SAVE_KOX_PRODCUTS:1,123,3"));
        },
        StepMs))
        << sim.Lines().join('\n').toStdString();

    // Editing again: product 123 removed from the title bar, then cancelled.
    Click(frmKoxMain->findChild<QWidget*>(QStringLiteral("btnSetOptions")));
    ASSERT_TRUE(testsupport::WaitUntil([] { return frmOptions && frmOptions->isVisible(); }, StepMs));
    Click(frmOptions->pnlUserOption);
    ASSERT_EQ(frmKoxMain->LastBtnStatus(), bsModify);
    TImageButtonEx* title123 = nullptr;
    // CheckControlExist fills in the found button through its second argument.
    ASSERT_TRUE(frmKoxMain->TitleButtons()->CheckControlExist(Id(123), title123));
    Click(title123);
    ASSERT_EQ(TitleIds(), (QStringList{Id(1), Id(3)}));
    // Cancel restores both the buttons and the saved title list to what the save left.
    Click(frmKoxMain->findChild<QWidget*>(QStringLiteral("btnCancel")));
    EXPECT_EQ(frmKoxMain->LastBtnStatus(), bsNormal);
    EXPECT_EQ(TitleIds(), (QStringList{Id(1), Id(123), Id(3)}));
    EXPECT_EQ(TitleList().Keys(), (QStringList{Id(1), Id(123), Id(3)}));
}

TEST_F(KoxMainRights, APageThatDisablesTheOtherFormsLeavesTheirLookAlone) {
    Rights(QStringLiteral("<Products>") + Entry(1, 1) + Entry(3, 1) + QStringLiteral("</Products>"));
    ASSERT_EQ(TitleIds(), (QStringList{Id(1), Id(3)}));
    TImageButtonEx* title = frmKoxMain->TitleButtons()->Items(0);
    // The title bar with its image buttons and the bar with the online button
    // and the labels: parts of the window that no page paints.
    const QList<QWidget*> parts = {title->parentWidget(),
                                   frmKoxMain->findChild<QWidget*>(QStringLiteral("btnVemoOnline"))->parentWidget()};
    const auto Pixels = [&] {
        QList<QImage> images;
        for (QWidget* w : parts)
            images << w->grab().toImage();
        return images;
    };
    const QList<QImage> before = Pixels();
    const int tabs = frmKoxMain->PageButtons()->Count();

    // A pop-up's page asks for it; its own window stays usable.
    QWidget popup;
    popup.setObjectName(QStringLiteral("frmHTMLPop"));
    // The page host of a window named frmHTMLPop disables the other forms but not that window.
    units::TVemoWebHostExternal(&popup).SetFormStyle(300, 400, 1, 0);
    EXPECT_FALSE(units::FormEnabled(frmKoxMain));
    EXPECT_TRUE(units::FormEnabled(&popup));
    // The all-functions and more-functions windows are checked only when they exist.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmAllFuncs") || w->objectName() == QLatin1String("frmMoreFuncs")) {
            EXPECT_FALSE(units::FormEnabled(w)) << w->objectName().toStdString();
        }
    EXPECT_EQ(Pixels(), before);
    // A click on the disabled title bar opens no tab; after EnableAllForms the same click does.
    Click(title);
    EXPECT_EQ(frmKoxMain->PageButtons()->Count(), tabs);

    EnableAllForms(true);
    EXPECT_TRUE(units::FormEnabled(frmKoxMain));
    Click(title);
    EXPECT_EQ(frmKoxMain->PageButtons()->Count(), tabs + 1);
}

TEST_F(KoxMainRights, TheOnlineButtonHandsItsLinkToTheSchemeHandler) {
    // xdg-open and a web browser that each record what they are given.
    QTemporaryDir bin;
    // Each fake program writes its argument count and arguments to a .tmp file and renames it, so
    // the .out file only appears complete; the lambda returns that path.
    const auto Recorder = [&bin](const QString& name) {
        const QString script = bin.filePath(name);
        WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script + QStringLiteral(".out");
    };
    const QString opened = Recorder(QStringLiteral("xdg-open"));
    const QString browsed = Recorder(QStringLiteral("browser"));
    const QString logBefore = Log();
    bool handed = false;
    {
        // Both variables are restored at the end of the block, after the click and the wait; PATH
        // puts the fake xdg-open before the system's.
        testsupport::EnvVar path("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
        testsupport::EnvVar browser("BROWSER", QFile::encodeName(bin.filePath(QStringLiteral("browser"))));
        Click(frmKoxMain->findChild<QWidget*>(QStringLiteral("btnVemoOnline")));
        handed = testsupport::WaitUntil([&] { return QFile::exists(opened); }, StepMs);
    }
    ASSERT_TRUE(handed);
    // xdg-open got one argument, the link itself, and the browser named by BROWSER was not
    // started.
    EXPECT_EQ(ReadFile(opened), QByteArray("1\n") + VemoOnlineLink + "\n");
    EXPECT_FALSE(QFile::exists(browsed));
    // Opening the link writes nothing to the log.
    EXPECT_EQ(Log(), logBefore);
}

TEST_F(KoxMainRights, TheOnlineButtonFollowsOnlyTheServiceAccount) {
    auto* button = frmKoxMain->findChild<units::TVemoImageBtn*>(QStringLiteral("btnVemoOnline"));
    const QImage online = frmKoxMain->findChild<TImage*>(QStringLiteral("imgVemoOnline"))->Picture();
    const QImage offline = frmKoxMain->findChild<TImage*>(QStringLiteral("imgVemoOffline"))->Picture();
    ASSERT_NE(online, offline);
    // An answer counts as handled once the keep-alive has no URL threads left under it.
    const auto answered = [&] {
        return testsupport::WaitUntil(
            [&] { return frmKoxMain->KeepAlive()->findChildren<TURLOpenThread*>().isEmpty(); }, StepMs);
    };
    const QString rights = QStringLiteral("<Products>") + Entry(1, 1) + QStringLiteral("</Products>");

    // The first answer sets the button to its online picture.
    ASSERT_TRUE(platform.Switch(QStringLiteral("online-uid=-1&online=1")));
    Rights(rights);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return button->PictureOut() == online; }, StepMs));

    // Another account's answer changes nothing.
    ASSERT_TRUE(platform.Switch(QStringLiteral("online-uid=4711&online=0")));
    Rights(rights);
    // The keep-alive request is waited for and then its thread's end, so the unchanged picture is
    // checked after the other account's answer came in.
    ASSERT_FALSE(platform.WaitRequest(QStringLiteral("/kox/online.aspx?act=online&uid=12949&r="), StepMs).isEmpty());
    ASSERT_TRUE(answered());
    EXPECT_EQ(button->PictureOut(), online);

    // A service that does not answer times out into the offline state, the window working meanwhile.
    ASSERT_TRUE(platform.Switch(QStringLiteral("online-uid=-1&online=1&online-stall=600000")));
    // Short only here: the answers above may be slow on a busy machine.
    frmKoxMain->KeepAlive()->SetTimeouts(1000, 1500);
    Rights(rights);
    // Right after the rights command the picture is still online, since the stalled request does
    // not hold up the window.
    EXPECT_EQ(button->PictureOut(), online);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return button->PictureOut() == offline; }, StepMs));
}

}  // namespace
