#pragma once
// The hidden start-up window: the address of the main client's commands.
#include "platform/Window.h"
#include "Units/VemoMemory.h"
#include "shell/app/uCommands.h"

#include <QWidget>
#include <memory>

namespace shell {

inline constexpr char HandOverFile[] = "Users/KOXSet.log";
inline constexpr char DdeErrorPrefix[] = "KOX DDE ERROR: ";
inline constexpr char LoadingModuleName[] = "加载中...";
// A hand-over file is a rights document; anything bigger is not one.
inline constexpr qint64 MaxHandOverFileBytes = 4 * 1024 * 1024;

// The hand-over file as text: its lines, each followed by CR LF, read in the
// encoding its BOM names, else in the ANSI code page. Throws
// std::runtime_error when it cannot be read or is too big.
QString ReadHandOverFile(const QString& fileName);

class TfrmPreMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPreMain(QWidget* parent = nullptr);
    ~TfrmPreMain() override;

    platform::WindowId Handle() const;
    bool Minimized() const { return FMinimized; }

    void FormShow();
    void CallFunction(const QString& methodName, const QString& params);
    void CallFunctionByMain(const QString& moduleId, const QString& params);
    // A page's module call: a product number in params names the module,
    // else first does; an unknown module opens first as a web page.
    void CallModule(const QString& first, const QString& params, const QString& baseUrl);
    void CallMainAppFunction(const QString& command);

    // URL with the protocol, host and port of the base URL (unless the base
    // is empty, "about:blank" or without protocol); user, password and
    // fragment dropped. Throws std::invalid_argument for a base with a
    // protocol but no host.
    static QString MergeBaseUrl(const QString& baseUrl, const QString& URL);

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
