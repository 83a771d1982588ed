#include "Units/uExternalContainer.h"

#include "Units/VemoConf.h"
#include "platform/ShellFolders.h"

#include <QBuffer>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>
#include <vector>

namespace units {

namespace {

constexpr char ExternalScriptName[] = "kox-external";

// A trusted host, and its port where one was given; with a scheme, that
// one origin exactly (no other scheme, no host under it).
struct TTrustedEntry {
    QString Scheme;
    QString Host;
    int Port = -1;
};

int DefaultPort(const QString& scheme) {
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return 0;
}

std::optional<std::vector<TTrustedEntry>>& TrustedEntries() {
    static std::optional<std::vector<TTrustedEntry>> entries;
    return entries;
}

QString NormalHost(QString host) {
    host = host.trimmed().toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

// "host" or "host:port" (an IPv6 address in brackets); port 0 counts as
// none. "http://host:port" or "https://..." (anything after the authority
// is ignored) names that one origin, its port the scheme's own where none is given.
std::optional<TTrustedEntry> ParseEntry(const QString& text) {
    const QString trimmed = text.trimmed();
    const bool origin = trimmed.contains(QLatin1String("://"));
    QUrl url(origin ? trimmed : QStringLiteral("http://") + trimmed, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || (!origin && !url.path().isEmpty()))
        return std::nullopt;
    TTrustedEntry entry{QString(), NormalHost(url.host()), url.port() > 0 ? url.port() : -1};
    if (origin) {
        entry.Scheme = url.scheme().toLower();
        if (DefaultPort(entry.Scheme) == 0)
            return std::nullopt;
        entry.Port = url.port(DefaultPort(entry.Scheme));
    }
    if (entry.Host.isEmpty())
        return std::nullopt;
    return entry;
}

QString EntryText(const TTrustedEntry& e) {
    const QString host = e.Host.contains(QLatin1Char(':')) ? QLatin1Char('[') + e.Host + QLatin1Char(']') : e.Host;
    const QString text = e.Port < 0 ? host : host + QLatin1Char(':') + QString::number(e.Port);
    return e.Scheme.isEmpty() ? text : e.Scheme + QStringLiteral("://") + text;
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

// An entry without a port stands for the scheme's default port only.
bool PortMatches(int originPort, int defaultPort, const TTrustedEntry& entry) {
    return originPort == (entry.Port < 0 ? defaultPort : entry.Port);
}

// The engine names a local page's origin without its path: a local frame
// is judged by the address of the local page that holds it. That holds
// because a page never loads a local frame from outside the program's
// folder (TWebPage::acceptNavigationRequest).
QUrl CallerOrigin(const QUrl& origin, const QWebEnginePage* page) {
    if (origin.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 && page && page->url().isLocalFile() &&
        origin.path().size() <= 1)
        return page->url();
    return origin;
}

bool SameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

// Calls that wait, by ticket: the page's script asks for the result with a
// synchronous request, answered when the call is done. Only the origin that
// made the call can have its answer.
class TWaitingCalls : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    QString Add(QObject* page, const QUrl& origin, std::shared_ptr<TPendingCall> call) {
        const QString ticket = QUuid::createUuid().toString(QUuid::Id128);
        // A page that goes never asks; its tickets go with it.
        const auto gone = connect(page, &QObject::destroyed, this, [this, ticket] { FCalls.remove(ticket); });
        FCalls.insert(ticket, {origin, std::move(call), gone});
        return ticket;
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QString ticket = job->requestUrl().path();
        const auto it = FCalls.find(ticket);
        if (it == FCalls.end() || !SameOrigin(job->initiator(), it->Origin) ||
            job->requestMethod() != QByteArrayLiteral("GET")) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const std::shared_ptr<TPendingCall> call = it->Call;
        disconnect(it->PageGone);
        FCalls.erase(it);
        QPointer<QWebEngineUrlRequestJob> guard(job);
        const auto answer = [guard, call] {
            if (!guard)
                return;
            auto* body = new QBuffer(guard);
            body->setData(ExternalReply(call->Result()).toUtf8());
            body->open(QIODevice::ReadOnly);
            guard->reply(QByteArrayLiteral("application/json"), body);
        };
        if (call->IsDone())
            answer();
        else
            connect(call.get(), &TPendingCall::Done, job, answer);
    }

private:
    struct TEntry {
        QUrl Origin;
        std::shared_ptr<TPendingCall> Call;
        QMetaObject::Connection PageGone;
    };
    QHash<QString, TEntry> FCalls;
};

TWaitingCalls* WaitingCalls(QWebEngineProfile* profile) {
    static QPointer<TWaitingCalls> handler;
    if (!handler) {
        handler = new TWaitingCalls(QCoreApplication::instance());
        profile->installUrlSchemeHandler(WebCallWaitScheme, handler);
    }
    return handler;
}

}  // namespace

void RegisterWebCallWaitScheme() {
    static bool done = false;
    if (done)
        return;
    done = true;
    QWebEngineUrlScheme scheme(WebCallWaitScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Pages of any origin ask; the answer tells them only their own call.
    scheme.setFlags(QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// The scheme must be known before the web engine starts, that is before
// the program makes its application object.
Q_CONSTRUCTOR_FUNCTION(RegisterWebCallWaitScheme)

TExternalContainer::TExternalContainer(QWebEngineView* HostedBrowser, bool NoScroll, QWidget* Form,
                                       int methodCount, TWebPage* ownPage)
    : TNulWBContainer(HostedBrowser, NoScroll, ownPage),
      fExternalObj(std::make_shared<TVemoWebHostExternal>(Form, methodCount)) {
    QWebEngineScript script;
    script.setName(QLatin1String(ExternalScriptName));
    script.setSourceCode(BuildExternalScript(fExternalObj->MethodCount(), QLatin1String(WebCallWaitScheme)));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    Page()->scripts().insert(script);

    TWaitingCalls* waiting = WaitingCalls(Page()->profile());
    QPointer<TWebPage> page = Page();
    std::shared_ptr<TVemoWebHostExternal> external = fExternalObj;
    Page()->OnExternalCall = [external, waiting, page](const QUrl& origin, const QString& request) -> QString {
        // Pages of other hosts see a window.external whose calls do nothing.
        if (!IsTrustedCaller(origin, page))
            return {};
        int dispId = 0;
        QJsonArray args;
        if (!ParseExternalRequest(request, &dispId, &args))
            return {};
        TInvokeResult result = external->Invoke(dispId, args);
        if (!result.Pending || !page)
            return ExternalReply(result);
        QJsonObject wait{{QStringLiteral("ok"), true},
                         {QStringLiteral("wait"), waiting->Add(page, origin, result.Pending)}};
        return QString::fromUtf8(QJsonDocument(wait).toJson(QJsonDocument::Compact));
    };
    Page()->OnCancelCalls = [external] { external->CancelModal(); };
}

TExternalContainer::~TExternalContainer() = default;

void SetTrustedHosts(const QStringList& hosts) {
    std::vector<TTrustedEntry> list;
    for (const QString& h : hosts) {
        const auto entry = ParseEntry(h);
        if (!entry)
            continue;
        const bool known = std::any_of(list.begin(), list.end(), [&](const TTrustedEntry& e) {
            return e.Scheme == entry->Scheme && e.Host == entry->Host && e.Port == entry->Port;
        });
        if (!known)
            list.push_back(*entry);
    }
    TrustedEntries() = std::move(list);
}

namespace {

const std::vector<TTrustedEntry>& CurrentEntries() {
    auto& entries = TrustedEntries();
    if (!entries)
        SetTrustedHosts(BuiltInTrustedHosts(VemoSettings()));
    return *entries;
}

}  // namespace

QStringList TrustedHosts() {
    QStringList hosts;
    for (const TTrustedEntry& e : CurrentEntries())
        hosts << EntryText(e);
    return hosts;
}

QStringList BuiltInTrustedHosts(const TVemoSettings& s) {
    return {s.DefaultServerAddress, s.DefaultWebHost, s.SiteDomain,  s.BusinessWebHost,
            s.BusinessWebHost2,     s.ClientServiceHost, s.WcfServiceHost, s.ClientWebHost,
            s.BlogHost,             s.IMHost,            s.ICManageHost,   s.ForumHost};
}

void TrustPlatformHosts(const TVemoConf& serverConf, const QStringList& extraHosts) {
    QStringList hosts = BuiltInTrustedHosts(VemoSettings());
    hosts << serverConf.Origins();
    hosts << extraHosts;
    SetTrustedHosts(hosts);
}

bool IsTrustedCaller(const QUrl& origin, const QWebEnginePage* page) {
    return IsTrustedOrigin(CallerOrigin(origin, page));
}

bool IsTrustedOrigin(const QUrl& origin) {
    const QString scheme = origin.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return IsProgramFile(origin);
    if (scheme == QLatin1String("qrc"))
        return true;
    const int defaultPort = DefaultPort(scheme);
    if (defaultPort == 0)
        return false;
    const QString host = NormalHost(origin.host());
    if (host.isEmpty())
        return false;
    const int port = origin.port(defaultPort);
    const auto& entries = CurrentEntries();
    return std::any_of(entries.begin(), entries.end(), [&](const TTrustedEntry& e) {
        if (!e.Scheme.isEmpty())
            return e.Scheme == scheme && e.Host == host && e.Port == port;
        return HostMatches(host, e.Host) && PortMatches(port, defaultPort, e);
    });
}

}  // namespace units
