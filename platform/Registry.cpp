/*
 * Keeps registry-style values in one JSON file, matching root, key path and value name without
 * regard to case. Write takes an flock on a side file, loads the whole file, changes one value and
 * replaces the file through QSaveFile, so writers holding the lock do not lose each other's
 * changes. Read takes no lock, and the replacement gives it either the old or the new content. A
 * missing file reads as empty; an unreadable or damaged one fails.
 */
#include "platform/Registry.h"

#include "platform/ShellFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Layout: { root: { key path: { value name: {"type": "string"|"dword", "data": ...} } } }

namespace platform {

namespace {

// Key paths are stored with backslashes and no leading or trailing separator: "/Software/Foo/"
// becomes "Software\Foo".
QString NormalKeyPath(QString path) {
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

// The member whose name equals key without regard to ASCII case.
QString FindMember(const QJsonObject& object, const QString& key) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    // With no match the key itself comes back, so a new member goes in under the caller's spelling
    // and an existing one keeps its stored spelling.
    return key;
}

bool Load(const QString& file, QJsonObject* out, QString* error) {
    QFile f(file);
    // A missing file is an empty registry, not an error.
    if (!f.exists()) {
        *out = {};
        return true;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    // Valid JSON that is not an object counts as damaged too.
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = QStringLiteral("damaged registry file %1").arg(file);
        return false;
    }
    *out = doc.object();
    return true;
}

}  // namespace

RegistryStore::RegistryStore(QString file) : FFile(std::move(file)) {}

QString RegistryStore::DefaultFile() {
    const QByteArray env = qgetenv("KOX_REGISTRY_FILE");
    if (!env.isEmpty())
        return QFile::decodeName(env);
    return SpecialFolder(CSIDL_APPDATA) + QStringLiteral("/kox/registry.json");
}

bool RegistryStore::Write(const QString& root, const QString& path, const QString& name, const RegistryData& value,
                          QString* error) {
    // The folder must exist for both the lock file and QSaveFile's temporary file.
    QDir().mkpath(QFileInfo(FFile).absolutePath());
    // One writer at a time: read, change and replace under a lock.
    const QByteArray lockName = QFile::encodeName(FFile + QStringLiteral(".lock"));
    const int lockFd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // When the lock file cannot be opened, the write goes ahead without the lock.
    if (lockFd >= 0)
        ::flock(lockFd, LOCK_EX);
    // Closing the descriptor releases the flock on every return path, after the save has
    // committed.
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0)
                ::close(fd);
        }
    } unlock{lockFd};

    QJsonObject all;
    if (!Load(FFile, &all, error))
        return false;
    const QString rootKey = FindMember(all, root);
    QJsonObject keys = all.value(rootKey).toObject();
    const QString keyPath = FindMember(keys, NormalKeyPath(path));
    QJsonObject values = keys.value(keyPath).toObject();
    QJsonObject entry;
    if (const auto* text = std::get_if<QString>(&value)) {
        entry.insert(QStringLiteral("type"), QStringLiteral("string"));
        entry.insert(QStringLiteral("data"), *text);
    } else {
        entry.insert(QStringLiteral("type"), QStringLiteral("dword"));
        // JSON numbers are doubles, which hold every 32-bit value exactly.
        entry.insert(QStringLiteral("data"), static_cast<double>(std::get<std::uint32_t>(value)));
    }
    values.insert(FindMember(values, name), entry);
    keys.insert(keyPath, values);
    all.insert(rootKey, keys);

    QSaveFile out(FFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(all).toJson()) < 0 || !out.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(FFile, out.errorString());
        return false;
    }
    return true;
}

std::optional<RegistryData> RegistryStore::Read(const QString& root, const QString& path, const QString& name) const {
    QJsonObject all;
    if (!Load(FFile, &all, nullptr))
        return std::nullopt;
    const QJsonObject keys = all.value(FindMember(all, root)).toObject();
    const QJsonObject values = keys.value(FindMember(keys, NormalKeyPath(path))).toObject();
    const QString member = FindMember(values, name);
    if (!values.contains(member))
        return std::nullopt;
    const QJsonObject entry = values.value(member).toObject();
    // Any other type, or none, reads as a string; data that is not a string then reads as empty.
    if (entry.value(QStringLiteral("type")).toString() == QLatin1String("dword"))
        return RegistryData(static_cast<std::uint32_t>(entry.value(QStringLiteral("data")).toDouble()));
    return RegistryData(entry.value(QStringLiteral("data")).toString());
}

}  // namespace platform
