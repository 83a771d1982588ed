#pragma once
// Install actions of an update: register components, install services,
// write registry values, as listed in the "Actions" element of the
// version description.
#include "platform/Registry.h"
#include "platform/Services.h"

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

namespace updater {

using TOnUpdateProgress = std::function<void(const QString&)>;

// Raised by an action that cannot go on (a DWORD text that is no number);
// it ends the list.
class TActionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Items of a "Params" text: ";" and blanks separate, double quotes keep blanks.
QStringList SplitDelimited(const QString& text, QChar delimiter = QLatin1Char(';'));

class TUpdateActions {
public:
    TUpdateActions();
    ~TUpdateActions();

    // The element stays owned by its document, which must outlive DoActions.
    bool LoadFromNode(const QDomElement& element);
    // True when every action succeeded; a failed one is logged and the next
    // still runs. Throws TActionError (logged first) when one cannot go on.
    bool DoActions();
    bool HasActions() const { return !FActionsXml.isNull(); }

    bool RegisterOleFile(const QString& strOleFileName, bool OleAction);
    bool InstallService(const QString& ServiceFile, const QString& ServiceName, const QString& ServiceShowName,
                        const QString& ServiceDesc);
    bool Registry(const QString& ARoot, const QString& APath, const QString& AKey, const QString& AKeyType,
                  const QString& AKeyValue);

    // One log line per action run: done, or failed with its reason.
    void SetOnLog(std::function<void(const QString&)> log) { FOnLog = std::move(log); }
    TOnUpdateProgress OnUpdateProgress() const { return FOnUpdateProgress; }
    void SetOnUpdateProgress(TOnUpdateProgress handler) { FOnUpdateProgress = std::move(handler); }
    QString AppPath() const { return FAppPath; }
    void SetAppPath(const QString& path) { FAppPath = path; }
    QString UpdatePath() const { return FUpdatePath; }
    void SetUpdatePath(const QString& path) { FUpdatePath = path; }
    const QStringList& DelayUpdateFiles() const { return FUpdateFiles; }
    // Whether the install copy must leave this entry of the file list to an
    // INSTALL action: "\" + its bare name is listed, in any letter case.
    bool IsDelayed(const QString& localName) const;

    // The system's services and registry; by default the real ones.
    void SetServiceManager(std::unique_ptr<platform::ServiceManager> scm);
    void SetRegistryStore(std::unique_ptr<platform::RegistryStore> store);
    void SetServiceStopWaitMs(int ms) { FStopWaitMs = ms; }

private:
    void Report(const QString& text);
    void Log(const QString& text);
    platform::ServiceManager& Scm();
    platform::RegistryStore& Store();

    QDomElement FActionsXml;
    TOnUpdateProgress FOnUpdateProgress;
    std::function<void(const QString&)> FOnLog;
    QString FLastFailure;  // why the running action failed
    QString FAppPath;     // program folder, ending in "/"
    QString FUpdatePath;  // download folder "KEZUPDATE", ending in "/"
    QStringList FUpdateFiles;
    std::unique_ptr<platform::ServiceManager> FScm;
    std::unique_ptr<platform::RegistryStore> FRegistry;
    int FStopWaitMs = 2000;
};

}  // namespace updater
