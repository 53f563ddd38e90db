/*
 * Converts in two directions between the SDK and an adapter. A mediated ad is cast to its asset
 * interface and wrapped in an assets object that a new internal native ad then reads from. The
 * other way, the dictionaries of an ad configuration become loader option objects. Nothing is kept
 * between calls.
 */
#include "mediation/TVXMediatedNativeAdBridge.h"

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "mediation/TVXMediatedNativeAdAssets.h"

TVXInternalNativeAdRef TVXInternalNativeAdFromMediatedAd(const tvx::ObjectRef& mediatedNativeAd,
                                                         const TVXEventContextRef& parentContext,
                                                         const TVXNativeAdFeaturesRef& nativeAdFeatures,
                                                         const std::shared_ptr<TVXRootViewControllerProvider>& provider) {
  // A null object and one of another type both come out of the cast as null, so one check covers
  // both.
  auto unified = tvx::mediatedUnifiedNativeAd(mediatedNativeAd);
  if (!unified) return nullptr;
  auto context = TVXEventContext::createWithParent(parentContext, std::string("ad"));
  auto ad = TVXInternalNativeAd::create(context, TVXAdLoaderAdTypeNative, nativeAdFeatures, provider);
  ad->setAssets(std::make_shared<TVXMediatedNativeAdAssets>(unified));
  return ad;
}

// A value of the wrong type is read as missing: with "options" set to a string, both lookups below
// find nothing and the result is empty. The order is fixed as image, view, multiple ads, then
// video.
TVXAdLoaderOptionsArray TVXAdLoaderOptionsFromAdConfiguration(const tvx::Value& adConfiguration) {
  tvx::Value options = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyOptions, TVXClass::Dictionary);
  tvx::Value native = TVXObjectForKeyIfIsKindOfClass(options, "native", TVXClass::Dictionary);
  tvx::Value video = TVXObjectForKeyIfIsKindOfClass(options, "video", TVXClass::Dictionary);
  TVXAdLoaderOptionsArray result;
  // Presence counts, not content: an empty "native" dictionary still yields three options, holding
  // NO, 0 and 0.
  if (!native.isNull()) {
    auto image = std::make_shared<TVXNativeAdImageAdLoaderOptions>();
    image->setDisableImageLoading(TVXBoolForKey(native, "disable_image_loading"));
    auto view = std::make_shared<TVXNativeAdViewAdOptions>();
    view->setPreferredAdChoicesPosition(TVXIntegerForKeyWithDefaultValue(native, "preferred_ad_choices_position", 0));
    auto multiple = std::make_shared<TVXMultipleAdsAdLoaderOptions>();
    multiple->setNumberOfAds(TVXIntegerForKeyWithDefaultValue(native, "max_num_ads", 0));
    result.push_back(image);
    result.push_back(view);
    result.push_back(multiple);
  }
  if (!video.isNull()) {
    auto videoOptions = std::make_shared<TVXVideoOptions>();
    videoOptions->setStartMuted(TVXBoolForKey(video, "startMuted"));
    result.push_back(videoOptions);
  }
  return result;
}

namespace tvx {

// Casts sideways between two bases of the adapter's class. The result shares ownership with the
// argument, and null stays null.
tvx::ObjectRef mediatedNativeAdObject(const std::shared_ptr<TVXMediatedUnifiedNativeAd>& ad) {
  return std::dynamic_pointer_cast<tvx::Object>(ad);
}

std::shared_ptr<TVXMediatedUnifiedNativeAd> mediatedUnifiedNativeAd(const tvx::ObjectRef& ad) {
  return std::dynamic_pointer_cast<TVXMediatedUnifiedNativeAd>(ad);
}

}  // namespace tvx
