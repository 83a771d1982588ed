#include "updater/uServiceApi.h"

#include <QDeadlineTimer>
#include <QThread>

namespace updater {

bool ServiceExists(platform::ServiceManager& scm, const QString& name) {
    return scm.Available() && scm.Exists(name);
}

bool ServiceIsRunning(platform::ServiceManager& scm, const QString& name) {
    return scm.Available() && scm.IsRunning(name);
}

bool ServiceStop(platform::ServiceManager& scm, const QString& name) {
    return scm.Available() && scm.Stop(name);
}

bool ServiceStart(platform::ServiceManager& scm, const QString& name) {
    return scm.Available() && scm.Start(name);
}

bool ServiceDelete(platform::ServiceManager& scm, const QString& name) {
    return scm.Available() && scm.Delete(name);
}

bool ServiceCreate(platform::ServiceManager& scm, platform::RegistryStore& registry, const QString& binaryPath,
                   const QString& name, const QString& displayName, const QString& description, int serviceType,
                   int startType) {
    if (!scm.Available())
        return false;
    if (!scm.Create({binaryPath, name, displayName, serviceType, startType}))
        return false;
    if (!description.isEmpty())
        registry.Write(QStringLiteral("HKEY_LOCAL_MACHINE"), QLatin1String(kServicesKey) + name,
                       QStringLiteral("Description"), description);
    return true;
}

bool WaitServiceStopped(platform::ServiceManager& scm, const QString& name, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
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
    if (ServiceExists(scm, name)) {
        ServiceStop(scm, name);
        WaitServiceStopped(scm, name, stopWaitMs);
        ServiceDelete(scm, name);
    }
    if (!ServiceCreate(scm, registry, binaryPath, name, displayName, description, serviceType, startType))
        return false;
    ServiceStart(scm, name);
    return true;
}

}  // namespace updater
