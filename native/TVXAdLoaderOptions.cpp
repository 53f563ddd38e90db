// The ad loader options of native and video ads, and the plain functions behind their request
// parameters.
#include "TavrixMobileAds/TVXAdLoaderOptions.h"

#include "foundation/TVXCollections.h"
#include "signals/TVXAdLoaderOptionsParameters.h"
#include "signals/TVXRequestParameters.h"

// Maps 1 to 4 onto the array by subtracting one, so 2 gives "landscape" and 4 gives "square". The
// range check must come before the array read; 0, negative values and 5 upward give nullopt, so no
// orientation entry is sent.
std::optional<tvx::Dictionary> TVXMediaAspectRatioRequestParameters(int64_t ratio) {
  static const char* const kOrientations[] = {"any", "landscape", "portrait", "square"};
  if (ratio < 1 || ratio > 4) return std::nullopt;
  return tvx::Dictionary{{TVXParameterNativeMediaOrientation, kOrientations[ratio - 1]}};
}

// False is expressed by absence, as nullopt rather than an entry of "0". True is written as the
// string "1", not as a boolean, and the two differ in the serialized request.
std::optional<tvx::Dictionary> TVXEnableManualImpressionsRequestParameters(bool enabled) {
  if (!enabled) return std::nullopt;
  return tvx::Dictionary{{TVXParameterEnableManualImpressions, "1"}};
}

// The count is written as a number whatever its value, so 0 is sent too.
tvx::Dictionary TVXMultipleAdsRequestParameters(int64_t count) {
  return {{TVXParameterMaximumAdLoaderMultipleAdRequestCount, count}};
}

// The direction is written even when it is 0, while taps appear just when allowed. Direction 6
// with taps gives the number 6 and the string "1"; direction 0 without taps gives a single entry.
tvx::Dictionary TVXNativeAdCustomClickGestureRequestParameters(uint64_t direction, bool tapsAllowed) {
  tvx::Dictionary parameters{{TVXParameterSwipeGestureDirection, direction}};
  if (tapsAllowed) parameters[TVXParameterTapsAllowed] = "1";
  return parameters;
}

tvx::Dictionary TVXPreferredAdChoicesPositionRequestParameters(int64_t position) {
  return {{TVXParameterPreferredAdChoicesPosition, position}};
}

// Each flag adds its "1" when set and leaves no key when clear. With both clear the result is an
// empty dictionary, which callers can tell from nullopt.
tvx::Dictionary TVXNativeAdImageAdRequestParameters(bool disableImageLoading, bool multipleImages) {
  tvx::Dictionary parameters;
  if (multipleImages) TVXMutableDictionarySetObjectForKey(parameters, TVXParameterMultipleImages, "1");
  if (disableImageLoading) TVXMutableDictionarySetObjectForKey(parameters, TVXParameterDisableImageLoading, "1");
  return parameters;
}

// Here the value is a boolean true, unlike the "1" strings of the image parameters; a cleared flag
// gives an empty dictionary.
tvx::Dictionary TVXNativeMuteThisAdRequestParameters(bool customMuteRequested) {
  tvx::Dictionary parameters;
  if (customMuteRequested) TVXMutableDictionarySetObjectForKey(parameters, TVXParameterUseCustomMuteThisAd, true);
  return parameters;
}

// A copy is made with the defaults, then given the source's values.
std::shared_ptr<TVXAdLoaderOptions> TVXNativeMuteThisAdLoaderOptions::copy() const {
  // The concrete class is named here so that a caller holding a base pointer gets an object of the
  // same class back. A field added to the class must be assigned here as well, or copies fall back
  // to its default.
  auto other = std::make_shared<TVXNativeMuteThisAdLoaderOptions>();
  other->customMuteThisAdRequested_ = customMuteThisAdRequested_;
  return other;
}

std::shared_ptr<TVXAdLoaderOptions> TVXMultipleAdsAdLoaderOptions::copy() const {
  auto other = std::make_shared<TVXMultipleAdsAdLoaderOptions>();
  other->numberOfAds_ = numberOfAds_;
  return other;
}

std::shared_ptr<TVXAdLoaderOptions> TVXVideoOptions::copy() const {
  auto other = std::make_shared<TVXVideoOptions>();
  other->startMuted_ = startMuted_;
  other->customControlsRequested_ = customControlsRequested_;
  other->clickToExpandRequested_ = clickToExpandRequested_;
  return other;
}

