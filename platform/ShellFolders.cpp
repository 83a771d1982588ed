/*
 * Resolves folder paths from the running program's /proc/self/exe link and from environment
 * variables, with home-relative defaults.
 */
#include "platform/ShellFolders.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>

namespace platform {

QString ProgramFolder() {
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

static QString EnvOr(const char* name, const QString& fallback) {
    const char* value = std::getenv(name);
    // An unset variable and one set to an empty string both give the fallback.
    return (value && *value) ? QString::fromLocal8Bit(value) : fallback;
}

QString SpecialFolder(int csidl) {
    const QString home = EnvOr("HOME", QString());
    QString path;
    switch (csidl) {
    case CSIDL_COMMON_APPDATA:
        // KOX_COMMON_APPDATA wins over XDG_DATA_HOME; with HOME unset as well, the path stays
        // empty.
        path = EnvOr("KOX_COMMON_APPDATA",
                     EnvOr("XDG_DATA_HOME", home.isEmpty() ? QString() : home + QStringLiteral("/.local/share")));
        break;
    case CSIDL_APPDATA:
        path = EnvOr("XDG_CONFIG_HOME", home.isEmpty() ? QString() : home + QStringLiteral("/.config"));
        break;
    default:
        return QString();
    }
    // Trailing slashes are stripped but a lone "/" is kept, so "/data//" becomes "/data".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

}  // namespace platform
