/*
 * Pairs ads with views through two maps that mirror each other, so that an ad has one view at most
 * and a view one ad at most. A registration either runs at once or waits in the main queue under a
 * ticket number, and in both cases registerAdViewInternal does the work: it unties the old
 * partners of both sides, writes the new pair and posts. Lookups go by raw address and then check
 * the weak pointer in the entry. A removal also withdraws a waiting ticket.
 */
#include "native_ads/TVXNativeAdViewTracker.h"

#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "native_ads/TVXOverlayView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"

const char* const TVXMainThreadNotificationNativeAdDidTrackView = "com.tavrix.mt.native-ad.track-view.did";
const char* const TVXMainThreadNotificationNativeAdDidUntrackView = "com.tavrix.mt.native-ad.untrack-view.did";
const char* const TVXNativeAdViewTrackerInfoKeyView = "view";
const char* const TVXNativeAdViewTrackerInfoKeyClickableAssetViews = "clickable_asset_views";
const char* const TVXNativeAdViewTrackerInfoKeyNonclickableAssetViews = "nonclickable_asset_views";

namespace {

// The holder is allocated once and not deleted, so the tracker outlives other statics at exit; the
// reference lets the reset hook swap in a new one.
std::shared_ptr<TVXNativeAdViewTracker>& sharedTracker() {
  static auto* tracker = new std::shared_ptr<TVXNativeAdViewTracker>(std::make_shared<TVXNativeAdViewTracker>());
  return *tracker;
}
// Tests start from an empty map.
const bool kResetRegistered =
    tvx::registerResetHook("native_ads.ad_view_tracker", [] { sharedTracker() = std::make_shared<TVXNativeAdViewTracker>(); });

// A null view, or one that does not adopt the overlay protocol, fails the cast and is left alone.
void clearOverlay(const tvx::ViewRef& view) {
  if (auto overlaid = std::dynamic_pointer_cast<TVXNativeAdViewOverlayProtocol>(view)) overlaid->setOverlayView(nullptr);
}

tvx::Value viewsDictionary(const TVXNativeAssetViewsByName& views) {
  tvx::Dictionary dictionary;
  for (const auto& [name, view] : views) dictionary[name] = tvx::Value(view);
  return tvx::Value(std::move(dictionary));
}

}  // namespace

std::shared_ptr<TVXNativeAdViewTracker> TVXNativeAdViewTracker::sharedInstance() {
  (void)kResetRegistered;
  return sharedTracker();
}

void TVXNativeAdViewTracker::prune() {
  // Both maps store the same pair, so the death of either side removes the entry from both.
  std::erase_if(adViewToAdMap_, [](const auto& item) { return item.second.view.expired() || item.second.ad.expired(); });
  std::erase_if(adToAdViewMap_, [](const auto& item) { return item.second.view.expired() || item.second.ad.expired(); });
}

tvx::ViewRef TVXNativeAdViewTracker::adViewForNativeAd(const TVXInternalNativeAdRef& nativeAd) const {
  if (!nativeAd) return nullptr;
  auto it = adToAdViewMap_.find(nativeAd.get());
  // The address of a freed ad can be given to a new one before prune runs; the lock comparison
  // keeps the new ad from finding the old ad's view.
  if (it == adToAdViewMap_.end() || it->second.ad.lock() != nativeAd) return nullptr;
  return it->second.view.lock();
}

TVXInternalNativeAdRef TVXNativeAdViewTracker::nativeAdForAdView(const tvx::ViewRef& view) const {
  if (!view) return nullptr;
  auto it = adViewToAdMap_.find(view.get());
  if (it == adViewToAdMap_.end() || it->second.view.lock() != view) return nullptr;
  return it->second.ad.lock();
}

