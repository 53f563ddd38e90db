/*
 * Keeps the developer tools' pair of functions in one process-wide slot, which is replaced and
 * copied out under a single mutex.
 */
#include "native_ads/TVXNativeDebugGestureSeam.h"

#include <mutex>

#include "foundation/TVXSeamRegistry.h"

namespace tvx {

namespace {

std::mutex gMutex;

NativeDebugGestureServices& installed() {
  // Allocated once and not deleted, so calls made during static destruction still find a live
  // object.
  static auto* services = new NativeDebugGestureServices();
  return *services;
}

const bool kSeamProbe = registerSeamProbe("nativeAds.debugGesture", [] {
  auto services = nativeDebugGestureServices();
  return bool(services.makeMonitor) && bool(services.setView);
});

}  // namespace

void installNativeDebugGestureServices(NativeDebugGestureServices services) {
  (void)kSeamProbe;
  std::lock_guard lock(gMutex);
  installed() = std::move(services);
}

NativeDebugGestureServices nativeDebugGestureServices() {
  std::lock_guard lock(gMutex);
  return installed();
}

}  // namespace tvx
