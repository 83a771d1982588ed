/*
 * Tests TUpdateDownload against platform-sim, run by SimServer. The server serves packed copies of
 * a new Kox and skin/a.png from tmp/served, while the app folder holds an old Kox. Make registers
 * an HTTP downloader with short timeouts and hooks that record log lines and progress, and that
 * cancel once cancelAfter is passed. A successful run leaves unpacked files in work/KEZUPDATE and
 * copies of the installed files in work/KEZUPDATEBACK, and it can reorder the caller's server
 * list. Further cases cover fallback between servers, size cut-off, refused names, cancelling,
 * reuse of an earlier run, percent mapping and a large file measured in a child process.
 */
#include "updater/uUpdateDownload.h"
#include "updater/uUpdateFiles.h"

#include "Helpers.h"
#include "UpdaterTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::SimServer;
using updater::TDownloadFile;
using updater::TDownloadServer;
using updater::THttpDLBase;
using updater::TUpdateDownload;
using namespace updater_test;

namespace {

const QByteArray kKox = "new Kox program";
// 20000 filler bytes plus the 12-byte text make a 20012-byte body, served under a subfolder so
// that relative paths are exercised.
const QByteArray kSkin = QByteArray(20000, 's') + "skin picture";

// An installation with an old Kox, a work folder, and the packed new files
// (Kox and skin/a.png) served by platform-sim.
class UpdateDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = tmp.path() + QStringLiteral("/app/");
        work = tmp.path() + QStringLiteral("/work/");
        WriteTree(app, {{QStringLiteral("Kox"), "old Kox"}, {QStringLiteral("keep.txt"), "untouched"}});
        QDir().mkpath(work);
        // The server holds the packed form, while FileFor describes the unpacked content, so a run
        // must unpack and verify each body before keeping it.
        WriteFile(tmp.path() + QStringLiteral("/served/Kox"), Pack(kKox));
        WriteFile(tmp.path() + QStringLiteral("/served/skin/a.png"), Pack(kSkin));
        files = {FileFor(QStringLiteral("Kox"), kKox), FileFor(QStringLiteral("skin/a.png"), kSkin)};
        // The stall fault is given 4000, more than either value Make passes to SetTimeouts (2000,
        // 1000), so the "time-out" case ends by a timeout rather than by a completed transfer.
        sim = std::make_unique<SimServer>(QStringList{QStringLiteral("--update-root"), tmp.path() + QStringLiteral("/served"),
                                                      QStringLiteral("--update-stall"), QStringLiteral("4000")});
        ASSERT_TRUE(sim->Running()) << sim->StartError().toStdString();
    }

    std::unique_ptr<TUpdateDownload> Make() {
        TUpdateDownload::Hooks hooks;
        hooks.log = [this](const QString& line) { log.append(line); };
        hooks.progress = [this](int p) { progress.append(p); };
        // With the default of -1 this never cancels; with 0 it cancels as soon as the first
        // progress report has been recorded.
        hooks.cancelled = [this] { return cancelAfter >= 0 && progress.size() > cancelAfter; };
        auto dl = std::make_unique<TUpdateDownload>(app, work, hooks);
        auto http = std::make_unique<THttpDLBase>();
        // Short timeouts keep the stall and refused cases quick.
        http->SetTimeouts(2000, 1000);
        dl->AddDownloader(QStringLiteral("http"), std::move(http));
        return dl;
    }

    // A server is its URL on platform-sim plus a protocol name, which picks the downloader
    // registered under that name.
    TDownloadServer Server(const QString& path, const QString& proto = QStringLiteral("http")) const {
        return {sim->Url(path), proto};
    }

    QTemporaryDir tmp;
    QString app, work;
    std::vector<TDownloadFile> files;
    std::unique_ptr<SimServer> sim;
    QStringList log;
    QList<int> progress;
    // The number of progress reports allowed before the cancelled hook answers true; negative
    // means never.
    int cancelAfter = -1;
};

