// The renderer of interstitials from an app's custom-event class: makes the custom event, hands
// it the configuration's parameter and label and a custom-event request, and, as its delegate,
// wraps its first result in the SDK's full-screen content (whose ad controller it is); a failure
// after the ad loaded invalidates the content. Presents through the custom event. Called on any
// queue; the custom event is made, asked and heard on the main queue, where the completion runs
// once.
#pragma once

#include <atomic>
#include <memory>

#include "TavrixMobileAds/TVXCustomEvent.h"
#include "formats/TVXAdPresenting.h"
#include "mediation/TVXCustomEventRendering.h"

class TVXFullScreenAdContent;

class TVXCustomEventInterstitialAdRenderer : public TVXCustomEventRenderer,
                                             public TVXCustomEventInterstitialDelegate,
                                             public TVXAdPresenting {
 public:
  TVXCustomEventInterstitialAdRenderer()
      : TVXCustomEventRenderer("TVXCustomEventInterstitial", "TVXMediationInterstitialAd") {}

  void customEventInterstitialDidReceiveAd(TVXCustomEventInterstitial* customEvent) override;
  void customEventInterstitialDidReceiveAdObject(TVXCustomEventInterstitial* customEvent, tvx::ObjectRef ad) override;
  void customEventInterstitialDidFailAd(TVXCustomEventInterstitial* customEvent, tvx::ErrorRef error) override;
  void customEventInterstitialWasClicked(TVXCustomEventInterstitial* customEvent) override;
  void customEventInterstitialWillPresent(TVXCustomEventInterstitial* customEvent) override;
  void customEventInterstitialWillDismiss(TVXCustomEventInterstitial* customEvent) override;
  void customEventInterstitialDidDismiss(TVXCustomEventInterstitial* customEvent) override;
  void customEventInterstitialWillLeaveApplication(TVXCustomEventInterstitial* customEvent) override;

  // Main thread.
  bool canPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) override;
  void present() override;

  std::string description() const override { return "<TVXCustomEventInterstitialAdRenderer>"; }

 protected:
  bool adoptCustomEvent(const std::shared_ptr<tvx::Object>& customEvent) override;
  void requestAd(const TVXCustomEventSetUp& setUp) override;
  void failLoad(const tvx::ErrorRef& error) override { completeLoad(true, error); }

 private:
  void completeLoad(bool hasCustomEvent, const tvx::ErrorRef& error);
  void handleClickEventInternal();

  std::shared_ptr<TVXCustomEventInterstitial> customEventInterstitial_;
  std::weak_ptr<TVXFullScreenAdContent> content_;
  std::atomic<bool> clickEventReceived_{false};
  std::atomic<bool> adLoadCompleted_{false};
};
