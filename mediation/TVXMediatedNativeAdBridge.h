// Makes an adapter's native ad (an object implementing TVXMediatedUnifiedNativeAd) into an SDK
// native ad whose assets are read from it, and rebuilds the app's native loader options from an
// ad configuration for the adapter. Any thread.
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXMediationAd.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "foundation/TVXEventContext.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdFeatures.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVXRootViewControllerProvider;

// A native ad of type "6" in an event context "ad" under `parentContext`, its assets a
// TVXMediatedNativeAdAssets over the mediated ad. Null when the mediated ad is null or does not
// implement TVXMediatedUnifiedNativeAd.
TVXInternalNativeAdRef TVXInternalNativeAdFromMediatedAd(const tvx::ObjectRef& mediatedNativeAd,
                                                         const TVXEventContextRef& parentContext,
                                                         const TVXNativeAdFeaturesRef& nativeAdFeatures,
                                                         const std::shared_ptr<TVXRootViewControllerProvider>& provider);

// From the configuration's "options": with "native", an image option (disable_image_loading), a
// view option (preferred_ad_choices_position) and a multiple-ads option (max_num_ads); with
// "video", a video option (startMuted). Missing values read as NO and 0. Empty when "options"
// has neither dictionary.
TVXAdLoaderOptionsArray TVXAdLoaderOptionsFromAdConfiguration(const tvx::Value& adConfiguration);

namespace tvx {

// The two faces of one mediated native ad: the object that the ad's notifications are posted
// with, and its asset interface. Null when the ad lacks the other face.
tvx::ObjectRef mediatedNativeAdObject(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& ad);
std::shared_ptr<TVXMediatedUnifiedNativeAd> mediatedUnifiedNativeAd(const tvx::ObjectRef& ad);

}  // namespace tvx
