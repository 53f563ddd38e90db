// The renderer of banners from an app's custom-event class: makes the custom event, hands it the
// configuration's parameter and label and a custom-event request, and, as its delegate, wraps the
// first view it delivers in the SDK's banner ad; later deliveries are ignored. Clicks and modal
// screens become the ad's notifications. Called on any queue; the custom event is made, asked
// and heard on the main queue, where the completion runs once.
#pragma once

#include <atomic>
#include <memory>

#include "TavrixMobileAds/TVXCustomEvent.h"
#include "core/TVXAdRendering.h"

class TVXBannerAd;

class TVXCustomEventBannerAdRenderer : public TVXAdRendering, public TVXCustomEventBannerDelegate {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;
  void invalidateAndCancel() override { cancelled_.store(true); }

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

 private:
  void renderOnMainQueue();
  void completeLoad(const std::shared_ptr<tvx::View>& view, const tvx::ErrorRef& error);
  void handleClickEventInternal();
  // Runs the step on the main queue (at once when there), while the renderer lives.
  void onMainQueue(std::function<void(TVXCustomEventBannerAdRenderer&)> step);

  TVXServerTransactionRef transaction_;
  tvx::Value adConfiguration_;
  std::shared_ptr<TVXCustomEventBanner> customEventBanner_;
  std::string customEventClassName_;
  TVXAdRenderingCompletionHandler completion_;
  TVXAdRenderingMetadataRef metadata_;
  std::weak_ptr<TVXBannerAd> bannerAd_;
  std::atomic<bool> clickEventReceived_{false};
  std::atomic<bool> cancelled_{false};
  bool loadCompleted_ = false;  // main thread
};
