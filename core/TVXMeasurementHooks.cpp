// Plugs core into the monitors: the entry object's app-wide audio state for the active view
// and the page's volume reports.
#include "TavrixMobileAds/TVXMobileAds.h"
#include "measurement/TVXMeasurementServices.h"

namespace {

const bool kInstalled = [] {
  tvx::setApplicationAudioStateReader([] {
    auto mobileAds = TVXMobileAds::sharedInstance();
    return tvx::ApplicationAudioState{mobileAds->applicationVolume(), mobileAds->applicationMuted()};
  });
  return true;
}();

}  // namespace
