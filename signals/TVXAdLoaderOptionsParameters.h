// The ad-request parameters of the ad loader options, as plain functions for the callers that
// build them without option objects (signal requests, banner options). Each returns a new
// dictionary, or nullopt where an option asks for nothing. Any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/Value.h"
#include "signals/TVXRequestParameters.h"

inline constexpr const char* TVXParameterVideoOptions = "video";
inline constexpr const char* TVXParameterMultipleImages = "multiple_images";
inline constexpr const char* TVXParameterDisableImageLoading = "disable_image_loading";
inline constexpr const char* TVXParameterPreferredAdChoicesPosition = "preferred_ad_choices_position";
inline constexpr const char* TVXParameterNativeMediaOrientation = "native_media_orientation";

// {"native_media_orientation": "any" / "landscape" / "portrait" / "square"} for 1 to 4.
std::optional<tvx::Dictionary> TVXMediaAspectRatioRequestParameters(int64_t ratio);
// {"d_imp_hdr": "1"} when enabled.
std::optional<tvx::Dictionary> TVXEnableManualImpressionsRequestParameters(bool enabled);
// {"max_num_ads": count}.
tvx::Dictionary TVXMultipleAdsRequestParameters(int64_t count);
// {"sccg_dir": direction}, with "sccg_tap": "1" when taps are allowed.
tvx::Dictionary TVXNativeAdCustomClickGestureRequestParameters(uint64_t direction, bool tapsAllowed);
// {"preferred_ad_choices_position": position}.
tvx::Dictionary TVXPreferredAdChoicesPositionRequestParameters(int64_t position);
// "multiple_images" and "disable_image_loading" = "1", each only when its flag is set.
tvx::Dictionary TVXNativeAdImageAdRequestParameters(bool disableImageLoading, bool multipleImages);
// {"use_custom_mute": true} when requested, else empty.
tvx::Dictionary TVXNativeMuteThisAdRequestParameters(bool customMuteRequested);
