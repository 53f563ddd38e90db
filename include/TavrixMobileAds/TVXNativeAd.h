// The native ad that the ad loader hands to adLoaderDidReceiveNativeAd: the assets of one
// rendered native ad as read-only properties, its events relayed to the app's delegates, and
// the features the server grants per ad (the app's own ad views, app-reported clicks, touches
// and impressions, custom click gestures, custom mute, click confirmation, paid events).
// Any thread unless a method says otherwise; view work is moved to the main thread, and every
// delegate call and the paid event handler arrive there.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXAdValue.h"
#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXMediaContent.h"
#include "TavrixMobileAds/TVXMuteThisAdReason.h"
#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "TavrixMobileAds/TVXNativeAssetIdentifier.h"
#include "TavrixMobileAds/TVXResponseInfo.h"
#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

class TVXInternalNativeAd;
class TVXMediaContentDisplaying;
class TVXNativeAd;
class TVXObserverCollection;

// What the app hears of its native ad. Every method is optional: the ad calls (and logs) only
// those for which respondsToSelector answers true, with their selectors
// ("nativeAdDidRecordImpression:", "nativeAdDidRecordClick:",
// "nativeAdDidRecordSwipeGestureClick:", "nativeAdWillPresentScreen:",
// "nativeAdWillDismissScreen:", "nativeAdDidDismissScreen:", "nativeAdIsMuted:"). Main thread.
class TVX_EXPORT TVXNativeAdDelegate {
 public:
  virtual ~TVXNativeAdDelegate() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  virtual void nativeAdDidRecordImpression(const std::shared_ptr<TVXNativeAd>& /*nativeAd*/) {}
  virtual void nativeAdDidRecordClick(const std::shared_ptr<TVXNativeAd>& /*nativeAd*/) {}
  virtual void nativeAdDidRecordSwipeGestureClick(const std::shared_ptr<TVXNativeAd>& /*nativeAd*/) {}
  virtual void nativeAdWillPresentScreen(const std::shared_ptr<TVXNativeAd>& /*nativeAd*/) {}
  virtual void nativeAdWillDismissScreen(const std::shared_ptr<TVXNativeAd>& /*nativeAd*/) {}
  virtual void nativeAdDidDismissScreen(const std::shared_ptr<TVXNativeAd>& /*nativeAd*/) {}
  virtual void nativeAdIsMuted(const std::shared_ptr<TVXNativeAd>& /*nativeAd*/) {}
};

// Told of clicks that wait for the app's confirmation. Optional methods, under the selectors
// "nativeAd:didReceiveUnconfirmedClickOnAssetID:" and "nativeAdDidCancelUnconfirmedClick:".
// Main thread.
class TVX_EXPORT TVXNativeAdUnconfirmedClickDelegate {
 public:
  virtual ~TVXNativeAdUnconfirmedClickDelegate() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  // The asset ID is nil when the click named none.
  virtual void nativeAdDidReceiveUnconfirmedClickOnAssetID(const std::shared_ptr<TVXNativeAd>& /*nativeAd*/,
                                                          const std::optional<std::string>& /*assetID*/) {}
  virtual void nativeAdDidCancelUnconfirmedClick(const std::shared_ptr<TVXNativeAd>& /*nativeAd*/) {}
};

class TVX_EXPORT TVXNativeAd : public tvx::Object {
 public:
  using PaidEventHandler = std::function<void(const std::shared_ptr<TVXAdValue>& value)>;

  // Internal: made by the ad loader for a rendered native ad of type "6".
  static std::shared_ptr<TVXNativeAd> create(std::shared_ptr<TVXInternalNativeAd> internalNativeAd,
                                             std::shared_ptr<TVXResponseInfo> responseInfo);
  // Records the ad type when the media content was reported as not shown in a media view.
  ~TVXNativeAd() override;

  // Assets, read from the ad's assets at the time of the call.
  std::optional<std::string> headline() const;
  std::optional<std::string> callToAction() const;
  TVXNativeAdImageRef icon() const;
  std::optional<std::string> body() const;
  std::optional<std::string> store() const;
  std::optional<std::string> price() const;
  std::optional<std::string> advertiser() const;
  std::optional<std::vector<TVXNativeAdImageRef>> images() const;
  std::optional<tvx::DecimalNumber> starRating() const;
  std::optional<tvx::Dictionary> extraAssets() const;
  std::optional<std::vector<TVXMuteThisAdReasonRef>> muteThisAdReasons() const;
  TVXNativeAdImageRef adChoicesIcon() const;
  bool isCustomMuteThisAdAvailable() const;
  bool isCustomClickGestureEnabled() const;

