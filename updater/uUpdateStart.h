#pragma once
// The decisions of the updater's start: who called it, where its folders
// lie, which version is installed and whether an update is needed.
#include <QString>
#include <QStringList>
#include <functional>

namespace updater {

enum TCallerType { ctUnknown, ctApp, ctManual };

inline constexpr const char* AppTitle = "CorvanePimbo升级向导";
inline constexpr const char* BaseFolderName = "KezPimbo/";
inline constexpr const char* FallbackBaseFolder = "Users/Update/";
inline constexpr const char* VersionFileName = "Version.xml";
inline constexpr const char* VersionListFileName = "VersionList.xml";

// The arguments after the program name: "1" first is a manual check,
// anything else, or nothing, a call by the main client.
TCallerType CallerFromArguments(const QStringList& args);

// The base folder ("/" at the end): the common application-data folder +
// "KezPimbo/", or appPath + "Users/Update/" when there is none.
QString BaseFolder(const QString& commonAppData, const QString& appPath);
// The 32 upper-case hex digits of the MD5 of appPath (with its trailing
// "/"), ASCII upper-cased and in the ANSI code page: the name of the
// installation's work folder below the base folder.
QString WorkFolderName(const QString& appPath);
// The base folder of this system: from the common application-data folder.
QString DefaultBaseFolder(const QString& appPath);
// The work folder of an installation below a base folder, "/" at the end.
QString WorkFolder(const QString& baseFolder, const QString& appPath);

// The "Ver" child of the root of a "Version.xml"; empty when the file is
// missing or has none. A load error is handed to log as
// "GetVemoVersion: " + the message, and the result is empty.
QString GetVemoVersion(const QString& fileName, const std::function<void(const QString&)>& log);

// An update is needed when the server's version is ordinally greater.
bool ServerVersionIsNewer(const QString& serverVersion, const QString& localVersion);

// What the start leads to once the versions are known.
enum class TStartOutcome { NoUpdate, Offer, TooManyClients };
TStartOutcome DecideStart(bool updateNeeded, TCallerType caller, bool silent, int mainClientCount);
// The window is shown for a manual check and for every run that is not silent.
bool ShowsWindow(TCallerType caller, bool silent);

}  // namespace updater
