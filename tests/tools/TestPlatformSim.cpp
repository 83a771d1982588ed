/*
 * Runs the platform-sim HTTP server as a separate process through SimServer and checks what it
 * serves: each file type's content type, no file outside its root whatever the path trick, a clean
 * exit on SIGTERM while a request stalls, exit codes of its command line, and every page the
 * sample installation names. The fixture builds a temporary tree with one file per extension, a
 * subfolder index and links that lead in and out of the root, then starts the server on that root.
 */
#include "platform/HttpClient.h"
#include "platform/Process.h"

#include "Helpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

using platform::HttpFetch;
using platform::HttpRequest;
using testing_support::RawHttp;
using testing_support::SimServer;
using testsupport::WaitUntil;

namespace {

// Its bytes must appear in no reply to any request that tries to reach outside the root.
const QByteArray kSecret = "top secret outside the root";

void WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    // An assertion here only leaves this helper; the failure is recorded and the caller goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// <tmp>/secret.txt lies beside the served folder <tmp>/root.
class PlatformSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkpath creates both root and root/sub in one call.
        ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("root/sub")));
        WriteFile(tmp.filePath(QStringLiteral("secret.txt")), kSecret);
        // Each body names its own file, so a reply served from the wrong file fails the body
        // check.
        for (const char* name : {"a.htm", "a.html", "a.js", "a.css", "a.png", "a.json", "a.xml", "a.txt", "a.bin"})
            WriteFile(Root(QString::fromLatin1(name)), QByteArray("content of ") + name);
        WriteFile(Root(QStringLiteral("sub/index.html")), "sub index");
        // leak.txt points at the secret outside the root, and "up" points at the temporary folder
        // itself, so /up/secret.txt would also lead outside.
        ASSERT_TRUE(QFile::link(tmp.filePath(QStringLiteral("secret.txt")), Root(QStringLiteral("leak.txt"))));
        ASSERT_TRUE(QFile::link(tmp.path(), Root(QStringLiteral("up"))));
        ASSERT_TRUE(QFile::link(Root(QStringLiteral("a.txt")), Root(QStringLiteral("alias.txt"))));
        // An empty name gives the root folder's own path with a trailing slash.
        sim = std::make_unique<SimServer>(QStringList{QStringLiteral("--root"), Root({})});
        ASSERT_TRUE(sim->Running()) << sim->StartError().toStdString();
    }

    QString Root(const QString& name) const { return tmp.filePath(QStringLiteral("root/") + name); }

    QByteArray Raw(const QByteArray& target) const {
        // RawHttp sends the target byte for byte, so "..", "%2e" and "%00" reach the server
        // without a client rewriting them first.
        return RawHttp(sim->Port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }

    QTemporaryDir tmp;
    std::unique_ptr<SimServer> sim;
};

TEST_F(PlatformSimTest, ServesFilesWithTheirContentTypes) {
    struct Case {
        const char* path;
        const char* type;
        const char* body;
    };
    const Case cases[] = {
        {"/a.htm", "text/html", "content of a.htm"},
        {"/a.html", "text/html", "content of a.html"},
        {"/a.js", "application/javascript", "content of a.js"},
        {"/a.css", "text/css", "content of a.css"},
        {"/a.png", "image/png", "content of a.png"},
        {"/a.json", "application/json", "content of a.json"},
        {"/a.xml", "text/xml", "content of a.xml"},
        {"/a.txt", "text/plain", "content of a.txt"},
        {"/a.bin", "application/octet-stream", "content of a.bin"},
        {"/sub/", "text/html", "sub index"},
        {"/alias.txt", "text/plain", "content of a.txt"},  // a link that stays inside
    };
    // SCOPED_TRACE names the case's path in any failure inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest r;
        r.url = sim->Url(QString::fromLatin1(c.path));
        const auto res = HttpFetch(r);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, QByteArray(c.body));
        QByteArray type;
        // Header names compare case-insensitively, as HTTP names do.
        for (const auto& [name, value] : res.headers) {
            if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
                type = value;
        }
        EXPECT_EQ(type, QByteArray(c.type));
    }
}

TEST_F(PlatformSimTest, NothingOutsideTheRootIsServed) {
    // Plain and percent-encoded "..", an encoded slash, two links leaving the root, a missing file
    // and an embedded NUL before an extension.
    for (const char* target : {"/../secret.txt", "/sub/../../secret.txt", "/%2e%2e/secret.txt", "/sub/%2E%2E/%2e%2e/secret.txt",
                               "/..%2fsecret.txt", "/leak.txt", "/up/secret.txt", "/missing.txt",
                               "/a.txt%00.png"}) {
        SCOPED_TRACE(target);
        const QByteArray reply = Raw(target);
        ASSERT_TRUE(reply.startsWith("HTTP/1.1 ")) << reply.toStdString();
        // Either status is accepted, as long as it is an error and the secret never appears.
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 404") || reply.startsWith("HTTP/1.1 400")) << reply.left(40).toStdString();
        EXPECT_FALSE(reply.contains(kSecret));
    }
    // "/sub/../a.txt" would resolve to a real file inside the root, yet it still must be refused.
    EXPECT_TRUE(Raw("/sub/../a.txt").startsWith("HTTP/1.1 404"));  // ".." is refused even when it stays inside
}

