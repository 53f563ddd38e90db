// Ad sizes: the value that names a banner's size, its flag bits, the standard sizes and the
// functions that build, test, compare, resolve and convert sizes. Plain values and functions;
// any thread, except the current-orientation builders (main thread), which read the main
// window's orientation.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

// A size in points and its kind. 0 in a dimension means that the dimension is decided
// elsewhere (for the flag kinds below).
struct TVXAdSize {
  tvx::Size size;
  uint64_t flags = 0;
};
static_assert(sizeof(TVXAdSize) == 24, "an ad size is a 24-byte record");

// Flag bits (0x4 is not used).
enum : uint64_t {
  TVXAdSizeFlagCustom = 0x1,
  TVXAdSizeFlagFullWidth = 0x2,
  TVXAdSizeFlagLandscape = 0x8,
  TVXAdSizeFlagAutoHeight = 0x10,
  TVXAdSizeFlagFluid = 0x20,
  TVXAdSizeFlagAnchoredAdaptive = 0x40,
  TVXAdSizeFlagInlineAdaptive = 0x80,
  TVXAdSizeFlagInterscroller = 0x100,
};

TVX_EXPORT extern const TVXAdSize TVXAdSizeInvalid;               // -1 x -1
TVX_EXPORT extern const TVXAdSize TVXAdSizeBanner;                // 320 x 50
TVX_EXPORT extern const TVXAdSize TVXAdSizeLargeBanner;           // 320 x 100
TVX_EXPORT extern const TVXAdSize TVXAdSizeMediumRectangle;       // 300 x 250
TVX_EXPORT extern const TVXAdSize TVXAdSizeFullBanner;            // 468 x 60
TVX_EXPORT extern const TVXAdSize TVXAdSizeLeaderboard;           // 728 x 90
TVX_EXPORT extern const TVXAdSize TVXAdSizeSkyscraper;            // 120 x 600
TVX_EXPORT extern const TVXAdSize TVXAdSizeFluid;                 // 0 x 0, fluid
TVX_EXPORT extern const TVXAdSize kTVXAdSizeSmartBannerPortrait;  // 0 x 0, full width, auto height
TVX_EXPORT extern const TVXAdSize kTVXAdSizeSmartBannerLandscape;

// The type encoding of a boxed ad size.
TVX_EXPORT extern const char* const TVXAdSizeObjCType;  // "{TVXAdSize={CGSize=dd}Q}"

// Builders.
// The standard size of exactly that width and height (flags 0), else a custom size.
TVX_EXPORT TVXAdSize TVXAdSizeFromCGSize(tvx::Size size);
TVX_EXPORT TVXAdSize TVXFluidAdSizeFromCGSize(tvx::Size size);
TVX_EXPORT TVXAdSize TVXAdSizeFullWidthPortraitWithHeight(double height);
TVX_EXPORT TVXAdSize TVXAdSizeFullWidthLandscapeWithHeight(double height);
// Anchored adaptive: the height follows the width, between 50 and 15% of the screen (at most
// 90). The landscape variant uses the screen's landscape height.
TVX_EXPORT TVXAdSize TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(double width);
TVX_EXPORT TVXAdSize TVXLandscapeAnchoredAdaptiveBannerAdSizeWithWidth(double width);
TVX_EXPORT TVXAdSize TVXCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(double width);  // main thread
// Inline adaptive and interscroller: floor(width) x 0; the creative decides the height.
TVX_EXPORT TVXAdSize TVXPortraitInlineAdaptiveBannerAdSizeWithWidth(double width);
TVX_EXPORT TVXAdSize TVXLandscapeInlineAdaptiveBannerAdSizeWithWidth(double width);
TVX_EXPORT TVXAdSize TVXCurrentOrientationInlineAdaptiveBannerAdSizeWithWidth(double width);  // main thread
// floor(width) x floor(maxHeight); a maximum below 32 writes a console warning.
TVX_EXPORT TVXAdSize TVXInlineAdaptiveBannerAdSizeWithWidthAndMaxHeight(double width, double maxHeight);
TVX_EXPORT TVXAdSize TVXPortraitInterscrollerAdSizeWithWidth(double width);
TVX_EXPORT TVXAdSize TVXLandscapeInterscrollerAdSizeWithWidth(double width);
TVX_EXPORT TVXAdSize TVXCurrentOrientationInterscrollerAdSizeWithWidth(double width);  // main thread
// The size with the flags when they hold an adaptive bit (0x40 or 0x80), else the size as it is.
TVX_EXPORT TVXAdSize TVXAdSizeWithSizeAndAdaptiveFlags(TVXAdSize size, uint64_t flags);