TEST_F(UpdateDownloadTest, FetchesUnpacksAndBacksUpAtRelativePaths) {
    auto dl = Make();
    std::vector<TDownloadServer> servers{Server(QStringLiteral("/update/"))};
    // servers is passed as a variable because DownloadFiles may reorder it.
    ASSERT_TRUE(dl->DownloadFiles(files, servers)) << dl->LastErrorMsg().toStdString();
    EXPECT_EQ(ReadTree(work + QStringLiteral("KEZUPDATE")),
              (Tree{{QStringLiteral("Kox"), kKox}, {QStringLiteral("skin/a.png"), kSkin}}));
    // Only the file that existed has a backup; the installation is untouched.
    EXPECT_EQ(ReadTree(work + QStringLiteral("KEZUPDATEBACK")), (Tree{{QStringLiteral("Kox"), "old Kox"}}));
    EXPECT_EQ(ReadFile(app + QStringLiteral("Kox")), "old Kox");
    ASSERT_FALSE(progress.isEmpty());
    // Progress ends at 90, the top of the range DownloadPercent maps downloads to.
    EXPECT_EQ(progress.last(), 90);
}

// A name spelt otherwise than the installed file has its backup under the
// installed name, which is the file a rollback puts back.
TEST_F(UpdateDownloadTest, ABackupIsNamedAsTheInstalledFile) {
    // The remote file is served as KOX so the download succeeds, while the installed file keeps
    // the spelling Kox.
    WriteFile(tmp.path() + QStringLiteral("/served/KOX"), Pack(kKox));
    auto dl = Make();
    std::vector<TDownloadServer> servers{Server(QStringLiteral("/update/"))};
    ASSERT_TRUE(dl->DownloadFiles({FileFor(QStringLiteral("KOX"), kKox)}, servers)) << dl->LastErrorMsg().toStdString();
    EXPECT_EQ(ReadTree(work + QStringLiteral("KEZUPDATEBACK")), (Tree{{QStringLiteral("Kox"), "old Kox"}}));
}

TEST_F(UpdateDownloadTest, EachFaultOfTheFirstServerIsAnsweredAsItShouldBe) {
    struct Case {
        const char* what;
        TDownloadServer first;
        bool delivered;      // the second (good) server delivers
        QString message;     // prefix of LastErrorMsg when not delivered
    };
    // The first six cases fail in transit and the run moves on to the good server. The last two
    // deliver a wrong body, which ends the run with a message even though a good server follows.
    const Case cases[] = {
        {"wrong size", Server(QStringLiteral("/update-fault/size/")), true, {}},
        {"missing file", Server(QStringLiteral("/nothing/")), true, {}},
        {"time-out", Server(QStringLiteral("/update-fault/stall/")), true, {}},
        {"dropped connection", Server(QStringLiteral("/update-fault/drop/")), true, {}},
        {"refused", {QStringLiteral("http://127.0.0.1:%1/update/").arg(ClosedPort()), QStringLiteral("http")}, true, {}},
        {"unknown protocol", Server(QStringLiteral("/update/"), QStringLiteral("ftp")), true, {}},
        {"wrong digest", Server(QStringLiteral("/update-fault/digest/")), false,
         QStringLiteral("文件下载失败：MD5校验失败,\\Kox")},
        {"broken stream", Server(QStringLiteral("/update-fault/stream/")), false,
         QStringLiteral("文件下载失败: 解压失败,\\Kox")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty work folder, so earlier downloads cannot be reused.
        QDir(work).removeRecursively();
        auto dl = Make();
        // The good server is listed with the protocol "HTTP" while the downloader is registered as
        // "http"; the delivered cases expect it to be used anyway.
        std::vector<TDownloadServer> servers{c.first, Server(QStringLiteral("/update/"), QStringLiteral("HTTP"))};
        const bool ok = dl->DownloadFiles(files, servers);
        EXPECT_EQ(ok, c.delivered) << dl->LastErrorMsg().toStdString();
        if (c.delivered) {
            // The server that delivered is now tried first.
            EXPECT_EQ(servers.front().Host, sim->Url(QStringLiteral("/update/")));
            EXPECT_EQ(ReadFile(work + QStringLiteral("KEZUPDATE/Kox")), kKox);
        } else {
            EXPECT_TRUE(dl->LastErrorMsg().startsWith(c.message)) << dl->LastErrorMsg().toStdString();
            EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("KEZUPDATE/Kox")));
        }
    }
}

