// The main window on the offscreen platform: its title bar, tabs, function
// lists, timers and title, driven by the real mouse. With KOX_SCREENSHOT_DIR
// set, the screenshot case saves its pictures there.
#include "EnvVar.h"
#include "../KoxMainSupport.h"

#include "platform/NamedEvent.h"
#include "shell/web/uHTMLBase.h"
#include "shell/bars/uImageBtnEx.h"
#include "shell/mainwindow/uKoxMain.h"
#include "shell/bars/uMainButtonManager.h"
#include "shell/tabs/uPageButton.h"
#include "shell/tabs/uPageButtonManager.h"
#include "shell/bars/uTitleButtonManager.h"
#include "shell/popups/ufrmAllFuncs.h"
#include "shell/popups/ufrmMoreFuncs.h"
#include "shell/popups/ufrmOptions.h"

#include <QCursor>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace shell;
using namespace koxmaintest;
using testinput::TMouse;

namespace {

// A screen of 1366 x 768 instead of the platform's default square one, set
// before the application exists: the window opens 700 high and maximises wide.
const bool ScreenSet = [] {
    // The screen file is written only when no platform or the offscreen one is chosen. Otherwise
    // ScreenSet is false, and the test that asserts it fails.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen")
        return false;
    // The directory is static so the file outlives the lambda until the platform reads it, when
    // the application is created later.
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.json"));
    QFile f(file);
    if (!dir.isValid() || !f.open(QIODevice::WriteOnly))
        return false;
    // This describes one 1366 x 768 screen at 96 dpi with a device pixel ratio of 1 and no window
    // frame margins. Window system events are delivered synchronously.
    f.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false,
               "screens": [{"name": "kox", "x": 0, "y": 0, "width": 1366, "height": 768,
                            "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    f.close();
    // Namespace-scope initialisation runs before main creates the application, which is why the
    // variable can still steer the platform choice.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file));
    return true;
}();

class MainWindow : public ::testing::Test {
protected:
    // Each test gets a fresh program folder, removed again in TearDown.
    void SetUp() override { folder = std::make_unique<TProgramFolder>(); }
    void TearDown() override {
        // The window goes first, through its QPointer; data() is null if the test never opened it.
        // Then the globals that point at it are cleared. Deferred deletes run before the folder is
        // removed, so widgets queued for deletion go while their files still exist.
        delete window.data();
        frmKoxMain = nullptr;
        TitleList().Clear();
        RunDeferredDeletes();
        folder.reset();
    }

    void Open() {
        window = new TfrmKoxMain();
        // The window is also published in the global frmKoxMain, which TearDown resets.
        frmKoxMain = window;
        window->show();
        // The mouse is bound to the window only after it is shown.
        mouse = std::make_unique<TMouse>(window);
    }
    template <typename T = QWidget>
    T* Child(const char* name) const {
        return window->findChild<T*>(QLatin1String(name));
    }
    // This returns null when the bar holds no button for the product.
    TImageButtonEx* TitleButton(int product) const {
        TImageButtonEx* b = nullptr;
        window->TitleButtons()->CheckControlExist(Id(product), b);
        return b;
    }
    // The module ids are listed in the bar's order, left to right.
    QList<QString> TitleIds() const {
        QList<QString> ids;
        for (int i = 0; i < window->TitleButtons()->Count(); ++i)
            ids << window->TitleButtons()->Items(i)->ObjectRef()->ModuleID();
        return ids;
    }
    TPageButtonManager& Tabs() const { return *window->PageButtons(); }
    TPageButton* Tab(int i) const { return Tabs().Items(i); }
    TPageButton* LastTab() const { return Tab(Tabs().Count() - 1); }
    // Every page is taken to be a TMyTabSheet, whose Hint holds the module id.
    QString CurrentSheet() const { return static_cast<TMyTabSheet*>(window->PageControl()->currentWidget())->Hint; }
    void Click(QWidget* w) { mouse->Click(TMouse::At(w, w->rect().center())); }
    void ClickCloseBox(TPageButton* tab) {
        // The close box is worked out the way the tab places it, with PageCloseBox from the tab
        // size, the close picture's size and caMiddle, and is clicked in its centre.
        mouse->Click(TMouse::At(tab, PageCloseBox(tab->size(), tab->Pictures().Close().size(), caMiddle).center()));
    }
    int TabsRight() const { return LastTab()->x() + LastTab()->width(); }

    std::unique_ptr<TProgramFolder> folder;
    QPointer<TfrmKoxMain> window;
    std::unique_ptr<TMouse> mouse;
};

// The window with the pop-ups over it, as the screen would show them.
QImage Shot(QWidget* window, const QList<QWidget*>& popups) {
    // Pop-ups are separate top-level windows that a grab of the window leaves out, so each visible
    // one is drawn at its offset from the window. Null or hidden ones are skipped.
    QImage image = window->grab().toImage();
    QPainter p(&image);
    for (QWidget* popup : popups)
        if (popup && popup->isVisible())
            p.drawImage(popup->geometry().topLeft() - window->geometry().topLeft(), popup->grab().toImage());
    return image;
}

void Save(const QImage& image, const QString& name) {
    // Without KOX_SCREENSHOT_DIR nothing is written.
    const QString folder = qEnvironmentVariable("KOX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace

TEST_F(MainWindow, ComesUpWithTheTitleBarOfTheRightsAndLeavesOutAModuleWithoutItsPicture) {
    // The size checks below hold only on the 1366 x 768 screen set above.
    ASSERT_TRUE(ScreenSet);
    Open();
    EXPECT_EQ(window->size(), QSize(1024, 700)) << "a 768 pixels high screen set";
    EXPECT_EQ(window->TitleButtons()->Count(), 0) << "the first rights document fills the title bar";
    // The all-functions button sits 10 pixels from the right edge: 1024 - 72 - 10 = 942.
    EXPECT_EQ(window->AllFuncButton()->geometry(), QRect(1024 - 72 - 10, 21, 72, 63));
    EXPECT_EQ(window->HomeFuncButton()->pos(), QPoint(10, 21));
    // The tab head ends 1 pixel above y 112: 112 - 26 - 1 = 85.
    EXPECT_EQ(Child("pnlPageHead")->geometry(), QRect(0, 112 - 26 - 1, 1022, 26));
    ASSERT_EQ(Tabs().Count(), 1);
    EXPECT_EQ(Tab(0)->Caption(), QStringLiteral("首页"));
    EXPECT_TRUE(Tab(0)->Selected());
    EXPECT_FALSE(Tab(0)->ShowClose());
    EXPECT_EQ(CurrentSheet(), QLatin1String(HomeFuncModuleID));
    ASSERT_TRUE(window->HomePage());
    EXPECT_FALSE(window->IsInitEnv());

    // Each pair is a product and a flag. Products flagged 1 are the ones that go into the title
    // bar; product 4, flagged 0, does not.
    window->ChangeRights(Rights({{1, 1}, {3, 1}, {4, 0}, {6, 1}, {9, 1}}));
    EXPECT_TRUE(window->IsInitEnv());
    // Product 6 has no title picture: left out with a line in the log, the rest laid out.
    EXPECT_EQ(TitleIds(), (QList<QString>{Id(1), Id(3), Id(9)}));
    EXPECT_TRUE(folder->Log().contains(QStringLiteral("TControlManager.CreateButton ERROR: 博客")));
    // Product 9 is the third button that shows, and it starts at x 250.
    EXPECT_EQ(TitleButton(9)->pos(), QPoint(250, 21));
    EXPECT_TRUE(TitleButton(9)->isVisible());
    EXPECT_FALSE(window->MoreFuncButton()->isVisible());
    // The title list keeps product 6 even though its button could not be made.
    EXPECT_EQ(TitleList().Keys(), (QStringList{Id(1), Id(3), Id(6), Id(9)}));
    // Product 7 has no home picture: its button is missing, the others are there.
    TImageButtonEx* b = nullptr;
    EXPECT_FALSE(window->MainButtons()->CheckControlExist(Id(7), b));
    EXPECT_TRUE(window->MainButtons()->CheckControlExist(Id(2), b));
    // Product 2 has a home button but no right, since the rights above do not name it.
    EXPECT_FALSE(b->HasRight());
    EXPECT_TRUE(window->MainButtons()->CheckControlExist(Id(3), b));
    EXPECT_TRUE(b->HasRight());
}

TEST_F(MainWindow, TitleIsTheConfiguredOneWithTheOtherTextAfterTwoBlanks) {
    Open();
    // The configured title comes first, two blanks, then the given text. Empty text leaves the
    // configured title alone.
    window->SetApplicationTitle(QStringLiteral("深圳市电子有限公司 — [ 张三 ]"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pimbo商务平台 2011  深圳市电子有限公司 — [ 张三 ]"));
    window->SetApplicationTitle(QString());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pimbo商务平台 2011"));
}

TEST_F(MainWindow, TheTemplateFolderLiesInTheCommonDataFolderOfThePlatformLayer) {
    QTemporaryDir common;
    {
        // The variable is set only while the window is created. The path taken then stays
        // afterwards.
        testsupport::EnvVar appData("KOX_COMMON_APPDATA", QFile::encodeName(common.path()));
        Open();
    }
    EXPECT_EQ(window->TemplatePath(), common.path() + QStringLiteral("/Template/KOX/"));
    EXPECT_TRUE(QFileInfo(window->TemplatePath()).isDir());
}

TEST_F(MainWindow, WithoutAConfigurationTheWindowComesUpAndKeepsItsTitle) {
    // With no KOX.cfg, creation logs an error, yet the window shows and the title does not take
    // the given text.
    QFile::remove(folder->Path() + QStringLiteral("/KOX.cfg"));
    Open();
    EXPECT_TRUE(folder->Log().contains(QStringLiteral("Form KOX Main create ERROR: "))) << folder->Log().toStdString();
    EXPECT_TRUE(window->isVisible());
    window->SetApplicationTitle(QStringLiteral("x"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pimbo商务平台 2011"));
    // Nothing to start or to lay out; nothing breaks.
    window->ChangeRights(Rights({{3, 1}}));
    window->resize(800, 600);
    EXPECT_FALSE(window->TitleButtons());
}

TEST_F(MainWindow, AClickOnATitleButtonStartsItsModuleInATab) {
    Open();
    // Started before the first rights document: it waits, once.
    window->StartModule(Module(4));
    window->StartModule(Module(4));
    EXPECT_EQ(window->DelayModuleList(), QList<TModuleItem*>{Module(4)});
    EXPECT_EQ(Tabs().Count(), 1);
    window->ChangeRights(Rights({{3, 1}, {4, 1}, {5, 0}}));
    // The queued module starts only after the rights arrive, and not at once, hence the wait.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Tabs().Count() == 2; }, testsupport::EventWaitMs));
    EXPECT_EQ(Tab(1)->Caption(), QStringLiteral("订单管理"));

    Click(TitleButton(3));
    ASSERT_EQ(Tabs().Count(), 3);
    EXPECT_EQ(Tab(2)->Caption(), QStringLiteral("库存管理"));
    EXPECT_TRUE(Tab(2)->Selected());
    EXPECT_TRUE(Tab(2)->ShowClose());
    EXPECT_EQ(CurrentSheet(), Id(3));
    EXPECT_TRUE(Module(3)->IsFromButton());
    // Again: its tab is selected, no second one.
    Click(Tab(0));
    Click(TitleButton(3));
    EXPECT_EQ(Tabs().Count(), 3);
    EXPECT_EQ(CurrentSheet(), Id(3));
    // The home button goes back to the home tab.
    Click(window->HomeFuncButton());
    EXPECT_TRUE(Tab(0)->Selected());
    EXPECT_EQ(CurrentSheet(), QLatin1String(HomeFuncModuleID));
}

TEST_F(MainWindow, ATabClosesFromItsOwnCloseBoxAndItsNeighbourBecomesCurrent) {
    Open();
    window->ChangeRights(Rights({{3, 0}, {4, 0}, {5, 0}}));
    // The tabs are home, 3, 4, 5, so Tab(2) is module 4.
    for (int p : {3, 4, 5})
        window->StartModule(Module(p));
    Click(Tab(2));
    ASSERT_EQ(CurrentSheet(), Id(4));
    QPointer<TPageButton> closing = Tab(2);
    QPointer<QWidget> sheet = window->PageControl()->currentWidget();
    // Closing the current tab selects its left neighbour, module 3. The sheet of module 5 moves to
    // index 2.
    ClickCloseBox(closing);

    ASSERT_EQ(Tabs().Count(), 3);
    EXPECT_EQ(window->PageControl()->count(), 3);
    EXPECT_TRUE(Tab(1)->Selected());
    EXPECT_EQ(CurrentSheet(), Id(3));
    EXPECT_EQ(static_cast<TMyTabSheet*>(window->PageControl()->widget(2))->Hint, Id(5));
    // The tab and its sheet survive until deferred deletes run, because the tab is freed from
    // inside its own click.
    EXPECT_TRUE(closing) << "freed under its own click";
    RunDeferredDeletes();
    EXPECT_FALSE(closing);
    EXPECT_FALSE(sheet);
}

TEST_F(MainWindow, APageAsksItsTabToClose) {
    Open();
    window->ChangeRights(Rights({{1, 0}, {3, 0}}));
    window->StartModule(Module(1));
    window->StartModule(Module(3));
    // Page 1 is module 1, which opens a web page form. Page 2 is module 3, which does not.
    auto* webSheet = static_cast<TMyTabSheet*>(window->PageControl()->widget(1));
    ASSERT_TRUE(qobject_cast<TfrmHTMLBase*>(webSheet->Data.data()));
    units::TWebMessage close;
    close.Msg = units::WM_WEB_CLOSEMAINFORM;
    // A sheet without a page window has nothing to close.
    static_cast<TMyTabSheet*>(window->PageControl()->widget(2))->WebMessage(close);
    webSheet->WebMessage(close);
    // The close arrives asynchronously, leaving the home tab and module 3.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Tabs().Count() == 2; }, testsupport::EventWaitMs));
    EXPECT_EQ(Tab(1)->Caption(), QStringLiteral("库存管理"));
    EXPECT_EQ(window->PageControl()->count(), 2);
}

TEST_F(MainWindow, TabsScrollWhenTheyOverflow) {
    Open();
    // At 700 wide, nine module tabs plus the home tab overflow the strip, so the scroll buttons
    // show.
    window->resize(700, 700);
    const QList<int> products = {2, 3, 4, 5, 9, 10, 11, 12, 14};
    window->ChangeRights(Rights({{2, 0}, {3, 0}, {4, 0}, {5, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {14, 0}}));
    for (int p : products)
        window->StartModule(Module(p));
    auto* left = Child("btnLeftScroll");
    auto* right = Child("btnRightScroll");
    auto* strip = Child("pnlPageTitle");
    ASSERT_TRUE(left->isVisible());
    EXPECT_TRUE(right->isVisible());
    // The new tab was brought into view: the row ends 2 pixels before the strip's end.
    EXPECT_EQ(TabsRight(), strip->width() - 2);
    EXPECT_LT(Tab(0)->x(), 0);

    // Held, the right button moves the row back to its start, and stops there.
    mouse->Press(TMouse::At(right, right->rect().center()));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Tab(0)->x() == 2; }, 10000));
    mouse->Release(TMouse::At(right, right->rect().center()));
    // The left one moves it until the last tab ends 2 pixels before the end.
    mouse->Press(TMouse::At(left, left->rect().center()));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return TabsRight() == strip->width() - 2; }, 10000));
    mouse->Release(TMouse::At(left, left->rect().center()));

    // Closing tabs until the rest fits brings the row back and hides the buttons.
    while (Tabs().Count() > 3)
        ClickCloseBox(LastTab());
    EXPECT_EQ(Tab(0)->x(), 2);
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(right->isVisible());
}

TEST_F(MainWindow, TheAllFunctionsListMadeBeforeTheRightsFollowsThem) {
    Open();
    // Hovering over the all-functions button opens its list, before any rights.
    mouse->Move(TMouse::At(window->AllFuncButton(), {30, 30}));
    ASSERT_TRUE(frmAllFuncs && frmAllFuncs->isVisible());
    auto entry = [](int product) -> TFuncEntry* {
        for (TFuncEntry* e : frmAllFuncs->Entries())
            if (e->ModuleID == Id(product))
                return e;
        return nullptr;
    };
    // Before any rights, entries carry Tag -1.
    EXPECT_EQ(entry(3)->Tag, -1);
    // Right-aligned under its button, overlapping its lower edge.
    const QRect button = window->AllFuncButton()->geometry();
    // The list's right edge lies 2 pixels past the button's right edge. Its top is one pixel above
    // the button's bottom, on the button's last row.
    EXPECT_EQ(frmAllFuncs->geometry().right() + 1, window->x() + button.right() + 1 + 2);
    EXPECT_EQ(frmAllFuncs->y(), window->y() + button.bottom() + 1 - 1);

    window->ChangeRights(Rights({{3, 0}}));
    // Deferred deletes run before the entries are read again.
    RunDeferredDeletes();
    ASSERT_TRUE(entry(3));
    // Product 3 now has a right, so its Tag is 0. Product 4 is still -1.
    EXPECT_EQ(entry(3)->Tag, 0);
    EXPECT_EQ(entry(4)->Tag, -1);
    // The list is its own window, so it takes a mouse bound to it.
    TMouse onList(frmAllFuncs);
    onList.Click(TMouse::At(entry(3), {3, 3}));
    EXPECT_FALSE(frmAllFuncs->isVisible());
    ASSERT_EQ(Tabs().Count(), 2);
    EXPECT_EQ(CurrentSheet(), Id(3));
}

TEST_F(MainWindow, TheFunctionListsGoAwayWhenTheMouseLeavesThem) {
    Open();
    mouse->Move(TMouse::At(window->AllFuncButton(), {30, 30}));
    ASSERT_TRUE(frmAllFuncs->isVisible());
    // The cursor moves off every list without a mouse event, so the list hides on its own and is
    // polled for.
    QCursor::setPos(window->mapToGlobal(QPoint(300, 400)));
    EXPECT_TRUE(testsupport::WaitUntil([] { return !frmAllFuncs->isVisible(); }, testsupport::EventWaitMs));
}

TEST_F(MainWindow, TheMoreButtonListsTheTitleButtonsThatDidNotFit) {
    Open();
    window->ChangeRights(Rights({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {9, 1}, {10, 1}, {11, 1}}));
    EXPECT_FALSE(window->MoreFuncButton()->isVisible());
    window->resize(700, 700);
    // Six of the eight fit in front of the all-functions button.
    EXPECT_EQ(window->TitleButtons()->AvailableWidth(), 80 * 6 + 10 + 72);
    ASSERT_TRUE(window->MoreFuncButton()->isVisible());
    // The more button starts 8 pixels after that width, at 570.
    EXPECT_EQ(window->MoreFuncButton()->x(), 80 * 6 + 10 + 72 + 8);
    mouse->Move(TMouse::At(window->MoreFuncButton(), {5, 20}));
    ASSERT_TRUE(frmMoreFuncs && frmMoreFuncs->isVisible());
    QStringList texts;
    for (TFuncEntry* e : frmMoreFuncs->Entries())
        texts << e->text();
    // The list holds the two products that did not fit, each text led by two blanks.
    EXPECT_EQ(texts, (QStringList{"  我的好友", "  我的档案"}));
    // The list follows the bar when it changes.
    window->resize(1024, 700);
    // Back at 1024 all eight fit, and the list empties without being shown again.
    EXPECT_TRUE(frmMoreFuncs->Entries().isEmpty());
}

TEST_F(MainWindow, ASecondStartBringsTheWindowToTheFront) {
    testsupport::ScopedRuntimeDir runtime;
    bool existed = true;
    // The instance event is kept in the global InstanceEvent, which the window waits on. The
    // existed flag is not checked.
    InstanceEvent = platform::NamedEvent::Create(InstanceEventName(AppParams), &existed);
    auto ready = platform::NamedEvent::Create(ReadyEventName(AppParams), &existed);
    ASSERT_TRUE(InstanceEvent && ready);
    Open();
    window->showMinimized();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return window->isMinimized(); }, testsupport::EventWaitMs));

    // A second start is played by opening the event by name and setting it. The window then leaves
    // the minimised state and sets the ready event.
    platform::NamedEvent::Open(InstanceEventName(AppParams))->Set();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !window->isMinimized() && window->isVisible(); }, testsupport::EventWaitMs));
    EXPECT_TRUE(ready->Wait(testsupport::EventWaitMs));
    // The global event is released before TearDown, while the runtime folder still exists.
    InstanceEvent.reset();
}

