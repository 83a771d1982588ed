/*
 * A hidden, frameless start-up window that owns a platform message receiver and the shared-memory
 * link. The constructor runs FormCreate, which makes the receiver, the server config and the
 * shared memory. FormShow then creates the main window, signals readiness and asks the main client
 * for products. WndProc sends receiver messages to the copy-data commands or to instance
 * activation. A shared-memory close message for the KezKox handle quits. An application-wide event
 * filter records whether the main window is minimised, for activation to use.
 */
#include "shell/uPreMain.h"

#include "shell/VemoConf.h"
#include "shell/uAppParams.h"
#include "shell/uKoxForms.h"
#include "shell/uKoxMain.h"
#include "shell/uKoxUtils.h"
#include "shell/uMemoryCopy.h"

#include <QApplication>
#include <QEvent>
#include <QWindowStateChangeEvent>

namespace shell {

TfrmPreMain* frmPreMain = nullptr;

TfrmPreMain::TfrmPreMain(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmPreMain"));
    FormCreate();
}

TfrmPreMain::~TfrmPreMain() = default;

// 0 when the receiver has not been made.
platform::WindowId TfrmPreMain::Handle() const { return FWindow ? FWindow->Id() : 0; }

void TfrmPreMain::FormCreate() {
    // Minimise and restore of the application are seen on its windows.
    qApp->installEventFilter(this);
    AppPath = GetAppPath();
    FWindow = std::make_unique<platform::Receiver>(QLatin1String(PreMainClassName), TopicWindowText(AppParams));
    FWindow->OnMessage = [this](platform::Message& m) { WndProc(m); };
    // A user name that is too long is only logged; creation goes on.
    if (AppParams.UserName.size() > units::ShareTextUnits)
        LogError(QStringLiteral("PreMain Create: "),
                 QStringLiteral("user name longer than %1 characters; the shared block holds only the first %1")
                     .arg(units::ShareTextUnits));
    try {
        resize(0, 0);
        ServerConf = std::make_unique<TVemoConf>();
        InitShareMemory(GetShareName(AppParams),
                        [this](units::TVemoMemory* sender, platform::Message& m) { DoVemoMessage(sender, m); });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("PreMain Create ERROR: "), QString::fromLocal8Bit(e.what()));
    }
}

bool TfrmPreMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && watched == frmKoxMain)
        FMinimized = frmKoxMain->isMinimized();
    return QWidget::eventFilter(watched, event);
}

void TfrmPreMain::FormShow() {
    try {
        // frmKoxMain stays null until this point, which is why the message handlers check it.
        frmKoxMain = new TfrmKoxMain();
        frmKoxMain->SetApplicationTitle(ApplicationTitleText(AppParams));
        frmKoxMain->show();
        SignalReadyEvent();
        CallMainAppFunction(QLatin1String(GetKoxProducts));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("PreMain Show ERROR: "), QString::fromLocal8Bit(e.what()));
    }
}

void TfrmPreMain::WndProc(platform::Message& message) {
    if (message.msg == platform::WM_COPYDATA)
        WMCopyData(message);
    else if (message.msg == WM_ACTIVATE_INSTANCE)
        WMActivateInstance();
}

void TfrmPreMain::WMCopyData(platform::Message& message) {
    QString text = ReadCopyDataText(message.data);
    if (AsciiStartsText(text, QLatin1String(CallFunctionPrefix))) {
        text.remove(0, int(qstrlen(CallFunctionPrefix)));
        const qsizetype comma = text.indexOf(QLatin1Char(','));
        // Only the first comma splits. Example: "abc,x=1,y" gives id "abc" and params "x=1,y";
        // with no comma the whole text is the id.
        const QString id = comma < 0 ? text : text.left(comma);
        const QString params = comma < 0 ? QString() : text.mid(comma + 1);
        if (frmKoxMain)
            ForceForeground(frmKoxMain);
        CallFunctionByMain(id, params);
    } else if (AsciiStartsText(text, QLatin1String(ChangeKoxPrefix))) {
        text.remove(0, int(qstrlen(ChangeKoxPrefix)));
        // Empty rights text is ignored.
        if (frmKoxMain && !text.isEmpty())
            frmKoxMain->ChangeRights(text);
    }
}

void TfrmPreMain::WMActivateInstance() {
    if (!frmKoxMain)
        return;
    // Restores only when the filter last saw the main window minimised.
    if (FMinimized)
        frmKoxMain->showNormal();
    frmKoxMain->raise();
    ForceForeground(frmKoxMain);
}

void TfrmPreMain::DoVemoMessage(units::TVemoMemory*, platform::Message& message) {
    // Quits only when the close message carries the KezKox handle from the shared user info.
    if (message.lParam == units::SHARE_CLOSE && message.wParam == ShareUserInfo.KezKox.Handle)
        QCoreApplication::quit();
}

void TfrmPreMain::CallFunction(const QString& methodName, const QString&) {
    // The name is compared case-insensitively; any other name is ignored.
    if (AsciiSameText(methodName, QStringLiteral("relogin")))
        CallMainAppFunction(QLatin1String(GetKoxProducts));
}

void TfrmPreMain::CallFunctionByMain(const QString& moduleId, const QString& params) {
    // Modules are started by the module manager once it is built.
    Q_UNUSED(moduleId);
    Q_UNUSED(params);
}

void TfrmPreMain::CallModule(const QString& first, const QString& params, const QString& baseUrl) {
    // Module starts from pages come with the module-start work.
    Q_UNUSED(first);
    Q_UNUSED(params);
    Q_UNUSED(baseUrl);
}

void TfrmPreMain::CallMainAppFunction(const QString& command) {
    TMemoryCopy sender;
    // The copy carries this window's receiver id as its sender.
    sender.Handle = Handle();
    sender.SendString(MainAppWindowText(AppParams), command);
}

}  // namespace shell
