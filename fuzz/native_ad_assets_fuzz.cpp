// A native ad configuration from the ad server through the native model's readers: the ad type,
// the features, the icon and images, the attribution and the mute reasons. What must always
// hold: nothing throws; the ad type is "3" or "6" and only for "type" "native"; every image has
// a URL, its scale is the dictionary's number when it gives one, and its aspect ratio is 0 when
// the height is below 1; image and reason lists are nil rather than empty and never longer than
// their arrays; attribution durations are at least 0.05 seconds and its colours come from
// complete colour dictionaries only; every mute reason carries a string reason.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXMuteThisAdReason.h"
#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdAttribution.h"
#include "native_ads/TVXNativeAdFeatures.h"
#include "platform/foundation/Value.h"

namespace tvx::fuzz::native_ad_assets {

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "native_ad_assets_fuzz: %s\n", what.c_str());
  std::abort();
}

void checkImage(const TVXNativeAdImage& image, const tvx::Value& dictionary) {
  if (!image.imageURL()) fail("an image without a URL");
  const tvx::Value& scale = dictionary["scale"];
  if (scale.isNumber() && image.scale() != scale.doubleValue() && !std::isnan(scale.doubleValue())) fail("scale not taken");
  const tvx::Value& height = dictionary["height"];
  bool tall = height.isNumber() || height.isString();
  if (!tall && image.aspectRatio() != 0) fail("a ratio without a height");
}

void checkImages(const tvx::Value& array) {
  auto images = TVXNativeAdImagesFromImageConfigurationArray(array);
  if (!images) return;
  if (images->empty()) fail("an empty image list");
  if (images->size() > array.arrayValue().size()) fail("more images than dictionaries");
}

bool completeColour(const tvx::Value& dictionary) {
  return dictionary.isDictionary() && dictionary["r"].isNumber() && dictionary["g"].isNumber() && dictionary["b"].isNumber();
}

}  // namespace

void runOne(const uint8_t* data, size_t size) {
  auto parsed = tvx::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return;
  const tvx::Value& configuration = *parsed;

  auto type = TVXInternalNativeAd::adTypeFromSingleNativeAdConfiguration(configuration);
  if (type && *type != "3" && *type != "6") fail("ad type " + *type);
  if (type && configuration["type"].stringValue() != "native") fail("an ad type for another kind of ad");

  TVXNativeAdFeatures features(configuration, TVXNativeAdFeatures::nativeOptionsOfAdConfiguration(configuration));
  if (features.customFormatID() && !configuration["custom_template_id"].isString()) fail("a custom format that is no text");
  if (!configuration["allow_pub_event_reporting"].isDictionary() &&
      (features.publisherClickReportingAllowed() || features.publisherTouchReportingAllowed() ||
       features.publisherImpressionReportingAllowed())) {
    fail("reporting granted without its dictionary");
  }

  if (auto icon = TVXNativeAdImage::createWithDictionary(configuration["app_icon"])) checkImage(*icon, configuration["app_icon"]);
  for (const auto& element : configuration["images"].arrayValue()) {
    if (auto image = TVXNativeAdImage::createWithDictionary(element)) checkImage(*image, element);
  }
  checkImages(configuration["images"]);

  const tvx::Value& attributionDictionary = configuration["attribution"];
  checkImages(attributionDictionary["images"]);
  TVXNativeAdAttribution attribution(attributionDictionary, {});
  if (!(attribution.iconAnimationDuration() >= 0.05) || !(attribution.iconPresentationDuration() >= 0.05)) fail("a short duration");
  auto textColour = TVXNativeAdAttributionColorFromDictionary(attributionDictionary["text_color"]);
  if (textColour.has_value() != completeColour(attributionDictionary["text_color"])) fail("a colour from a partial dictionary");
  if (attributionDictionary["text"].isString() && attribution.text() != attributionDictionary["text"].stringValue()) fail("text");

  const tvx::Value& reasons = configuration["mute"]["reasons"];
  auto muteReasons = TVXMuteThisAdReasonFromMuteReasonsConfigurationArray(reasons);
  if (muteReasons && (muteReasons->empty() || muteReasons->size() > reasons.arrayValue().size())) fail("mute reason count");
  for (const auto& element : reasons.arrayValue()) {
    auto reason = TVXMuteThisAdReason::createWithDictionary(element);
    if (!reason) continue;
    if (!element["reason"].isString() || !element["ping_url"].isString()) fail("a reason from an incomplete dictionary");
    if (reason->reasonDescription() != element["reason"].stringValue()) fail("reason text");
  }
}

}  // namespace tvx::fuzz::native_ad_assets

#ifndef TVX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::native_ad_assets::runOne(data, size);
  return 0;
}
#endif
