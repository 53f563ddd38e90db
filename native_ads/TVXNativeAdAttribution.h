// The attribution badge of a native ad: its icons and how long each shows and animates, and
// its text with font size and colours, read from the server's attribution dictionary.
// Immutable; any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Color.h"

class TVXNativeAdAttribution : public tvx::Object {
 public:
  // From {"text", "animation_ms", "presentation_ms", "text_size", "text_color", "bg_color"}
  // (every entry optional) and the icons. A colour is {"r", "g", "b"} in 0...255 with an
  // optional "a" in 0...1; one without all of r, g and b takes the colour setting.
  TVXNativeAdAttribution(const tvx::Value& dictionary, std::vector<TVXNativeAdImageRef> icons);

  const std::vector<TVXNativeAdImageRef>& icons() const { return icons_; }
  // Seconds.
  double iconPresentationDuration() const { return iconPresentationDuration_; }
  double iconAnimationDuration() const { return iconAnimationDuration_; }
  const std::string& text() const { return text_; }
  // The point size of the system font the text is set in.
  double fontSize() const { return fontSize_; }
  const tvx::Color& textColor() const { return textColor_; }
  const tvx::Color& backgroundColor() const { return backgroundColor_; }

 private:
  std::vector<TVXNativeAdImageRef> icons_;
  double iconPresentationDuration_;
  double iconAnimationDuration_;
  std::string text_;
  double fontSize_;
  tvx::Color textColor_;
  tvx::Color backgroundColor_;
};
using TVXNativeAdAttributionRef = std::shared_ptr<TVXNativeAdAttribution>;

// The colour of a colour dictionary, or none (exposed for the overlay and the tests).
std::optional<tvx::Color> TVXNativeAdAttributionColorFromDictionary(const tvx::Value& dictionary);
