// Options of an ad load (numbers of ads, video behaviour, images, AdChoices placement, click
// gestures, media shape, …). Each option may add parameters to the ad request; a later option's
// entry replaces an earlier one of the same key. Plain value objects without locks: fill them
// on one thread before the load; any thread may then read them.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// The ad loader's ad types (TVXAdLoader).
TVX_EXPORT extern const char* const TVXAdLoaderAdTypeNative;        // "6"
TVX_EXPORT extern const char* const TVXAdLoaderAdTypeCustomNative;  // "3"
TVX_EXPORT extern const char* const TVXAdLoaderAdTypeTVPBanner;     // "-1"

class TVX_EXPORT TVXAdLoaderOptions : public tvx::Object {
 public:
  // The request parameters the option adds, made anew at each call; nullopt for none.
  virtual std::optional<tvx::Dictionary> requestParameters() const;
  // A new option of the same class with the same values, sharing nothing with this one. A
  // subclass of the app's own overrides it to copy its own values.
  virtual std::shared_ptr<TVXAdLoaderOptions> copy() const;
};

// Asks for ads that the app's own "mute this ad" control can mute ("use_custom_mute").
class TVX_EXPORT TVXNativeMuteThisAdLoaderOptions : public TVXAdLoaderOptions {
 public:
  bool customMuteThisAdRequested() const { return customMuteThisAdRequested_; }
  void setCustomMuteThisAdRequested(bool requested) { customMuteThisAdRequested_ = requested; }
  std::optional<tvx::Dictionary> requestParameters() const override;
  std::shared_ptr<TVXAdLoaderOptions> copy() const override;

 private:
  bool customMuteThisAdRequested_ = true;
};

// How many native ads one load asks for ("max_num_ads"); a load refuses a count below 1.
class TVX_EXPORT TVXMultipleAdsAdLoaderOptions : public TVXAdLoaderOptions {
 public:
  int64_t numberOfAds() const { return numberOfAds_; }
  void setNumberOfAds(int64_t count) { numberOfAds_ = count; }
  std::optional<tvx::Dictionary> requestParameters() const override;
  std::shared_ptr<TVXAdLoaderOptions> copy() const override;

 private:
  int64_t numberOfAds_ = 1;
};

// How video ads start and which controls they get ("video").
class TVX_EXPORT TVXVideoOptions : public TVXAdLoaderOptions {
 public:
  TVXVideoOptions() = default;
  // From an ad configuration's "video" options: "startMuted" (YES when absent),
  // "customControlsRequested" and "clickToExpandRequested" (NO when absent).
  explicit TVXVideoOptions(const tvx::Dictionary& dictionary);

  bool startMuted() const { return startMuted_; }
  void setStartMuted(bool muted) { startMuted_ = muted; }
  bool customControlsRequested() const { return customControlsRequested_; }
  void setCustomControlsRequested(bool requested) { customControlsRequested_ = requested; }
  bool clickToExpandRequested() const { return clickToExpandRequested_; }
  void setClickToExpandRequested(bool requested) { clickToExpandRequested_ = requested; }
  std::optional<tvx::Dictionary> requestParameters() const override;
  std::shared_ptr<TVXAdLoaderOptions> copy() const override;

 private:
  bool startMuted_ = true;
  bool customControlsRequested_ = false;
  bool clickToExpandRequested_ = false;
};

// Image loading of native ads ("disable_image_loading", "multiple_images").
class TVX_EXPORT TVXNativeAdImageAdLoaderOptions : public TVXAdLoaderOptions {
 public:
  bool disableImageLoading() const { return disableImageLoading_; }
  void setDisableImageLoading(bool disable) { disableImageLoading_ = disable; }
  bool shouldRequestMultipleImages() const { return shouldRequestMultipleImages_; }
  void setShouldRequestMultipleImages(bool multiple) { shouldRequestMultipleImages_ = multiple; }
  std::optional<tvx::Dictionary> requestParameters() const override;
  std::shared_ptr<TVXAdLoaderOptions> copy() const override;

 private:
  bool disableImageLoading_ = false;
  bool shouldRequestMultipleImages_ = false;
};

// The corner of the AdChoices view ("preferred_ad_choices_position").
class TVX_EXPORT TVXNativeAdViewAdOptions : public TVXAdLoaderOptions {
 public:
  int64_t preferredAdChoicesPosition() const { return preferredAdChoicesPosition_; }
  void setPreferredAdChoicesPosition(int64_t position) { preferredAdChoicesPosition_ = position; }
  std::optional<tvx::Dictionary> requestParameters() const override;
  std::shared_ptr<TVXAdLoaderOptions> copy() const override;

 private:
  int64_t preferredAdChoicesPosition_ = 0;
};

// The inline behaviour of native ads ("nib"; nothing for 0).
class TVX_EXPORT TVXNativeAdInlineBehaviorOptions : public TVXAdLoaderOptions {
 public:
  int64_t inlineBehavior() const { return inlineBehavior_; }
  void setInlineBehavior(int64_t behavior) { inlineBehavior_ = behavior; }
  std::optional<tvx::Dictionary> requestParameters() const override;
  std::shared_ptr<TVXAdLoaderOptions> copy() const override;

 private:
  int64_t inlineBehavior_ = 0;
};

// The swipe directions (a bit mask) that count as a click, and whether taps still do
// ("sccg_dir", "sccg_tap").
class TVX_EXPORT TVXNativeAdCustomClickGestureOptions : public TVXAdLoaderOptions {
 public:
  TVXNativeAdCustomClickGestureOptions(uint64_t swipeGestureDirection, bool tapsAllowed)
      : swipeGestureDirection_(swipeGestureDirection), tapsAllowed_(tapsAllowed) {}

  uint64_t swipeGestureDirection() const { return swipeGestureDirection_; }
  void setSwipeGestureDirection(uint64_t direction) { swipeGestureDirection_ = direction; }
  bool tapsAllowed() const { return tapsAllowed_; }
  void setTapsAllowed(bool allowed) { tapsAllowed_ = allowed; }
  std::optional<tvx::Dictionary> requestParameters() const override;
  std::shared_ptr<TVXAdLoaderOptions> copy() const override;

 private:
  uint64_t swipeGestureDirection_;
  bool tapsAllowed_;
};

// The media shape that native ads should have ("native_media_orientation"): 1 any,
// 2 landscape, 3 portrait, 4 square; other values ask for nothing.
class TVX_EXPORT TVXNativeAdMediaAdLoaderOptions : public TVXAdLoaderOptions {
 public:
  int64_t mediaAspectRatio() const { return mediaAspectRatio_; }
  void setMediaAspectRatio(int64_t ratio) { mediaAspectRatio_ = ratio; }
  std::optional<tvx::Dictionary> requestParameters() const override;
  std::shared_ptr<TVXAdLoaderOptions> copy() const override;

 private:
  int64_t mediaAspectRatio_ = 0;
};
