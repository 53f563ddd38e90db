// Plugs the signals into start-up and the request: the background stage caches the device string,
// the main-thread stage makes the shared device and orientation cache, the publisher-initiated
// stage starts content hashing (when content_url_enabled is on). Also the request configuration's
// first-party identifier switch and the page's "setUserPreferences" into the user preferences,
// and the test-device identifier into the request configuration.
#include "foundation/TVXStartupSeams.h"
#include "settings/TVXPersistentStateMonitor.h"
#include "settings/TVXRequestConfigurationSeams.h"
#include "signals/TVXContentHashing.h"
#include "signals/TVXDevice.h"
#include "signals/TVXDeviceOrientationSignals.h"
#include "signals/TVXOSSignals.h"
#include "signals/TVXUserPreferences.h"

namespace {

const bool kInstalled = [] {
  tvx::installStartupServices([](tvx::StartupServices& services) {
    services.warmDeviceFacts = [previous = services.warmDeviceFacts] {
      if (previous) previous();
      (void)TVXOSSignals::sharedInstance()->deviceString();
    };
    services.makeSharedMonitors = [previous = services.makeSharedMonitors] {
      TVXDevice::sharedInstance();
      if (previous) previous();
      TVXDeviceOrientationSignalCache::sharedInstance();
    };
    services.startContentHashing = [] { TVXContentHashingController::sharedInstance()->startContentHashing(); };
  });
  tvx::setPublisherFirstPartyIDHandler(
      [](bool enabled) { TVXUserPreferences::sharedInstance()->setPAUIDEnabledByPublisher(enabled); });
  tvx::setUserPreferencesConfigurationHandler([](const tvx::Dictionary& configuration, double timestamp) {
    TVXUserPreferences::sharedInstance()->setPreferencesConfigurationTimestamp(configuration, timestamp);
  });
  tvx::setTestDeviceIdentifierProvider([](const std::optional<std::string>& deviceIdentifier) {
    return deviceIdentifier ? TVXTestDeviceIdentifierWithDeviceIdentifier(*deviceIdentifier) : TVXTestDeviceIdentifier();
  });
  return true;
}();

}  // namespace
