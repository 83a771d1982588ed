#pragma once
// platform-sim as a real process for the tests of the rights loop and the
// background requests: its request log on stdout and its service switches.
#include "TestApp.h"
#include "platform/HttpClient.h"

#include <QString>
#include <QStringList>

namespace simtest {

class PlatformSim {
public:
    explicit PlatformSim(const QStringList& args = {}) {
        FProcess.Start(testsupport::BinPath(QStringLiteral("platform-sim")),
                       QStringList{QStringLiteral("--log-requests"), QStringLiteral("--root"),
                                   QStringLiteral(KOX_SOURCE_DIR "/tools/platform/pages")} +
                           args);
        const QString line = FProcess.WaitLine(QStringLiteral("listening "), 10000);
        FPort = line.mid(int(qstrlen("listening "))).toInt();
    }
    int Port() const { return FPort; }
    QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path); }

    // The next answered request whose target starts with the prefix; empty
    // when none comes before the deadline.
    // A request already returned is not returned again.
    QString WaitRequest(const QString& targetPrefix, int timeoutMs) {
        const QString prefix = QStringLiteral("request GET ") + targetPrefix;
        QString found;
        testsupport::WaitUntil(
            [&] {
                FProcess.WaitLine(QStringLiteral("\x01"), 20);  // takes in what was written so far
                const QStringList lines = FProcess.Lines();
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    if (lines[i].startsWith(prefix) && !FTaken.contains(i)) {
                        FTaken << i;
                        found = lines[i].mid(int(qstrlen("request GET ")));
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // Every answered request so far whose target starts with the prefix.
    int CountRequests(const QString& targetPrefix) {
        FProcess.WaitLine(QStringLiteral("\x01"), 50);
        int n = 0;
        for (const QString& l : FProcess.Lines())
            n += l.startsWith(QStringLiteral("request GET ") + targetPrefix) ? 1 : 0;
        return n;
    }
    // Sets service switches ("keepalive-code=1&online=0").
    bool Switch(const QString& query) {
        platform::HttpRequest request;
        request.url = Url(QStringLiteral("/__sim/kox?") + query);
        return platform::HttpFetch(request).status == 200;
    }

private:
    testsupport::LineProcess FProcess;
    int FPort = 0;
    QList<qsizetype> FTaken;
};

}  // namespace simtest
