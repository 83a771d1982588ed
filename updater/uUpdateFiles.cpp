#include "updater/uUpdateFiles.h"

#include "updater/uUpdateComm.h"

#include "Units/MD5Ex.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

void Set(QString* error, int* code, const QString& text, int err) {
    if (error)
        *error = text;
    if (code)
        *code = err;
}

bool LooksExecutable(const QByteArray& data) {
    return data.startsWith("\x7f" "ELF") || data.startsWith("#!");
}

}  // namespace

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
        matched += matched.isEmpty() ? name : QLatin1Char('/') + name;
        at = QDir(at).filePath(name);
    }
    return matched;
}

QString BareFileName(const QString& localName) {
    QString name = localName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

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

QString TemporaryNameFor(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".kox-new");
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error, int* code, int mode) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        Set(error, code, QStringLiteral("cannot create folder %1").arg(info.absolutePath()), EACCES);
        return false;
    }
    if (mode < 0) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0)
            mode = static_cast<int>(st.st_mode & 07777);
        else
            mode = LooksExecutable(data) ? 0755 : 0644;
    }
    const QString temp = TemporaryNameFor(path);
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int err = errno;
        Set(error, code, QStringLiteral("cannot create %1: %2").arg(temp, QString::fromLocal8Bit(std::strerror(err))), err);
        return false;
    }
    qint64 done = 0;
    int err = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<std::size_t>(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        done += n;
    }
    if (err == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        err = errno;
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    ::close(fd);
    // rename replaces even a program that is running, and is all or nothing.
    if (err == 0 && ::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tempName.constData());
        Set(error, code, QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))), err);
        return false;
    }
    return true;
}

bool CopyFileAtomically(const QString& source, const QString& target, QString* error, int* code, int mode) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        Set(error, code, QStringLiteral("cannot read %1: %2").arg(source, in.errorString()), ENOENT);
        return false;
    }
    return WriteFileAtomically(target, in.readAll(), error, code, mode);
}

}  // namespace updater