void TVXNativeAdViewTracker::registerAdView(const tvx::ViewRef& view, const TVXNativeAssetViewTrackerRef& assetViewTracker,
                                            const TVXInternalNativeAdRef& nativeAd) {
  if (!nativeAd) return;
  if (!tvx::setting(tvx::settings::TrackViewNextRunloop)) {
    // Withdraws a registration queued while the setting was on, which would otherwise run later
    // and replace this one.
    pendingRegistrations_.erase(nativeAd.get());
    registerAdViewInternal(view, assetViewTracker, nativeAd);
    return;
  }
  // Deferred to a later turn; a removal or a newer registration of the ad in between cancels it.
  const uint64_t registration = nextRegistration_++;
  // With tickets 1 and 2 queued for one ad, the first turn finds 2 stored and returns; the second
  // matches and registers.
  pendingRegistrations_[nativeAd.get()] = registration;
  std::weak_ptr<TVXNativeAdViewTracker> weakSelf = std::static_pointer_cast<TVXNativeAdViewTracker>(shared_from_this());
  std::weak_ptr<tvx::View> weakView = view;
  std::weak_ptr<TVXInternalNativeAd> weakAd = nativeAd;
  // Used purely as a map key in the block and not dereferenced, since the ad may be gone by then.
  const TVXInternalNativeAd* key = nativeAd.get();
  tvx::DispatchQueue::main()->async([weakSelf, weakView, assetViewTracker, weakAd, key, registration] {
    auto self = weakSelf.lock();
    if (!self) return;
    auto pending = self->pendingRegistrations_.find(key);
    if (pending == self->pendingRegistrations_.end() || pending->second != registration) return;
    // Erased before the weak pointers are tried, so a dead ad or view leaves no ticket behind.
    self->pendingRegistrations_.erase(pending);
    auto ad = weakAd.lock();
    auto adView = weakView.lock();
    if (ad && adView) self->registerAdViewInternal(adView, assetViewTracker, ad);
  });
}

void TVXNativeAdViewTracker::registerAdViewInternal(const tvx::ViewRef& view, const TVXNativeAssetViewTrackerRef& assetViewTracker,
                                                    const TVXInternalNativeAdRef& nativeAd) {
  if (!view || !nativeAd) return;
  prune();
  auto previousAd = nativeAdForAdView(view);
  // The pair is already in place: nothing is posted and the asset view tracker passed in is not
  // set.
  if (previousAd == nativeAd) return;
  if (previousAd) {
    clearOverlay(view);
    // The post goes out before the entry is erased, so an observer that asks the tracker still
    // gets the old pair.
    TVXPostNotification(TVXMainThreadNotificationNativeAdDidUntrackView, previousAd,
                        tvx::Value(tvx::Dictionary{{TVXNativeAdViewTrackerInfoKeyView, tvx::Value(view)}}));
    adToAdViewMap_.erase(previousAd.get());
    previousAd->setAssetViewTracker(nullptr);
  }
  if (auto previousView = adViewForNativeAd(nativeAd)) {
    clearOverlay(previousView);
    TVXPostNotification(TVXMainThreadNotificationNativeAdDidUntrackView, nativeAd,
                        tvx::Value(tvx::Dictionary{{TVXNativeAdViewTrackerInfoKeyView, tvx::Value(previousView)}}));
    // With A on V and B on W, registering A for W has dropped B above and drops V here; the two
    // writes below then overwrite A's and W's entries.
    adViewToAdMap_.erase(previousView.get());
  }
  adViewToAdMap_[view.get()] = Entry{view, nativeAd};
  adToAdViewMap_[nativeAd.get()] = Entry{view, nativeAd};
  nativeAd->setAssetViewTracker(assetViewTracker);
  if (auto overlaid = std::dynamic_pointer_cast<TVXNativeAdViewOverlayProtocol>(view)) overlaid->setOverlayView(nativeAd->overlayView());

  tvx::Dictionary userInfo{{TVXNativeAdViewTrackerInfoKeyView, tvx::Value(view)}};
  userInfo[TVXNativeAdViewTrackerInfoKeyClickableAssetViews] =
      viewsDictionary(assetViewTracker ? assetViewTracker->clickableAssetViews() : TVXNativeAssetViewsByName());
  userInfo[TVXNativeAdViewTrackerInfoKeyNonclickableAssetViews] =
      viewsDictionary(assetViewTracker ? assetViewTracker->nonclickableAssetViews() : TVXNativeAssetViewsByName());
  TVXPostNotification(TVXMainThreadNotificationNativeAdDidTrackView, nativeAd, tvx::Value(std::move(userInfo)));
}

void TVXNativeAdViewTracker::removeAdViewForNativeAd(const TVXInternalNativeAdRef& nativeAd) {
  if (!nativeAd) return;
  pendingRegistrations_.erase(nativeAd.get());
  prune();
  auto view = adViewForNativeAd(nativeAd);
  if (view) {
    clearOverlay(view);
    TVXPostNotification(TVXMainThreadNotificationNativeAdDidUntrackView, nativeAd,
                        tvx::Value(tvx::Dictionary{{TVXNativeAdViewTrackerInfoKeyView, tvx::Value(view)}}));
    adViewToAdMap_.erase(view.get());
  } else {
    TVXPostNotification(TVXMainThreadNotificationNativeAdDidUntrackView, nativeAd);
  }
  adToAdViewMap_.erase(nativeAd.get());
  nativeAd->setAssetViewTracker(nullptr);
}
