/*
 * Stateless helpers for the updater's start: they read the caller from the arguments, derive the
 * base folder and the per-installation work folder from the paths, read the installed version from
 * its XML file, and turn the version check, caller, silence and client count into one start
 * outcome.
 */
#include "updater/uUpdateStart.h"

#include "Units/MD5Ex.h"
#include "Units/VemoStrings.h"
#include "platform/ShellFolders.h"
#include "updater/uXmlGuard.h"

#include "updater/uUpdateComm.h"

#include <QDomDocument>
#include <QFileInfo>

namespace updater {

TCallerType CallerFromArguments(const QStringList& args) {
    // Only an exact "1" as the first argument counts as manual; "01", "1 " or a later "1" all
    // count as the main client.
    return !args.isEmpty() && args.first() == QLatin1String("1") ? ctManual : ctApp;
}

QString BaseFolder(const QString& commonAppData, const QString& appPath) {
    if (commonAppData.isEmpty())
        return appPath + QLatin1String(FallbackBaseFolder);
    QString base = commonAppData;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QLatin1String(BaseFolderName);
}

QString WorkFolderName(const QString& appPath) {
    // Upper-casing first gives paths that differ only in ASCII case, such as "/opt/app/" and
    // "/OPT/APP/", one shared work folder.
    return units::Md5OfAnsiText(units::AsciiUpperCase(appPath));
}

QString DefaultBaseFolder(const QString& appPath) {
    return BaseFolder(platform::SpecialFolder(platform::CSIDL_COMMON_APPDATA), appPath);
}

QString WorkFolder(const QString& baseFolder, const QString& appPath) {
    return baseFolder + WorkFolderName(appPath) + QLatin1Char('/');
}

QString GetVemoVersion(const QString& fileName, const std::function<void(const QString&)>& log) {
    if (!QFileInfo::exists(fileName))
        return QString();
    try {
        TGuardedXmlReader xml(TGuardedXmlReader::File{fileName});
        xml.ReadToRoot();
        const QString ns = xml.Token().namespaceUri().toString();
        QDomDocument doc;
        QDomElement ver;
        xml.ReadChildren([&] {
            // Only the first Ver child in the root's namespace is kept; later ones are read past.
            if (ver.isNull() && xml.IsElement(ns, QLatin1StringView("Ver")))
                ver = xml.ReadTree(doc);
        });
        xml.ReadToEnd();
        return ver.text();
    } catch (const EXmlLoadError& e) {
        if (log)
            log(QStringLiteral("GetVemoVersion: ") + QString::fromStdString(e.what()));
    }
    return QString();
}

bool ServerVersionIsNewer(const QString& serverVersion, const QString& localVersion) {
    return OrdinalGreater(serverVersion, localVersion);
}

TStartOutcome DecideStart(bool updateNeeded, TCallerType caller, bool silent, int mainClientCount) {
    if (!updateNeeded)
        return TStartOutcome::NoUpdate;
    // Only a silent call from the main client is refused while more than one main client runs; a
    // manual check or a visible run is still offered.
    if (caller == ctApp && silent && mainClientCount > 1)
        return TStartOutcome::TooManyClients;
    return TStartOutcome::Offer;
}

bool ShowsWindow(TCallerType caller, bool silent) { return caller == ctManual || !silent; }

}  // namespace updater
