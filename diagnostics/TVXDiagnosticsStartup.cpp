// Plugs the developer tools' services into start-up and the request: the main-thread stage makes
// the shared analytics bridge, the server request learns an ad unit's platform from the ad unit
// ID patterns, the ad source lists each rendered ad's query ID for the crash reporter, and the
// web renderers attach the safe-browsing monitor and the debug gesture.
#include <string>

#include "core/TVXDeveloperToolsSeam.h"
#include "core/TVXServerRequest.h"
#include "diagnostics/TVXActiveQueryIDManager.h"
#include "diagnostics/TVXAnalytics.h"
#include "diagnostics/TVXDebugGestureMonitor.h"
#include "diagnostics/TVXSafeBrowsingMonitor.h"
#include "formats/TVXRendererDeveloperToolsSeam.h"
#include "foundation/TVXDeallocationMonitor.h"
#include "foundation/TVXStartupSeams.h"
#include "native_ads/TVXNativeDebugGestureSeam.h"

namespace {

const bool kInstalled = [] {
  tvx::installStartupServices([](tvx::StartupServices& services) {
    services.makeSharedMonitors = [previous = services.makeSharedMonitors] {
      if (previous) previous();
      TVXAnalytics::sharedInstance();
    };
  });
  tvx::installServerRequestAdapterServices([](tvx::ServerRequestAdapterServices& services) {
    services.platformForAdUnitID = [](const std::string& adUnitID) -> std::string {
      if (TVXIsMorvikAdUnitID(adUnitID)) return "MORVIK";
      if (TVXIsVarnelAdUnitID(adUnitID)) return "VARNEL";
      return "UNKNOWN";
    };
  });
  tvx::installDeveloperToolsServices([](tvx::DeveloperToolsServices& services) {
    services.listActiveQueryID = [](const std::string& queryID, const tvx::ObjectRef& ad) {
      auto manager = TVXActiveQueryIDManager::sharedInstance();
      if (!manager || !ad) return;
      manager->addQueryID(queryID);
      TVXAttachCompletionHandlerForObjectDeallocation(ad, [manager, queryID] { manager->removeQueryID(queryID); });
    };
  });
  tvx::installRendererDeveloperToolsServices([](tvx::RendererDeveloperToolsServices& services) {
    services.makeSafeBrowsingMonitor = [](const TVXServerTransactionRef& transaction, const std::optional<tvx::URL>& baseURL,
                                          const TVXEventContextRef& context, const tvx::Value& configuration) -> tvx::ObjectRef {
      return TVXSafeBrowsingMonitor::create(transaction, baseURL, context, configuration);
    };
    services.addDebugGestureMonitor = TVXDebugGestureMonitor::addMonitorToAd;
  });
  tvx::installNativeDebugGestureServices(
      {[](const std::shared_ptr<TVXAdContent>& ad, const tvx::ViewRef& adView, const std::optional<std::string>& adUnitID,
          const std::optional<std::string>& debugDialogString) -> tvx::ObjectRef {
         if (!ad) return nullptr;
         auto monitor = TVXDebugGestureMonitor::create(ad, adView, adUnitID, debugDialogString);
         ad->addMonitor(monitor);
         return monitor;
       },
       [](const tvx::ObjectRef& monitor, const tvx::ViewRef& view) {
         if (auto debug = std::dynamic_pointer_cast<TVXDebugGestureMonitor>(monitor)) debug->setView(view);
       }});
  return true;
}();

}  // namespace
