/*
 * Builds ad sizes as a width and height plus flag bits, and turns them into screen sizes, text,
 * boxed values and dictionaries. The flags decide how the numbers are read: a smart or fluid size
 * can hold zeros that stand for nothing until CGSizeFromTVXAdSize resolves them against the screen
 * or window. Code that needs real dimensions therefore goes through that function instead of
 * reading the stored size. Smart sizes depend on screen bounds recorded at start-up and resolve to
 * an empty size before then.
 */
#include "TavrixMobileAds/TVXAdSize.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/View.h"
#include "signals/TVXDevice.h"
#include "signals/TVXDeviceOrientationSignals.h"
#include "signals/TVXOSSignals.h"

const TVXAdSize TVXAdSizeInvalid = {{-1, -1}, 0};
const TVXAdSize TVXAdSizeBanner = {{320, 50}, 0};
const TVXAdSize TVXAdSizeLargeBanner = {{320, 100}, 0};
const TVXAdSize TVXAdSizeMediumRectangle = {{300, 250}, 0};
const TVXAdSize TVXAdSizeFullBanner = {{468, 60}, 0};
const TVXAdSize TVXAdSizeLeaderboard = {{728, 90}, 0};
const TVXAdSize TVXAdSizeSkyscraper = {{120, 600}, 0};
const TVXAdSize TVXAdSizeFluid = {{0, 0}, TVXAdSizeFlagFluid};
const TVXAdSize kTVXAdSizeSmartBannerPortrait = {{0, 0}, TVXAdSizeFlagFullWidth | TVXAdSizeFlagAutoHeight};
const TVXAdSize kTVXAdSizeSmartBannerLandscape = {
    {0, 0}, TVXAdSizeFlagFullWidth | TVXAdSizeFlagAutoHeight | TVXAdSizeFlagLandscape};

// Objective-C type encoding of a struct with two doubles and an unsigned 64-bit integer. Boxing
// stores this text and TVXAdSizeFromNSValue compares against it, so it has to follow the layout of
// TVXAdSize.
const char* const TVXAdSizeObjCType = "{TVXAdSize={CGSize=dd}Q}";