// Predicates: each tests one flag bit.
TVX_EXPORT bool TVXAdSizeIsCustom(TVXAdSize size);
TVX_EXPORT bool TVXAdSizeIsFullWidth(TVXAdSize size);
TVX_EXPORT bool TVXAdSizeIsAutoHeight(TVXAdSize size);
TVX_EXPORT bool TVXAdSizeIsFluid(TVXAdSize size);
TVX_EXPORT bool TVXAdSizeIsAnchoredAdaptive(TVXAdSize size);
TVX_EXPORT bool TVXAdSizeIsInlineAdaptive(TVXAdSize size);
TVX_EXPORT bool TVXAdSizeIsInterscroller(TVXAdSize size);

// Valid unless it is TVXAdSizeInvalid (flags 0, -1 x -1), a dimension is not a finite number
// or the height is negative.
TVX_EXPORT bool IsTVXAdSizeValid(TVXAdSize size);
// The same; an invalid size sets *error (when given) to request error 12 "Invalid ad size.".
TVX_EXPORT bool TVXAdSizeIsValid(TVXAdSize size, tvx::ErrorRef* error = nullptr);
// Equal flags and, except for two smart banners of one orientation, equal width and height.
TVX_EXPORT bool TVXAdSizeEqualToSize(TVXAdSize a, TVXAdSize b);

// The size in points that a view of this ad size takes. Full-width sizes read the main
// screen's portrait bounds that start-up records (zero, with an error event, before that).
TVX_EXPORT tvx::Size CGSizeFromTVXAdSize(TVXAdSize size);
// The resolved size; no intrinsic metric for an invalid size, and as width for a fluid one.
TVX_EXPORT tvx::Size TVXIntrinsicContentSizeFromAdSize(TVXAdSize size);
// A display name: the standard name ("TVXAdSizeBanner", ...) or a description of the kind.
TVX_EXPORT std::string NSStringFromTVXAdSize(TVXAdSize size);
// The size boxed under TVXAdSizeObjCType, and back (TVXAdSizeInvalid for anything else).
TVX_EXPORT tvx::Value NSValueFromTVXAdSize(TVXAdSize size);
TVX_EXPORT TVXAdSize TVXAdSizeFromNSValue(const tvx::Value& value);
// {"width", "height", "flags", "is_fluid_height"}; null for TVXAdSizeInvalid.
TVX_EXPORT tvx::Value TVXDictionaryFromTVXAdSize(TVXAdSize size);
TVX_EXPORT TVXAdSize TVXAdSizeFromDictionary(const tvx::Value& dictionary);
// "320x50" -> 320 x 50; anything but two pieces around one "x" gives the zero size. A piece
// reads as its leading decimal number (0 when there is none or it does not fit a double).
TVX_EXPORT tvx::Size TVXSizeFromString(const std::string& string);

// A boxed value with a type encoding, as NSValueFromTVXAdSize makes it.
class TVX_EXPORT TVXAdSizeValue : public tvx::Object {
 public:
  TVXAdSizeValue(std::string objCType, TVXAdSize size) : objCType_(std::move(objCType)), size_(size) {}
  const std::string& objCType() const { return objCType_; }
  TVXAdSize adSizeValue() const { return size_; }
  std::string description() const override;

 private:
  std::string objCType_;
  TVXAdSize size_;
};
