// Plugs content hashing into start-up: the publisher-initiated stage starts the shared
// controller when content_url_enabled is on.
#include "core/TVXStartupSeams.h"
#include "signals/TVXContentHashing.h"

namespace {

const bool kInstalled = [] {
  tvx::updateStartupServices([](tvx::StartupServices& services) {
    services.startContentHashing = [] { TVXContentHashingController::sharedInstance()->startContentHashing(); };
  });
  return true;
}();

}  // namespace
