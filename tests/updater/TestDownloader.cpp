/*
 * Tests THttpDLBase against one SimServer shared by the whole suite. The server is made in
 * SetUpTestSuite and deleted in TearDownTestSuite. Paths under /__sim/ pick a behaviour: echoing
 * the request, redirecting, sending n bytes (chunked on request) or stalling. The cases cover the
 * headers sent, failures that leave the stream empty, delivery to a sink in pieces, progress
 * reports with their abort, and the base class that does nothing.
 */
#include "updater/uDownloader.h"

#include "Helpers.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

using testing_support::SimServer;
using updater::THttpDLBase;

namespace {

class HttpDownloaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new SimServer(); }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    // Checking the shared server before each case reports its start error once, instead of as a
    // string of failed downloads.
    void SetUp() override { ASSERT_TRUE(sim->Running()) << sim->StartError().toStdString(); }
    static SimServer* sim;
};
SimServer* HttpDownloaderTest::sim = nullptr;


TEST_F(HttpDownloaderTest, SendsNoCacheHeadersOverHttp11) {
    THttpDLBase dl;
    QByteArray body;
    // The echo answers with the request as lines such as "method GET" and "header ...".
    ASSERT_TRUE(dl.DownloadFile(sim->Url(QStringLiteral("/__sim/echo")), body)) << dl.LastError().toStdString();
    EXPECT_TRUE(body.startsWith("method GET\n"));
    EXPECT_TRUE(body.contains("header Cache-Control: no-cache\n")) << body.toStdString();
    EXPECT_TRUE(body.contains("header Pragma: no-cache\n"));
}

TEST_F(HttpDownloaderTest, EveryFailedTransferIsFalseWithAnEmptyStream) {
    struct Case {
        const char* what;
        QString url;
    };
    const Case cases[] = {
        {"not found", sim->Url(QStringLiteral("/no/such/file"))},
        {"redirect is not followed",
         sim->Url(QStringLiteral("/__sim/redirect?to=") + sim->Url(QStringLiteral("/__sim/echo")))},
        {"empty body", sim->Url(QStringLiteral("/__sim/bytes?n=0"))},
        {"read time-out", sim->Url(QStringLiteral("/__sim/stall?ms=4000"))},
        {"connection refused", QStringLiteral("http://127.0.0.1:%1/x").arg(updater_test::ClosedPort())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        THttpDLBase dl;
        dl.SetTimeouts(2000, 1000);
        // Starting from "stale" shows that a failed call empties the stream instead of leaving it
        // as it was.
        QByteArray body("stale");
        EXPECT_FALSE(dl.DownloadFile(c.url, body));
        EXPECT_TRUE(body.isEmpty());
        EXPECT_FALSE(dl.LastError().isEmpty());
        EXPECT_FALSE(dl.DownloadInto(c.url, [](const char*, qint64) { return true; }));
        EXPECT_FALSE(dl.LastError().isEmpty());
    }
}

// The body as it arrives, never collected: the pieces make the same bytes
// as the stream variant fetches, and a sink that refuses ends the transfer.
TEST_F(HttpDownloaderTest, HandsTheBodyOverInPieces) {
    THttpDLBase dl;
    const QString url = sim->Url(QStringLiteral("/__sim/bytes?n=4194304"));
    QByteArray whole, pieces;
    int count = 0;
    ASSERT_TRUE(dl.DownloadFile(url, whole));
    ASSERT_TRUE(dl.DownloadInto(url, [&](const char* data, qint64 size) {
        ++count;
        pieces.append(data, static_cast<qsizetype>(size));
        return true;
    })) << dl.LastError().toStdString();
    EXPECT_EQ(pieces, whole);
    // More than one call shows the 4 MiB body (4194304 bytes) came in pieces.
    EXPECT_GT(count, 1);

    qint64 taken = 0;
    // The sink refuses once 1 MiB has arrived. Ending well short of the 64 MiB body, with false
    // returned, shows that the refusal stops the transfer.
    EXPECT_FALSE(dl.DownloadInto(sim->Url(QStringLiteral("/__sim/bytes?n=67108864&chunked=1")), [&](const char*, qint64 size) {
        taken += size;
        return taken < 1024 * 1024;
    }));
    EXPECT_LT(taken, 64 * 1024 * 1024);
}

TEST_F(HttpDownloaderTest, ReportsProgressWithItsFileAndStopsWhenAborted) {
    THttpDLBase dl;
    dl.SetFileName(QStringLiteral("Kox"));
    // The name and size set here come back in every progress call. The work value never falls and
    // ends at the full 4 MiB.
    dl.SetFileSize(4 * 1024 * 1024);
    std::int32_t last = 0;
    bool namedRight = true;
    dl.SetOnDownloading([&](const QString& name, std::int32_t size, std::int32_t work, bool& abort) {
        namedRight = namedRight && name == QLatin1String("Kox") && size == 4 * 1024 * 1024;
        EXPECT_GE(work, last);
        last = work;
        EXPECT_FALSE(abort);
    });
    QByteArray body;
    ASSERT_TRUE(dl.DownloadFile(sim->Url(QStringLiteral("/__sim/bytes?n=4194304")), body));
    EXPECT_EQ(body.size(), 4 * 1024 * 1024);
    EXPECT_EQ(last, 4 * 1024 * 1024);
    EXPECT_TRUE(namedRight);

    int calls = 0;
    // Abort is set at the first report with some work done. The call then fails with "aborted" and
    // leaves the stream empty.
    dl.SetOnDownloading([&](const QString&, std::int32_t, std::int32_t work, bool& abort) {
        ++calls;
        abort = work > 0;
    });
    EXPECT_FALSE(dl.DownloadFile(sim->Url(QStringLiteral("/__sim/bytes?n=67108864&chunked=1")), body));
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(dl.LastError(), QLatin1String("aborted"));
    EXPECT_GT(calls, 0);
}

TEST_F(HttpDownloaderTest, BaseDownloaderDoesNothing) {
    updater::TDLBase base;
    QByteArray body;
    EXPECT_FALSE(base.DownloadFile(sim->Url(QStringLiteral("/__sim/echo")), body));
    // The base class downloads nothing and refuses a login, while THttpDLBase accepts Login with
    // no arguments.
    EXPECT_FALSE(base.Login(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p")));
    EXPECT_TRUE(THttpDLBase().Login());
}

}  // namespace
