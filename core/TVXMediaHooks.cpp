// Plugs core into the media below it: the SDK core context in use for the video cache's
// media-cache calls.
#include "core/TVXSDKCoreContext.h"
#include "native/TVXVXCache.h"
#include "web/TVXJSContextController.h"

namespace {

const bool kInstalled = [] {
  TVXSetVXCacheScriptContextLookup([]() -> std::shared_ptr<TVXVXCacheScriptContext> {
    return std::dynamic_pointer_cast<TVXSDKCoreContext>(TVXJSContextController::sharedInstance()->SDKCoreContext());
  });
  return true;
}();

}  // namespace
