/*
 * Resolves the per-user runtime folder and names the object files kept in it. ChosenPath picks the
 * folder from the environment; RuntimeDir creates only its last component, then inspects the path
 * without following links and throws through Refuse unless it is a folder owned by the effective
 * user and closed to group and others. ObjectFileName turns any name into a short fixed-length
 * file name by hashing it.
 */
#include "platform/RuntimeDir.h"

#include "platform/Error.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// 32 hex digits (128 bits) keep names apart and file names short, which
// matters for socket paths.
constexpr int kDigestHexChars = 32;

QString ChosenPath() {
    // An empty variable counts as unset, since qgetenv gives an empty array for both.
    const QByteArray own = qgetenv("KOX_RUNTIME_DIR");
    if (!own.isEmpty())
        return QFile::decodeName(own);
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty())
        return QFile::decodeName(xdg) + QStringLiteral("/kox");
    // The fallback uses the effective uid, e.g. uid 1000 gives /tmp/kox-1000.
    return QStringLiteral("/tmp/kox-%1").arg(geteuid());
}

[[noreturn]] void Refuse(const QString& path, const std::string& reason) {
    throw Error("runtime folder " + path.toStdString() + " refused: " + reason);
}

}  // namespace

QString RuntimeDir() {
    const QString path = ChosenPath();
    const QByteArray native = QFile::encodeName(path);

    // Only the last component is ever created; its parent must exist.
    if (::mkdir(native.constData(), 0700) == 0) {
        // The umask may have taken owner bits away.
        if (::chmod(native.constData(), 0700) != 0)
            Refuse(path, std::string("cannot set mode 0700: ") + std::strerror(errno));
    } else if (errno != EEXIST) {
        Refuse(path, std::string("cannot create it: ") + std::strerror(errno));
    }

    struct stat st {};
    // lstat rather than stat, so a symbolic link placed at the path is seen as a link and not
    // judged by its target.
    if (::lstat(native.constData(), &st) != 0)
        Refuse(path, std::string("cannot inspect it: ") + std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        Refuse(path, "it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        Refuse(path, "it is not a folder");
    if (st.st_uid != ::geteuid())
        Refuse(path, "it belongs to uid " + std::to_string(st.st_uid) + ", not to uid " +
                         std::to_string(::geteuid()));
    // Any group or other bit refuses the folder, e.g. mode 0750 masks to 050 and is reported as
    // "mode 0750".
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        Refuse(path, std::string("it is open to group or others (mode ") + mode + ")");
    }
    return path;
}

QString ObjectFileName(const char* kind, const QByteArray& name) {
    // SHA-256 gives 64 hex digits and the first 32 are kept, so ObjectFileName("map", name) is
    // always "map-" plus 32 digits, 36 characters.
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(kind) + QLatin1Char('-') + QString::fromLatin1(digest.left(kDigestHexChars));
}

}  // namespace platform
