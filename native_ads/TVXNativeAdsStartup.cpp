// Where the native ads module installs, at load, the seams it fills for the layers below it.
// Reporting info's native-ad signal handler comes here with the native ad signal of asset views.
#include "foundation/TVXCollections.h"
#include "foundation/TVXEventContext.h"
#include "measurement/TVXReportingInfoNativeSignal.h"
#include "native_ads/TVXNativeAdContext.h"
#include "native_ads/TVXNativeAdSignals.h"

namespace {

// The layout signal of a custom-rendered ad's view and asset views, handed to the native-ads
// page on the shared context; the page's "nas" is the answer.
void nativeSignalForReportingInfo(const TVXJSContextInterfaceRef& nativeAdsContext, TVXReportingInfoEvent event,
                                  const tvx::ViewRef& view, const TVXReportingInfoAssetViews& assetViews,
                                  TVXReportingInfoNativeSignalCompletion completion) {
  auto context = TVXNativeAdContext::create(TVXEventContext::rootContext(), std::nullopt);
  context->setJSContext(std::dynamic_pointer_cast<TVXJSContext>(nativeAdsContext));
  tvx::Value signal(TVXNativeAdSignalForAdViewAndAssetViews(view, assetViews, nullptr, nullptr));
  // The completion holds the native context until the page has answered.
  auto answered = [context, completion](const tvx::Value& result, const tvx::ErrorRef& error) {
    if (error) {
      completion(std::nullopt, error);
      return;
    }
    tvx::Value nas = TVXObjectForKeyIfIsKindOfClass(result, "nas", TVXClass::String);
    completion(nas.isString() ? std::optional<std::string>(nas.stringValue()) : std::nullopt, nullptr);
  };
  if (event == TVXReportingInfoEvent::Impression) {
    context->handleCustomRenderedNativeImpression(signal, answered);
  } else {
    context->handleCustomRenderedNativeClick(signal, answered);
  }
}

const bool kInstalled = [] {
  TVXInstallReportingInfoNativeSignalHandler(nativeSignalForReportingInfo);
  return true;
}();

}  // namespace
