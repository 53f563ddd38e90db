/*
 * Keeps one process-wide set of developer tools callbacks behind a mutex; installers edit it in
 * place, while readers get a copy and so call the callbacks outside the lock.
 */
#include "formats/TVXRendererDeveloperToolsSeam.h"

#include <mutex>

#include "foundation/TVXSeamRegistry.h"

namespace tvx {

namespace {

std::mutex gMutex;

RendererDeveloperToolsServices& installed() {
  // Created on first use and never deleted, so load-time installers can use it.
  static auto* services = new RendererDeveloperToolsServices();
  return *services;
}

const bool kSeamProbes = [] {
  registerSeamProbe("renderer.makeSafeBrowsingMonitor", [] { return bool(rendererDeveloperToolsServices().makeSafeBrowsingMonitor); });
  registerSeamProbe("renderer.addDebugGestureMonitor", [] { return bool(rendererDeveloperToolsServices().addDebugGestureMonitor); });
  return true;
}();

}  // namespace

void installRendererDeveloperToolsServices(const std::function<void(RendererDeveloperToolsServices&)>& change) {
  // The mutex is not recursive: change must not call either function of this seam.
  std::lock_guard lock(gMutex);
  change(installed());
}

RendererDeveloperToolsServices rendererDeveloperToolsServices() {
  std::lock_guard lock(gMutex);
  return installed();
}

}  // namespace tvx
