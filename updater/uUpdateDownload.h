#pragma once
// The download step of an update: every file to fetch, from the servers in
// turn, checked by size and MD5, unpacked into "KEZUPDATE" of the work
// folder, with a backup copy of the installed file in "KEZUPDATEBACK".
#include "updater/uDownloader.h"
#include "updater/uUpdateComm.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace updater {

// What the download needs of one entry of the description's file list.
struct TDownloadFile {
    QString RemoteName;
    QString LocalName;
    QString MD5Str;
    std::int32_t Size = 0;
};

// The entries whose files stand in "KEZUPDATE" once all are fetched: of
// entries naming one file ("\\a" and "/a" too), the later one, at its place.
std::vector<TDownloadFile> LastEntryPerFile(const std::vector<TDownloadFile>& files);

// One update server of the description, in order of preference.
using TDownloadServer = TServerInfo;

class TUpdateDownload {
public:
    struct Hooks {
        std::function<void(const QString&)> log;
        std::function<void(int percent)> progress;  // also lets pending work run
        std::function<bool()> cancelled;            // the user's usCancel
    };

    // appPath and updatePath (the work folder) end in "/".
    TUpdateDownload(QString appPath, QString updatePath, Hooks hooks);
    ~TUpdateDownload();

    // FDLClassList: protocol name (any letter case) -> downloader, owned.
    void AddDownloader(const QString& protocol, std::unique_ptr<TDLBase> downloader);

    // True when every file was delivered and verified (or an earlier run
    // left them all verified); servers are reordered as files succeed.
    // False with LastErrorMsg(), or with Cancelled() when the user quit.
    bool DownloadFiles(const std::vector<TDownloadFile>& files, std::vector<TDownloadServer>& servers);
    bool CheckDownloadedFiles(const std::vector<TDownloadFile>& files);
    void PrepareFolders();
    void DownloadProgress(const QString& fileName, std::int32_t fileSize, std::int32_t workCount, bool& abort);

    QString LastErrorMsg() const { return FLastErrorMsg; }
    bool Cancelled() const { return FCancelled; }
    QString DownloadFolder() const;
    QString BackupFolder() const;

    // Round half to even of (done / total x 90) + 10, at most 90.
    static int DownloadPercent(qint64 done, qint64 total);

private:
    bool FetchOne(const TDownloadFile& file, const QString& relative, std::vector<TDownloadServer>& servers);
    bool IsCancelled();

    QString FAppPath;
    QString FUpdatePath;
    Hooks FHooks;
    std::map<QString, std::unique_ptr<TDLBase>> FDLClassList;  // keys in lower case
    qint64 Total = 0;
    qint64 WorkCnt = 0;
    QString FLastErrorMsg;
    bool FCancelled = false;
};

}  // namespace updater
