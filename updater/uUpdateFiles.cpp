/*
 * Filesystem helpers for the update's work folder. They check and match relative names from the
 * description, build paths under the download and backup folders, and refuse any path that passes
 * through a symbolic link. TAtomicFile writes through a hidden temporary beside its target: Open,
 * then Write any number of times, then Commit, which syncs the data, renames it into place and
 * syncs the folder; destruction before Commit discards the temporary. WriteFileAtomically,
 * CopyFileAtomically and BackUpInstalledFile build on that sequence, and RemoveTree deletes
 * through descriptors without following links.
 */
#include "updater/uUpdateFiles.h"

#include "updater/uUpdateComm.h"

#include "Units/MD5Ex.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

// Fills whichever of the two outputs the caller passed; either may be null.
void Set(QString* error, int* code, const QString& text, int err) {
    if (error)
        *error = text;
    if (code)
        *code = err;
}

// Four bytes, the length of the longer of the two prefixes LooksExecutable tests.
constexpr qsizetype kHeadBytes = 4;
constexpr std::size_t kCopyBufferBytes = 256 * 1024;

// 0, or the error of syncing the folder's entries.
int SyncFolder(const QString& folder) {
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // errno is read before close, so close cannot overwrite it.
    int err = dir < 0 || ::fsync(dir) != 0 ? errno : 0;
    if (dir >= 0)
        ::close(dir);
    return err;
}

// Decides mode 0755 for a file that has no earlier copy to take its mode from.
bool LooksExecutable(const QByteArray& data) {
    return data.startsWith("\x7f" "ELF") || data.startsWith("#!");
}

}  // namespace

// Empty means refused, with *error set when given. Control characters are tested on the original
// name, and only when LocalRelativePath accepted it, so its own reason is kept otherwise: "a\tb"
// yields an empty result and the control-character message.
QString SafeRelativePath(const QString& localName, QString* error) {
    QString why;
    const std::optional<QString> path = LocalRelativePath(localName, &why);
    for (const QChar c : localName) {
        if (path && (c.unicode() < 0x20 || c.unicode() == 0x7F)) {
            why = QStringLiteral("file name \"%1\" holds a control character").arg(localName);
            if (error)
                *error = why;
            return {};
        }
    }
    if (!path && error)
        *error = why;
    return path.value_or(QString());
}

// Gives each part the letter case of the entry platform::FindFileNoCase returns in the folder
// reached so far; after the first part with no match, the remaining parts keep the case as given.
QString MatchInstalledPath(const QString& folder, const QString& relative) {
    QString matched;
    QString at = folder;
    bool found = true;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        QString name = part;
        if (found) {
            const QString entry = platform::FindFileNoCase(at, part);
            found = !entry.isEmpty();
            if (found)
                name = QFileInfo(entry).fileName();
        }
        // Joined with "/", with no leading separator.
        matched += matched.isEmpty() ? name : QLatin1Char('/') + name;
        at = QDir(at).filePath(name);
    }
    return matched;
}

bool IsUpdaterFile(const QString& relative) {
    return relative.compare(QLatin1String(kUpdaterFile), Qt::CaseInsensitive) == 0;
}

// An empty relative gives the folder itself. A relative that SafeRelativePath would change
// ("a\\b", "./a", "/a") gives an empty path instead of a different file.
QString TWorkFolder::Below(const char* folder, const QString& relative) const {
    const QString base = FPath + QLatin1String(folder);
    if (relative.isEmpty())
        return base;
    if (SafeRelativePath(relative) != relative)
        return {};
    return base + QLatin1Char('/') + relative;
}

QString TWorkFolder::Download(const QString& relative) const { return Below(KEZUPDATE, relative); }
QString TWorkFolder::Backup(const QString& relative) const { return Below(KEZUPDATEBACK, relative); }

namespace {

bool IsLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Returns path itself when it is not below root, the first link met, or empty when there is none.
// Root itself is never tested. For root "/w" and path "/w/K/a/f", it tests "/w/K" and "/w/K/a",
// and tests "/w/K/a/f" only with withLast.
QString LinkOnTheWay(const QString& root, const QString& path, bool withLast) {
    const QString top = QDir::cleanPath(root);
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(top + QLatin1Char('/')))
        return path;
    const QStringList parts = clean.mid(top.size() + 1).split(QLatin1Char('/'));
    QString at = top;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        at += QLatin1Char('/') + parts[i];
        if (i + 1 == parts.size() && !withLast)
            break;
        if (IsLink(at))
            return at;
    }
    return {};
}

QString LinkRefusedText(const QString& link) {
    return QStringLiteral("路径经过符号链接，已拒绝: ") + link;
}

