// Plugs the SDK core context preload into start-up, the web creatives' open monitors into the
// attach recipes, and the shared script contexts and the analytics event monitor into the
// monitors' services.
#include "foundation/TVXStartupSeams.h"
#include "measurement/TVXMeasurementServices.h"
#include "measurement/TVXMonitorRecipes.h"
#include "web/TVXAnalyticsEventMonitor.h"
#include "web/TVXInAppStoreMonitor.h"
#include "web/TVXJSContextController.h"
#include "web/TVXOpenActionMonitor.h"
#include "web/TVXOpenDeeplinkMonitor.h"
#include "web/TVXSignalsMonitor.h"
#include "web/TVXWebAdView.h"

namespace {

// Static initialisers hand lambdas to the start-up, script context and monitor installers while
// the program loads, and the lambdas do their work when they are called later. A context lambda
// asks the shared TVXJSContextController and passes its answer to the caller's completion, while a
// factory lambda builds one monitor from the arguments it is given. The stored lambdas capture
// nothing, so no object has to outlive this set-up. The two constants exist only to run their
// initialisers, and within one file those run from top to bottom, so the open monitor factories go
// in last.
const bool kInstalled = [] {
  tvx::installStartupServices([](tvx::StartupServices& services) {
    services.preloadSDKCoreContext = [] {
      // Both the context and the error are ignored: the call is made for its effect on the shared
      // controller, and a failed preload is not reported from here.
      TVXJSContextController::sharedInstance()->asyncSDKCoreContext([](const TVXSDKCoreContextRef&, const tvx::ErrorRef&) {});
    };
  });
  tvx::setScriptContextServices({
      .activeViewContext =
          [](tvx::ActiveViewContextCompletion completion) {
            // The completion moves into the inner lambda, so it stays alive if the answer comes
            // after this call has returned.
            TVXJSContextController::sharedInstance()->asyncActiveViewContext(
                [completion = std::move(completion)](const TVXActiveViewContextRef& context, const tvx::ErrorRef& error) {
                  completion(context, error);
                });
          },
      .nativeAdContext =
          [](tvx::NativeAdContextCompletion completion) {
            TVXJSContextController::sharedInstance()->asyncNativeAdContext(
                [completion = std::move(completion)](const TVXJSContextRef& context, const tvx::ErrorRef& error) {
                  completion(context, error);
                });
          },
  });
  tvx::setAnalyticsEventMonitorFactory(
      [](const tvx::ObjectRef& ad, const tvx::ObjectRef& messageSource, const tvx::Dictionary& map) -> tvx::ObjectRef {
        return TVXAnalyticsEventMonitor::create(ad, messageSource, map);
      });
  return true;
}();

}  // namespace

void TVXInstallOpenMonitorFactories() {
  TVXRecipeMonitorFactories factories;
  factories.openActionMonitor = [](const tvx::ObjectRef& ad, const tvx::ObjectRef& messageSource, const tvx::ViewRef& adView,
                                   const std::shared_ptr<TVXClickProtection>& clickProtection, const tvx::Value& storeKitParameters,
                                   bool callNativeClickDelegate) -> tvx::ObjectRef {
    // The cast gives null when the ad is not a TVXAdContent, and that null is passed on to create.
    return TVXOpenActionMonitor::create(std::dynamic_pointer_cast<TVXAdContent>(ad), messageSource, adView, clickProtection,
                                        storeKitParameters, callNativeClickDelegate);
  };
  factories.inAppStoreMonitor = [](const tvx::ObjectRef& ad, const tvx::ViewRef& webAdView, const tvx::ObjectRef& messageSource,
                                   const std::shared_ptr<TVXClickProtection>& clickProtection, const tvx::Value& storeKitParameters,
                                   bool callNativeClickDelegate) -> tvx::ObjectRef {
    auto view = std::dynamic_pointer_cast<TVXWebAdView>(webAdView);
    // A null view and a view of another class both end here, so whoever uses this factory must
    // expect a null monitor.
    if (!view) return nullptr;
    return TVXInAppStoreMonitor::create(std::dynamic_pointer_cast<TVXAdContent>(ad), view, messageSource, clickProtection,
                                        storeKitParameters, callNativeClickDelegate);
  };
  factories.openDeeplinkMonitor = [](const tvx::ObjectRef& ad, const tvx::ViewRef& webAdView, const tvx::ObjectRef& messageSource,
                                     const std::shared_ptr<TVXClickProtection>& clickProtection,
                                     bool callNativeClickDelegate) -> tvx::ObjectRef {
    auto view = std::dynamic_pointer_cast<TVXWebAdView>(webAdView);
    // The same rule as for the store monitor: without a TVXWebAdView there is no deeplink monitor.
    if (!view) return nullptr;
    return TVXOpenDeeplinkMonitor::create(std::dynamic_pointer_cast<TVXAdContent>(ad), view, messageSource, clickProtection,
                                          callNativeClickDelegate);
  };
  factories.signalsMonitor = [](const tvx::ObjectRef& jsContext, const tvx::ObjectRef& adContent,
                                const tvx::ViewRef& adView) -> tvx::ObjectRef {
    return TVXSignalsMonitor::create(jsContext, adContent, adView);
  };
  // The struct is handed over once, after its four factories are set.
  TVXInstallRecipeMonitorFactories(factories);
}

namespace {

const bool kOpenMonitorsInstalled = [] {
  TVXInstallOpenMonitorFactories();
  return true;
}();

}  // namespace
