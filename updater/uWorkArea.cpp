#include "updater/uWorkArea.h"

#include "Units/MD5Ex.h"
#include "updater/uUpdateFiles.h"
#include "updater/uUpdateStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace {

// A path is far shorter; anything longer is not an owner record.
constexpr qint64 kOwnerLimit = 64 * 1024;

constexpr const char* kAreaLog = "工作目录属于路径仅大小写不同的另一安装，本安装使用: ";
constexpr const char* kAreaFailedLog = "无法建立本安装的工作目录: ";

enum class TClaim { Absent, Ours, Other, Unreadable };

TClaim OwnerOf(const QString& work, const QString& appPath) {
    const QByteArray path = QFile::encodeName(work + QLatin1String(kOwnerFile));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? TClaim::Absent : TClaim::Unreadable;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return TClaim::Unreadable;
    QFile f;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kOwnerLimit ||
        !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return TClaim::Unreadable;
    }
    const QByteArray owner = f.read(kOwnerLimit + 1);
    if (owner.isEmpty() || owner.size() > kOwnerLimit)
        return TClaim::Unreadable;
    return owner == QFile::encodeName(appPath) ? TClaim::Ours : TClaim::Other;
}

TClaim JournalOf(const QString& work, const QString& appPath) {
    const QString journal = TWorkFolder(work).Journal();
    if (!QFileInfo::exists(journal) && !QFileInfo(journal).isSymLink())
        return TClaim::Absent;
    const QJsonValue app = ReadJournalObject(journal).value(QStringLiteral("app"));
    if (!app.isString())
        return TClaim::Unreadable;
    return app.toString() == appPath ? TClaim::Ours : TClaim::Other;
}

bool HoldsJournal(const QString& folder) {
    const QString journal = TWorkFolder(folder).Journal();
    return QFileInfo::exists(journal) || QFileInfo(journal).isSymLink();
}

// An installation's area (a real folder, not a link) still mid-update.
bool AreaInUse(const QString& area) {
    const QFileInfo info(QDir::cleanPath(area));
    return info.isDir() && !info.isSymLink() && HoldsJournal(info.filePath() + QLatin1Char('/'));
}

// Records appPath as the top's owner; without a journal no install had
// begun, and what an earlier run left (of whichever installation) is
// dropped: it costs only a download again.
void Claim(const QString& work, const QString& appPath, bool dropLeftovers, const TLog& log) {
    if (dropLeftovers) {
        RemoveTree(TWorkFolder(work).Download());
        RemoveTree(TWorkFolder(work).Backup());
    }
    // Unrecorded, a later run of the other installation finds no journal
    // of its own here either, and claims the folder the same way.
    const QString owner = work + QLatin1String(kOwnerFile);
    // A folder or a link in its place would take no rename.
    if (!QFileInfo(owner).isFile() || QFileInfo(owner).isSymLink())
        RemoveTree(owner);
    QString error;
    if (!WriteFileAtomically(owner, QFile::encodeName(appPath), &error, nullptr, 0600, work))
        log(error);
}

// The descriptions the main client placed at the top, for the area's run.
bool CopyDescriptions(const QString& work, const QString& area, QString* error) {
    for (const char* name : {VersionFileName, VersionListFileName}) {
        const QString source = work + QLatin1String(name);
        const QFileInfo info(source);
        if (!info.isFile() || info.isSymLink())
            continue;
        if (!CopyFileAtomically(source, area + QLatin1String(name), error, nullptr, 0600, work))
            return false;
    }
    return true;
}

}  // namespace

QString OwnArea(const QString& work, const QString& appPath) {
    // The path's own bytes: every two paths get two names.
    return work + QString::fromLatin1(units::Md5DigestToHex(units::Md5String(QFile::encodeName(appPath)))) +
           QLatin1Char('/');
}

QString ChooseWorkArea(const QString& work, const QString& appPath, const TLog& log) {
    const QString own = OwnArea(work, appPath);
    bool top = false;
    if (!AreaInUse(own)) {
        const TClaim owner = OwnerOf(work, appPath);
        const TClaim journal = JournalOf(work, appPath);
        switch (journal) {
        case TClaim::Ours:
            top = true;
            break;
        case TClaim::Other:
            break;
        case TClaim::Unreadable:
            // Whose it was only the owner record can tell.
            top = owner == TClaim::Ours || owner == TClaim::Absent;
            break;
        case TClaim::Absent:
            top = owner != TClaim::Other;
            break;
        }
        if (top && owner != TClaim::Ours)
            Claim(work, appPath, journal == TClaim::Absent, log);
    }
    if (top) {
        // A run that finished in its own area left nothing there to keep.
        RemoveTree(own);
        return work;
    }
    if (!LinkOnTheWay(work, own, true).isEmpty())
        RemoveTree(own);
    QString error;
    if (!MakeRealFolder(own) || !CopyDescriptions(work, own, &error)) {
        log(QString::fromUtf8(kAreaFailedLog) + own + (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
        return {};
    }
    log(QString::fromUtf8(kAreaLog) + own);
    return own;
}

QStringList WorkFolderRemovals(const QString& work) {
    const QDir dir(work);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList removals;
    bool kept = false;
    for (const QString& name : names) {
        if (name != QLatin1String(KEZUPDATE) && name != QLatin1String(KEZUPDATEBACK) && AreaInUse(work + name))
            kept = true;
        else
            removals << work + name;
    }
    if (!kept)
        return {QDir::cleanPath(work)};
    return removals;
}

bool RemoveWorkFolder(const QString& work) {
    bool ok = true;
    for (const QString& path : WorkFolderRemovals(work))
        ok = RemoveTree(path) && ok;
    return ok;
}

}  // namespace updater
