// How the public native ads bind views to the view trackers: an app's own ad view with its asset
// views, a native ad view, and their removal. Main thread only.
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXNativeAssetIdentifier.h"

class TVXInternalNativeAd;
class TVXNativeAd;
class TVXNativeAssetViewTracker;

namespace tvx {

// A new asset view tracker of the views, registered with the shared native ad view tracker for
// the ad, with the ad's AdChoices and media views updated from the views under "3013" and "3010".
void registerPublisherAdView(const std::shared_ptr<TVXNativeAd>& ad, const ViewRef& adView, const TVXNativeAssetViewDictionary& clickableAssetViews,
                             const TVXNativeAssetViewDictionary& nonclickableAssetViews);
// Restores the ad's asset views' user interaction and forgets its ad view.
void unregisterPublisherAdView(const std::shared_ptr<TVXInternalNativeAd>& internalNativeAd);

}  // namespace tvx
