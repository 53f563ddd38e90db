// The renderer of banners from an app's custom-event class: makes the custom event, hands it the
// configuration's parameter and label and a custom-event request, and, as its delegate, wraps the
// first view it delivers in the SDK's banner ad; later deliveries are ignored. Clicks and modal
// screens become the ad's notifications. Called on any queue; the custom event is made, asked
// and heard on the main queue, where the completion runs once.
#pragma once

#include <atomic>
#include <memory>

#include "TavrixMobileAds/TVXCustomEvent.h"
#include "mediation/TVXCustomEventRendering.h"

class TVXBannerAd;

class TVXCustomEventBannerAdRenderer : public TVXCustomEventRenderer, public TVXCustomEventBannerDelegate {
 public:
  TVXCustomEventBannerAdRenderer() : TVXCustomEventRenderer("TVXCustomEventBanner", "TVXMediationBannerAd") {}

  void customEventBannerDidReceiveAd(TVXCustomEventBanner* customEvent, std::shared_ptr<tvx::View> view) override;
  void customEventBannerDidFailAd(TVXCustomEventBanner* customEvent, tvx::ErrorRef error) override;
  void customEventBannerWasClicked(TVXCustomEventBanner* customEvent) override;
  void customEventBannerClickDidOccurInAd(TVXCustomEventBanner* customEvent, std::shared_ptr<tvx::View> view) override;
  void customEventBannerWillPresentModal(TVXCustomEventBanner* customEvent) override;
  void customEventBannerWillDismissModal(TVXCustomEventBanner* customEvent) override;
  void customEventBannerDidDismissModal(TVXCustomEventBanner* customEvent) override;
  void customEventBannerWillLeaveApplication(TVXCustomEventBanner* customEvent) override;
  std::shared_ptr<tvx::ViewController> viewControllerForPresentingModalView() override;

  std::string description() const override { return "<TVXCustomEventBannerAdRenderer>"; }

 protected:
  bool adoptCustomEvent(const std::shared_ptr<tvx::Object>& customEvent) override;
  void requestAd(const TVXCustomEventSetUp& setUp) override;
  void failLoad(const tvx::ErrorRef& error) override { completeLoad(nullptr, error); }

 private:
  void completeLoad(const std::shared_ptr<tvx::View>& view, const tvx::ErrorRef& error);
  void handleClickEventInternal();

  std::shared_ptr<TVXCustomEventBanner> customEventBanner_;
  std::weak_ptr<TVXBannerAd> bannerAd_;
  std::atomic<bool> clickEventReceived_{false};
  bool loadCompleted_ = false;  // main thread
};
