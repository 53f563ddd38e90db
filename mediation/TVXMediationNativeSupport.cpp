/*
 * Builds the SDK's native ad around one delivered by an adapter and attaches the monitors that
 * watch it. The ad is made first, because the monitors refer to it, and the two flags then decide
 * which impressions and clicks are left to the SDK. The result carries either an ad or an error,
 * not both.
 */
#include "mediation/TVXMediationNativeSupport.h"

#include "foundation/TVXErrors.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXAdVisibilityMonitor.h"
#include "measurement/TVXMonitorRecipes.h"
#include "measurement/TVXOnePixelImpressionMonitor.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "mediation/TVXMediatedNativeAdBridge.h"
#include "mediation/TVXMediatedNativeAdMonitor.h"
#include "native_ads/TVXNativeAdFeatures.h"
#include "native_ads/TVXNativeAdViewMonitor.h"
#include "platform/foundation/ThreadChecks.h"

TVXMediatedNativeAdParts TVXMakeMediatedNativeAd(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& mediatedNativeAd,
                                                 const tvx::Value& adConfiguration, const tvx::Value& nativeOptions,
                                                 const TVXEventContextRef& requestContext,
                                                 const tvx::ViewControllerRef& rootViewController,
                                                 const tvx::ObjectRef& renderer, bool handlesImpressions, bool handlesClicks) {
  TVX_CHECK_MAIN_THREAD();
  TVXMediatedNativeAdParts parts;
  if (!mediatedNativeAd) {
    parts.error = TVXErrorWithInternalCodeAndDescription(1, std::string("Invalid mediated native ad."));
    return parts;
  }
  auto features = std::make_shared<TVXNativeAdFeatures>(adConfiguration, nativeOptions);
  auto provider = std::make_shared<TVXRootViewControllerProvider>();
  // With no controller given, the provider stays as it was constructed.
  if (rootViewController) provider->updateViewController(rootViewController);
  tvx::ObjectRef mediatedObject = tvx::mediatedNativeAdObject(mediatedNativeAd);
  TVXInternalNativeAdRef ad = TVXInternalNativeAdFromMediatedAd(mediatedObject, requestContext, features, provider);
  // The conversion yields nothing when the mediated object is of no kind it knows, and that is
  // reported as an error.
  if (!ad) {
    parts.error =
        TVXErrorWithInternalCodeAndDescription(1, std::string("Mediated native ad does not conform to any expected protocol."));
    return parts;
  }
  // Adding the renderer as a monitor is what ties its lifetime to the ad; without it the adapter
  // could go away while the ad is in use.
  ad->addMonitor(renderer);
  ad->addMonitor(TVXMediatedNativeAdMonitor::create(ad, mediatedObject, handlesImpressions, handlesClicks));
  TVXAttachCommonMonitors(ad, nullptr, TVXAdTypeNative, adConfiguration, nullptr);
  // Created without a view, and handed to the ad view monitor below so that both work with the
  // same instance.
  auto viewVisibilityMonitor = TVXViewVisibilityMonitor::create(nullptr, ad);
  ad->addMonitor(viewVisibilityMonitor);
  ad->addMonitor(std::make_shared<TVXAdVisibilityMonitor>(ad, ad));
  auto assets = ad->assets();
  // The flag is inverted: an adapter that handles clicks itself passes false here.
  ad->addMonitor(TVXNativeAdViewMonitor::create(ad, !handlesClicks, assets ? assets->mediaContent() : nullptr,
                                                viewVisibilityMonitor, tvx::Value()));
  // Left out when the adapter counts impressions, so that the SDK does not count them a second
  // time.
  if (!handlesImpressions) ad->addMonitor(TVXOnePixelImpressionMonitor::create(ad));
  parts.ad = ad;
  return parts;
}
