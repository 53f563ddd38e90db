// Plugs the SDK core context preload into start-up.
#include "core/TVXStartupSeams.h"
#include "web/TVXJSContextController.h"

namespace {

const bool kInstalled = [] {
  tvx::updateStartupServices([](tvx::StartupServices& services) {
    services.preloadSDKCoreContext = [] {
      TVXJSContextController::sharedInstance()->asyncSDKCoreContext([](const TVXSDKCoreContextRef&, const tvx::ErrorRef&) {});
    };
  });
  return true;
}();

}  // namespace
