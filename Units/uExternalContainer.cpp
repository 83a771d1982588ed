#include "Units/uExternalContainer.h"

#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <algorithm>
#include <optional>

namespace units {

namespace {

constexpr char ExternalScriptName[] = "kox-external";

std::optional<QStringList>& TrustedHostList() {
    static std::optional<QStringList> hosts;
    return hosts;
}

QString NormalHost(QString host) {
    host = host.trimmed().toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

// An entry matches itself and, on a label boundary, the hosts under it;
// an address matches only itself.
bool HostMatches(const QString& host, const QString& entry) {
    if (entry.isEmpty())
        return false;
    if (host == entry)
        return true;
    const bool isAddress = entry.contains(QLatin1Char(':')) ||
                           std::all_of(entry.begin(), entry.end(), [](QChar c) { return c.isDigit() || c == QLatin1Char('.'); });
    return !isAddress && host.endsWith(QLatin1Char('.') + entry);
}

}  // namespace

TExternalContainer::TExternalContainer(QWebEngineView* HostedBrowser, bool NoScroll, QWidget* Form,
                                       int methodCount)
    : TNulWBContainer(HostedBrowser, NoScroll),
      fExternalObj(std::make_shared<TVemoWebHostExternal>(Form, methodCount)) {
    QWebEngineScript script;
    script.setName(QLatin1String(ExternalScriptName));
    script.setSourceCode(BuildExternalScript(fExternalObj->MethodCount()));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    Page()->scripts().insert(script);

    std::shared_ptr<TVemoWebHostExternal> external = fExternalObj;
    Page()->OnExternalCall = [external](const QUrl& origin, const QString& request) -> QString {
        // Pages of other hosts see a window.external whose calls do nothing.
        if (!IsTrustedOrigin(origin))
            return {};
        int dispId = 0;
        QJsonArray args;
        if (!ParseExternalRequest(request, &dispId, &args))
            return {};
        return ExternalReply(external->Invoke(dispId, args));
    };
    Page()->OnCancelCalls = [external] { external->CancelModal(); };
}

TExternalContainer::~TExternalContainer() = default;

void SetTrustedHosts(const QStringList& hosts) {
    QStringList list;
    for (const QString& h : hosts) {
        const QString n = NormalHost(h);
        if (!n.isEmpty() && !list.contains(n))
            list.append(n);
    }
    TrustedHostList() = list;
}

QStringList TrustedHosts() {
    auto& hosts = TrustedHostList();
    if (!hosts)
        SetTrustedHosts(BuiltInTrustedHosts(VemoSettings()));
    return *hosts;
}

QStringList BuiltInTrustedHosts(const TVemoSettings& s) {
    return {s.DefaultServerAddress, s.DefaultWebHost, s.SiteDomain,  s.BusinessWebHost,
            s.BusinessWebHost2,     s.ClientServiceHost, s.WcfServiceHost, s.ClientWebHost,
            s.BlogHost,             s.IMHost,            s.ICManageHost,   s.ForumHost};
}

bool IsTrustedOrigin(const QUrl& origin) {
    const QString scheme = origin.scheme().toLower();
    if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = NormalHost(origin.host());
    if (host.isEmpty())
        return false;
    const QStringList hosts = TrustedHosts();
    return std::any_of(hosts.begin(), hosts.end(), [&host](const QString& e) { return HostMatches(host, e); });
}

}  // namespace units
