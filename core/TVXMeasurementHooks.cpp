// Plugs core into the monitors: the entry object's app-wide audio state for the active view
// and the page's volume reports, and the SDK core script for click protection's blocked opens.
#include "TavrixMobileAds/TVXMobileAds.h"
#include "core/TVXSDKCoreContext.h"
#include "measurement/TVXMeasurementServices.h"
#include "web/TVXJSContextController.h"

namespace {

const bool kInstalled = [] {
  tvx::setApplicationAudioStateReader([] {
    auto mobileAds = TVXMobileAds::sharedInstance();
    return tvx::ApplicationAudioState{mobileAds->applicationVolume(), mobileAds->applicationMuted()};
  });
  tvx::setBlockedOpenActionReporter([](const tvx::Dictionary& parameters) {
    TVXJSContextController::sharedInstance()->asyncSDKCoreContext(
        [parameters](const TVXSDKCoreContextRef& context, const tvx::ErrorRef&) {
          if (auto core = std::dynamic_pointer_cast<TVXSDKCoreContext>(context))
            core->notifyBlockedOpenActionWithParameters(parameters);
        });
  });
  return true;
}();

}  // namespace
