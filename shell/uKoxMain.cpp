/*
 * Shows the main window and polls the single-instance event every 300 ms. When a later start has
 * set the event, it brings the window forward. Closing the window exits the application. A failure
 * while loading config and registries is only logged, and the window still comes up.
 */
#include "shell/uKoxMain.h"

#include "platform/NamedEvent.h"
#include "shell/uAppParams.h"
#include "shell/uConfig.h"
#include "shell/uKoxForms.h"
#include "shell/uKoxUtils.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace shell {

TfrmKoxMain* frmKoxMain = nullptr;
std::unique_ptr<platform::NamedEvent> InstanceEvent;

namespace {
constexpr int RevMsgTimerMs = 300;
constexpr int InstanceWaitMs = 10;
constexpr QSize DesignSize(1000, 680);
}  // namespace

TfrmKoxMain::TfrmKoxMain(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmKoxMain"));
    resize(DesignSize);
    tmrRevMsg.setInterval(RevMsgTimerMs);
    connect(&tmrRevMsg, &QTimer::timeout, this, &TfrmKoxMain::tmrRevMsgTimer);
    // The timer starts before the config load, so polling runs even when loading throws.
    tmrRevMsg.start();
    try {
        Config = GetConfig();
        LoadRegistries(*Config);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Form KOX Main create ERROR: "), QString::fromUtf8(e.what()));
    }
}

void TfrmKoxMain::closeEvent(QCloseEvent* event) {
    // Closing the main window ends Kox with exit code 0.
    QWidget::closeEvent(event);
    QCoreApplication::exit(0);
}

void TfrmKoxMain::SetApplicationTitle(const QString& title) { setWindowTitle(title); }

void TfrmKoxMain::ChangeRights(const QString& rights) { AppParams.Rights = rights; }

void TfrmKoxMain::tmrRevMsgTimer() {
    // A second start of the same user and suffix has set the event.
    if (!InstanceEvent || !InstanceEvent->IsOwner() || !InstanceEvent->Wait(InstanceWaitMs))
        return;
    BringToTop();
    SignalReadyEvent();
}

void TfrmKoxMain::BringToTop() {
    // showNormal restores a minimised window; otherwise show is enough.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

}  // namespace shell
