// The signals that tell the native script context and the ad server how the app laid a native
// ad out: the layout signal of an ad view and its asset views (frames, visibility, obstruction,
// text and colours, scroll container, screen), the click signal of one click and the touch
// signal of the recent touches. Plain dictionaries, new on each call. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAssetViewTracker.h"
#include "native_ads/TVXTouchGestureRecognizer.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"

extern const char* const TVXNativeAdSignalAdViewSignal;                     // "ad_view_signal"
extern const char* const TVXNativeAdSignalAssetViewSignal;                  // "asset_view_signal"
extern const char* const TVXNativeAdSignalPolicyValidatorEnabled;           // "policy_validator_enabled"
extern const char* const TVXNativeAdSignalScreen;                           // "screen"
extern const char* const TVXNativeAdSignalScrollViewSignal;                 // "scroll_view_signal"
extern const char* const TVXNativeAdSignalFrame;                            // "frame"
extern const char* const TVXNativeAdSignalNativeTemplateType;               // "native_template_type"
extern const char* const TVXNativeAdSignalX;                                // "x"
extern const char* const TVXNativeAdSignalY;                                // "y"
extern const char* const TVXNativeAdSignalWidth;                            // "width"
extern const char* const TVXNativeAdSignalHeight;                           // "height"
extern const char* const TVXNativeAdSignalRelativeTo;                       // "relative_to"
extern const char* const TVXNativeAdSignalRelativeToWindow;                 // "window"
extern const char* const TVXNativeAdSignalRelativeToAdView;                 // "ad_view"
extern const char* const TVXNativeAdSignalRelativeToSelf;                   // "self"
extern const char* const TVXNativeAdSignalContainedInScrollView;            // "contained_in_scroll_view"
extern const char* const TVXNativeAdSignalAdViewOriginRelativeToParentView; // "relative_ad_view_origin"
extern const char* const TVXNativeAdSignalScrollViewSize;                   // "scroll_view_size"
extern const char* const TVXNativeAdSignalContentSize;                      // "content_size"
extern const char* const TVXNativeAdSignalBackgroundColor;                  // "background_color"
extern const char* const TVXNativeAdSignalVisibleBounds;                    // "visible_bounds"
extern const char* const TVXNativeAdSignalIsObstructed;                     // "is_obstructed"
extern const char* const TVXNativeAdSignalFontSize;                         // "font_size"
extern const char* const TVXNativeAdSignalTextColor;                        // "text_color"
extern const char* const TVXNativeAdSignalText;                             // "text"
extern const char* const TVXNativeAdSignalMediaViewContentMode;             // "media_view_content_mode"
extern const char* const TVXNativeAdSignalMediaViewTransform;               // "mediaview_graphics_matrix"
extern const char* const TVXNativeAdSignalIsClickable;                      // "is_clickable"
extern const char* const TVXNativeAdSignalClickSignal;                      // "click_signal"
extern const char* const TVXNativeAdSignalAssetID;                          // "asset_id"
extern const char* const TVXNativeAdSignalClickPoint;                       // "click_point"
extern const char* const TVXNativeAdSignalTouchSignal;                      // "touch_signal"
extern const char* const TVXNativeAdSignalLastTouchTimeInterval;            // "time_from_last_touch"
extern const char* const TVXNativeAdSignalLastTouchBeginTimeInterval;       // "time_from_last_touch_down"

// The layout signal. Any argument may be nil: with no ad the clickable flags are left out and
// the validator flag is NO.
tvx::Dictionary TVXNativeAdSignalForAdViewAndAssetViews(const tvx::ViewRef& adView, const TVXNativeAssetViews& assetViews,
                                                        const tvx::ViewRef& adChoicesContentView,
                                                        const TVXInternalNativeAdRef& nativeAd);
// The layout signal of the view registered for the ad (an empty layout without one).
tvx::Dictionary TVXNativeAdSignalForNativeAd(const TVXInternalNativeAdRef& nativeAd);
// {"click_signal": {"asset_id": the ID or "", "click_point": {"x", "y", "relative_to": "ad_view"}}}.
tvx::Dictionary TVXNativeAdClickSignal(const std::optional<std::string>& assetID, double x, double y);
// {"touch_signal": {"time_from_last_touch", "time_from_last_touch_down"}}, each only when recorded.
tvx::Dictionary TVXNativeAdTouchSignal(const std::shared_ptr<TVXTouchGestureRecognizer>& recognizer);
// Nested dictionaries are merged key by key; other values of `overlay` replace those of `base`.
tvx::Dictionary TVXNativeAdMergeSignals(tvx::Dictionary base, const tvx::Dictionary& overlay);