namespace {

// Below an open folder, by descriptor, so that no name is looked up again
// through a link put there meanwhile.
bool RemoveBelow(int dirFd) {
    // fdopendir owns dirFd from here on and closedir closes it; when fdopendir fails, the
    // descriptor is closed here.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    // Names are gathered first, so removing entries cannot disturb readdir.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    for (const std::string& name : names) {
        // unlinkat with flag 0 removes anything but a folder, and ENOENT means the entry is
        // already gone. Otherwise the entry is opened as a folder with O_NOFOLLOW, so a link is
        // never entered.
        if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The recursive call takes ownership of sub.
        if (sub < 0 || !RemoveBelow(sub) || ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
            ok = false;
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

// A missing path counts as removed. A link or file is unlinked itself, even when it points at a
// folder, because lstat is used.
bool RemoveTree(const QString& path) {
    const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(name.constData()) == 0;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = RemoveBelow(fd);
    // rmdir is tried even after a child failed; the result is false either way.
    return ::rmdir(name.constData()) == 0 && ok;
}

// Anything at path that is not a real folder, a link included, is unlinked before the folders are
// made.
bool MakeRealFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(name.constData()) != 0)
        return false;
    return QDir().mkpath(QDir::cleanPath(path));
}

// "sub\\a.dll" gives "a.dll"; with no separator, lastIndexOf returns -1, so the whole name is
// kept.
QString BareFileName(const QString& localName) {
    QString name = localName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

// Empty for a missing file or when the digest throws.
QString FileMd5Hex(const QString& path) {
    if (!QFileInfo(path).isFile())
        return {};
    try {
        units::TMd5Digest digest;
        units::Md5FileDigest(path, digest);
        return QString::fromLatin1(units::Md5DigestToHex(digest));
    } catch (const std::exception&) {
        return {};
    }
}

// "/x/a.so" gives "/x/.a.so.kox-new": the temporary sits in the same folder, so the rename stays
// within one filesystem.
QString TemporaryNameFor(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".kox-new");
}

TAtomicFile::TAtomicFile(QString path, QString root) : FPath(std::move(path)), FRoot(std::move(root)) {}

TAtomicFile::~TAtomicFile() { Discard(); }

bool TAtomicFile::Open(QString* error, int* code) {
    Discard();
    FErr = 0;
    FHead.clear();
    const QFileInfo info(FPath);
    if (!FRoot.isEmpty()) {
        const QString link = LinkOnTheWay(FRoot, FPath);
        if (!link.isEmpty()) {
            Set(error, code, LinkRefusedText(link), ELOOP);
            return false;
        }
    }
    // Folders made here are synced into their parents, so that the file
    // is found where its rename puts it after a power cut too.
    QString missing = info.absolutePath();
    // Climbs to the topmost missing ancestor: for "/w/K/a/f", where only "/w" exists, missing ends
    // as "/w/K" and made is true.
    while (!QFileInfo::exists(QFileInfo(missing).absolutePath()) && QFileInfo(missing).absolutePath() != missing)
        missing = QFileInfo(missing).absolutePath();
    const bool made = !QFileInfo::exists(missing);
    if (!QDir().mkpath(info.absolutePath())) {
        Set(error, code, QStringLiteral("cannot create folder %1").arg(info.absolutePath()), EACCES);
        return false;
    }
    // Syncs the parent of each new folder, from the deepest one up to the parent of missing.
    for (QString dir = info.absolutePath(); made; dir = QFileInfo(dir).absolutePath()) {
        SyncFolder(QFileInfo(dir).absolutePath());
        if (dir == missing)
            break;
    }
    const QString temp = TemporaryNameFor(FPath);
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    // Stays 0600 until Commit sets the final mode.
    FFd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0) {
        const int err = errno;
        Set(error, code, QStringLiteral("cannot create %1: %2").arg(temp, QString::fromLocal8Bit(std::strerror(err))), err);
        return false;
    }
    return true;
}

bool TAtomicFile::Write(const char* data, qint64 size) {
    if (FFd < 0 || FErr != 0)
        return false;
    // The first bytes are kept for LooksExecutable.
    if (FHead.size() < kHeadBytes)
        FHead.append(data, static_cast<qsizetype>(std::min<qint64>(size, kHeadBytes - FHead.size())));
    qint64 done = 0;
    while (done < size) {
        // Short writes are continued and EINTR is retried. Any other error stays in FErr and makes
        // later writes fail.
        const ssize_t n = ::write(FFd, data + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FErr = errno;
            return false;
        }
        done += n;
    }
    return true;
}

