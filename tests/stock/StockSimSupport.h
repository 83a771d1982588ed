#pragma once
// platform-sim as a real process for the stock services, with its switches.
#include "TestApp.h"
#include "platform/HttpClient.h"

#include <QString>
#include <QStringList>

namespace stocktest {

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
    QByteArray Get(const QString& target) const {
        platform::HttpRequest request;
        request.url = QStringLiteral("http://127.0.0.1:%1").arg(FPort) + target;
        const platform::HttpResponse r = platform::HttpFetch(request);
        return r.ok && r.status == 200 ? r.body : QByteArray();
    }

private:
    testsupport::LineProcess FProcess;
    int FPort = 0;
};

}  // namespace stocktest
