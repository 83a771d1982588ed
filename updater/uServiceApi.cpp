/*
 * Creates and reinstalls services through a ServiceManager, writing any description to the
 * registry after a successful create. ServiceCreate checks Available() first, and ServiceReinstall
 * leaves that to its caller. WaitServiceStopped polls until the service stops or time runs out.
 */
#include "updater/uServiceApi.h"

#include <QDeadlineTimer>
#include <QThread>

namespace updater {

namespace {

bool CreateWithDescription(platform::ServiceManager& scm, platform::RegistryStore& registry,
                           const QString& binaryPath, const QString& name, const QString& displayName,
                           const QString& description, int serviceType, int startType) {
    // A failed create returns before anything is written to the registry.
    if (!scm.Create({binaryPath, name, displayName, serviceType, startType}))
        return false;
    if (!description.isEmpty())
        registry.Write(QStringLiteral("HKEY_LOCAL_MACHINE"), QLatin1String(kServicesKey) + name,
                       QStringLiteral("Description"), description);
    return true;
}

}  // namespace

bool ServiceCreate(platform::ServiceManager& scm, platform::RegistryStore& registry, const QString& binaryPath,
                   const QString& name, const QString& displayName, const QString& description, int serviceType,
                   int startType) {
    return scm.Available() &&
           CreateWithDescription(scm, registry, binaryPath, name, displayName, description, serviceType, startType);
}

bool WaitServiceStopped(platform::ServiceManager& scm, const QString& name, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The check comes before the deadline, so a service that has already stopped returns true
    // without sleeping. With 2000 ms, about 40 polls 50 ms apart.
    while (scm.IsRunning(name)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool ServiceReinstall(platform::ServiceManager& scm, platform::RegistryStore& registry, const QString& binaryPath,
                      const QString& name, const QString& displayName, const QString& description, int serviceType,
                      int startType, int stopWaitMs) {
    if (scm.Exists(name)) {
        scm.Stop(name);
        // Delete follows the wait whether or not the service stopped within stopWaitMs.
        WaitServiceStopped(scm, name, stopWaitMs);
        scm.Delete(name);
    }
    if (!CreateWithDescription(scm, registry, binaryPath, name, displayName, description, serviceType, startType))
        return false;
    // True once created; the start's outcome does not change the result.
    scm.Start(name);
    return true;
}

}  // namespace updater
