/*
 * Turns the loosely typed parameters of a video action into values ready to apply, and sorts a
 * source URL by how it plays. The readers share one lookup that keeps an absent key apart from an
 * unreadable value, and each then settles what those two cases mean. They hold no state, so calls
 * need no order.
 */
#include "web/TVXVideoActionParameters.h"

#include <cmath>
#include <numbers>

#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXNumberConversion.h"
#include "native/TVXVXCache.h"

namespace {

// The value under the key as a double; nullopt when absent, 0 when unreadable.
std::optional<double> doubleIfPresent(const tvx::Value& parameters, std::string_view key) {
  const tvx::Value* value = parameters.find(key);
  // Callers rely on this difference: an absent "volume" gives nullopt, while an unreadable one
  // gives 0, a real value.
  if (!value) return std::nullopt;
  return tvx::doubleFromValue(*value).value_or(0);
}

}  // namespace

bool TVXVideoFrameIsFinite(const tvx::Rect& frame) {
  return std::isfinite(frame.origin.x) && std::isfinite(frame.origin.y) && std::isfinite(frame.size.width) &&
         std::isfinite(frame.size.height);
}

std::optional<tvx::Rect> TVXVideoFrameFromParameters(const tvx::Value& parameters) {
  auto x = doubleIfPresent(parameters, "x"), y = doubleIfPresent(parameters, "y");
  auto w = doubleIfPresent(parameters, "w"), h = doubleIfPresent(parameters, "h");
  if (!x || !y || !w || !h) {
    // An incomplete frame is still checked: x=5 with an infinite w and no h gives nullopt, while
    // x=5 with w=100 and no h gives the zero rectangle.
    for (const auto& v : {x, y, w, h}) {
      if (v && !std::isfinite(*v)) return std::nullopt;
    }
    return tvx::Rect();
  }
  tvx::Rect frame(*x, *y, *w, *h);
  if (!TVXVideoFrameIsFinite(frame)) return std::nullopt;
  return frame;
}

std::optional<double> TVXVideoRotationRadiansFromParameters(const tvx::Value& parameters) {
  const double degrees = doubleIfPresent(parameters, "degrees").value_or(0);
  // 90 degrees gives about 1.5708. The check comes after the multiplication, which passes NaN and
  // infinity on unchanged.
  const double radians = degrees * (std::numbers::pi / 180.0);
  if (!std::isfinite(radians)) return std::nullopt;
  return radians;
}

std::optional<float> TVXVideoVolumeFromParameters(const tvx::Value& parameters) {
  auto volume = doubleIfPresent(parameters, "volume");
  if (!volume) return std::nullopt;
  return static_cast<float>(*volume);
}

std::optional<bool> TVXVideoMutedFromParameters(const tvx::Value& parameters) {
  const tvx::Value* value = parameters.find("muted");
  if (!value) return std::nullopt;
  return tvx::boolFromValue(*value).value_or(false);
}

std::optional<double> TVXVideoSeekTimeFromParameters(const tvx::Value& parameters) { return doubleIfPresent(parameters, "time"); }

TVXVideoSourceKind TVXVideoSourceKindForURL(const tvx::URL& url) {
  // File URLs are settled first, so the blocking cache directory check runs for them alone.
  if (url.isFileURL()) return TVXFileURLLiesInsideCacheDirectory(url) ? TVXVideoSourceKind::PrecachedFile : TVXVideoSourceKind::Refused;
  if (TVXIsVXCacheURL(url)) return TVXVideoSourceKind::VXCache;
  if (url.isHTTPURL()) return TVXVideoSourceKind::Network;
  return TVXVideoSourceKind::Refused;
}
