#pragma once
// File handling shared by the download, the install and the rollback:
// names from the version description made safe, digests of files, and
// replacements that are never seen half done.
#include <QByteArray>
#include <QString>

namespace updater {

inline constexpr const char* KEZUPDATE = "KEZUPDATE";
inline constexpr const char* KEZUPDATEBACK = "KEZUPDATEBACK";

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
    explicit TAtomicFile(QString path);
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
    int FFd = -1;
    int FErr = 0;
    QByteArray FHead;  // the first bytes, which tell a program
};

// Writes data to path through a temporary file in the same folder that is
// renamed into place; creates missing folders. mode -1 keeps the mode of
// the file replaced (0644 when new, 0755 for programs and scripts).
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr, int* code = nullptr,
                         int mode = -1);
// The same with the content of another file.
bool CopyFileAtomically(const QString& source, const QString& target, QString* error = nullptr, int* code = nullptr,
                        int mode = -1);

// The backup of an installed file before an update replaces it: a copy,
// overwriting an older one, at the same path (relative to appPath) in the
// work folder's "KEZUPDATEBACK". The download makes it of every file it
// fetches, the install of the two descriptions only. True, and no copy,
// when the installation has no such file.
bool BackUpInstalledFile(const QString& appPath, const QString& updatePath, const QString& target,
                         QString* error = nullptr);

// The temporary name WriteFileAtomically uses for path (removed by a
// rollback when an interrupted run left it).
QString TemporaryNameFor(const QString& path);

}  // namespace updater
