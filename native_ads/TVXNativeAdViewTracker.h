// The process-wide map between internal native ads and the ad views registered for them. Each
// registration and unregistration is announced on the SDK bus with the ad as sender, so the
// ad's monitors put their recognisers on the view or take them off before the post returns.
// Neither side is held: an entry vanishes when its ad or its view ends. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAssetViewTracker.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/View.h"

class TVXOverlayView;

// User info {"view", "clickable_asset_views", "nonclickable_asset_views"} (the two: asset ID to
// view, empty when none).
extern const char* const TVXMainThreadNotificationNativeAdDidTrackView;    // "com.tavrix.mt.native-ad.track-view.did"
// User info {"view"}, or none when the ad had no view.
extern const char* const TVXMainThreadNotificationNativeAdDidUntrackView;  // "com.tavrix.mt.native-ad.untrack-view.did"
extern const char* const TVXNativeAdViewTrackerInfoKeyView;                    // "view"
extern const char* const TVXNativeAdViewTrackerInfoKeyClickableAssetViews;     // "clickable_asset_views"
extern const char* const TVXNativeAdViewTrackerInfoKeyNonclickableAssetViews;  // "nonclickable_asset_views"

// An ad view that shows the ad's overlay (the native ad view adopts it).
class TVXNativeAdViewOverlayProtocol {
 public:
  virtual ~TVXNativeAdViewOverlayProtocol() = default;
  virtual void setOverlayView(const std::shared_ptr<TVXOverlayView>& overlayView) = 0;
};

class TVXNativeAdViewTracker : public tvx::Object {
 public:
  static std::shared_ptr<TVXNativeAdViewTracker> sharedInstance();
  TVXNativeAdViewTracker() = default;

  // Registers the view for the ad with its asset view tracker: at once, or on a later main-queue
  // turn when "track_view_next_runloop" is on. A removal or another registration of the ad
  // before that turn cancels the deferred one.
  void registerAdView(const tvx::ViewRef& view, const TVXNativeAssetViewTrackerRef& assetViewTracker,
                      const TVXInternalNativeAdRef& nativeAd);
  void removeAdViewForNativeAd(const TVXInternalNativeAdRef& nativeAd);
  tvx::ViewRef adViewForNativeAd(const TVXInternalNativeAdRef& nativeAd) const;
  // The ad registered for a view, or nil.
  TVXInternalNativeAdRef nativeAdForAdView(const tvx::ViewRef& view) const;

 private:
  struct Entry {
    std::weak_ptr<tvx::View> view;
    std::weak_ptr<TVXInternalNativeAd> ad;
  };
  void registerAdViewInternal(const tvx::ViewRef& view, const TVXNativeAssetViewTrackerRef& assetViewTracker,
                              const TVXInternalNativeAdRef& nativeAd);
  void prune();

  // Keyed by address; an entry counts only while both sides live.
  std::map<const tvx::View*, Entry> adViewToAdMap_;
  std::map<const TVXInternalNativeAd*, Entry> adToAdViewMap_;
  // The latest deferred registration of each ad; a deferred turn runs only when it is still its ad's latest.
  std::map<const TVXInternalNativeAd*, uint64_t> pendingRegistrations_;
  uint64_t nextRegistration_ = 1;
};