  std::shared_ptr<TVXResponseInfo> responseInfo() const;
  const std::shared_ptr<TVXMediaContent>& mediaContent() const { return mediaContent_; }

  // Kept weakly.
  void setDelegate(const std::shared_ptr<TVXNativeAdDelegate>& delegate);
  std::shared_ptr<TVXNativeAdDelegate> delegate() const;
  // Kept weakly, like the ad's other delegates, so an app's delegate that holds the ad does
  // not keep both alive. Also tells the internal ad whether the app confirms clicks itself.
  void setUnconfirmedClickDelegate(const std::shared_ptr<TVXNativeAdUnconfirmedClickDelegate>& delegate);
  std::shared_ptr<TVXNativeAdUnconfirmedClickDelegate> unconfirmedClickDelegate() const;
  // Kept weakly; handed to the internal ad's root view controller provider on the main thread.
  void setRootViewController(const std::shared_ptr<tvx::ViewController>& controller);
  std::shared_ptr<tvx::ViewController> rootViewController() const;

  // Called on the main thread with each paid event of the ad.
  void setPaidEventHandler(PaidEventHandler handler);
  PaidEventHandler paidEventHandler() const;

  // The app's own ad view (when the server allows it; never a TVXNativeAdView): its asset views
  // under their identifiers become the ad's tracked views.
  void registerAdViewClickableAssetViewsNonclickableAssetViews(const tvx::ViewRef& adView,
                                                             const TVXNativeAssetViewDictionary& clickableAssetViews,
                                                             const TVXNativeAssetViewDictionary& nonclickableAssetViews);
  void unregisterAdView();

  // App-reported clicks, touches and impressions (when the server allows each); nil data is
  // refused with a console line.
  void performClickWithData(const std::optional<tvx::Dictionary>& clickData);
  void reportTouchEventWithData(const std::optional<tvx::Dictionary>& touchData);
  bool recordImpressionWithData(const std::optional<tvx::Dictionary>& impressionData);
  // For an immersive video media content only.
  void recordEvent(const tvx::Dictionary& event);

  // Once per ad, when custom mute is available; a nil reason (or one without a URL) pings the
  // ad's default mute URL.
  void muteThisAdWithReason(const TVXMuteThisAdReasonRef& reason);

  // Click confirmation. A nil view unregisters.
  void registerClickConfirmingView(const tvx::ViewRef& view);
  void cancelUnconfirmedClick();

  void enableCustomClickGestures();
  void recordCustomClickGesture();

  // Internal.
  const std::shared_ptr<TVXInternalNativeAd>& internalNativeAd() const { return internalNativeAd_; }
  std::shared_ptr<TVXMediaContentDisplaying> internalMediaContent() const;
  // The attribution view when the assets have an attribution, else the assets' AdChoices view;
  // built once. Main thread.
  tvx::ViewRef adChoicesContentView();
  // Whether a media view shows the media content (the native ad view reports it).
  void reportIsMediaContentRendered(bool rendered);
  // Main thread: a TVXAdChoicesView gets the AdChoices content, a TVXMediaView the media content.
  void updateAdChoicesView(const tvx::ViewRef& view);
  void updateMediaView(const tvx::ViewRef& view);
  void didCancelUnconfirmedClick();
  void postDidReceiveUnapprovedClickNotificationWithUserInfo(const tvx::Value& userInfo);
  void postDidMakeImpressionNotificationWithUserInfo(const tvx::Value& userInfo);
  bool adMutedReported() const;

  std::string description() const override { return "<TVXNativeAd>"; }

  TVXNativeAd(std::shared_ptr<TVXInternalNativeAd> internalNativeAd, std::shared_ptr<TVXResponseInfo> responseInfo);  // create() only

 private:
  void observeInternalNativeAd();

  std::shared_ptr<TVXObserverCollection> adObservers_;
  mutable std::mutex mutex_;
  bool mediaContentStatusReported_ = false;
  bool mediaContentRendered_ = false;
  tvx::ViewRef adChoicesContentView_;  // main thread
  bool adMutedReported_ = false;
  bool customClickGestureEnabledByPublisher_ = false;
  const std::shared_ptr<TVXResponseInfo> responseInfo_;
  std::weak_ptr<TVXNativeAdUnconfirmedClickDelegate> unconfirmedClickDelegate_;
  const tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<PaidEventHandler> paidEventHandler_;  // lock queue
  const std::shared_ptr<TVXMediaContent> mediaContent_;
  std::weak_ptr<TVXNativeAdDelegate> delegate_;
  std::weak_ptr<tvx::ViewController> rootViewController_;
  const std::shared_ptr<TVXInternalNativeAd> internalNativeAd_;
};
using TVXNativeAdRef = std::shared_ptr<TVXNativeAd>;
