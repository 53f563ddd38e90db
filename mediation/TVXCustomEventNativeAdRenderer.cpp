/*
 * Loads a native ad through an app's custom event and wraps the mediated ad it delivers in the
 * SDK's own native ad. The request takes ad types, loader options and a view controller from the
 * ad configuration and targeting. Success and failure callbacks both hop to the main queue and
 * meet in completeLoad, which accepts the first result and runs the completion.
 */
#include "mediation/TVXCustomEventNativeAdRenderer.h"

#include "core/TVXRendererTable.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "mediation/TVXMediatedAdRenderer.h"
#include "mediation/TVXMediatedNativeAdBridge.h"
#include "mediation/TVXMediationNativeSupport.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

// Registered during static initialization, so the renderer can be found by its class name.
const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXCustomEventNativeAdRenderer>("TVXCustomEventNativeAdRenderer"));

}  // namespace

// The cast decides whether the app's class fits; the delegate is set before requestAd runs, so
// even an immediate answer is heard.
bool TVXCustomEventNativeAdRenderer::adoptCustomEvent(const std::shared_ptr<tvx::Object>& customEvent) {
  customEventNative_ = std::dynamic_pointer_cast<TVXCustomEventNativeAd>(customEvent);
  if (!customEventNative_) return false;
  customEventNative_->setDelegate(std::static_pointer_cast<TVXCustomEventNativeAdRenderer>(shared_from_this()));
  return true;
}

void TVXCustomEventNativeAdRenderer::requestAd(const TVXCustomEventSetUp& setUp) {
  auto targeting = this->targeting();
  std::vector<std::string> adTypes;
  // The provider is local to this call and serves to choose the controller. Without targeting it
  // is asked with no controller set, and the ad types stay empty.
  auto provider = std::make_shared<TVXRootViewControllerProvider>();
  if (targeting) {
    adTypes.assign(targeting->nativeAdTypes().begin(), targeting->nativeAdTypes().end());
    provider->updateViewController(targeting->rootViewController());
  }
  customEventNative_->requestNativeAdWithParameter(setUp.parameter, setUp.request, std::move(adTypes),
                                                   TVXAdLoaderOptionsFromAdConfiguration(adConfiguration_),
                                                   provider->publisherProvidedViewControllerOrTopViewController());
}

void TVXCustomEventNativeAdRenderer::completeLoad(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& ad,
                                                  const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // The cancelled test comes first, so a cancelled load leaves the flag alone; otherwise the
  // exchange lets one result through.
  if (cancelled() || adLoadCompleted_.exchange(true)) return;
  if (error) {
    completion_({}, {error}, metadata());
    return;
  }
  auto targeting = this->targeting();
  // The ad is passed on without a null check; the result is judged by parts.ad below. The flags
  // for impressions and clicks handled by the custom event are read now, at delivery, not when the
  // ad was requested.
  TVXMediatedNativeAdParts parts =
      TVXMakeMediatedNativeAd(ad, adConfiguration_, tvx::Value(), requestContext(),
                              targeting ? targeting->rootViewController() : nullptr, shared_from_this(),
                              customEventNative_ && customEventNative_->handlesUserImpressions(),
                              customEventNative_ && customEventNative_->handlesUserClicks());
  // Wrapping can fail even though the custom event reported success; the load then ends with
  // parts.error.
  if (!parts.ad) {
    completion_({}, {parts.error}, metadata());
    return;
  }
  internalNativeAd_ = parts.ad;
  completion_({parts.ad}, {}, metadata());
}

// The null ad is never wrapped, because completeLoad returns on the error first.
void TVXCustomEventNativeAdRenderer::customEventNativeAdDidFailToLoadWithError(TVXCustomEventNativeAd*, tvx::ErrorRef error) {
  onMainQueue<TVXCustomEventNativeAdRenderer>(
      [error](TVXCustomEventNativeAdRenderer& self) { self.completeLoad(nullptr, TVXMediationErrorOrDefault(error)); });
}

// Capturing the shared pointer keeps the mediated ad alive until the main queue handles it.
void TVXCustomEventNativeAdRenderer::customEventNativeAdDidReceiveMediatedUnifiedNativeAd(
    TVXCustomEventNativeAd*, std::shared_ptr<TVXMediatedUnifiedNativeAd> mediatedUnifiedNativeAd) {
  onMainQueue<TVXCustomEventNativeAdRenderer>(
      [mediatedUnifiedNativeAd](TVXCustomEventNativeAdRenderer& self) { self.completeLoad(mediatedUnifiedNativeAd, nullptr); });
}
