// The download faults of a whole update, end to end.
#include "EndToEndFixture.h"

#include "updater/uUpdateStart.h"

using namespace updater;
using namespace updatertest;

namespace {

using updater_test::ReadTree;
using updater_test::Tree;

// Each download fault on the first server, end to end: the faults of a
// transfer move on to the next server; a delivered body that is wrong
// (digest, stream) ends the run; with no server left the installation is
// the old one, byte for byte.
struct DownloadFault {
    const char* what;
    QStringList servers;  // paths on platform-sim, or a full URL
    bool installs;
    const char* logged;  // in the log when the run fails
};

class UpdateEndToEndFaults : public UpdateEndToEnd, public ::testing::WithParamInterface<DownloadFault> {};

TEST_P(UpdateEndToEndFaults, MovesOnOrLeavesTheOldInstallation) {
    const DownloadFault& c = GetParam();
    Generate(c.servers);
    if (HasFatalFailure())
        return;

    const Tree before = ReadTree(FApp);
    RunUpdate();
    if (c.installs) {
        WaitForTheNewVersion();
        EXPECT_EQ(ReadTree(FApp), NewTree(before)) << Log().toStdString();
        return;
    }
    EXPECT_EQ(ReadTree(FApp), before);
    EXPECT_TRUE(Log().contains(QString::fromUtf8(c.logged))) << Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(FWork + QStringLiteral("install.journal")));
}

const QString kRefused = QStringLiteral("http://127.0.0.1:%1/update/").arg(updater_test::ClosedPort());

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdateEndToEndFaults,
    ::testing::Values(
        DownloadFault{"TimeOutThenGood", {"/update-fault/stall/", "/update/"}, true, ""},
        DownloadFault{"RefusedThenGood", {kRefused, "/update/"}, true, ""},
        DownloadFault{"WrongSizeThenGood", {"/update-fault/size/", "/update/"}, true, ""},
        DownloadFault{"TimeOutAndRefused", {"/update-fault/stall/", kRefused}, false, "文件下载失败: \\"},
        DownloadFault{"DamagedStream", {"/update-fault/stream/", "/update/"}, false, "文件下载失败: 解压失败,\\"},
        DownloadFault{"WrongDigest", {"/update-fault/digest/", "/update/"}, false, "文件下载失败：MD5校验失败,\\"}),
    [](const ::testing::TestParamInfo<DownloadFault>& info) { return std::string(info.param.what); });

}  // namespace
