// The renderer of banners from legacy adapters: asks the adapter for a banner of the ad size,
// wraps its first view in the SDK's banner ad and swaps later views into place (an inner
// refresh), and turns the adapter's clicks and modal screens into the ad's notifications.
// Called on any queue; the adapter is made, asked and heard on the main queue, where the
// completion runs once.
#pragma once

#include <atomic>
#include <memory>

#include "mediation/TVXMediatedAdRenderer.h"

class TVXBannerAd;
class TVXSizedAdView;

class TVXMediationBannerAdRenderer : public TVXMediatedAdRenderer {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;

  void adapterDidReceiveAdView(TVXMAdNetworkAdapter* adapter, std::shared_ptr<tvx::View> view) override;
  void adapterDidFailAd(TVXMAdNetworkAdapter* adapter, tvx::ErrorRef error) override;
  void adapterDidGetAdClick(TVXMAdNetworkAdapter* adapter) override;
  void adapterWillPresentFullScreenModal(TVXMAdNetworkAdapter* adapter) override;
  void adapterWillDismissFullScreenModal(TVXMAdNetworkAdapter* adapter) override;
  void adapterDidDismissFullScreenModal(TVXMAdNetworkAdapter* adapter) override;
  void adapterWillLeaveApplication(TVXMAdNetworkAdapter* adapter) override;
  std::shared_ptr<tvx::ViewController> viewControllerForPresentingModalView() override;

 protected:
  std::string rendererClassName() const override { return "TVXMediationBannerAdRenderer"; }

 private:
  // The load result, taken once: the ad, or the error.
  void completeLoad(const std::shared_ptr<tvx::View>& view, const tvx::ErrorRef& error);
  // Counts the first click only.
  void reportClick();

  TVXAdRenderingCompletionHandler completion_;
  std::weak_ptr<TVXBannerAd> bannerAd_;
  std::weak_ptr<TVXSizedAdView> sizedView_;
  std::atomic<bool> clickEventReceived_{false};
  bool loadCompleted_ = false;  // main thread
};
