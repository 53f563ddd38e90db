// The out-of-context tester's test screen: a white full-screen controller with a close button
// in the top-right corner of its safe area, showing one banner view (centred) or one native ad
// (in a TVXOutOfContextNativeAdView below the close button) at a time. Its content is dropped
// whenever it disappears. Main thread only.
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXBannerView.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/uikit/ViewController.h"

class TVXCloseButton;
class TVXCloseButtonMonitor;
class TVXOutOfContextNativeAdView;

class TVXOutOfContextAdViewController : public tvx::ViewController {
 public:
  static std::shared_ptr<TVXOutOfContextAdViewController> create();

  // Each first drops the content shown before.
  void configureWithBannerView(const std::shared_ptr<TVXBannerView>& bannerView);
  void configureWithNativeAd(const std::shared_ptr<TVXNativeAd>& nativeAd);

  const std::shared_ptr<TVXBannerView>& bannerView() const { return bannerView_; }
  const std::shared_ptr<TVXOutOfContextNativeAdView>& nativeAdView() const { return nativeAdView_; }
  const std::shared_ptr<TVXCloseButton>& closeButton() const { return closeButton_; }

  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;

 private:
  TVXOutOfContextAdViewController() = default;
  void setUpCloseButton();
  void setUpBannerView(const std::shared_ptr<TVXBannerView>& bannerView);
  void setUpNativeAd(const std::shared_ptr<TVXNativeAd>& nativeAd);
  void resetViewController();
  void handleCloseButtonPressed();

  std::shared_ptr<TVXCloseButton> closeButton_;
  std::shared_ptr<TVXCloseButtonMonitor> closeButtonMonitor_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXBannerView> bannerView_;
  std::shared_ptr<TVXOutOfContextNativeAdView> nativeAdView_;
};
