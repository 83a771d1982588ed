/*
 * Implements two ServiceManager backends behind one interface, plus the factories that choose
 * between them. SystemdManager drives systemctl through QProcess with an argument vector, adding
 * --user when not root, and writes its own unit files; FolderManager keeps one JSON file per
 * service with a "running" flag. Every public method checks the name first, and failures store a
 * code in FLastError, which LastError returns; a later success does not reset it.
 * DefaultServiceManager picks the folder fake when KOX_FAKE_SERVICES is set.
 */
#include "platform/Services.h"

#include "platform/ShellFolders.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace platform {

bool ValidServiceName(const QString& name) {
    // Size counts UTF-16 units; any character outside the ASCII set below fails the loop, e.g.
    // "web ui" is refused at the space.
    if (name.isEmpty() || name.size() > 200 || name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '_' || u == '.' || u == '@';
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// Applied separately to starting and to finishing, so one Run can wait about two minutes before
// giving up.
constexpr int kToolTimeoutMs = 60000;

// Only a refused name touches *lastError, setting EINVAL.
bool CheckName(const QString& name, int* lastError) {
    if (ValidServiceName(name))
        return true;
    *lastError = EINVAL;
    return false;
}

// systemd's quoting of one word of ExecStart: double quotes, with "\" and
// '"' escaped; "%" and "$" doubled so they are taken as they are.
QString SystemdWord(const QString& word) {
    // Traced: a"b%c becomes "a\"b%%c", quotes added around the whole word.
    QString out = QStringLiteral("\"");
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            out += c;
        out += c;
    }
    return out + QLatin1Char('"');
}

// A unit's Description is one line.
QString OneLine(QString text) {
    for (QChar& c : text) {
        // Control characters, newlines included, become spaces so the text cannot begin another
        // unit line, e.g. "A\nB" becomes "A B".
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    return text;
}

class SystemdManager final : public ServiceManager {
public:
    // Whether user units are used is fixed once, from the effective uid at construction.
    explicit SystemdManager(QString unitFolder) : FUser(::geteuid() != 0), FUnitFolder(std::move(unitFolder)) {}

    // Both a nonzero exit and a tool that could not run (-1) count as unavailable.
    bool Available() override { return Run({QStringLiteral("--version")}) == 0; }

    bool Exists(const QString& name) override {
        if (!Check(name))
            return false;
        QString out;
        // A failed systemctl call counts as absent, as does empty output or the LoadState value
        // "not-found".
        if (Run({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("LoadState"), QStringLiteral("--value"),
                 Unit(name)},
                &out) != 0)
            return false;
        const QString state = out.trimmed();
        return !state.isEmpty() && state != QLatin1String("not-found");
    }

    bool IsRunning(const QString& name) override {
        // is-active --quiet prints nothing and exits 0 only for an active unit.
        return Check(name) && Run({QStringLiteral("is-active"), QStringLiteral("--quiet"), Unit(name)}) == 0;
    }

    bool Stop(const QString& name) override {
        // --no-block returns once the stop job is queued, which is what the interface's Stop
        // promises.
        return Check(name) && Ok(Run({QStringLiteral("stop"), QStringLiteral("--no-block"), Unit(name)}));
    }

    bool Start(const QString& name) override { return Check(name) && Ok(Run({QStringLiteral("start"), Unit(name)})); }

    bool Delete(const QString& name) override {
        if (!Check(name))
            return false;
        // The result is ignored so that a unit never enabled, or already unknown, can still be
        // removed.
        Run({QStringLiteral("disable"), Unit(name)});
        const QString file = UnitFile(name);
        // A unit file that is already gone is not an error; only a failed removal is, reported as
        // EACCES.
        if (QFile::exists(file) && !QFile::remove(file)) {
            FLastError = EACCES;
            return false;
        }
        // The reload makes systemd forget the removed unit file.
        return Ok(Run({QStringLiteral("daemon-reload")}));
    }

    bool Create(const ServiceSpec& spec) override {
        if (!Check(spec.name))
            return false;
        // Exists asks systemd, so a unit loaded from any folder blocks creation, while a failing
        // systemctl lets creation go on.
        if (Exists(spec.name)) {
            FLastError = EEXIST;
            return false;
        }
        // The three-argument arg fills %1, %2 and %3 in one pass, so a "%" inside the description
        // or path is not substituted again.
        const QString text = QStringLiteral(
                                 "[Unit]\n"
                                 "Description=%1\n"
                                 "\n"
                                 "[Service]\n"
                                 "Type=simple\n"
                                 "ExecStart=%2\n"
                                 "\n"
                                 "[Install]\n"
                                 "WantedBy=%3\n")
                                 .arg(OneLine(spec.displayName), SystemdWord(spec.binaryPath),
                                      FUser ? QStringLiteral("default.target") : QStringLiteral("multi-user.target"));
        // A failure here is not checked; it surfaces when the save below fails.
        QDir().mkpath(UnitFolder());
        // QSaveFile writes a temporary file and renames it on commit, so a partly written unit
        // file never appears under the real name.
        QSaveFile out(UnitFile(spec.name));
        if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit()) {
            FLastError = EACCES;
            return false;
        }
        // systemd must reload before it can enable a unit file it has not yet read.
        if (!Ok(Run({QStringLiteral("daemon-reload")})))
            return false;
        // Any other start type, such as SERVICE_DEMAND_START, leaves the unit installed but not
        // enabled.
        if (spec.startType == SERVICE_AUTO_START)
            return Ok(Run({QStringLiteral("enable"), Unit(spec.name)}));
        return true;
    }

    int LastError() const override { return FLastError; }

private:
    bool Check(const QString& name) { return CheckName(name, &FLastError); }

    // A nonzero exit code becomes the stored error, e.g. systemctl start exiting with 5 makes
    // LastError return 5.
    bool Ok(int code) {
        if (code == 0)
            return true;
        FLastError = code;
        return false;
    }

    static QString Unit(const QString& name) { return name + QStringLiteral(".service"); }

    QString UnitFolder() const {
        if (!FUnitFolder.isEmpty())
            return FUnitFolder;
        // With no override, root writes system units to /etc/systemd/system and other users write
        // under the SpecialFolder(CSIDL_APPDATA) result.
        return FUser ? SpecialFolder(CSIDL_APPDATA) + QStringLiteral("/systemd/user")
                     : QStringLiteral("/etc/systemd/system");
    }
    QString UnitFile(const QString& name) const { return UnitFolder() + QLatin1Char('/') + Unit(name); }

    // Exit code of systemctl; -1 when it could not run or took too long.
    int Run(QStringList args, QString* out = nullptr) {
        // args is taken by value, so prepending --user leaves the caller's list as it was.
        if (FUser)
            args.prepend(QStringLiteral("--user"));
        QProcess p;
        // Separate channels keep stderr out of the standard output that Exists parses.
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral("systemctl"), args);
        // On timeout the process is killed and given a second to be reaped, and ENOENT is
        // recorded.
        if (!p.waitForStarted(kToolTimeoutMs) || !p.waitForFinished(kToolTimeoutMs)) {
            p.kill();
            p.waitForFinished(1000);
            FLastError = ENOENT;
            return -1;
        }
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        // A systemctl that crashed or was killed yields -1, so it never counts as success.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    bool FUser;
    QString FUnitFolder;
    int FLastError = 0;
};

class FolderManager final : public ServiceManager {
public:
    explicit FolderManager(QString folder) : FFolder(std::move(folder)) {}

    // True when the folder already exists or could be created.
    bool Available() override { return QDir().mkpath(FFolder); }
    bool Exists(const QString& name) override { return Check(name) && QFile::exists(File(name)); }
    bool IsRunning(const QString& name) override {
        // Load yields an empty object for an unreadable or malformed file, so such a service reads
        // as not running.
        return Exists(name) && Load(name).value(QStringLiteral("running")).toBool();
    }
    bool Stop(const QString& name) override { return SetRunning(name, false); }
    bool Start(const QString& name) override {
        if (!Exists(name)) {
            FLastError = ENOENT;
            return false;
        }
        // A service whose program is gone cannot start, as with the real manager.
        if (!QFile::exists(Load(name).value(QStringLiteral("binaryPath")).toString())) {
            FLastError = ENOENT;
            return false;
        }
        return SetRunning(name, true);
    }
    bool Delete(const QString& name) override {
        // A failed removal is also reported as ENOENT.
        if (!Exists(name) || !QFile::remove(File(name))) {
            FLastError = ENOENT;
            return false;
        }
        return true;
    }
    bool Create(const ServiceSpec& spec) override {
        // Available makes sure the folder exists before the file is written.
        if (!Check(spec.name) || !Available())
            return false;
        if (QFile::exists(File(spec.name))) {
            FLastError = EEXIST;
            return false;
        }
        QJsonObject o;
        o.insert(QStringLiteral("binaryPath"), spec.binaryPath);
        o.insert(QStringLiteral("displayName"), spec.displayName);
        o.insert(QStringLiteral("serviceType"), spec.serviceType);
        o.insert(QStringLiteral("startType"), spec.startType);
        // A new service is always stopped, whatever its startType.
        o.insert(QStringLiteral("running"), false);
        return Save(spec.name, o);
    }
    int LastError() const override { return FLastError; }

private:
    bool Check(const QString& name) { return CheckName(name, &FLastError); }
    // Names are validated first and cannot hold "/", e.g. "web" maps to <folder>/web.json.
    QString File(const QString& name) const { return FFolder + QLatin1Char('/') + name + QStringLiteral(".json"); }
    QJsonObject Load(const QString& name) const {
        QFile f(File(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // fromJson gives a null document on a parse error, whose object() is empty.
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    bool Save(const QString& name, const QJsonObject& o) {
        QSaveFile out(File(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(o).toJson()) < 0 || !out.commit()) {
            FLastError = EACCES;
            return false;
        }
        return true;
    }
    bool SetRunning(const QString& name, bool running) {
        if (!Exists(name)) {
            FLastError = ENOENT;
            return false;
        }
        // The other fields are loaded and written back, so only "running" changes.
        QJsonObject o = Load(name);
        o.insert(QStringLiteral("running"), running);
        return Save(name, o);
    }

    QString FFolder;
    int FLastError = 0;
};

}  // namespace

std::unique_ptr<ServiceManager> SystemdServiceManager(const QString& unitFolder) {
    return std::make_unique<SystemdManager>(unitFolder);
}

std::unique_ptr<ServiceManager> FolderServiceManager(const QString& folder) {
    return std::make_unique<FolderManager>(folder);
}

std::unique_ptr<ServiceManager> DefaultServiceManager() {
    // An empty variable counts as unset and selects systemd.
    const QByteArray fake = qgetenv("KOX_FAKE_SERVICES");
    if (!fake.isEmpty())
        return FolderServiceManager(QFile::decodeName(fake));
    return SystemdServiceManager();
}

}  // namespace platform
