#include "updater/uProcessScan.h"

#include "updater/uUpdateStart.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <unistd.h>

namespace updater {

namespace {
constexpr const char* DeletedSuffix = " (deleted)";
}

QString GetFullPath(pid_t pid) {
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || n >= ssize_t(sizeof buffer))
        return QString();
    QString path = QFile::decodeName(QByteArray(buffer, int(n)));
    if (path.endsWith(QLatin1String(DeletedSuffix)))
        path.chop(int(qstrlen(DeletedSuffix)));
    return path;
}

QList<pid_t> ProcessesOf(const QString& programPath) {
    const QString wanted = AsciiLower(programPath);
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        if (!ok || pid <= 0)
            continue;
        const QString path = GetFullPath(pid);
        if (!path.isEmpty() && AsciiLower(path) == wanted)
            found.append(pid);
    }
    return found;
}

}  // namespace updater
