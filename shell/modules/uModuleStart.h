#pragma once
// What starting a module does, decided from the item alone: wait for the
// first rights document, open an outside link, send a command to the main
// client, refuse for want of the right, or open (or reuse) a page tab.
#include <QString>

namespace shell {

class TModuleItem;

inline constexpr char NoRightText[] = "您没有操作此功能的权限!";
inline constexpr char NoRightCaption[] = "提示";
inline constexpr char ParameterRefusedPrefix[] = "Module parameter refused: ";

enum class TStartAction { Queue, OpenBrowser, CallMainApp, NoRight, OpenTab };

// isInitEnv: the first rights document has been applied.
TStartAction ModuleStartAction(const TModuleItem& AModule, bool isInitEnv, const QString& rights);

// How a link goes to the outside browser: 0 as it is, 1 with the signed
// query appended, 2 through the portal's redirect.
struct TBrowserLink {
    QString Url;
    int Mode = 0;
    bool ParameterRefused = false;
};
TBrowserLink BrowserModuleLink(const TModuleItem& AModule);

// The page a new web tab loads: target + parameter when the parameter, read
// as a whole number, is below 1; otherwise the target alone.
QString HTMLPageTarget(const TModuleItem& AModule, bool* parameterRefused = nullptr);

// target + parameter, unless the parameter would move the link to another
// scheme, host, port or account: then the target alone (refused is set).
// Signed queries are appended after it, so a parameter must never choose
// where they go.
QString AppendModuleParameter(const QString& target, const QString& parameter, bool* refused = nullptr);

}  // namespace shell
