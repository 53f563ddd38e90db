// The native loader options rebuilt for an adapter from a mediated ad configuration's "options".
// What must always hold: nothing throws; there are three native options (image, view, multiple
// ads, in that order) exactly when "native" is a dictionary and one video option (last) exactly
// when "video" is; each carries its key's value read as a bool or an integer, NO and 0 when
// missing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "foundation/TVXCollections.h"
#include "mediation/TVXMediatedNativeAdBridge.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tvx::parseJSON(text);
  if (!parsed) return 0;
  auto options = TVXAdLoaderOptionsFromAdConfiguration(*parsed);

  tvx::Value all = TVXObjectForKeyIfIsKindOfClass(*parsed, "options", TVXClass::Dictionary);
  tvx::Value native = TVXObjectForKeyIfIsKindOfClass(all, "native", TVXClass::Dictionary);
  tvx::Value video = TVXObjectForKeyIfIsKindOfClass(all, "video", TVXClass::Dictionary);
  size_t expected = (native.isDictionary() ? 3 : 0) + (video.isDictionary() ? 1 : 0);
  if (options.size() != expected) std::abort();
  if (native.isDictionary()) {
    auto image = std::dynamic_pointer_cast<TVXNativeAdImageAdLoaderOptions>(options[0]);
    auto view = std::dynamic_pointer_cast<TVXNativeAdViewAdOptions>(options[1]);
    auto multiple = std::dynamic_pointer_cast<TVXMultipleAdsAdLoaderOptions>(options[2]);
    if (!image || !view || !multiple) std::abort();
    if (image->disableImageLoading() != TVXBoolForKey(native, "disable_image_loading")) std::abort();
    if (view->preferredAdChoicesPosition() != TVXIntegerForKeyWithDefaultValue(native, "preferred_ad_choices_position", 0)) {
      std::abort();
    }
    if (multiple->numberOfAds() != TVXIntegerForKeyWithDefaultValue(native, "max_num_ads", 0)) std::abort();
  }
  if (video.isDictionary()) {
    auto videoOptions = std::dynamic_pointer_cast<TVXVideoOptions>(options.back());
    if (!videoOptions || videoOptions->startMuted() != TVXBoolForKey(video, "startMuted")) std::abort();
  }
  return 0;
}
