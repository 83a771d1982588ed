#pragma once
// File handling shared by the download, the install and the rollback:
// names from the version description made safe, digests of files, and
// replacements that are never seen half done.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace updater {

inline constexpr const char* KEZUPDATE = "KEZUPDATE";
inline constexpr const char* KEZUPDATEBACK = "KEZUPDATEBACK";
inline constexpr const char* kJournalFile = "install.journal";
// The updater's own program file at the top of the installation.
inline constexpr const char* kUpdaterFile = "Update";

// Whether relative (as SafeRelativePath gives it) names the updater's own
// file: the description may spell it in any letter case, and only the file
// at the top of the folder is meant, not a namesake in a subfolder.
bool IsUpdaterFile(const QString& relative);

// The work folder of one installation and what it holds; path ends in "/".
// relative is a name as SafeRelativePath gives it; an unsafe one gives an
// empty path, so nothing is read or written for it.
class TWorkFolder {
public:
    explicit TWorkFolder(QString path) : FPath(std::move(path)) {}
    QString Path() const { return FPath; }
    QString Download(const QString& relative = {}) const;  // in "KEZUPDATE"
    QString Backup(const QString& relative = {}) const;    // in "KEZUPDATEBACK"
    QString Journal() const { return FPath + QLatin1String(kJournalFile); }

private:
    QString Below(const char* folder, const QString& relative) const;
    QString FPath;
};

// The first entry on the way from root (excluded) to path that is a
// symbolic link, path itself too when withLast; empty when there is none.
// A path that does not lie below root is its own answer. Folders found
// through a link lie outside the installation and the work folder, where
// the updater neither writes, deletes nor reads.
QString LinkOnTheWay(const QString& root, const QString& path, bool withLast = false);
// The log line for a refused entry.
QString LinkRefusedText(const QString& link);

// Removes path and all below it without following a symbolic link: a
// link is removed in place of what it points at. True when nothing is left.
bool RemoveTree(const QString& path);
// A folder at path: a link or a file standing there is removed first.
bool MakeRealFolder(const QString& path);

// The path relative to a folder for a name of the description: one leading
// backslash dropped, "\" read as "/". Empty (with *error) for an empty
// name, an absolute one, a drive letter, "." or ".." segments or control
// characters: such a name would leave the folder.
QString SafeRelativePath(const QString& localName, QString* error = nullptr);

// relative (as SafeRelativePath gives it) with each part spelt as the entry
// that already stands in folder under that name without regard to case, the
// exact spelling first: program files are found as Windows finds them.
// Parts with no such entry keep their spelling.
QString MatchInstalledPath(const QString& folder, const QString& relative);

// The last segment of a name of the description ("\a\b.dll" -> "b.dll").
QString BareFileName(const QString& localName);

// Upper-case hexadecimal MD5 of the file's content; empty when unreadable.
QString FileMd5Hex(const QString& path);

// A file written through a temporary file in the same folder that Commit
// renames into place, so readers see the old file or the whole new one.
// Content may come in pieces of any size; nothing of it is held. Discarded
// unless committed.
class TAtomicFile {
public:
    // With a root, the folders below it on the way to path must not be
    // links (path itself may be one: the rename replaces the link).
    explicit TAtomicFile(QString path, QString root = {});
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Creates missing folders and the temporary file.
    bool Open(QString* error = nullptr, int* code = nullptr);
    // False after the first failed write (WriteError() says why; Commit
    // fails with it).
    bool Write(const char* data, qint64 size);
    // mode -1 keeps the mode of the file replaced (0644 when new, 0755 for
    // programs and scripts).
    bool Commit(int mode = -1, QString* error = nullptr, int* code = nullptr);
    void Discard();
    bool WriteFailed() const { return FErr != 0; }
    QString WriteError() const;

private:
    QString FPath;
    QString FRoot;
    int FFd = -1;
    int FErr = 0;
    QByteArray FHead;  // the first bytes, which tell a program
};

// Writes data to path through a temporary file in the same folder that is
// renamed into place; creates missing folders. mode -1 keeps the mode of
// the file replaced (0644 when new, 0755 for programs and scripts). The
// file and its folder are synced before it returns true, so what an
// install does after it never reaches the disk before it. root as
// TAtomicFile takes it.
[[nodiscard]] bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr,
                                       int* code = nullptr, int mode = -1, const QString& root = {});
// The same with the content of another file.
[[nodiscard]] bool CopyFileAtomically(const QString& source, const QString& target, QString* error = nullptr,
                                      int* code = nullptr, int mode = -1, const QString& root = {});

// The backup of an installed file before an update replaces it: a copy,
// overwriting an older one, at the same path (relative to appPath) in the
// work folder's "KEZUPDATEBACK". The download makes it of every file it
// fetches, the install of the two descriptions only. True, and no copy,
// when the installation has no such file.
[[nodiscard]] bool BackUpInstalledFile(const QString& appPath, const QString& updatePath, const QString& target,
                                       QString* error = nullptr);

// The JSON object a journal file holds; empty for anything but a regular
// file (not a link, a FIFO or a device, which could block the read) holding
// a JSON object.
QJsonObject ReadJournalObject(const QString& path);

// The temporary name WriteFileAtomically uses for path (removed by a
// rollback when an interrupted run left it).
QString TemporaryNameFor(const QString& path);

}  // namespace updater
