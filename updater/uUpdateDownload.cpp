#include "updater/uUpdateDownload.h"

#include "Units/VemoStrings.h"

#include "updater/uUnpack.h"
#include "updater/uUpdateFiles.h"

#include "Units/MD5Ex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cmath>

#include <algorithm>

namespace updater {

namespace {

const QString kNoProtocol = QStringLiteral("Pimbo暂不支持此协议类型文件下载:");
const QString kDownloadFailed = QStringLiteral("文件下载失败: ");
const QString kSizeMismatch = QStringLiteral("文件下载失败: 大小不匹配,");
const QString kMd5Mismatch = QStringLiteral("文件下载失败：MD5校验失败,");
const QString kUnpackFailed = QStringLiteral("文件下载失败: 解压失败,");
const QString kBadName = QStringLiteral("文件下载失败: 文件名无效,");


}  // namespace

std::vector<TDownloadFile> LastEntryPerFile(const std::vector<TDownloadFile>& files) {
    QSet<QString> later;
    std::vector<TDownloadFile> kept;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        // A name that leaves the folder stays, to be refused where it is used.
        const QString relative = SafeRelativePath(it->LocalName);
        if (relative.isEmpty() || !later.contains(relative)) {
            later.insert(relative);
            kept.push_back(*it);
        }
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

TUpdateDownload::TUpdateDownload(QString appPath, QString updatePath, Hooks hooks)
    : FAppPath(std::move(appPath)), FUpdatePath(std::move(updatePath)), FHooks(std::move(hooks)) {}

TUpdateDownload::~TUpdateDownload() = default;

void TUpdateDownload::AddDownloader(const QString& protocol, std::unique_ptr<TDLBase> downloader) {
    downloader->SetOnDownloading([this](const QString& name, std::int32_t size, std::int32_t work, bool& abort) {
        DownloadProgress(name, size, work, abort);
    });
    FDLClassList[units::AsciiLowerCase(protocol)] = std::move(downloader);
}

QString TUpdateDownload::DownloadFolder() const { return TWorkFolder(FUpdatePath).Download(); }
QString TUpdateDownload::BackupFolder() const { return TWorkFolder(FUpdatePath).Backup(); }

int TUpdateDownload::DownloadPercent(qint64 done, qint64 total) {
    if (total <= 0)
        return 90;
    const double share = static_cast<double>(done) / static_cast<double>(total) * 90.0;
    // nearbyint rounds halves to even in the default rounding mode.
    const double percent = std::nearbyint(std::min(share, 1000.0)) + 10.0;
    return static_cast<int>(std::min(percent, 90.0));
}

bool TUpdateDownload::IsCancelled() {
    if (FHooks.cancelled && FHooks.cancelled())
        FCancelled = true;
    return FCancelled;
}

void TUpdateDownload::DownloadProgress(const QString&, std::int32_t, std::int32_t workCount, bool& abort) {
    if (IsCancelled()) {
        abort = true;
        return;
    }
    if (FHooks.progress)
        FHooks.progress(DownloadPercent(WorkCnt + static_cast<std::uint32_t>(workCount), Total));
}

bool TUpdateDownload::CheckDownloadedFiles(const std::vector<TDownloadFile>& files) {
    const QDir folder(DownloadFolder());
    if (!folder.exists() || folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return false;
    // A link in place of the backup folder would refuse the install for
    // good: a new download replaces it by a folder.
    if (!LinkOnTheWay(FUpdatePath, BackupFolder(), true).isEmpty())
        return false;
    for (const TDownloadFile& file : LastEntryPerFile(files)) {
        const QString relative = SafeRelativePath(file.LocalName);
        if (relative.isEmpty())
            return false;
        const QString path = TWorkFolder(FUpdatePath).Download(relative);
        if (!LinkOnTheWay(FUpdatePath, path, true).isEmpty() || !QFileInfo(path).isFile() ||
            FileMd5Hex(path) != file.MD5Str)
            return false;
    }
    return true;
}

void TUpdateDownload::PrepareFolders() {
    // A link in place of a folder goes, not what it points at.
    for (const QString& path : {DownloadFolder(), BackupFolder()}) {
        RemoveTree(path);
        QDir().mkdir(path);
    }
}

bool TUpdateDownload::DownloadFiles(const std::vector<TDownloadFile>& files, std::vector<TDownloadServer>& servers) {
    FCancelled = false;
    if (CheckDownloadedFiles(files))
        return true;
    PrepareFolders();
    Total = 0;
    for (const TDownloadFile& file : files)
        Total += file.Size;
    WorkCnt = 0;

    for (std::size_t i = 0; i < files.size(); ++i) {
        if (IsCancelled())
            return false;
        const TDownloadFile& file = files[i];
        QString why;
        const QString relative = SafeRelativePath(file.LocalName, &why);
        if (relative.isEmpty()) {
            FLastErrorMsg = kBadName + file.LocalName;
            if (FHooks.log)
                FHooks.log(why);
            return false;
        }
        if (!FetchOne(file, relative, servers))
            return false;
    }
    return true;
}

bool TUpdateDownload::FetchOne(const TDownloadFile& file, const QString& relative, std::vector<TDownloadServer>& servers) {
    if (servers.empty())
        FLastErrorMsg = kDownloadFailed + file.LocalName;
    for (std::size_t s = 0; s < servers.size(); ++s) {
        if (IsCancelled())
            return false;
        const TDownloadServer server = servers[s];
        const auto found = FDLClassList.find(units::AsciiLowerCase(server.ProtocolType));
        if (found == FDLClassList.end()) {
            FLastErrorMsg = kNoProtocol + server.ProtocolType;
            continue;
        }
        TDLBase& downloader = *found->second;
        downloader.SetFileName(BareFileName(file.LocalName));
        downloader.SetFileSize(file.Size);
        // A body longer than announced fails the size check anyway; one
        // byte more than the size is enough to tell, so no server keeps us
        // reading beyond that.
        downloader.SetMaxBodyBytes(qint64(std::max(file.Size, 0)) + 1);
        // The body is unpacked into its file and digested as it arrives,
        // so no part of it, packed or not, is held whole. Whether it is
        // good is decided once it is complete, the size first.
        TAtomicFile out(TWorkFolder(FUpdatePath).Download(relative), FUpdatePath);
        QString error;
        // Files that cannot be written end the step.
        auto writeFailed = [&](const QString& why) {
            FLastErrorMsg = kDownloadFailed + file.LocalName;
            if (FHooks.log)
                FHooks.log(why);
            return false;
        };
        if (!out.Open(&error))
            return writeFailed(error);
        units::TMd5Context md5;
        units::Md5Init(md5);
        TBodyUnpacker unpacker([&](const char* data, qint64 size) {
            units::Md5Update(md5, data, static_cast<std::size_t>(size));
            return out.Write(data, size);
        });
        qint64 received = 0;
        const bool delivered = downloader.DownloadInto(server.Host + file.RemoteName, [&](const char* data, qint64 size) {
            received += size;
            unpacker.Feed(data, size);
            // Nothing more is worth fetching once the file cannot be written.
            return !out.WriteFailed();
        });
        if (!delivered) {
            if (IsCancelled())
                return false;
            if (out.WriteFailed())
                return writeFailed(out.WriteError());
            FLastErrorMsg = (downloader.BodyTooLarge() ? kSizeMismatch : kDownloadFailed) + file.LocalName;
            if (FHooks.log && !downloader.LastError().isEmpty())
                FHooks.log(FLastErrorMsg + QStringLiteral(" (") + server.Host + file.RemoteName + QStringLiteral(": ") +
                           downloader.LastError() + QLatin1Char(')'));
            continue;
        }
        WorkCnt += received;
        if (received != file.Size) {
            FLastErrorMsg = kSizeMismatch + file.LocalName;
            continue;
        }
        if (!unpacker.Finish()) {
            // A file that could not be written is a failed download; a
            // stream that does not unpack is like a wrong digest: the body
            // had the announced size, so the description and this copy
            // disagree and the step fails.
            if (out.WriteFailed())
                return writeFailed(out.WriteError());
            FLastErrorMsg = kUnpackFailed + file.LocalName + QStringLiteral(" (") + unpacker.Error() + QLatin1Char(')');
            return false;
        }
        units::TMd5Digest digest;
        units::Md5Final(md5, digest);
        if (QString::fromLatin1(units::Md5DigestToHex(digest)) != file.MD5Str) {
            FLastErrorMsg = kMd5Mismatch + file.LocalName;
            return false;
        }
        // The backup comes before the new file is placed: a complete
        // "KEZUPDATE" then always has its backups, even after a crash. It
        // is named as the install names the file it replaces.
        if (!BackUpInstalledFile(FAppPath, FUpdatePath, MatchInstalledPath(FAppPath, relative), &error))
            return writeFailed(error);
        if (!out.Commit(0644, &error))
            return writeFailed(error);
        if (s != 0) {
            servers.erase(servers.begin() + static_cast<std::ptrdiff_t>(s));
            servers.insert(servers.begin(), server);
        }
        return true;
    }
    return false;
}

}  // namespace updater
