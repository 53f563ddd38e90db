/*
 * Turns the server's attribution dictionary into the fixed values of a badge, all in the
 * constructor's initialiser list. Entries are read independently, so a missing one takes its
 * fallback without affecting the rest. Fallback colours are read from the settings at that moment,
 * so a later change of a setting doesn't reach an attribution already made.
 */
#include "native_ads/TVXNativeAdAttribution.h"

#include <optional>

#include "foundation/TVXCollections.h"
#include "foundation/TVXColors.h"
#include "foundation/TVXSettingsSeam.h"

namespace {

// Below this a duration counts as missing.
constexpr double kMinimumDurationSeconds = 0.05;

// Milliseconds in, seconds out. A missing entry reads as 0 and so takes the fallback like one that
// is too short: 40 gives 0.04 and falls back, 50 gives 0.05 and stays.
double durationOrDefault(const tvx::Value& dictionary, const char* key, double fallback) {
  double seconds = TVXDoubleForKeyWithDefaultValue(dictionary, key, 0) / 1000;
  return seconds < kMinimumDurationSeconds ? fallback : seconds;
}

// A colour is taken whole or not at all: an incomplete one isn't filled up from the setting but
// replaced by it, fully opaque.
tvx::Color colorOrSetting(const tvx::Value& dictionary, const char* key, int64_t rgbSetting) {
  if (auto color = TVXNativeAdAttributionColorFromDictionary(TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Dictionary))) {
    return *color;
  }
  return TVXColorWith24BitRGBValueAndAlpha(static_cast<uint32_t>(rgbSetting), 1);
}

}  // namespace

std::optional<tvx::Color> TVXNativeAdAttributionColorFromDictionary(const tvx::Value& dictionary) {
  tvx::Value r = TVXObjectForKeyIfIsKindOfClass(dictionary, "r", TVXClass::Number);
  tvx::Value g = TVXObjectForKeyIfIsKindOfClass(dictionary, "g", TVXClass::Number);
  tvx::Value b = TVXObjectForKeyIfIsKindOfClass(dictionary, "b", TVXClass::Number);
  if (r.isNull() || g.isNull() || b.isNull()) return std::nullopt;
  tvx::Value a = TVXObjectForKeyIfIsKindOfClass(dictionary, "a", TVXClass::Number);
  // Only the three colour channels are scaled; alpha already runs from 0 to 1, and without one the
  // colour is opaque.
  return tvx::Color::fromRGBA(r.doubleValue() / 255, g.doubleValue() / 255, b.doubleValue() / 255, a.isNull() ? 1 : a.doubleValue());
}

TVXNativeAdAttribution::TVXNativeAdAttribution(const tvx::Value& dictionary, std::vector<TVXNativeAdImageRef> icons)
    : icons_(std::move(icons)),
      iconPresentationDuration_(durationOrDefault(dictionary, "presentation_ms", 4.0)),
      iconAnimationDuration_(durationOrDefault(dictionary, "animation_ms", 1.0)),
      text_(TVXObjectForKeyIfIsKindOfClass(dictionary, "text", TVXClass::String).stringValue()),
      fontSize_(TVXDoubleForKeyWithDefaultValue(dictionary, "text_size", 12)),
      textColor_(colorOrSetting(dictionary, "text_color", tvx::setting(tvx::settings::NativeAdAttributionTextColorRGBNumber))),
      backgroundColor_(
          colorOrSetting(dictionary, "bg_color", tvx::setting(tvx::settings::NativeAdAttributionBackgroundColorRGBNumber))) {}
