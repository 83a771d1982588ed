#pragma once
// platform-sim as a real process for the stock services, with its switches.
#include "TestApp.h"
#include "platform/HttpClient.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace stocktest {

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

// kox-stock with these arguments (and input on its standard input), to its
// end (or killed after the deadline).
inline ToolRun RunKoxStock(const QStringList& args, int timeoutMs = 30000, const QByteArray& input = {}) {
    QProcess p;
    p.start(testsupport::BinPath(QStringLiteral("kox-stock")), args);
    if (p.waitForStarted(timeoutMs)) {
        p.write(input);
        p.closeWriteChannel();
    }
    ToolRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class StockSim {
public:
    explicit StockSim(const QStringList& args = {}) {
        testsupport::EnsureCoreApp();
        platform::HttpGlobalInit();
        FProcess.Start(testsupport::BinPath(QStringLiteral("platform-sim")),
                       QStringList{QStringLiteral("--root"), QStringLiteral(KOX_SOURCE_DIR "/tools/platform/pages")} +
                           args);
        const QString line = FProcess.WaitLine(QStringLiteral("listening "), 10000);
        FPort = line.mid(int(qstrlen("listening "))).toInt();
    }
    int Port() const { return FPort; }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }
    // GET of a test route ("/__sim/stock?fail=fault"); the body, empty on failure.
    QByteArray Get(const QString& target) const { return Fetch("GET", target, {}); }
    // POST of a test route ("/__sim/stock/rows?user=ID" with its rows).
    QByteArray Post(const QString& target, const QByteArray& body) const { return Fetch("POST", target, body); }

    // Holds the request of a stock method ("Login", "speed" for the speed
    // test's page) that comes after `skip` others, for at most ms.
    bool Hold(const QString& name, int skip = 0, int ms = 600000) const {
        return !Get(QStringLiteral("/__sim/hold?name=%1&skip=%2&ms=%3").arg(name).arg(skip).arg(ms)).isEmpty();
    }
    // Until that request has arrived and waits.
    bool WaitHeld(const QString& name, int timeoutMs = 20000) const {
        return testsupport::WaitUntil(
            [&] { return Get(QStringLiteral("/__sim/hold/state?name=") + name).contains(" waiting 1"); }, timeoutMs);
    }
    void Release(const QString& name) const { Get(QStringLiteral("/__sim/hold?release=") + name); }
    // The held requests end with HTTP 500, never carried out.
    void Drop(const QString& name) const { Get(QStringLiteral("/__sim/hold?drop=") + name); }
    // Until no call is under way: a call whose client has gone is still carried out.
    bool WaitCallsDone(int timeoutMs = 20000) const {
        return testsupport::WaitUntil(
            [&] { return Get(QStringLiteral("/__sim/stock/stats")).trimmed().endsWith(" active 0"); }, timeoutMs);
    }

private:
    QByteArray Fetch(const QByteArray& method, const QString& target, const QByteArray& body) const {
        platform::HttpRequest request;
        request.url = QStringLiteral("http://127.0.0.1:%1").arg(FPort) + target;
        request.method = method;
        request.body = body;
        const platform::HttpResponse r = platform::HttpFetch(request);
        return r.ok && r.status == 200 ? r.body : QByteArray();
    }
    testsupport::LineProcess FProcess;
    int FPort = 0;
};

}  // namespace stocktest
