// The working half of every banner: checks the environment, turns a request into a targeting,
// loads through its own ad source, swaps each new banner ad into place, keeps the response info
// and turns the shown ad's notifications into delegate calls. The public banner views are its
// delegate. Main thread only, except responseInfo(), which any thread may read (it is written
// and read on the view's lock queue). Delegate calls arrive on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXAdValue.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "TavrixMobileAds/TVXResponseInfo.h"
#include "TavrixMobileAds/TVXVideoController.h"
#include "core/TVXAdSource.h"
#include "formats/TVXBannerAd.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

class TVXInternalBannerView;
class TVXRefreshTimer;
class TVXTargeting;

// What the public banner view hears. Every method but the intrinsic-size one is optional: the
// defaults do nothing, as for a delegate that lacks the method.
class TVXInternalBannerViewDelegate {
 public:
  virtual ~TVXInternalBannerViewDelegate() = default;
  virtual void bannerViewDidReceiveAd(TVXInternalBannerView&) {}
  virtual void bannerViewDidFailToReceiveAdWithError(TVXInternalBannerView&, const tvx::ErrorRef&) {}
  virtual void bannerViewDidRecordImpression(TVXInternalBannerView&) {}
  virtual void bannerViewDidRecordClick(TVXInternalBannerView&) {}
  virtual void bannerViewWillPresentScreen(TVXInternalBannerView&) {}
  virtual void bannerViewWillDismissScreen(TVXInternalBannerView&) {}
  virtual void bannerViewDidDismissScreen(TVXInternalBannerView&) {}
  virtual void adViewDidReceiveAppEvent(TVXInternalBannerView&, const std::optional<std::string>& /*name*/,
                                        const std::optional<std::string>& /*info*/) {}
  virtual void adViewIntrinsicContentSizeDidChange(TVXInternalBannerView&) = 0;
};

class TVXInternalBannerView : public tvx::View, public TVXEventContextSource {
 public:
  using PaidEventHandler = std::function<void(const std::shared_ptr<TVXAdValue>&)>;
  using LoadCompletionHandler = std::function<void(const tvx::ErrorRef& error)>;

  // The ad size is stored but counts as set only after setAdSize().
  static std::shared_ptr<TVXInternalBannerView> create(const tvx::Rect& frame, TVXAdSize adSize = TVXAdSizeInvalid);
  // Framed at the origin with the resolved ad size, which counts as set; the delegate is held weakly.
  static std::shared_ptr<TVXInternalBannerView> create(TVXAdSize adSize, tvx::Point origin,
                                                       std::weak_ptr<TVXInternalBannerViewDelegate> delegate);