// A negative mode keeps the permission bits of the file already at the target, else takes 0755 or
// 0644 by its first bytes.
bool TAtomicFile::Commit(int mode, QString* error, int* code) {
    const QByteArray tempName = QFile::encodeName(TemporaryNameFor(FPath));
    const QByteArray pathName = QFile::encodeName(FPath);
    if (FFd < 0) {
        Set(error, code, QStringLiteral("cannot write %1: not open").arg(FPath), EBADF);
        return false;
    }
    if (mode < 0) {
        struct stat st {};
        if (::stat(pathName.constData(), &st) == 0)
            mode = static_cast<int>(st.st_mode & 07777);
        else
            mode = LooksExecutable(FHead) ? 0755 : 0644;
    }
    // An earlier write error skips chmod, fsync and rename. The descriptor is closed in every
    // case.
    int err = FErr;
    if (err == 0 && ::fchmod(FFd, static_cast<mode_t>(mode)) != 0)
        err = errno;
    if (err == 0 && ::fsync(FFd) != 0)
        err = errno;
    ::close(FFd);
    FFd = -1;
    // rename replaces even a program that is running, and is all or nothing.
    if (err == 0 && ::rename(tempName.constData(), pathName.constData()) != 0)
        err = errno;
    // The folder too: after a power cut the rename is on disk only once
    // the folder is, and what follows it must not be there before it.
    if (err == 0) {
        // The rename has already happened, so the temporary name is gone and nothing is unlinked
        // here.
        err = SyncFolder(QFileInfo(FPath).absolutePath());
        if (err != 0) {
            FErr = err;
            Set(error, code, WriteError(), err);
            return false;
        }
    }
    // Before the rename, a failure removes the temporary, and the target is left as it was.
    if (err != 0) {
        ::unlink(tempName.constData());
        FErr = err;
        Set(error, code, WriteError(), err);
        return false;
    }
    return true;
}

QString TAtomicFile::WriteError() const {
    if (FErr == 0)
        return {};
    return QStringLiteral("cannot write %1: %2").arg(FPath, QString::fromLocal8Bit(std::strerror(FErr)));
}

// Only while open: after Commit FFd is -1, so the placed file is never removed.
void TAtomicFile::Discard() {
    if (FFd < 0)
        return;
    ::close(FFd);
    FFd = -1;
    ::unlink(QFile::encodeName(TemporaryNameFor(FPath)).constData());
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error, int* code, int mode,
                         const QString& root) {
    TAtomicFile out(path, root);
    if (!out.Open(error, code))
        return false;
    // The result is not checked here; a failed write stays in FErr, and Commit reports it.
    out.Write(data.constData(), data.size());
    return out.Commit(mode, error, code);
}

bool CopyFileAtomically(const QString& source, const QString& target, QString* error, int* code, int mode,
                        const QString& root) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        Set(error, code, QStringLiteral("cannot read %1: %2").arg(source, in.errorString()), ENOENT);
        return false;
    }
    TAtomicFile out(target, root);
    if (!out.Open(error, code))
        return false;
    // In pieces: an update's files may be as large as its 32-bit sizes allow.
    std::vector<char> buffer(kCopyBufferBytes);
    for (;;) {
        const qint64 n = in.read(buffer.data(), static_cast<qint64>(buffer.size()));
        // Returning here leaves out uncommitted, so its destructor deletes the temporary.
        if (n < 0) {
            Set(error, code, QStringLiteral("cannot read %1: %2").arg(source, in.errorString()), EIO);
            return false;
        }
        if (n == 0)
            break;
        // A write error ends the loop; Commit then reports it from FErr.
        if (!out.Write(buffer.data(), n))
            break;
    }
    return out.Commit(mode, error, code);
}

// Refused when a link lies on the way to the installed file. When nothing is installed there, true
// with no backup made. An empty backup path, meaning target is not in normalized form, gives
// false. Mode -1 lets Commit choose the backup's permission bits.
bool BackUpInstalledFile(const QString& appPath, const QString& updatePath, const QString& target, QString* error) {
    const QString installed = appPath + target;
    const QString backup = TWorkFolder(updatePath).Backup(target);
    if (const QString link = LinkOnTheWay(appPath, installed); !link.isEmpty()) {
        if (error)
            *error = LinkRefusedText(link);
        return false;
    }
    if (!QFileInfo(installed).isFile())
        return true;
    return !backup.isEmpty() && CopyFileAtomically(installed, backup, error, nullptr, -1, updatePath);
}

QJsonObject ReadJournalObject(const QString& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW refuses a link in place of
    // the file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat st {};
    QFile f;
    // fstat checks the very file that was opened. Once f is open, AutoCloseHandle makes QFile
    // close fd, so fd is closed here only when a check fails.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // Text that does not parse, or that is not a JSON object, gives an empty object.
    return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace updater
