// The banner view that an app places in its view hierarchy. It holds the app-facing state (ad
// size, delegates, the last request, autoload), keeps its frame in step with its ad size and
// leaves the loading, the refresh and the shown ad to one internal banner view, which it makes
// at creation through makeInternalBannerView() and which calls it back.
// Main thread only; every delegate call arrives on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXAdValue.h"
#include "TavrixMobileAds/TVXAppEventDelegate.h"
#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "TavrixMobileAds/TVXResponseInfo.h"
#include "platform/uikit/ViewController.h"

class TVXBannerAd;
class TVXBannerView;
class TVXInternalBannerView;
class TVXInternalBannerViewDelegate;

namespace tvx {
class BannerViewRelay;
}

// What the app hears of its banner. Every method is optional: the banner calls (and logs) only
// those for which respondsToSelector answers true, with their selectors
// ("bannerViewDidReceiveAd:", "bannerView:didFailToReceiveAdWithError:",
// "bannerViewDidRecordImpression:", "bannerViewDidRecordClick:", "bannerViewWillPresentScreen:",
// "bannerViewWillDismissScreen:", "bannerViewDidDismissScreen:").
class TVX_EXPORT TVXBannerViewDelegate {
 public:
  virtual ~TVXBannerViewDelegate() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  // An ad is on show; the banner's size is already the ad's.
  virtual void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>& /*bannerView*/) {}
  // A public request error.
  virtual void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>& /*bannerView*/,
                                                     const tvx::ErrorRef& /*error*/) {}
  virtual void bannerViewDidRecordImpression(const std::shared_ptr<TVXBannerView>& /*bannerView*/) {}
  virtual void bannerViewDidRecordClick(const std::shared_ptr<TVXBannerView>& /*bannerView*/) {}
  virtual void bannerViewWillPresentScreen(const std::shared_ptr<TVXBannerView>& /*bannerView*/) {}
  virtual void bannerViewWillDismissScreen(const std::shared_ptr<TVXBannerView>& /*bannerView*/) {}
  virtual void bannerViewDidDismissScreen(const std::shared_ptr<TVXBannerView>& /*bannerView*/) {}
};

// Told before the banner takes the size of a newly shown ad.
class TVX_EXPORT TVXAdSizeDelegate {
 public:
  virtual ~TVXAdSizeDelegate() = default;
  virtual void adViewWillChangeAdSizeTo(const std::shared_ptr<TVXBannerView>& bannerView, TVXAdSize size) = 0;
};

class TVX_EXPORT TVXBannerView : public tvx::View, public TVXAdSizeDelegate {
 public:
  using PaidEventHandler = std::function<void(const std::shared_ptr<TVXAdValue>& value)>;

  // Framed at the origin with the resolved size of the ad size.
  static std::shared_ptr<TVXBannerView> create(TVXAdSize adSize, tvx::Point origin = {});
  // The ad size of the frame's size (320 x 50 is TVXAdSizeBanner).
  static std::shared_ptr<TVXBannerView> createWithFrame(const tvx::Rect& frame);
  ~TVXBannerView() override;

  // Nil: an empty request. The request is copied.
  void loadRequest(const std::shared_ptr<TVXRequest>& request);
  // An invalid string fails with request error 13.
  void loadWithAdResponseString(const std::string& adResponseString);

  bool isAutoloadEnabled() const { return autoloadEnabled_; }
  // Switching it on loads once with an empty request (posted to the main queue).
  void setAutoloadEnabled(bool enabled);

  TVXAdSize adSize() const { return adSize_; }
  // An invalid size writes a console line and changes nothing. A size change after a load
  // reloads (request origin "resize"), hiding the ad until the next one arrives.
  void setAdSize(TVXAdSize adSize);
  // The frame and the shown ad's views follow the size, without a reload.
  virtual void resize(TVXAdSize adSize);

  std::shared_ptr<TVXBannerViewDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly.
  void setDelegate(const std::shared_ptr<TVXBannerViewDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<TVXAdSizeDelegate> adSizeDelegate() const { return adSizeDelegate_.lock(); }
  // Held weakly.
  void setAdSizeDelegate(const std::shared_ptr<TVXAdSizeDelegate>& delegate) { adSizeDelegate_ = delegate; }

  std::optional<std::string> adUnitID() const;
  void setAdUnitID(std::optional<std::string> adUnitID);
  tvx::ViewControllerRef rootViewController() const;
  // Held weakly.
  void setRootViewController(const tvx::ViewControllerRef& controller);
  PaidEventHandler paidEventHandler() const { return paidEventHandler_; }
  void setPaidEventHandler(PaidEventHandler handler);
  // Of the ad on show; any thread.
  TVXResponseInfoRef responseInfo() const;
  bool isCollapsible() const;
  // The shown ad's size (no intrinsic metric in a dimension it leaves open).
  virtual tvx::Size effectiveContentSize() const;

  // View.
  void setFrame(const tvx::Rect& frame) override;
  void setBounds(const tvx::Rect& bounds) override;
  tvx::Size intrinsicContentSize() const override;

  // TVXAdSizeDelegate: nothing.
  void adViewWillChangeAdSizeTo(const std::shared_ptr<TVXBannerView>& bannerView, TVXAdSize size) override;

  // Internal.
  const std::shared_ptr<TVXInternalBannerView>& bannerView() const { return bannerView_; }
  // Already showing the loaded ad (the ad loader's banners); no delegate call follows.
  static std::shared_ptr<TVXBannerView> createWithAd(TVXAdSize adSize, const std::shared_ptr<TVXBannerAd>& ad,
                                                     const TVXResponseInfoRef& responseInfo);
  std::string description() const override { return "<TVXBannerView>"; }

 protected:
  TVXBannerView(const tvx::Rect& frame, TVXAdSize adSize);
  // Runs once after construction: makes the internal view and adds it.
  void commonSetUp();
  // The internal view of this class, framed at the origin with the ad size and calling back
  // `delegate`.
  virtual std::shared_ptr<TVXInternalBannerView> makeInternalBannerView(
      TVXAdSize adSize, const std::weak_ptr<TVXInternalBannerViewDelegate>& delegate);
  // Shows the ad at once, without a delegate call.
  void showLoadedAd(const std::shared_ptr<TVXBannerAd>& ad, const TVXResponseInfoRef& responseInfo);
  std::shared_ptr<TVXBannerView> self() const { return std::static_pointer_cast<TVXBannerView>(sharedView()); }
  // The shown banner ad's context, for use logs.
  void logUsage(const char* name) const;

  // From the internal view. The plain banner drops app events.
  virtual void adViewDidReceiveAppEvent(const std::optional<std::string>& /*name*/, const std::optional<std::string>& /*info*/) {}

 private:
  friend class tvx::BannerViewRelay;

  void bannerViewDidReceiveAd();
  void adViewIntrinsicContentSizeDidChange();
  void updateReceivedAdSize(bool publicUpdate);
  tvx::Size sizeForAdSize(TVXAdSize adSize) const;
  TVXAdSize adSizeForSize(tvx::Size size) const;
  void reloadForNewSize();

  std::shared_ptr<TVXRequest> lastRequest_;
  bool hasInitialized_ = false;
  bool autoloadEnabled_ = false;
  std::weak_ptr<TVXBannerViewDelegate> delegate_;
  std::weak_ptr<TVXAdSizeDelegate> adSizeDelegate_;
  std::shared_ptr<TVXInternalBannerView> bannerView_;
  TVXAdSize adSize_;
  PaidEventHandler paidEventHandler_;
  std::shared_ptr<tvx::BannerViewRelay> relay_;
};