// The title band (captions, module buttons, 首页, 所有功能, the window
// buttons) as the window paints it after editing the title bar, cancelled
// and then saved: each time as it was before the editing.
TEST_F(MainWindow, TheTitleBandPaintsAgainAfterEditingIsCancelledOrSaved) {
    Open();
    window->ChangeRights(Rights({{1, 1}, {3, 1}, {9, 1}}));
    QWidget* band = Child("pnlGradient");
    ASSERT_NE(band, nullptr);
    const auto Band = [&] {
        // Pending paints are processed before grabbing. The image is converted to RGB32 so the two
        // grabs compare pixel for pixel.
        QCoreApplication::processEvents();
        return band->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = Band();
    // Not a black band to begin with: its gradient and its buttons.
    EXPECT_NE(before.pixelColor(before.width() / 2, 3), QColor(Qt::black));

    const auto Enter = [&] {
        // The options pop-up is opened and its user option panel clicked, which puts the title bar
        // into bsModify.
        Click(Child("btnSetOptions"));
        ASSERT_TRUE(testsupport::WaitUntil([] { return frmOptions && frmOptions->isVisible(); }, testsupport::EventWaitMs));
        TMouse(frmOptions).Click(TMouse::At(frmOptions->pnlUserOption, frmOptions->pnlUserOption->rect().center()));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return window->LastBtnStatus() == bsModify; }, testsupport::EventWaitMs));
    };
    // Cancelled after taking a button out, then saved as it stands.
    for (const char* end : {"btnCancel", "btnSave"}) {
        SCOPED_TRACE(end);
        Enter();
        // Only the cancel round takes product 3 out. The save round saves the bar unchanged, so
        // both end with 1, 3, 9.
        if (QLatin1String(end) == QLatin1String("btnCancel")) {
            Click(TitleButton(3));
            ASSERT_EQ(TitleIds(), (QList<QString>{Id(1), Id(9)}));
        }
        Click(Child(end));
        EXPECT_EQ(TitleIds(), (QList<QString>{Id(1), Id(3), Id(9)}));
        ASSERT_EQ(window->LastBtnStatus(), bsNormal);
        // Updates must be enabled again on the band and on every child, or the band would not
        // repaint.
        EXPECT_TRUE(band->updatesEnabled());
        for (QWidget* w : band->findChildren<QWidget*>())
            EXPECT_TRUE(w->updatesEnabled()) << w->objectName().toStdString();
        const QImage after = Band();
        EXPECT_EQ(after.pixelColor(after.width() / 2, 3), before.pixelColor(before.width() / 2, 3));
        // The whole band must match the first grab, not only the sampled pixel.
        EXPECT_TRUE(after == before) << "the band differs from before the editing";
    }
}