// A server that answers with far more than the description announces: the
// transfer is cut off just past the announced size, and the next server is
// tried; nothing near the whole answer is ever read.
TEST_F(UpdateDownloadTest, AnOverlongAnswerIsCutOffAtTheAnnouncedSize) {
    // Counts the bytes handed to the sink in each call and keeps the largest count, so the test
    // can see how much of the flood was read.
    struct Recording : THttpDLBase {
        qint64 largest = 0;
        bool DownloadInto(const QString& remote, const updater::TBodySink& sink) override {
            qint64 received = 0;
            const bool ok = THttpDLBase::DownloadInto(remote, [&](const char* data, qint64 size) {
                received += size;
                return sink(data, size);
            });
            largest = std::max(largest, received);
            return ok;
        }
    };
    // Any path after the query goes to an ignored parameter.
    const TDownloadServer flood{sim->Url(QStringLiteral("/__sim/bytes?chunked=1&n=67108864&path=")), QStringLiteral("http")};
    for (const bool goodServerToo : {true, false}) {
        SCOPED_TRACE(goodServerToo);
        QDir(work).removeRecursively();
        // No hooks: there is no progress, no log and no cancel.
        TUpdateDownload dl(app, work, {});
        auto http = std::make_unique<Recording>();
        Recording* recording = http.get();
        dl.AddDownloader(QStringLiteral("http"), std::move(http));
        std::vector<TDownloadServer> servers{flood};
        if (goodServerToo)
            servers.push_back(Server(QStringLiteral("/update/")));
        EXPECT_EQ(dl.DownloadFiles(files, servers), goodServerToo) << dl.LastErrorMsg().toStdString();
        // Under 1 MiB per transfer, far less than the 64 MiB offered.
        EXPECT_LT(recording->largest, 1 << 20);
        if (!goodServerToo) {
            EXPECT_EQ(dl.LastErrorMsg(), QStringLiteral("文件下载失败: 大小不匹配,\\Kox"));
        }
    }
}

TEST_F(UpdateDownloadTest, NoServerLeftFailsWithTheLastReason) {
    struct Case {
        const char* what;
        std::vector<TDownloadServer> servers;
        QString message;
    };
    // The message carries the reason from the last server tried. "size then missing" ends on the
    // missing file, which gives the plain message, while "missing then size" ends on the size
    // mismatch.
    const Case cases[] = {
        {"no server", {}, QStringLiteral("文件下载失败: \\Kox")},
        {"size then missing", {Server(QStringLiteral("/update-fault/size/")), Server(QStringLiteral("/none/"))},
         QStringLiteral("文件下载失败: \\Kox")},
        {"missing then size", {Server(QStringLiteral("/none/")), Server(QStringLiteral("/update-fault/size/"))},
         QStringLiteral("文件下载失败: 大小不匹配,\\Kox")},
        {"only ftp", {Server(QStringLiteral("/update/"), QStringLiteral("ftp"))},
         QStringLiteral("Pimbo暂不支持此协议类型文件下载:ftp")},
        // The error page is cut off past the file's size: still an HTTP error.
        {"error page longer than the file", {Server(QStringLiteral("/__sim/bytes?status=404&n=100000&path="))},
         QStringLiteral("文件下载失败: \\Kox")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dl = Make();
        std::vector<TDownloadServer> servers = c.servers;
        EXPECT_FALSE(dl->DownloadFiles(files, servers));
        EXPECT_EQ(dl->LastErrorMsg(), c.message);
        // Running out of servers is a failure, not a cancel.
        EXPECT_FALSE(dl->Cancelled());
    }
}

TEST_F(UpdateDownloadTest, AServerThatDeliveredIsTriedFirstForTheNextFile) {
    // The second server lacks Kox and would hand out a bad copy of the
    // skin: only trying the first server first for the skin succeeds.
    QTemporaryDir other;
    WriteFile(other.path() + QStringLiteral("/skin/a.png"), Pack(kSkin));
    // The second SimServer serves only the skin, and through the digest fault path, so any body it
    // delivers is bad.
    SimServer poisoned({QStringLiteral("--update-root"), other.path()});
    ASSERT_TRUE(poisoned.Running());
    auto dl = Make();
    std::vector<TDownloadServer> servers{{poisoned.Url(QStringLiteral("/update-fault/digest/")), QStringLiteral("http")},
                                         Server(QStringLiteral("/update/"))};
    // Kox fails on the poisoned server and comes from the good one, which then leads the list. The
    // skin is then fetched from the good server first and never from the poisoned one.
    ASSERT_TRUE(dl->DownloadFiles(files, servers)) << dl->LastErrorMsg().toStdString();
    EXPECT_EQ(servers.front().Host, sim->Url(QStringLiteral("/update/")));
    EXPECT_EQ(ReadFile(work + QStringLiteral("KEZUPDATE/skin/a.png")), kSkin);
}

TEST_F(UpdateDownloadTest, FilesLeftVerifiedByAnEarlierRunAreNotFetchedAgain) {
    {
        auto dl = Make();
        std::vector<TDownloadServer> servers{Server(QStringLiteral("/update/"))};
        ASSERT_TRUE(dl->DownloadFiles(files, servers));
    }
    // With the server stopped, the second run can only succeed by reusing what the first run left.
    sim->Stop();
    // The installed Kox is changed; the backup still reads "old Kox", which shows no new backup
    // was taken.
    WriteFile(app + QStringLiteral("Kox"), "changed since");
    auto dl = Make();
    std::vector<TDownloadServer> servers{Server(QStringLiteral("/update/"))};
    ASSERT_TRUE(dl->DownloadFiles(files, servers));
    // No new backup: it still holds the installed file of the first run.
    EXPECT_EQ(ReadFile(work + QStringLiteral("KEZUPDATEBACK/Kox")), "old Kox");

    // One changed file in the work folder: everything is fetched again.
    WriteFile(work + QStringLiteral("KEZUPDATE/skin/a.png"), "tampered");
    // One altered file makes the check fail for the whole set. The fetch is then attempted again,
    // fails for lack of a server, and leaves no altered file behind.
    EXPECT_FALSE(dl->CheckDownloadedFiles(files));
    EXPECT_FALSE(dl->DownloadFiles(files, servers));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("KEZUPDATE/skin/a.png")));
}

