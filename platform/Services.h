#pragma once
// Services of the system: a manager interface, a backend over systemd
// (systemctl run with an argument vector, unit files of our own) and a
// folder-backed fake that tests and dry runs can inspect.
#include <QString>
#include <memory>

namespace platform {

inline constexpr int SERVICE_WIN32_OWN_PROCESS = 16;
inline constexpr int SERVICE_AUTO_START = 2;
inline constexpr int SERVICE_DEMAND_START = 3;

struct ServiceSpec {
    QString binaryPath;
    QString name;
    QString displayName;
    int serviceType = SERVICE_WIN32_OWN_PROCESS;
    int startType = SERVICE_AUTO_START;
};

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    // False when the manager cannot be reached at all.
    virtual bool Available() = 0;
    virtual bool Exists(const QString& name) = 0;
    virtual bool IsRunning(const QString& name) = 0;
    // Asks the service to stop; does not wait.
    virtual bool Stop(const QString& name) = 0;
    virtual bool Start(const QString& name) = 0;
    virtual bool Delete(const QString& name) = 0;
    virtual bool Create(const ServiceSpec& spec) = 0;
    // The error code of the last failed call (errno-like, or a tool's exit code).
    virtual int LastError() const = 0;
};

// Names a manager accepts: letters, digits and "-_.@", at most 200, not
// beginning with "-" or ".". Anything else is refused before any tool runs.
bool ValidServiceName(const QString& name);

// The systemd backend: system units when run as root, else the user's;
// unit files go to unitFolder when given.
std::unique_ptr<ServiceManager> SystemdServiceManager(const QString& unitFolder = {});
// The fake: one JSON file per service in folder.
std::unique_ptr<ServiceManager> FolderServiceManager(const QString& folder);
// $KOX_FAKE_SERVICES names a folder: the fake there; else systemd.
std::unique_ptr<ServiceManager> DefaultServiceManager();

}  // namespace platform
