// The renderer of interstitials from legacy adapters: asks the adapter for an interstitial,
// wraps the first result in the SDK's full-screen content (whose ad controller it is), presents
// through the adapter, and turns the adapter's screens and clicks into the content's
// notifications. A failure after the ad loaded invalidates the content; a present that throws is
// a present failure (presentation error 22). Called on any queue; the adapter is made, asked and
// heard on the main queue, where the completion runs once.
#pragma once

#include <atomic>
#include <memory>

#include "formats/TVXAdPresenting.h"
#include "mediation/TVXMediatedAdRenderer.h"

class TVXFullScreenAdContent;

class TVXMediationInterstitialAdRenderer : public TVXMediatedAdRenderer, public TVXAdPresenting {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;

  void adapterDidReceiveInterstitial(TVXMAdNetworkAdapter* adapter) override;
  void adapterDidFailAd(TVXMAdNetworkAdapter* adapter, tvx::ErrorRef error) override;
  void adapterWillPresentInterstitial(TVXMAdNetworkAdapter* adapter) override;
  void adapterWillDismissInterstitial(TVXMAdNetworkAdapter* adapter) override;
  void adapterDidDismissInterstitial(TVXMAdNetworkAdapter* adapter) override;
  void adapterDidGetAdClick(TVXMAdNetworkAdapter* adapter) override;
  void adapterWillLeaveApplication(TVXMAdNetworkAdapter* adapter) override;
  std::shared_ptr<tvx::ViewController> viewControllerForPresentingModalView() override;

  // Main thread.
  bool canPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) override;
  void present() override;

 protected:
  std::string rendererClassName() const override { return "TVXMediationInterstitialAdRenderer"; }

 private:
  void completeLoad(const tvx::ErrorRef& error);
  void reportClick();

  TVXAdRenderingCompletionHandler completion_;
  std::weak_ptr<TVXFullScreenAdContent> content_;
  std::atomic<bool> clickEventReceived_{false};
  std::atomic<bool> adLoadCompleted_{false};
};

// The full-screen content of a mediated interstitial: format 1 under a new "ad" context of the
// request's context, the controller as its ad controller, its intermission and the common
// monitors. Main thread.
std::shared_ptr<TVXFullScreenAdContent> TVXMakeMediatedInterstitialContent(const tvx::Value& adConfiguration,
                                                                          const TVXEventContextRef& requestContext,
                                                                          const TVXAdPresentingRef& adController);
// "com.tavrix.ad.invalidated": a loaded full-screen ad is no longer good.
inline constexpr char TVXNotificationAdInvalidated[] = "com.tavrix.ad.invalidated";