  TVXEventContextRef context() const override { return context_; }
  void setDelegate(std::weak_ptr<TVXInternalBannerViewDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::optional<std::string>& adUnitID() const { return adUnitID_; }
  virtual void setAdUnitID(std::optional<std::string> adUnitID) { adUnitID_ = std::move(adUnitID); }
  tvx::ViewControllerRef rootViewController() const { return rootViewController_.lock(); }
  // On the main queue (at once when there): also tells the shown ad.
  void setRootViewController(const tvx::ViewControllerRef& controller);
  void setPaidEventHandler(PaidEventHandler handler) { paidEventHandler_ = std::move(handler); }
  bool enableManualImpressions() const { return enableManualImpressions_; }
  void setEnableManualImpressions(bool enable) { enableManualImpressions_ = enable; }
  const tvx::Array& validAdSizes() const { return validAdSizes_; }
  void setValidAdSizes(tvx::Array sizes) { validAdSizes_ = std::move(sizes); }
  // Copies of the options.
  virtual void setAdOptions(const TVXAdLoaderOptionsArray& options);
  const TVXAdLoaderOptionsArray& adOptions() const { return adOptions_; }

  const std::shared_ptr<TVXBannerAd>& bannerAd() const { return bannerAd_; }
  // Made once with the view; bound to each shown ad's video.
  const std::shared_ptr<TVXVideoController>& videoController() const { return videoController_; }
  const std::shared_ptr<TVXAdSource>& adSource() const { return adSource_; }
  double refreshLoadDelayInterval() const { return refreshLoadDelayInterval_; }
  const std::shared_ptr<TVXRefreshTimer>& refreshTimer() const { return refreshTimer_; }
  // Read on the lock queue.
  TVXResponseInfoRef responseInfo() const;

  // The stored size once setAdSize() was called, else the size of the bounds.
  TVXAdSize adSize() const;
  void setAdSize(TVXAdSize adSize);
  TVXAdSize adSizeForTargeting() const;
  tvx::Size intrinsicContentSize() const override;
  tvx::Size sizeThatFits(tvx::Size size) const override;
  void intrinsicContentSizeDidChange(tvx::Size previous);
  // Only with an ad on show: the ad's views follow the new size (an invalid one: zero).
  virtual void resize(TVXAdSize adSize);

  // Nil: an empty request.
  virtual void loadRequest(std::shared_ptr<TVXRequest> request);
  void loadWithAdResponseString(const std::string& adString);
  void refresh();
  void loadWithTargeting(const std::shared_ptr<TVXTargeting>& targeting, LoadCompletionHandler completionHandler);
  // Shows the result; the handler runs once it is shown.
  void loadAd(const std::shared_ptr<TVXBannerAd>& ad, const TVXResponseInfoRef& responseInfo, const tvx::ErrorRef& error,
              std::function<void()> completionHandler);

 protected:
  TVXInternalBannerView(const tvx::Rect& frame, TVXAdSize adSize);
  std::shared_ptr<TVXInternalBannerView> self() { return std::static_pointer_cast<TVXInternalBannerView>(sharedView()); }
  // The set-up of a view just made by a subclass's create(): its ad source, the delegate and,
  // when given, the ad size (which then counts as set).
  static void setUpCreated(const std::shared_ptr<TVXInternalBannerView>& view, std::weak_ptr<TVXInternalBannerViewDelegate> delegate,
                           std::optional<TVXAdSize> adSize);
  // Subclasses' create() calls it once the view is shared.
  void initializeAdSource();
  std::shared_ptr<TVXInternalBannerViewDelegate> delegate() const { return delegate_.lock(); }

 private:
  // What showing an ad that a load delivered needs and can be made ahead, off the main thread:
  // its refresh timer and its observations. loadAd takes them in place of making them when they
  // are what it would make.
  struct PreparedShow {
    std::shared_ptr<TVXRefreshTimer> timer;
    std::shared_ptr<TVXBannerAd> ad;
    double interval = 0;
    std::optional<double> defaultInterval;  // the setting, read with it
    std::shared_ptr<bool> adopted;          // main thread; its expiries count only once true
    // The ad's observations, made with the timer; they hear the ad's posts only once `shown`.
    std::shared_ptr<TVXObserverCollection> observers;
    std::shared_ptr<std::atomic<bool>> shown;
  };
  void loadAd(const std::shared_ptr<TVXBannerAd>& ad, const TVXResponseInfoRef& responseInfo, const tvx::ErrorRef& error,
              std::function<void()> completionHandler, PreparedShow prepared);
  void updateTargeting(const std::shared_ptr<TVXTargeting>& targeting);
  void setBannerAd(const std::shared_ptr<TVXBannerAd>& ad, PreparedShow* prepared = nullptr);
  // Any thread. With a gate, a post is heard only while it is open (read at the post).
  static void observeAd(const std::weak_ptr<TVXInternalBannerView>& view, const std::shared_ptr<TVXBannerAd>& ad,
                        TVXObserverCollection& observers, const std::shared_ptr<std::atomic<bool>>& gate);
  void adLoadCompletedWithError(const tvx::ErrorRef& error);
  void setResponseInfo(const TVXResponseInfoRef& responseInfo);
  void updateRefreshTimer(const TVXResponseInfoRef& responseInfo, const std::shared_ptr<TVXBannerAd>& ad,
                          PreparedShow prepared);
  // Any thread.
  static PreparedShow prepareShow(std::weak_ptr<TVXInternalBannerView> view, const TVXResponseInfoRef& responseInfo,
                                                  const std::shared_ptr<TVXBannerAd>& ad);
  void refreshTimerDidExpire();
  template <class Call>
  void tellDelegate(Call call);

  std::shared_ptr<TVXBannerAd> bannerAd_;
  std::shared_ptr<TVXVideoController> videoController_;
  std::shared_ptr<TVXAdSource> adSource_;
  bool requestInProgress_ = false;
  TVXAdSize lastRequestedAdSize_ = TVXAdSizeInvalid;
  std::shared_ptr<TVXObserverCollection> adObservers_;
  std::shared_ptr<TVXRefreshTimer> refreshTimer_;
  std::shared_ptr<TVXRequest> refreshRequest_;
  TVXAdSize adSize_ = TVXAdSizeInvalid;
  TVXAdSize refreshAdSize_ = TVXAdSizeInvalid;
  bool hasAdSize_ = false;
  TVXAdLoaderOptionsArray adOptions_;
  bool intermissionInProgress_ = false;
  tvx::DispatchQueueRef lockQueue_;
  TVXResponseInfoRef responseInfo_;  // lock queue
  double refreshLoadDelayInterval_ = -1;
  std::shared_ptr<TVXBannerAd> loadedRefreshAd_;
  TVXResponseInfoRef refreshResponseInfo_;
  bool setAdAfterLoaded_ = false;
  tvx::ErrorRef delayRefreshAdLoadError_;
  bool enableManualImpressions_ = false;
  TVXEventContextRef context_;
  std::optional<std::string> adUnitID_;
  std::weak_ptr<tvx::ViewController> rootViewController_;
  std::weak_ptr<TVXInternalBannerViewDelegate> delegate_;
  PaidEventHandler paidEventHandler_;
  tvx::Array validAdSizes_;
};
