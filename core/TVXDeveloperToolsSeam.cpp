/*
 * Keeps one process-wide set of developer-tools callbacks behind a mutex. Installers change the
 * set in place, while readers get a copy and so call its members without the lock. Probes
 * registered at load tell whether the callbacks are installed.
 */
#include "core/TVXDeveloperToolsSeam.h"

#include <mutex>

#include "foundation/TVXSeamRegistry.h"

namespace tvx {

namespace {

std::mutex gMutex;

DeveloperToolsServices& installed() {
  static auto* services = new DeveloperToolsServices();
  return *services;
}

const bool kSeamProbes = [] {
  registerSeamProbe("developerTools.recordServerTransaction",
                    [] { return bool(developerToolsServices().recordServerTransaction); });
  registerSeamProbe("developerTools.inspector", [] {
    auto services = developerToolsServices();
    return services.inspectorEnabled && services.presentInspector;
  });
  registerSeamProbe("developerTools.pingDebugSignals", [] { return bool(developerToolsServices().pingDebugSignals); });
  registerSeamProbe("developerTools.listActiveQueryID", [] { return bool(developerToolsServices().listActiveQueryID); });
  return true;
}();

}  // namespace

void installDeveloperToolsServices(const std::function<void(DeveloperToolsServices&)>& change) {
  std::lock_guard lock(gMutex);
  // Runs with the lock held, so the callback must not call either function here: std::mutex is not
  // recursive.
  change(installed());
}

DeveloperToolsServices developerToolsServices() {
  std::lock_guard lock(gMutex);
  return installed();
}

}  // namespace tvx