// Two entries for one file, spelt alike or not: each body is checked
// against its own entry, the later one is the file that stays, and a later
// run finds the download complete.
TEST_F(UpdateDownloadTest, AFileNamedTwiceKeepsTheLaterEntry) {
    const QByteArray earlier = "an earlier Kox";
    // The earlier entry is served as Kox-1 but names the same local file, spelt "\Kox" or "/Kox".
    WriteFile(tmp.path() + QStringLiteral("/served/Kox-1"), Pack(earlier));
    for (const QString& spelt : {QStringLiteral("\\Kox"), QStringLiteral("/Kox")}) {
        SCOPED_TRACE(spelt.toStdString());
        QDir(work).removeRecursively();
        TDownloadFile first = FileFor(QStringLiteral("Kox"), earlier);
        first.RemoteName = QStringLiteral("Kox-1");
        first.LocalName = spelt;
        std::vector<TDownloadFile> twice{first, files[0], files[1]};
        auto dl = Make();
        std::vector<TDownloadServer> servers{Server(QStringLiteral("/update/"))};
        ASSERT_TRUE(dl->DownloadFiles(twice, servers)) << dl->LastErrorMsg().toStdString();
        EXPECT_EQ(ReadFile(work + QStringLiteral("KEZUPDATE/Kox")), kKox);
        EXPECT_TRUE(dl->CheckDownloadedFiles(twice));
        // Three entries collapse to two files, since both Kox entries name one file.
        EXPECT_EQ(updater::LastEntryPerFile(twice).size(), 2u);
    }
}

TEST_F(UpdateDownloadTest, NamesThatLeaveTheFolderAreRefused) {
    // Parent steps, a doubled leading slash, a drive letter and a bare backslash: each is refused
    // with the invalid-name message.
    for (const char* name : {"\\..\\evil", "\\skin\\..\\..\\evil", "//etc/evil", "\\C:\\evil", "\\"}) {
        SCOPED_TRACE(name);
        TDownloadFile bad = files[0];
        bad.LocalName = QString::fromLatin1(name);
        auto dl = Make();
        std::vector<TDownloadServer> servers{Server(QStringLiteral("/update/"))};
        EXPECT_FALSE(dl->DownloadFiles({bad}, servers));
        EXPECT_TRUE(dl->LastErrorMsg().startsWith(QStringLiteral("文件下载失败: 文件名无效,")));
    }
    // Nothing was written outside the work folder under any of those names.
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/evil")));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("evil")));
}

