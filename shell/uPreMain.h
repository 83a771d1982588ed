/*
 * Declares the hidden start-up window, reached through frmPreMain. It owns the message receiver
 * whose id Handle returns, plus the minimised flag that its event filter keeps for the main
 * window.
 */
#pragma once
// The hidden start-up window: the address of the main client's commands.
#include "platform/Window.h"
#include "Units/VemoMemory.h"
#include "shell/uCommands.h"

#include <QWidget>
#include <memory>

namespace shell {

class TfrmPreMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPreMain(QWidget* parent = nullptr);
    ~TfrmPreMain() override;

    platform::WindowId Handle() const;
    // Reflects the last WindowStateChange seen for frmKoxMain; false until one arrives.
    bool Minimized() const { return FMinimized; }

    // Creates frmKoxMain, so the main window exists only after this call.
    void FormShow();
    void CallFunction(const QString& methodName, const QString& params);
    void CallFunctionByMain(const QString& moduleId, const QString& params);
    void CallMainAppFunction(const QString& command);
    void CallModule(const QString& first, const QString& params, const QString& baseUrl);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void WndProc(platform::Message& message);
    void WMCopyData(platform::Message& message);
    void WMActivateInstance();
    void DoVemoMessage(units::TVemoMemory* sender, platform::Message& message);

    bool FMinimized = false;
    std::unique_ptr<platform::Receiver> FWindow;
};

extern TfrmPreMain* frmPreMain;

}  // namespace shell