std::shared_ptr<TVXAdLoaderOptions> TVXNativeAdImageAdLoaderOptions::copy() const {
  auto other = std::make_shared<TVXNativeAdImageAdLoaderOptions>();
  other->disableImageLoading_ = disableImageLoading_;
  other->shouldRequestMultipleImages_ = shouldRequestMultipleImages_;
  return other;
}

std::shared_ptr<TVXAdLoaderOptions> TVXNativeAdViewAdOptions::copy() const {
  auto other = std::make_shared<TVXNativeAdViewAdOptions>();
  other->preferredAdChoicesPosition_ = preferredAdChoicesPosition_;
  return other;
}

std::shared_ptr<TVXAdLoaderOptions> TVXNativeAdInlineBehaviorOptions::copy() const {
  auto other = std::make_shared<TVXNativeAdInlineBehaviorOptions>();
  other->inlineBehavior_ = inlineBehavior_;
  return other;
}

std::shared_ptr<TVXAdLoaderOptions> TVXNativeAdCustomClickGestureOptions::copy() const {
  // Both values go in through the constructor, so no field is assigned afterwards.
  return std::make_shared<TVXNativeAdCustomClickGestureOptions>(swipeGestureDirection_, tapsAllowed_);
}

std::shared_ptr<TVXAdLoaderOptions> TVXNativeAdMediaAdLoaderOptions::copy() const {
  auto other = std::make_shared<TVXNativeAdMediaAdLoaderOptions>();
  other->mediaAspectRatio_ = mediaAspectRatio_;
  return other;
}

std::optional<tvx::Dictionary> TVXNativeMuteThisAdLoaderOptions::requestParameters() const {
  return TVXNativeMuteThisAdRequestParameters(customMuteThisAdRequested_);
}

std::optional<tvx::Dictionary> TVXMultipleAdsAdLoaderOptions::requestParameters() const {
  return TVXMultipleAdsRequestParameters(numberOfAds_);
}

namespace {

// The entry's boolean value (a number or boolean), or `fallback` when there is none.
bool boolEntry(const tvx::Dictionary& dictionary, std::string_view key, bool fallback) {
  // A value of another kind counts as missing: the string "no" under "startMuted" yields the
  // fallback true, while the number 0 yields false.
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Number);
  return value.isNull() ? fallback : value.boolValue();
}

}  // namespace

TVXVideoOptions::TVXVideoOptions(const tvx::Dictionary& dictionary)
    : startMuted_(boolEntry(dictionary, "startMuted", true)),
      customControlsRequested_(boolEntry(dictionary, "customControlsRequested", false)),
      clickToExpandRequested_(boolEntry(dictionary, "clickToExpandRequested", false)) {}

// The three flags are nested under one key and written as booleans even at their defaults, so a
// receiver never has to infer a missing one.
std::optional<tvx::Dictionary> TVXVideoOptions::requestParameters() const {
  return tvx::Dictionary{{TVXParameterVideoOptions, tvx::Dictionary{{"startMuted", startMuted_},
                                                                    {"customControlsRequested", customControlsRequested_},
                                                                    {"clickToExpandRequested", clickToExpandRequested_}}}};
}

std::optional<tvx::Dictionary> TVXNativeAdImageAdLoaderOptions::requestParameters() const {
  return TVXNativeAdImageAdRequestParameters(disableImageLoading_, shouldRequestMultipleImages_);
}

// Position 0 is a real choice and is sent, in contrast to the inline behavior, where 0 sends
// nothing.
std::optional<tvx::Dictionary> TVXNativeAdViewAdOptions::requestParameters() const {
  return TVXPreferredAdChoicesPositionRequestParameters(preferredAdChoicesPosition_);
}

std::optional<tvx::Dictionary> TVXNativeAdInlineBehaviorOptions::requestParameters() const {
  // Zero alone means nothing to send; a negative value such as -2 still goes out as it is.
  if (inlineBehavior_ == 0) return std::nullopt;
  return tvx::Dictionary{{TVXParameterInlineBehavior, inlineBehavior_}};
}

std::optional<tvx::Dictionary> TVXNativeAdCustomClickGestureOptions::requestParameters() const {
  return TVXNativeAdCustomClickGestureRequestParameters(swipeGestureDirection_, tapsAllowed_);
}

// A ratio outside 1 to 4 is kept by the option and dropped here, when the helper returns nullopt.
std::optional<tvx::Dictionary> TVXNativeAdMediaAdLoaderOptions::requestParameters() const {
  return TVXMediaAspectRatioRequestParameters(mediaAspectRatio_);
}