TEST_F(UpdateDownloadTest, CancelStopsTheTransferWithoutAnError) {
    QByteArray big(8 * 1024 * 1024, '\0');
    // 8 MiB, each byte computed from its index by a multiply and shift, so the body is not
    // uniform.
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((static_cast<quint32>(i) * 7919u) >> 3);
    WriteFile(tmp.path() + QStringLiteral("/served/big.bin"), Pack(big));
    cancelAfter = 0;
    auto dl = Make();
    // Even with a second server listed, the run ends false with Cancelled set and leaves no
    // partial file.
    std::vector<TDownloadServer> servers{Server(QStringLiteral("/update/")), Server(QStringLiteral("/update/"))};
    EXPECT_FALSE(dl->DownloadFiles({FileFor(QStringLiteral("big.bin"), big)}, servers));
    EXPECT_TRUE(dl->Cancelled());
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("KEZUPDATE/big.bin")));
}

// A file far larger than the memory the download and the install may
// take: both pass it through in pieces, in a process of its own whose peak
// memory the child measures.
TEST(LargeFile, DownloadsAndInstallsWithinABoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory hides the peak";
#endif
    // 300 chunks of ZeroChunkBytes each.
    constexpr qint64 kChunks = 300;  // 300 MiB of zeros
    // 65536 KB, that is 64 MiB, against a file of about 300 MiB.
    constexpr long kPeakLimitKb = 64 * 1024;
    QTemporaryDir tmp;
    const QString app = tmp.path() + QStringLiteral("/app/"), work = tmp.path() + QStringLiteral("/work/");
    WriteFile(app + QStringLiteral("data/big.bin"), "old content");
    QDir().mkpath(work);
    QFile served(tmp.path() + QStringLiteral("/served/data/big.bin"));
    ASSERT_TRUE(QDir().mkpath(tmp.path() + QStringLiteral("/served/data")) && served.open(QIODevice::WriteOnly));
    // The served file is written piece by piece, so the test itself never holds the whole body.
    ZeroBody(kChunks, [&](const QByteArray& piece) { served.write(piece); });
    served.close();
    SimServer sim({QStringLiteral("--update-root"), tmp.path() + QStringLiteral("/served")});
    ASSERT_TRUE(sim.Running()) << sim.StartError().toStdString();
    const QString md5 = ZeroMd5(kChunks);

    QProcess child;
    // Arguments: app, work, server URL, remote name, local name, digest of the unpacked content,
    // and the size of the packed file.
    child.start(QStringLiteral(KOX_TEST_FIXTURES "/updater-test-large-install"),
                {app, work, sim.Url(QStringLiteral("/update/")), QStringLiteral("data/big.bin"), QStringLiteral("\\data\\big.bin"),
                 md5,
                 QString::number(served.size())});
    // Allows 240000 ms, four minutes, for the download and install of the large file.
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray out = child.readAllStandardOutput();
    ASSERT_EQ(child.exitCode(), 0) << out.constData() << child.readAllStandardError().constData();
    // The child prints "peak " followed by a number in KB; mid(5) skips that prefix.
    ASSERT_TRUE(out.startsWith("peak ")) << out.constData();
    EXPECT_LT(out.mid(5).trimmed().toLong(), kPeakLimitKb);

    EXPECT_EQ(QFileInfo(app + QStringLiteral("data/big.bin")).size(), kChunks * ZeroChunkBytes);
    EXPECT_EQ(updater::FileMd5Hex(app + QStringLiteral("data/big.bin")), md5);
    EXPECT_EQ(ReadFile(work + QStringLiteral("KEZUPDATEBACK/data/big.bin")), "old content");
}

// The cases fit 10 + 90·done/total with halves rounded to even and a cap of 90. 500/1000 gives 55;
// 1/4 gives 32.5, which becomes 32; 884/1000 gives 89.56, which becomes 90; 1000/1000 would give
// 100 and stays 90; a total of zero or below gives 90.
TEST(DownloadPercent, RunsFromTenToNinetyRoundingHalvesToEven) {
    struct Case {
        qint64 done, total;
        int percent;
    };
    const Case cases[] = {
        {0, 1000, 10}, {500, 1000, 55}, {883, 1000, 89}, {884, 1000, 90}, {1000, 1000, 90},
        {1, 4, 32},     // 22.5 rounds to 22
        {3, 4, 78},     // 67.5 rounds to 68
        {5, 0, 90},     // sizes that are no numbers sum to 0
        {5, -3, 90},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TUpdateDownload::DownloadPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

}  // namespace
