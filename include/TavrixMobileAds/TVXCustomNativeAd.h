// The native ad of a custom format that the ad loader hands to adLoaderDidReceiveCustomNativeAd:
// no fixed asset properties; the app reads named text and image assets, renders them itself,
// and reports impressions and clicks on named assets, or lets the creative call its custom
// click handler. Any thread; delegate calls and the custom click handler arrive on the main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXDisplayAdMeasurement.h"
#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXMediaContent.h"
#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "TavrixMobileAds/TVXResponseInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

class TVXCustomNativeAd;
class TVXInternalNativeAd;
class TVXMediaContentDisplaying;
class TVXObserverCollection;

// The asset key of the media content in availableAssetKeys ("_videoMediaView").
TVX_EXPORT extern const char* const TVXCustomNativeAdMediaViewKey;

// What the app hears of its custom native ad. Every method is optional: called (and logged)
// only when respondsToSelector answers true for its selector ("customNativeAdWillPresentScreen:",
// "customNativeAdWillDismissScreen:", "customNativeAdDidDismissScreen:",
// "customNativeAdDidRecordClick:", "customNativeAdDidRecordImpression:"). Main thread.
class TVX_EXPORT TVXCustomNativeAdDelegate {
 public:
  virtual ~TVXCustomNativeAdDelegate() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  virtual void customNativeAdWillPresentScreen(const std::shared_ptr<TVXCustomNativeAd>& /*ad*/) {}
  virtual void customNativeAdWillDismissScreen(const std::shared_ptr<TVXCustomNativeAd>& /*ad*/) {}
  virtual void customNativeAdDidDismissScreen(const std::shared_ptr<TVXCustomNativeAd>& /*ad*/) {}
  virtual void customNativeAdDidRecordClick(const std::shared_ptr<TVXCustomNativeAd>& /*ad*/) {}
  virtual void customNativeAdDidRecordImpression(const std::shared_ptr<TVXCustomNativeAd>& /*ad*/) {}
};

class TVX_EXPORT TVXCustomNativeAd : public tvx::Object {
 public:
  // Called on the main thread with the asset key the creative clicked.
  using ClickHandler = std::function<void(const std::string& assetKey)>;

  // Internal: made by the ad loader for a rendered native ad of type "3".
  static std::shared_ptr<TVXCustomNativeAd> create(std::shared_ptr<TVXInternalNativeAd> internalNativeAd,
                                                   std::shared_ptr<TVXResponseInfo> responseInfo);
  // Records the ad type when the media content was reported as not shown in a media view.
  ~TVXCustomNativeAd() override;

  // The custom format ID; "" when the ad names none.
  std::string formatID() const;
  // Every custom asset name once, plus TVXCustomNativeAdMediaViewKey with a media content,
  // sorted without regard to letter case.
  std::vector<std::string> availableAssetKeys() const;
  // The asset under the key when it is text (respectively an image), else nil.
  std::optional<std::string> stringForKey(std::string_view key) const;
  TVXNativeAdImageRef imageForKey(std::string_view key) const;

  std::shared_ptr<TVXResponseInfo> responseInfo() const;
  // The ad network class name of the response's loaded ad network, or nil.
  std::optional<std::string> adNetworkClassName() const;
  const std::shared_ptr<TVXMediaContent>& mediaContent() const { return mediaContent_; }
  // Made for ads without video only.
  std::shared_ptr<TVXDisplayAdMeasurement> displayAdMeasurement() const;
  void setDisplayAdMeasurement(std::shared_ptr<TVXDisplayAdMeasurement> measurement);

  // Kept weakly.
  void setDelegate(const std::shared_ptr<TVXCustomNativeAdDelegate>& delegate);
  std::shared_ptr<TVXCustomNativeAdDelegate> delegate() const;
  // Kept weakly; handed to the internal ad's root view controller provider on the main thread.
  void setRootViewController(const std::shared_ptr<tvx::ViewController>& controller);
  std::shared_ptr<tvx::ViewController> rootViewController() const;

  // A click on a named asset (one of availableAssetKeys, else a console line).
  void performClickOnAssetWithKey(std::string_view key);
  void recordImpression();
  void setCustomClickHandler(ClickHandler handler);
  ClickHandler customClickHandler() const;

  // Internal.
  const std::shared_ptr<TVXInternalNativeAd>& internalNativeAd() const { return internalNativeAd_; }
  std::shared_ptr<TVXMediaContentDisplaying> internalMediaContent() const;
  tvx::ViewRef adChoicesContentView();  // main thread
  void reportIsMediaContentRendered(bool rendered);
  // The creative's custom click action: calls the handler with its "asset" on the main queue.
  void handleNativeAdCustomClick(const tvx::Value& userInfo);
  void postDidReceiveUnapprovedClickNotificationWithUserInfo(const tvx::Value& userInfo);
  void postDidMakeImpressionNotificationWithUserInfo(const tvx::Value& userInfo);

  std::string description() const override;

  TVXCustomNativeAd(std::shared_ptr<TVXInternalNativeAd> internalNativeAd, std::shared_ptr<TVXResponseInfo> responseInfo);  // create() only

 private:
  void observeInternalNativeAd();

  const std::shared_ptr<TVXInternalNativeAd> internalNativeAd_;
  std::shared_ptr<TVXObserverCollection> observers_;
  mutable std::mutex mutex_;
  bool mediaContentStatusReported_ = false;
  bool mediaContentRendered_ = false;
  tvx::ViewRef adChoicesContentView_;  // main thread
  std::weak_ptr<tvx::ViewController> rootViewController_;
  const std::shared_ptr<TVXResponseInfo> responseInfo_;
  std::shared_ptr<TVXDisplayAdMeasurement> displayAdMeasurement_;
  std::shared_ptr<ClickHandler> customClickHandler_;  // lock queue
  const tvx::DispatchQueueRef lockQueue_;
  const std::shared_ptr<TVXMediaContent> mediaContent_;
  std::weak_ptr<TVXCustomNativeAdDelegate> delegate_;
};
using TVXCustomNativeAdRef = std::shared_ptr<TVXCustomNativeAd>;

// Whether the asset identifier is the AdChoices view's ("3013").
TVX_EXPORT bool TVXNativeAdAssetIsAdChoices(std::string_view assetIdentifier);
