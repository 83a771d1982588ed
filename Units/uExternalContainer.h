#pragma once
// The browser site with the automation object: pages of the platform's
// hosts and the program's own local pages get a working window.external;
// every other page gets one whose calls do nothing.
#include "Units/VemoGlobal.h"
#include "Units/VemoWebHost_TLB_Impl.h"
#include "Units/uNulContainer.h"

#include <QStringList>
#include <QUrl>
#include <memory>

namespace units {

class TVemoConf;

class TExternalContainer : public TNulWBContainer {
public:
    // Form is the owner of the automation object (may be null); page as
    // for the plain site.
    TExternalContainer(QWebEngineView* HostedBrowser, bool NoScroll, QWidget* Form,
                       int methodCount = KoxShowMsgMethodCount, TWebPage* page = nullptr);
    ~TExternalContainer() override;

    TVemoWebHostExternal* ExternalObj() const { return fExternalObj.get(); }

private:
    // Shared with the page's call hook, which may outlive the site while a
    // call is still running.
    std::shared_ptr<TVemoWebHostExternal> fExternalObj;
};

// The origins whose pages may use the automation object, as "host" or
// "host:port": a host stands for itself and every host under it, over http
// or https at the port given, else at the scheme's default port. An entry
// with its scheme ("http://host:port") stands for that one origin only.
// Until set, the built-in hosts.
void SetTrustedHosts(const QStringList& hosts);
QStringList TrustedHosts();
// The built-in hosts of the settings (the site domain covers its sub-hosts).
QStringList BuiltInTrustedHosts(const TVemoSettings& settings);
// Trusts the built-in hosts, every host and port of the server lists and
// the extra hosts.
void TrustPlatformHosts(const TVemoConf& serverConf, const QStringList& extraHosts);
// http or https of a trusted host and port, or a local page (file) of the
// program's folder.
bool IsTrustedOrigin(const QUrl& origin);
// The same for a frame of the page that the engine names by its origin
// (a local frame by the local page that holds it).
bool IsTrustedCaller(const QUrl& origin, const QWebEnginePage* page);

// The scheme of the requests with which a page's script waits for a call
// that waits for the user. Registered before the application object is
// made (done at load time; calling it again does nothing).
inline constexpr char WebCallWaitScheme[] = "kox-wait";
void RegisterWebCallWaitScheme();

}  // namespace units
