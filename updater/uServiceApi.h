#pragma once
// Service helpers of the install actions, over the system's service manager.
#include "platform/Registry.h"
#include "platform/Services.h"

#include <QString>

namespace updater {

// Creates the service; a non-empty description goes to the registry value
// "Description" of its key, as the service manager keeps it. False also
// when the manager is not available.
bool ServiceCreate(platform::ServiceManager& scm, platform::RegistryStore& registry, const QString& binaryPath,
                   const QString& name, const QString& displayName, const QString& description, int serviceType,
                   int startType);
// Stops and deletes an existing service of that name (waiting up to
// stopWaitMs for it to stop), creates it anew and starts it. The caller
// has found the manager Available(): each probe of it runs a tool.
bool ServiceReinstall(platform::ServiceManager& scm, platform::RegistryStore& registry, const QString& binaryPath,
                      const QString& name, const QString& displayName, const QString& description, int serviceType,
                      int startType, int stopWaitMs = 2000);
// Waits up to timeoutMs until the service no longer runs.
bool WaitServiceStopped(platform::ServiceManager& scm, const QString& name, int timeoutMs);

inline constexpr const char* kServicesKey = "System\\CurrentControlSet\\Services\\";

}  // namespace updater
