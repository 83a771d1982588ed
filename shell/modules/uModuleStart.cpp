/*
 * Decides how a module starts and which link it opens. ModuleStartAction picks the action from the
 * init flag, the module kind and the rights test. BrowserModuleLink and HTMLPageTarget build their
 * links through AppendModuleParameter. It keeps the parameter only when SameAuthority finds that
 * the target and target + parameter have the same scheme, host, port and account, under both the
 * platform's TURI parsing and QUrl.
 */
#include "shell/modules/uModuleStart.h"

#include "shell/modules/uModuleManager.h"
#include "shell/web/uURI.h"
#include "Units/uXmlDoc.h"

#include <QUrl>

namespace shell {

using units::StrToIntDef;

namespace {

// Compared as the platform splits URLs and as a browser reads them.
bool SameAuthority(const QString& a, const QString& b) {
    const TURI ua = TURI::Parse(a);
    const TURI ub = TURI::Parse(b);
    const bool sameSplit = ua.Protocol.compare(ub.Protocol, Qt::CaseInsensitive) == 0 &&
                           ua.Host.compare(ub.Host, Qt::CaseInsensitive) == 0 && ua.Port == ub.Port &&
                           ua.Username == ub.Username && ua.Password == ub.Password;
    // The link passes only when both parsers see the same authority, so a join that either one
    // reads differently is refused.
    const QUrl qa(a);
    const QUrl qb(b);
    return sameSplit && qa.scheme() == qb.scheme() && qa.host() == qb.host() && qa.port() == qb.port() &&
           qa.userInfo() == qb.userInfo();
}

}  // namespace

// Before the first rights document nothing is tested: every kind is queued.
TStartAction ModuleStartAction(const TModuleItem& AModule, bool isInitEnv, const QString& rights) {
    if (!isInitEnv)
        return TStartAction::Queue;
    switch (AModule.ModuleType()) {
    case mtBrowser:
        return TStartAction::OpenBrowser;
    case mtMainApp:
        return TStartAction::CallMainApp;
    default:
        // Only HTML, plug-in and unknown kinds reach the rights test; browser and main-client
        // modules start without it.
        return AModule.CheckRight(rights) ? TStartAction::OpenTab : TStartAction::NoRight;
    }
}

QString AppendModuleParameter(const QString& target, const QString& parameter, bool* refused) {
    if (refused)
        *refused = false;
    if (parameter.isEmpty())
        return target;
    const QString joined = target + parameter;
    if (SameAuthority(target, joined))
        return joined;
    if (refused)
        *refused = true;
    return target;
}

TBrowserLink BrowserModuleLink(const TModuleItem& AModule) {
    TBrowserLink link;
    link.Url = AppendModuleParameter(AModule.Target(), AModule.Parameter(), &link.ParameterRefused);
    switch (AModule.LoginType()) {
    case 0:
        link.Mode = 0;
        break;
    case 2:
        link.Mode = 2;
        break;
    default:
        link.Mode = 1;
        break;
    }
    return link;
}

QString HTMLPageTarget(const TModuleItem& AModule, bool* parameterRefused) {
    if (parameterRefused)
        *parameterRefused = false;
    // A parameter "3" reads as 3, which is at least 1, so it is dropped; "?a=1" or "0" reads as 0,
    // so it is appended.
    if (StrToIntDef(AModule.Parameter(), 0) >= 1)
        return AModule.Target();
    return AppendModuleParameter(AModule.Target(), AModule.Parameter(), parameterRefused);
}

}  // namespace shell
