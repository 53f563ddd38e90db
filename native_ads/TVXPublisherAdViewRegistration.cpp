/*
 * Binds an app's ad view and its asset views to a native ad, and undoes that binding. Registration
 * picks an asset view tracker, gives it the views, registers it with the shared view tracker, and
 * then updates the ad's AdChoices and media views.
 */
#include "native_ads/TVXPublisherAdViewRegistration.h"

#include "TavrixMobileAds/TVXNativeAd.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "native_ads/TVXNativeAssetViewTracker.h"

namespace tvx {

namespace {

ViewRef viewForAsset(const TVXNativeAssetViewDictionary& clickable, const TVXNativeAssetViewDictionary& nonclickable,
                     const char* asset) {
  // A null clickable entry does not end the search: the nonclickable view under the same id is
  // used instead.
  if (auto it = clickable.find(asset); it != clickable.end() && it->second) return it->second;
  if (auto it = nonclickable.find(asset); it != nonclickable.end()) return it->second;
  return nullptr;
}

}  // namespace

void registerPublisherAdView(const std::shared_ptr<TVXNativeAd>& ad, const ViewRef& adView, const TVXNativeAssetViewDictionary& clickableAssetViews,
                             const TVXNativeAssetViewDictionary& nonclickableAssetViews) {
  // The same ad view again keeps its tracker, which takes the new views and gives the views left
  // out their flags back; the view tracker would ignore a new tracker for a view it has.
  const auto& internalAd = ad->internalNativeAd();
  auto tracker = internalAd->assetViewTracker();
  // A null ad view gets a new tracker, as does a view other than the one registered for this ad.
  if (!tracker || !adView || TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(internalAd) != adView) {
    tracker = std::make_shared<TVXNativeAssetViewTracker>();
  }
  tracker->registerClickableAssetViews(clickableAssetViews, nonclickableAssetViews);
  TVXNativeAdViewTracker::sharedInstance()->registerAdView(adView, tracker, internalAd);
  if (auto adChoicesView = viewForAsset(clickableAssetViews, nonclickableAssetViews, TVXNativeAdChoicesViewAsset)) {
    // Updated first, because the next line reads the content view from the ad.
    ad->updateAdChoicesView(adChoicesView);
    tracker->setAdChoicesContentView(ad->adChoicesContentView());
  } else {
    tracker->setAdChoicesContentView(nullptr);
  }
  ad->updateMediaView(viewForAsset(clickableAssetViews, nonclickableAssetViews, TVXNativeMediaViewAsset));
}

void unregisterPublisherAdView(const std::shared_ptr<TVXInternalNativeAd>& internalNativeAd) {
  // Done before the ad view is removed, while the ad's tracker is still at hand.
  if (auto tracker = internalNativeAd->assetViewTracker()) tracker->restoreUserInteractionForAssetViews();
  TVXNativeAdViewTracker::sharedInstance()->removeAdViewForNativeAd(internalNativeAd);
}

}  // namespace tvx
