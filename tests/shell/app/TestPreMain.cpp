// The start-up window in process, on the offscreen platform.
#include "TestApp.h"
#include "platform/NamedEvent.h"
#include "platform/Window.h"
#include "shell/app/uAppParams.h"
#include "shell/mainwindow/uKoxMain.h"
#include "shell/app/uKoxUtils.h"
#include "shell/app/uMemoryCopy.h"
#include "shell/app/uPreMain.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace shell;

namespace {

// Creates the one QApplication on first call and returns it on every later call, so tests share
// it. argc and argv are static because QApplication keeps references to them.
QApplication& App() {
    static int argc = 1;
    static char name[] = "kox-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down at exit crashes inside the web engine.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace

TEST(PreMain, ShowsTheTitledMainWindowSignalsReadyAndAsksForRights) {
    App();
    testsupport::ScopedRuntimeDir runtime;
    AppParams = TAppParams{"3003", QStringLiteral("王五"), QStringLiteral("NotDefined"), "1", "7", ""};

    bool existed = true;
    // existed comes back false, so the test made the event itself; the Wait below succeeds only
    // once the start-up window sets it.
    auto ready = platform::NamedEvent::Create(ReadyEventName(AppParams), &existed);
    ASSERT_FALSE(existed);
    // Plays the main application's receiving window under the name built from the parameters, and
    // records the text of every copy-data message it gets.
    platform::Receiver mainApp(QStringLiteral("TMainAppReceiver"), MainAppWindowText(AppParams));
    QStringList received;
    mainApp.OnMessage = [&](platform::Message& m) { received << ReadCopyDataText(m.data); };

    auto* pre = new TfrmPreMain();
    EXPECT_FALSE(pre->isVisible());
    // Before it is shown, the start-up window can already be found by its class name and the title
    // the parameters give.
    EXPECT_EQ(platform::FindWindow(QLatin1String(PreMainClassName), QStringLiteral("Topic30037")), pre->Handle());
    pre->FormShow();

    ASSERT_NE(frmKoxMain, nullptr);
    EXPECT_TRUE(frmKoxMain->isVisible());
    EXPECT_TRUE(ready->Wait(testsupport::EventWaitMs));
    EXPECT_EQ(received, QStringList{"CALL_GET_KOX_PRODUCTS"});

    // A second start's hand-over restores the minimised window.
    frmKoxMain->showMinimized();
    // Waits until the start-up window has seen the minimise, so the restore that follows is its
    // answer to the activate message.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return pre->Minimized(); }, testsupport::EventWaitMs));
    platform::SendMessage(pre->Handle(), WM_ACTIVATE_INSTANCE, 0, 0, testsupport::EventWaitMs);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !frmKoxMain->isMinimized(); }, testsupport::EventWaitMs));

    // The globals this test set are cleared so later tests start without them.
    delete frmKoxMain;
    frmKoxMain = nullptr;
    delete pre;
    ShareMemory.reset();
    AppParams = TAppParams();
}
