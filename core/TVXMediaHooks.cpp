// Plugs core into the media below it: the SDK core context in use for the video cache's
// media-cache calls, and the entry object's audio/video manager for the creatives' video players.
#include "TavrixMobileAds/TVXMobileAds.h"
#include "core/TVXSDKCoreContext.h"
#include "native/TVXVXCache.h"
#include "web/TVXJSContextController.h"
#include "web/TVXVideoActionMonitor.h"

namespace {

const bool kInstalled = [] {
  TVXSetVXCacheScriptContextLookup([]() -> std::shared_ptr<TVXVXCacheScriptContext> {
    return std::dynamic_pointer_cast<TVXSDKCoreContext>(TVXJSContextController::sharedInstance()->SDKCoreContext());
  });
  TVXSetVideoAudioVideoManagerProvider([] { return TVXMobileAds::sharedInstance()->audioVideoManager(); });
  return true;
}();

}  // namespace
