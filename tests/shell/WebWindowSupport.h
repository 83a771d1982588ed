#pragma once
// Shared by the tests of the web windows: platform-sim serving the test
// pages, a browser script that records what it is asked to open, the
// program folder with or without "Error.htm", and a configuration with
// the login URLs.
#include "../Units/WebTestSupport.h"

#include "shell/config/uConfigBase.h"
#include "shell/app/uKoxUtils.h"
#include "platform/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace webtest {

// platform-sim on a free port with the pages of tools/platform/pages.
class PageServer {
public:
    PageServer() {
        FProcess.Start(testsupport::BinPath(QStringLiteral("platform-sim")),
                       {QStringLiteral("--root"), QStringLiteral(KOX_SOURCE_DIR "/tools/platform/pages")});
        const QString line = FProcess.WaitLine(QStringLiteral("listening "), 10000);
        FPort = line.mid(int(qstrlen("listening "))).toInt();
    }
    int Port() const { return FPort; }
    QString Url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(FPort).arg(path);
    }
    // Whether a request for the path reached the server (its request log).
    bool Served(const QString& pathPrefix) {
        FProcess.WaitLine(QStringLiteral("\x01"), 50);  // takes in what was written so far
        return FProcess.StdErr().contains(QStringLiteral("GET ") + pathPrefix);
    }

    // Holds the next request of the page at the path until Release, as a
    // slow line would; WaitHeld until it has arrived.
    bool Hold(const QString& path) { return Get(QStringLiteral("/__sim/hold?name=") + path).startsWith("holding"); }
    bool WaitHeld(const QString& path) {
        return testsupport::WaitUntil(
            [&] { return Get(QStringLiteral("/__sim/hold/state?name=") + path).contains(" waiting 1"); }, LoadTimeoutMs);
    }
    void Release(const QString& path) { Get(QStringLiteral("/__sim/hold?release=") + path); }

private:
    QByteArray Get(const QString& target) const {
        platform::HttpRequest request;
        request.url = Url(target);
        return platform::HttpFetch(request).body;
    }

    testsupport::LineProcess FProcess;
    int FPort = 0;
};

class FakeConfig : public shell::TConfigBase {
public:
    QString GetLoginURL() override { return Login; }
    QString GetNologinURL() override { return Nologin; }
    QString GetMainInfoURL() override { return MainInfo; }
    void Save() override {}
    QString Login, Nologin, MainInfo;
};

// $BROWSER: a script that appends each URL it is started with to a file.
class RecordingBrowser {
public:
    RecordingBrowser() {
        FScript = FDir.filePath(QStringLiteral("browser.sh"));
        FCalls = FDir.filePath(QStringLiteral("calls.txt"));
        QFile f(FScript);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$KOX_TEST_CALLS\"\n");
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("BROWSER", QFile::encodeName(FScript));
        qputenv("KOX_TEST_CALLS", QFile::encodeName(FCalls));
    }
    ~RecordingBrowser() { qunsetenv("BROWSER"); }
    QStringList Urls() const {
        QFile f(FCalls);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList WaitUrls(int count, int timeoutMs = ScriptTimeoutMs) const {
        testsupport::WaitUntil([&] { return Urls().size() >= count; }, timeoutMs);
        return Urls();
    }

private:
    QTemporaryDir FDir;
    QString FScript, FCalls;
};

// A program folder for AppPath, with the program's own "Error.htm" or without.
class ProgramFolder {
public:
    explicit ProgramFolder(bool withErrorPage = true) {
        if (withErrorPage)
            QFile::copy(QStringLiteral(KOX_SOURCE_DIR "/resources/install/Error.htm"), FDir.filePath(QStringLiteral("Error.htm")));
        shell::AppPath = FDir.path() + QLatin1Char('/');
    }
    ~ProgramFolder() { shell::AppPath.clear(); }
    QString ErrorPage() const { return FDir.filePath(QStringLiteral("Error.htm")); }
    QString LogText() const {
        QFile f(FDir.filePath(QLatin1String(shell::KoxLogFile)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir FDir;
};

// The signed-in user of the web-window tests: fixed sign-on values, and
// the sign-on host on the test server's port.
inline void SetTestUser(int port) {
    shell::ShareUserInfo = {};
    shell::ShareUserInfo.Userid = 4711;
    units::SetShareText(shell::ShareUserInfo.UserGUID, QStringLiteral("ABCD-EF01"));
    units::SetShareText(shell::ShareUserInfo.IeRnd, QStringLiteral("SESSION9"));
    units::SetShareText(shell::ShareUserInfo.VemoWeb, QStringLiteral("127.0.0.1:%1").arg(port));
}

}  // namespace webtest
