// The renderer of native ads from an app's custom-event class: makes the custom event, hands it
// the configuration's parameter, a custom-event request, the request's native ad types, the
// configuration's loader options and the app's view controller, and, as its delegate, makes the
// first native ad it delivers into the SDK's native ad (through the mediated native bridge),
// with the native monitors attached; the custom event says whether it counts impressions and
// clicks itself. The SDK native ad keeps the renderer, and through it the custom event, alive.
// Called on any queue; the custom event is made, asked and heard on the main queue, where the
// completion runs once: the first load result, ad or failure, is the only one acted on.
#pragma once

#include <atomic>
#include <memory>

#include "TavrixMobileAds/TVXCustomEvent.h"
#include "mediation/TVXCustomEventRendering.h"
#include "native_ads/TVXInternalNativeAd.h"

class TVXCustomEventNativeAdRenderer : public TVXCustomEventRenderer, public TVXCustomEventNativeAdDelegate {
 public:
  TVXCustomEventNativeAdRenderer() : TVXCustomEventRenderer("TVXCustomEventNativeAd", "TVXMediationNativeAd") {}

  void customEventNativeAdDidFailToLoadWithError(TVXCustomEventNativeAd* customEvent, tvx::ErrorRef error) override;
  void customEventNativeAdDidReceiveMediatedUnifiedNativeAd(
      TVXCustomEventNativeAd* customEvent, std::shared_ptr<TVXMediatedUnifiedNativeAd> mediatedUnifiedNativeAd) override;

  TVXInternalNativeAdRef internalNativeAd() const { return internalNativeAd_.lock(); }
  std::string description() const override { return "<TVXCustomEventNativeAdRenderer>"; }

 protected:
  bool adoptCustomEvent(const std::shared_ptr<tvx::Object>& customEvent) override;
  void requestAd(const TVXCustomEventSetUp& setUp) override;
  void failLoad(const tvx::ErrorRef& error) override { completeLoad(nullptr, error); }

 private:
  // The load result, taken once (main thread): the native ad, or the error.
  void completeLoad(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& ad, const tvx::ErrorRef& error);

  std::shared_ptr<TVXCustomEventNativeAd> customEventNative_;
  std::weak_ptr<TVXInternalNativeAd> internalNativeAd_;
  std::atomic<bool> adLoadCompleted_{false};
};