namespace {

// TVXAdSizeEqualToSize compares these combinations exactly, so one extra flag makes a size an
// ordinary one there.
constexpr uint64_t kSmartPortraitFlags = TVXAdSizeFlagFullWidth | TVXAdSizeFlagAutoHeight;
constexpr uint64_t kSmartLandscapeFlags = kSmartPortraitFlags | TVXAdSizeFlagLandscape;

// Invalid comes first, so -1 x -1 is the invalid size and never a custom one.
const std::array<const TVXAdSize*, 7>& standardSizes() {
  static const std::array<const TVXAdSize*, 7> sizes = {&TVXAdSizeInvalid,         &TVXAdSizeBanner,      &TVXAdSizeLargeBanner,
                                                        &TVXAdSizeMediumRectangle, &TVXAdSizeFullBanner,  &TVXAdSizeLeaderboard,
                                                        &TVXAdSizeSkyscraper};
  return sizes;
}

// The array length must match the number of entries: a spare slot would hold a null name, which
// NSStringFromTVXAdSize would try to turn into a string.
const std::array<std::pair<const char*, TVXAdSize>, 10>& namedSizes() {
  static const std::array<std::pair<const char*, TVXAdSize>, 10> names = {{
      {"TVXAdSizeBanner", TVXAdSizeBanner},
      {"TVXAdSizeLargeBanner", TVXAdSizeLargeBanner},
      {"TVXAdSizeMediumRectangle", TVXAdSizeMediumRectangle},
      {"TVXAdSizeFullBanner", TVXAdSizeFullBanner},
      {"TVXAdSizeLeaderboard", TVXAdSizeLeaderboard},
      {"TVXAdSizeSkyscraper", TVXAdSizeSkyscraper},
      {"TVXAdSizeSmartBannerPortrait", kTVXAdSizeSmartBannerPortrait},
      {"TVXAdSizeSmartBannerLandscape", kTVXAdSizeSmartBannerLandscape},
      {"TVXAdSizeFluid", TVXAdSizeFluid},
      {"TVXAdSizeInvalid", TVXAdSizeInvalid},
  }};
  return names;
}

bool isInvalidRecord(TVXAdSize size) { return size.flags == 0 && size.size.width == -1 && size.size.height == -1; }

bool isSixStandard(TVXAdSize size) {
  // Starts at 1 to skip the invalid size in slot 0.
  for (size_t i = 1; i < standardSizes().size(); ++i) {
    if (standardSizes()[i]->size == size.size) return true;
  }
  return false;
}

bool currentOrientationLandscape() {
  // The "current orientation" makers come through here and so belong on the main thread; the
  // portrait and landscape makers do not make this check.
  TVX_CHECK_MAIN_THREAD();
  return TVXDeviceOrientationSignals().orientationLandscape();
}

// Scales the height from the nearest standard banner (728x90, 468x60 or 320x50), with fixed
// heights bridging the gaps. A width of 375 gives 58.6, so 59, and 700 gives 86.5, so 87. The
// constant 81 fits between its neighbours: 632 scaled from 468x60 gives 81.03, and 655 scaled from
// 728x90 gives 80.97.
double anchoredHeightForWidth(double w) {
  if (w > 655) return std::round(w / 728 * 90);
  if (w > 632) return 81;
  if (w > 526) return std::round(w / 468 * 60);
  if (w > 432) return 68;
  return std::round(w / 320 * 50);
}

TVXAdSize anchoredAdaptive(double width, bool landscape) {
  tvx::Size portrait = TVXStandardizedMainScreenPortraitBounds().size;
  // The cap is 15% of the screen height in the requested orientation, at most 90; in landscape
  // that height is the portrait width. On a 390x844 screen in portrait the cap is 90, so a width
  // of 390 keeps its height of 61.
  double cap = std::min(std::round(0.15 * (landscape ? portrait.width : portrait.height)), 90.0);
  // The minimum of 50 is applied last and beats the cap: a portrait width of 320 caps landscape at
  // 48, yet the result is 50.
  double height = std::max(50.0, std::min(anchoredHeightForWidth(width), cap));
  return {{std::floor(width), height}, TVXAdSizeFlagAnchoredAdaptive};
}

TVXAdSize floorWidth(double width, uint64_t flags) { return {{std::floor(width), 0}, flags}; }

// The size the screen gives a full-width banner, or nullopt before start-up recorded it.
std::optional<tvx::Size> fullWidthScreenSize(TVXAdSize size) {
  auto device = TVXDevice::sharedInstance();
  tvx::Rect portrait = device->standardizedMainScreenPortraitBounds();
  // An all-zero rectangle means the bounds are not recorded yet. The message may use
  // NSStringFromTVXAdSize because that prints the stored values; if it resolved the size, it would
  // come back here without end.
  if (portrait == tvx::Rect()) {
    TVXPostErrorEvent(nullptr, "Tried to size smart banners on a background queue before early activities could run.\nAd size: %@",
                      NSStringFromTVXAdSize(size));
    return std::nullopt;
  }
  bool landscape = size.flags & TVXAdSizeFlagLandscape;
  switch (device->userInterfaceIdiom()) {
    // The bounds are kept in portrait, so landscape takes the height as its width. With 390x844,
    // idiom 0 gives 390x50 or 844x32, while idiom 1 has a height of 90 both ways. Other idioms
    // give a zero size, which is still a value and not nullopt.
    case 0: return tvx::Size{landscape ? portrait.size.height : portrait.size.width, landscape ? 32.0 : 50.0};
    case 1: return tvx::Size{landscape ? portrait.size.height : portrait.size.width, 90.0};
    default: return tvx::Size{};
  }
}

// The leading decimal number of a piece (after white space), 0 when there is none; values
// that do not fit a double read as 0 too, so a size never becomes infinite.
double leadingDecimal(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i]))) ++i;
  size_t start = i;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) ++i;
  // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." and "-" give
  // 0.
  size_t digits = 0;
  while (i < piece.size() && std::isdigit(static_cast<unsigned char>(piece[i]))) ++i, ++digits;
  if (i < piece.size() && piece[i] == '.') {
    ++i;
    while (i < piece.size() && std::isdigit(static_cast<unsigned char>(piece[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < piece.size() && (piece[i] == 'e' || piece[i] == 'E')) {
    // The exponent is taken only if it has digits: "2e3" reads as 2000, but "2e" and "2e+" read as
    // 2.
    size_t j = i + 1;
    if (j < piece.size() && (piece[j] == '+' || piece[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < piece.size() && std::isdigit(static_cast<unsigned char>(piece[j]))) ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  // strtod needs a terminated string, which a view does not promise. Passing just the scanned
  // characters also keeps it from accepting forms such as "inf" or "nan".
  std::string number(piece.substr(start, i - start));
  double value = std::strtod(number.c_str(), nullptr);
  return std::isfinite(value) ? value : 0;
}

}  // namespace

// An exact match returns the standard record with no flags; anything else is marked custom. The
// mark matters because CGSizeFromTVXAdSize resolves a flagless size to empty unless it is one of
// the six standards. So 320x50 becomes the banner, and 320x51 becomes custom.
TVXAdSize TVXAdSizeFromCGSize(tvx::Size size) {
  for (const TVXAdSize* standard : standardSizes()) {
    if (standard->size == size) return *standard;
  }
  return {size, TVXAdSizeFlagCustom};
}

// A zero size here gives the same record as TVXAdSizeFluid, whose width comes from the window.
TVXAdSize TVXFluidAdSizeFromCGSize(tvx::Size size) { return {size, TVXAdSizeFlagFluid}; }

// The zero width is filled in from the screen when the size is resolved, while the height is kept
// as given.
TVXAdSize TVXAdSizeFullWidthPortraitWithHeight(double height) {
  return {{0, height}, TVXAdSizeFlagCustom | TVXAdSizeFlagFullWidth};
}

TVXAdSize TVXAdSizeFullWidthLandscapeWithHeight(double height) {
  return {{0, height}, TVXAdSizeFlagCustom | TVXAdSizeFlagFullWidth | TVXAdSizeFlagLandscape};
}

TVXAdSize TVXPortraitAnchoredAdaptiveBannerAdSizeWithWidth(double width) { return anchoredAdaptive(width, false); }
TVXAdSize TVXLandscapeAnchoredAdaptiveBannerAdSizeWithWidth(double width) { return anchoredAdaptive(width, true); }
TVXAdSize TVXCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(double width) {
  return anchoredAdaptive(width, currentOrientationLandscape());
}

TVXAdSize TVXPortraitInlineAdaptiveBannerAdSizeWithWidth(double width) {
  return floorWidth(width, TVXAdSizeFlagInlineAdaptive);
}
TVXAdSize TVXLandscapeInlineAdaptiveBannerAdSizeWithWidth(double width) {
  return floorWidth(width, TVXAdSizeFlagInlineAdaptive | TVXAdSizeFlagLandscape);
}
TVXAdSize TVXCurrentOrientationInlineAdaptiveBannerAdSizeWithWidth(double width) {
  return currentOrientationLandscape() ? TVXLandscapeInlineAdaptiveBannerAdSizeWithWidth(width)
                                       : TVXPortraitInlineAdaptiveBannerAdSizeWithWidth(width);
}

TVXAdSize TVXInlineAdaptiveBannerAdSizeWithWidthAndMaxHeight(double width, double maxHeight) {
  // A low maximum is only logged and the size is still made: 20.7 is stored as 20. A value below 1
  // but not negative is stored as 0, the same height that the makers without a maximum store.
  if (maxHeight < 32) {
    tvx::consoleLog(tvx::formatString(
        "<Tavrix> The maximum height set for the inline adaptive ad was %f px, which is below the minimum recommended value of 32 px.",
        maxHeight));
  }
  return {{std::floor(width), std::floor(maxHeight)}, TVXAdSizeFlagInlineAdaptive};
}

TVXAdSize TVXPortraitInterscrollerAdSizeWithWidth(double width) { return floorWidth(width, TVXAdSizeFlagInterscroller); }
TVXAdSize TVXLandscapeInterscrollerAdSizeWithWidth(double width) {
  return floorWidth(width, TVXAdSizeFlagInterscroller | TVXAdSizeFlagLandscape);
}
TVXAdSize TVXCurrentOrientationInterscrollerAdSizeWithWidth(double width) {
  return currentOrientationLandscape() ? TVXLandscapeInterscrollerAdSizeWithWidth(width)
                                       : TVXPortraitInterscrollerAdSizeWithWidth(width);
}

// Adaptive flags replace all the flags of the size, including custom or landscape ones that are
// not passed again. Without an adaptive bit the passed flags are ignored.
TVXAdSize TVXAdSizeWithSizeAndAdaptiveFlags(TVXAdSize size, uint64_t flags) {
  if (flags & (TVXAdSizeFlagAnchoredAdaptive | TVXAdSizeFlagInlineAdaptive)) return {size.size, flags};
  return size;
}

bool TVXAdSizeIsCustom(TVXAdSize size) { return size.flags & TVXAdSizeFlagCustom; }
bool TVXAdSizeIsFullWidth(TVXAdSize size) { return size.flags & TVXAdSizeFlagFullWidth; }
bool TVXAdSizeIsAutoHeight(TVXAdSize size) { return size.flags & TVXAdSizeFlagAutoHeight; }
bool TVXAdSizeIsFluid(TVXAdSize size) { return size.flags & TVXAdSizeFlagFluid; }
bool TVXAdSizeIsAnchoredAdaptive(TVXAdSize size) { return size.flags & TVXAdSizeFlagAnchoredAdaptive; }
bool TVXAdSizeIsInlineAdaptive(TVXAdSize size) { return size.flags & TVXAdSizeFlagInlineAdaptive; }
bool TVXAdSizeIsInterscroller(TVXAdSize size) { return size.flags & TVXAdSizeFlagInterscroller; }

bool IsTVXAdSizeValid(TVXAdSize size) {
  // Sizes that no view can take are refused as well as the invalid record.
  if (!std::isfinite(size.size.width) || !std::isfinite(size.size.height)) return false;
  if (isInvalidRecord(size)) return false;
  // Zero has to pass, because fluid, smart and inline adaptive sizes can store a height of 0.
  return size.size.height >= 0;
}

// The error is written only on failure and may be null; on success the caller's value is left as
// it was.
bool TVXAdSizeIsValid(TVXAdSize size, tvx::ErrorRef* error) {
  if (IsTVXAdSizeValid(size)) return true;
  if (error) *error = TVXErrorWithRequestCodeAndDescription(12, "Invalid ad size.");
  return false;
}

bool TVXAdSizeEqualToSize(TVXAdSize a, TVXAdSize b) {
  if (a.flags != b.flags) return false;
  // Smart banners take both dimensions from the screen, so whatever size they store does not
  // count. A full-width size with its own height also carries the custom flag and is compared by
  // size below.
  if (a.flags == kSmartPortraitFlags || a.flags == kSmartLandscapeFlags) return true;
  return a.size == b.size;
}

// The order of the tests decides how combined flags are read: fluid wins over full width, and full
// width over the flags whose stored size is used directly. Flag sets that match none of these give
// an empty size.
tvx::Size CGSizeFromTVXAdSize(TVXAdSize size) {
  if (size.flags == TVXAdSizeFlagFluid) {
    // A fluid size with its own dimensions keeps them. The plain one takes the cached window width
    // and a height of 1, or a width of 0 while no signals are cached.
    if (size.size.width != 0 || size.size.height != 0) return size.size;
    auto signals = TVXDeviceOrientationSignalCache::sharedInstance()->cachedSignals();
    return {signals ? signals->standardizedOrientedWindowSize().width : 0, 1};
  }
  // The invalid size also lands here and becomes 0x0, so callers that must tell it apart test for
  // it first.
  if (size.flags == 0) return isSixStandard(size) ? size.size : tvx::Size{};
  if (size.flags & TVXAdSizeFlagFluid) return size.size;
  if (size.flags & TVXAdSizeFlagFullWidth) {
    auto screen = fullWidthScreenSize(size);
    if (!screen) return {};
    if (size.flags & TVXAdSizeFlagAutoHeight) return *screen;
    // Only the width comes from the screen: a height of 120 on a screen 390 wide in portrait gives
    // 390x120.
    if (size.flags & TVXAdSizeFlagCustom) return {screen->width, size.size.height};
  }
  constexpr uint64_t kStored =
      TVXAdSizeFlagCustom | TVXAdSizeFlagAnchoredAdaptive | TVXAdSizeFlagInlineAdaptive | TVXAdSizeFlagInterscroller;
  return (size.flags & kStored) ? size.size : tvx::Size{};
}

tvx::Size TVXIntrinsicContentSizeFromAdSize(TVXAdSize size) {
  // Has to come before resolving, which would turn the invalid size into a real 0x0.
  if (isInvalidRecord(size)) return {tvx::kViewNoIntrinsicMetric, tvx::kViewNoIntrinsicMetric};
  tvx::Size resolved = CGSizeFromTVXAdSize(size);
  // Leaves the width of a fluid ad to layout; only the height is offered as intrinsic.
  if (size.flags & TVXAdSizeFlagFluid) resolved.width = tvx::kViewNoIntrinsicMetric;
  return resolved;
}

std::string NSStringFromTVXAdSize(TVXAdSize size) {
  for (const auto& [name, named] : namedSizes()) {
    if (TVXAdSizeEqualToSize(size, named)) return name;
  }
  // Tested before custom because the full-width makers set both flags, and the custom text would
  // show their placeholder width of 0.
  if (size.flags & TVXAdSizeFlagFullWidth) return tvx::formatString("Full width TVXAdSize with height: %f", size.size.height);
  if (size.flags & TVXAdSizeFlagCustom) return "Custom TVXAdSize: " + tvx::toString(size.size);
  if (size.flags & TVXAdSizeFlagFluid) return "Fluid TVXAdSize: " + tvx::toString(size.size);
  return tvx::formatString("TVXAdSize: %@, %lx", tvx::toString(size.size), size.flags);
}

std::string TVXAdSizeValue::description() const { return "NSValue " + objCType_ + ": " + NSStringFromTVXAdSize(size_); }

tvx::Value NSValueFromTVXAdSize(TVXAdSize size) {
  return tvx::Value(std::static_pointer_cast<tvx::Object>(std::make_shared<TVXAdSizeValue>(TVXAdSizeObjCType, size)));
}

TVXAdSize TVXAdSizeFromNSValue(const tvx::Value& value) {
  auto boxed = value.objectAs<TVXAdSizeValue>();
  // An object of another class, or a box with a different type encoding, reads as the invalid
  // size.
  if (!boxed || boxed->objCType() != TVXAdSizeObjCType) return TVXAdSizeInvalid;
  return boxed->adSizeValue();
}

tvx::Value TVXDictionaryFromTVXAdSize(TVXAdSize size) {
  // The plain fluid size is written without dimensions, so that reading it back gives
  // TVXAdSizeFluid and not a size fixed to the current window.
  if (size.flags == TVXAdSizeFlagFluid && size.size == tvx::Size{}) return tvx::Value(tvx::Dictionary{{"is_fluid_height", true}});
  if (isInvalidRecord(size)) return tvx::Value();
  // Stores the resolved dimensions next to the original flags. A smart banner saved as 390x50
  // keeps its smart flags, so after reading it is again sized from the screen and those numbers
  // are not used.
  tvx::Size resolved = CGSizeFromTVXAdSize(size);
  tvx::Dictionary dictionary{{"width", resolved.width},
                             {"height", resolved.height},
                             {"flags", static_cast<int64_t>(size.flags)}};
  if (size.flags & TVXAdSizeFlagFluid) dictionary["is_fluid_height"] = true;
  return tvx::Value(std::move(dictionary));
}

TVXAdSize TVXAdSizeFromDictionary(const tvx::Value& dictionary) {
  double width = TVXDoubleForKeyWithDefaultValue(dictionary, "width", 0);
  double height = TVXDoubleForKeyWithDefaultValue(dictionary, "height", 0);
  // Missing numbers and flags read as 0, so a dictionary without these keys gives a 0x0 size with
  // no flags, not TVXAdSizeInvalid.
  if (!TVXBoolForKey(dictionary, "is_fluid_height")) {
    return {{width, height}, static_cast<uint64_t>(TVXIntegerForKeyWithDefaultValue(dictionary, "flags", 0))};
  }
  // A fluid size needs both dimensions to keep them; with one missing it falls back to the plain
  // fluid size. The "flags" entry is not read for fluid sizes.
  bool both = dictionary.isDictionary() && dictionary.find("width") && dictionary.find("height");
  return both ? TVXFluidAdSizeFromCGSize({width, height}) : TVXAdSizeFluid;
}

// Needs exactly one lower-case "x": "320x50" gives 320x50, while "320" and "1x2x3" give an empty
// size. A side without a number counts as 0, so "x50" gives 0x50.
tvx::Size TVXSizeFromString(const std::string& string) {
  size_t x = string.find('x');
  if (x == std::string::npos || string.find('x', x + 1) != std::string::npos) return {};
  std::string_view text(string);
  return {leadingDecimal(text.substr(0, x)), leadingDecimal(text.substr(x + 1))};
}
