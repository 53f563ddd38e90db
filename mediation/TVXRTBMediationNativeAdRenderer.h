// Renders a native configuration through a current-interface adapter: the adapter loads its
// native ad on the main queue, and the ad becomes an SDK native ad (through the mediated native
// bridge) with the native monitors attached, delivered to the native loader. The SDK native ad
// then owns the renderer, the adapter and the adapter's ad. Registered in the renderer table as
// "TVXRTBMediationNativeAdRenderer". The adapter's load completion counts once; the SDK native
// ad and its monitors are built on the main queue whatever thread the adapter answers on.
// The adapter's event calls (any thread) post the mediated-native notifications at once, with
// the adapter's ad as sender; nothing once that ad is gone.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "TavrixMobileAds/TVXMediationAdEventDelegate.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "core/TVXAdRendering.h"
#include "native_ads/TVXInternalNativeAd.h"

class TVXRTBMediationNativeAdRenderer : public TVXAdRendering {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;

  // The event calls of the adapter's ad.
  void reportImpression();
  void reportClick();
  void willPresentFullScreenView();
  void willDismissFullScreenView();
  void didDismissFullScreenView();
  // Reported as a dismissal; the error goes no further.
  void didFailToPresentWithError(const tvx::ErrorRef& error);
  void didPlayVideo();
  void didPauseVideo();
  void didEndVideo();
  void didMuteVideo();
  void didUnmuteVideo();

  const std::shared_ptr<TVXMediationNativeAdConfiguration>& mediationConfiguration() const { return mediationConfiguration_; }
  TVXInternalNativeAdRef internalNativeAd() const;

 private:
  class Relay;
  struct Render;
  void loadOnMainQueue(const std::shared_ptr<Render>& render);
  // Main queue: the SDK native ad and its monitors; the render's completion either way.
  void completedLoad(const std::shared_ptr<Render>& render, const std::shared_ptr<TVXMediationAdapter>& adapter,
                     const std::shared_ptr<TVXMediationNativeAd>& ad, const tvx::ErrorRef& error);
  void post(const char* name);

  std::shared_ptr<TVXMediationAdapter> loadingAdapter_;
  std::shared_ptr<TVXMediationNativeAdConfiguration> mediationConfiguration_;
  TVXAdRenderingMetadataRef metadata_;
  std::shared_ptr<Relay> relay_;
  std::atomic<bool> loadCompleted_{false};
  mutable std::mutex mutex_;
  std::weak_ptr<TVXMediationNativeAd> mediatedAd_;
  std::weak_ptr<TVXInternalNativeAd> internalNativeAd_;
};
