/*
 * Loads a native ad through a legacy adapter and turns it into the SDK's own native ad. Starting
 * the render asks the adapter, and its answer is moved to the main queue and ends in completeLoad,
 * as do failures to start. There the first result is taken, the adapter is asked which events it
 * counts itself, and the ad is built and handed to the completion. The renderer then keeps only a
 * weak reference to the ad, used to find a controller for modal views.
 */
#include "mediation/TVXMediationNativeAdRenderer.h"

#include "core/TVXRendererTable.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "mediation/TVXMediatedNativeAdBridge.h"
#include "mediation/TVXMediationNativeSupport.h"
#include "native_ads/TVXNativeAdFeatures.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXMediationNativeAdRenderer>("TVXMediationNativeAdRenderer"));

// One constant serves both the start of the render and the check on the adapter, so the two cannot
// drift apart.
constexpr char kNativeLoadSelector[] = "getNativeAdWithAdTypes:options:";

}  // namespace

void TVXMediationNativeAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                               const tvx::Value& adConfiguration,
                                                               TVXAdRenderingCompletionHandler completionHandler) {
  // An adapter that never answers leaves the render to its time-out.
  completion_ = std::move(completionHandler.allowDropping());
  auto fail = [this](const tvx::ErrorRef& error) { completeLoad(nullptr, error); };
  startRender(
      serverTransaction, adConfiguration, kNativeLoadSelector,
      [this, fail](TVXMAdNetworkAdapter& adapter) {
        // The instance itself is checked before the call, and an adapter without the operation
        // fails the load with request error 8.
        if (!adapter.respondsToSelector(kNativeLoadSelector)) {
          fail(TVXErrorWithRequestCodeAndDescription(8));
          return;
        }
        auto targeting = this->targeting();
        std::vector<std::string> adTypes;
        // Without targeting the list stays empty and the adapter is still asked.
        if (targeting) adTypes.assign(targeting->nativeAdTypes().begin(), targeting->nativeAdTypes().end());
        adapter.getNativeAdWithAdTypes(std::move(adTypes), TVXAdLoaderOptionsFromAdConfiguration(adConfiguration_));
      },
      fail);
}

void TVXMediationNativeAdRenderer::completeLoad(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& ad,
                                                const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // The first result uses up the flag and later ones are dropped, failures included. A cancelled
  // render stops before the flag is set.
  if (cancelled() || adLoadCompleted_.exchange(true)) return;
  if (error) {
    completion_({}, {error}, metadata());
    return;
  }
  // The adapter is asked only if it answers the operation. No adapter or no answer counts as
  // false, which leaves the counting to the SDK.
  const bool handlesImpressions = adapter_ && adapter_->respondsToSelector("handlesUserImpressions") &&
                                  adapter_->handlesUserImpressions();
  const bool handlesClicks = adapter_ && adapter_->respondsToSelector("handlesUserClicks") && adapter_->handlesUserClicks();
  auto targeting = this->targeting();
  TVXMediatedNativeAdParts parts = TVXMakeMediatedNativeAd(
      ad, adConfiguration_, TVXNativeAdFeatures::nativeOptionsOfAdConfiguration(adConfiguration_), requestContext(),
      targeting ? targeting->rootViewController() : nullptr, shared_from_this(), handlesImpressions, handlesClicks);
  // An ad that cannot be converted is a failed load, and since the flag is already set no later ad
  // can replace it.
  if (!parts.ad) {
    completion_({}, {parts.error}, metadata());
    return;
  }
  // Weak because the ad holds this renderer as one of its monitors; a strong reference would tie
  // the two in a cycle.
  internalNativeAd_ = parts.ad;
  completion_({parts.ad}, {}, metadata());
}

void TVXMediationNativeAdRenderer::adapterDidReceiveMediatedUnifiedNativeAd(TVXMAdNetworkAdapter*,
                                                                            std::shared_ptr<TVXMediatedUnifiedNativeAd> ad) {
  onMainQueue([ad](TVXMediatedAdRenderer& base) { static_cast<TVXMediationNativeAdRenderer&>(base).completeLoad(ad, nullptr); });
}

void TVXMediationNativeAdRenderer::adapterDidFailAd(TVXMAdNetworkAdapter*, tvx::ErrorRef error) {
  onMainQueue([error](TVXMediatedAdRenderer& base) {
    // The error must not be null here, since completeLoad would then go on as if an ad had
    // arrived.
    static_cast<TVXMediationNativeAdRenderer&>(base).completeLoad(nullptr, TVXMediationErrorOrDefault(error));
  });
}

std::shared_ptr<tvx::ViewController> TVXMediationNativeAdRenderer::viewControllerForPresentingModalView() {
  // The ad's own provider comes first; until there is an ad, or when the provider has no
  // controller, the targeting's controller is used.
  if (auto ad = internalNativeAd_.lock()) {
    if (auto provider = ad->rootViewControllerProvider()) {
      if (auto controller = provider->publisherProvidedViewControllerOrTopViewController()) return controller;
    }
  }
  auto targeting = this->targeting();
  return targeting ? targeting->rootViewController() : nullptr;
}
