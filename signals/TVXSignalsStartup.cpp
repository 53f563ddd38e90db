// Plugs content hashing into start-up (the publisher-initiated stage starts the shared
// controller when content_url_enabled is on) and the request configuration's first-party
// identifier switch into the user preferences.
#include "core/TVXStartupSeams.h"
#include "settings/TVXRequestConfigurationSeams.h"
#include "signals/TVXContentHashing.h"
#include "signals/TVXUserPreferences.h"

namespace {

const bool kInstalled = [] {
  tvx::updateStartupServices([](tvx::StartupServices& services) {
    services.startContentHashing = [] { TVXContentHashingController::sharedInstance()->startContentHashing(); };
  });
  tvx::setPublisherFirstPartyIDHandler(
      [](bool enabled) { TVXUserPreferences::sharedInstance()->setPAUIDEnabledByPublisher(enabled); });
  return true;
}();

}  // namespace