TEST_F(PlatformSimTest, EndsCleanlyOnSigtermEvenWhileAHandlerStalls) {
    // This thread blocks in RawHttp until the server closes the connection, so the join below
    // returns only if stopping the server ends the stalled request.
    std::thread stalled([port = sim->Port()] {
        RawHttp(port, "GET /__sim/stall?ms=600000 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    });
    // Usually the stall is being served by now; either way the stop must not wait for it.
    HttpRequest probe;
    probe.url = sim->Url(QStringLiteral("/a.txt"));
    // The probe shows the server still answers other requests while the stall is pending.
    EXPECT_TRUE(HttpFetch(probe).ok);
    // Stop returns a waitpid-style status; -1 is taken as no status.
    const int status = sim->Stop();
    stalled.join();
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PlatformSimCommandLine, HelpAndBadOptions) {
    QTemporaryDir tmp;
    const QString program = QStringLiteral(KOX_BIN_DIR "/platform-sim");
    ASSERT_TRUE(QFile::exists(program)) << "build the platform-sim target";
    struct Case {
        QStringList args;
        int exitCode;
        const char* output;  // part of stdout
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "usage: platform-sim"},
        {{QStringLiteral("--help")}, 0, "/__sim/stall?ms=N"},
        {{QStringLiteral("--bogus")}, 2, ""},
        {{QStringLiteral("--port"), QStringLiteral("70000")}, 2, ""},
        {{QStringLiteral("--root"), tmp.filePath(QStringLiteral("absent"))}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const QString out = tmp.filePath(QStringLiteral("stdout"));
        // The shell receives the program as $0 and the options as $@; exec makes the started pid
        // the program itself, and only its stdout goes to the file named by OUT.
        QStringList args = {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" > \"$OUT\" 2>/dev/null"), program};
        args += c.args;
        // OUT is in the environment only while the child starts, and is removed right after.
        qputenv("OUT", QFile::encodeName(out));
        const pid_t pid = platform::StartProgram(QStringLiteral("/bin/sh"), args);
        qunsetenv("OUT");
        ASSERT_GT(pid, 0);
        int status = -1;
        // WNOHANG keeps each poll from blocking; status is filled in once the child is reaped.
        ASSERT_TRUE(WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The error cases expect "", which every output contains, so for them only the exit code
        // is checked.
        EXPECT_TRUE(f.readAll().contains(c.output));
    }
}

// The demo's platform: every page the sample installation names is served
// from resources/pages, each module's titled after the module, and so is
// every file of the platform that those pages load.
TEST(PlatformSimDemoPages, EveryPageOfTheSampleInstallationIsThere) {
    QFile cfg(QStringLiteral(KOX_SOURCE_DIR "/resources/install/KOX.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    // Path -> expected title (empty: any).
    QMap<QString, QString> pages;
    // Type, DisplayName and Target are remembered as they appear; at each ModuleItem's end an HTML
    // or Browser module maps its URL path to its display name as the expected title.
    QXmlStreamReader xml(&cfg);
    QString type, name, target;
    const QStringList appPages{QStringLiteral("MyStock"), QStringLiteral("MainInfoURL"), QStringLiteral("KOXLoginURL"),
                               QStringLiteral("KOXNologinURL")};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("ModuleItem") &&
            (type == QLatin1String("HTML") || type == QLatin1String("Browser")))
            pages[QUrl(target).path()] = name;
        if (!xml.isStartElement())
            continue;
        const QString element = xml.name().toString();
        if (element == QLatin1String("Type")) {
            type = xml.readElementText();
        } else if (element == QLatin1String("DisplayName")) {
            name = xml.readElementText();
        } else if (element == QLatin1String("Target")) {
            target = xml.readElementText();
        } else if (appPages.contains(element)) {
            const QString path = QUrl(xml.readElementText()).path();
            if (!pages.contains(path))
                pages.insert(path, QString());
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_GE(pages.size(), 10);

    SimServer sim({QStringLiteral("--root"), QStringLiteral(KOX_SOURCE_DIR "/resources/pages")});
    ASSERT_TRUE(sim.Running()) << sim.StartError().toStdString();
    const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    // Only root-relative src and href values are gathered; absolute URLs are not fetched.
    const QRegularExpression asset(QStringLiteral("(?:src|href)=\"(/[^\"]*)\""));
    // A set, so an asset that several pages load is fetched only once.
    QSet<QString> assets;
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        HttpRequest r;
        r.url = sim.Url(it.key());
        const auto res = HttpFetch(r);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.status, 200);
        const QString body = QString::fromUtf8(res.body);
        if (!it.value().isEmpty()) {
            // A page with no expected title is only checked for status and its icon link.
            EXPECT_EQ(title.match(body).captured(1), it.value());
        }
        for (auto m = asset.globalMatch(body); m.hasNext();)
            assets.insert(m.next().captured(1));
        // No page makes the browser ask for a missing icon.
        EXPECT_TRUE(body.contains(QStringLiteral("rel=\"icon\""))) << "no icon link";
    }
    EXPECT_FALSE(assets.isEmpty());
    for (const QString& path : assets) {
        SCOPED_TRACE(path.toStdString());
        HttpRequest r;
        r.url = sim.Url(path);
        EXPECT_EQ(HttpFetch(r).status, 200);
    }
}

}  // namespace