TEST_F(MainWindow, Screenshots) {
    testsupport::LineProcess pages;
    pages.Start(testsupport::BinPath(QStringLiteral("platform-sim")),
                {QStringLiteral("--root"), QStringLiteral(KOX_SOURCE_DIR "/resources/pages")});
    // The server's port follows the 10 characters of "listening ".
    const int port = pages.WaitLine(QStringLiteral("listening "), 10000).mid(10).toInt();
    ASSERT_GT(port, 0);
    // The old folder is removed before a new one points at the local page server.
    folder.reset();
    folder = std::make_unique<TProgramFolder>(QStringLiteral("127.0.0.1:%1").arg(port));
    Open();
    window->SetApplicationTitle(QStringLiteral("深圳市芯片电子有限公司 — [ 张三 ]"));
    window->ChangeRights(Rights({{1, 1}, {2, 0}, {3, 1}, {4, 1}, {5, 0}, {9, 1}, {10, 1}, {12, 0}}));
    ASSERT_TRUE(window->HomePage()) << folder->Log().toStdString();
    QWebEnginePage* home = window->HomePage()->WebBroser()->page();
    // Loading may take up to 30 seconds. On a failure the page address is printed.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return home->title() == QStringLiteral("Pimbo 首页"); }, 30000))
        << home->url().toString().toStdString();
    // The header of the page is painted, not only loaded.
    QWidget* view = window->HomePage()->WebBroser();
    // The pixel at (5,5) taking the header's colour shows the page has been painted.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return view->grab().toImage().pixelColor(5, 5) == QColor(0xea, 0xf2, 0xfb); }, 15000));
    Save(Shot(window, {}), QStringLiteral("KoxMain-home"));

    // A click, unlike hovering, opens the all-functions tab.
    Click(window->AllFuncButton());
    ASSERT_EQ(CurrentSheet(), QLatin1String(AllFuncModuleID));
    auto* products = Child("pnlProductsModify");
    EXPECT_EQ(products->parentWidget(), window->PageControl()->currentWidget());
    EXPECT_TRUE(products->isVisible());
    EXPECT_EQ(Tab(1)->Caption(), QStringLiteral("所有功能"));
    mouse->Move(TMouse::At(window->AllFuncButton(), {30, 30}));
    ASSERT_TRUE(frmAllFuncs->isVisible());
    Save(Shot(window, {frmAllFuncs}), QStringLiteral("KoxMain-allfuncs"));

    window->btnSysMaxClick();
    // Maximising is asynchronous. The window fills the 1366-pixel screen.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return window->width() == 1366; }, testsupport::EventWaitMs));
    EXPECT_EQ(window->AllFuncButton()->x(), 1366 - 72 - 10);
    EXPECT_EQ(Child("pnlPageHead")->width(), Child("pnlTitle")->width());
    // Main buttons per row are (content width - 20) / 97.
    const int perRow = (Child("sbMainContent")->width() - 20) / 97;
    EXPECT_EQ(window->MainButtons()->MaxPerLine(), perRow);
    // The mouse passes over the home button first, so moving onto the all-functions button enters
    // it anew and opens its list.
    mouse->Move(TMouse::At(window->HomeFuncButton(), {30, 30}));
    mouse->Move(TMouse::At(window->AllFuncButton(), {30, 30}));
    ASSERT_TRUE(frmAllFuncs->isVisible());
    // The maximised window starts at x 0 on this screen, so window and screen coordinates
    // coincide.
    EXPECT_EQ(frmAllFuncs->geometry().right() + 1, window->AllFuncButton()->geometry().right() + 1 + 2);
    Save(Shot(window, {frmAllFuncs}), QStringLiteral("KoxMain-maximised"));
}
