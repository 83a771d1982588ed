#pragma once
// The update description "VersionList.xml" and the choice of the files an
// update fetches.
#include <QDomElement>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace updater {

class TGuardedXmlReader;

// One update server; unrelated to Kox's record of the same name.
struct TServerInfo {
    QString Host;          // prefix of every download URL ("url")
    QString ProtocolType;  // "proto"
};

struct TUpdateFileInfo {
    QString RemoteName;  // "fname", appended unchanged to the server's Host
    QString LocalName;   // "sname", relative to the program folder, as written
    QString MD5Str;      // "code", compared as exact text with the upper-case digest
    QString Version;     // "ver", compared as text
    qint32 Size = 0;     // "size": byte count of the packed download body
};

// The path of a file of the description relative to a folder, with "/"
// separators: "\" and "/" alike, one leading separator dropped, doubled
// separators and "." parts folded away. nullopt (and *error set) when it
// could leave that folder or names nothing: "..", still absolute, a drive
// letter, a NUL, no part left.
std::optional<QString> LocalRelativePath(const QString& localName, QString* error = nullptr);

// Whether a is greater than b, comparing UTF-16 code units in order: so
// "2.10" < "2.9", and the empty text is the smallest.
bool OrdinalGreater(const QString& a, const QString& b);

class TUpdateFileVersion {
public:
    // Loads and parses the file; a reload replaces everything. False on any
    // error, with the reason in LastError(). A description naming a file
    // outside the program folder, or a size that is not a byte count, is
    // refused as a whole.
    bool LoadFromFile(const QString& fileName);

    const TUpdateFileInfo* GetFileInfo(int index) const;
    const TServerInfo* GetServerInfo(int index) const;
    // Moves that server to the front, the others keep their order.
    void SetServerOrderToFirst(int index);

    bool IsSilence() const { return FIsSilence; }
    bool IsForceUpdate() const { return FIsForceUpdate; }
    QString Title() const { return FTitle; }
    QString Desc() const { return FDesc; }
    QString Caller() const { return FCaller; }
    QString Version() const { return FVersion; }
    int ServerCount() const { return int(FServerList.size()); }
    int FileCount() const { return int(FFileList.size()); }
    bool Loaded() const { return FLoaded; }
    // The install actions; null when there are none. The element keeps its
    // document alive, so it stays valid after a reload.
    QDomElement Actions() const { return FActions; }
    QString LastError() const { return FLastError; }

private:
    void Clear();
    bool ParseDocument(TGuardedXmlReader& xml);

    std::vector<TServerInfo> FServerList;
    // Grown entry by entry as the file streams past; a list of a relocatable
    // type grows by moving bytes, not entries.
    QList<TUpdateFileInfo> FFileList;
    bool FIsSilence = false;
    bool FIsForceUpdate = false;
    QString FCaller, FTitle, FDesc, FVersion;
    bool FLoaded = false;
    QDomElement FActions;
    QString FLastError;
};

class TVersionCompare {
public:
    QString AppPath() const { return FAppPath; }
    void SetAppPath(const QString& path) { FAppPath = path; }

    // False when the remote file is missing or does not load. The local
    // file is read only when present; one that fails to load counts as absent.
    bool LoadVersion(const QString& remoteFile, const QString& localFile);
    // Fills the list of files to fetch: by version when both descriptions
    // are loaded, else by the content of the installed files. False when
    // not loaded or on any error.
    bool Compare();

    int UpdateFileCount() const { return int(FUpdateFileList.size()); }
    const TUpdateFileInfo* GetUpdateFile(int index) const;
    const TUpdateFileVersion& RemoteVersion() const { return FRemoteVer; }

private:
    bool CompareByVersion();
    bool CompareByMD5();

    TUpdateFileVersion FRemoteVer;
    TUpdateFileVersion FLocalVer;
    std::vector<int> FUpdateFileList;  // indices into FRemoteVer's files
    bool FInited = false;
    QString FAppPath;
};

}  // namespace updater

Q_DECLARE_TYPEINFO(updater::TUpdateFileInfo, Q_RELOCATABLE_TYPE);
