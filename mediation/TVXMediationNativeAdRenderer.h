// The renderer of native ads from legacy adapters: asks the adapter for a native ad of the
// request's native ad types and the configuration's loader options, and makes the first native
// ad it delivers into the SDK's native ad (through the mediated native bridge), with the native
// monitors attached; whether the adapter counts impressions and clicks itself decides which
// side does. The SDK native ad keeps the renderer, and through it the adapter, alive. The
// adapter's later events reach the SDK through the mediated-native notifications it posts.
// Called on any queue; the adapter is made, asked and heard on the main queue, where the
// completion runs once: the first load result, ad or failure, is the only one acted on.
#pragma once

#include <atomic>
#include <memory>

#include "mediation/TVXMediatedAdRenderer.h"
#include "native_ads/TVXInternalNativeAd.h"

class TVXMediationNativeAdRenderer : public TVXMediatedAdRenderer {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;

  void adapterDidReceiveMediatedUnifiedNativeAd(TVXMAdNetworkAdapter* adapter,
                                                std::shared_ptr<TVXMediatedUnifiedNativeAd> ad) override;
  void adapterDidFailAd(TVXMAdNetworkAdapter* adapter, tvx::ErrorRef error) override;
  std::shared_ptr<tvx::ViewController> viewControllerForPresentingModalView() override;

  TVXInternalNativeAdRef internalNativeAd() const { return internalNativeAd_.lock(); }

 protected:
  std::string rendererClassName() const override { return "TVXMediationNativeAdRenderer"; }

 private:
  // The load result, taken once (main thread): the native ad, or the error.
  void completeLoad(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& ad, const tvx::ErrorRef& error);

  TVXAdRenderingCompletionHandler completion_;
  std::weak_ptr<TVXInternalNativeAd> internalNativeAd_;
  std::atomic<bool> adLoadCompleted_{false};
};
