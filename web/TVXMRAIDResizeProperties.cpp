/*
 * Turns a creative's resize dictionary into a checked object and supplies the geometry that
 * decides whether the resized ad fits. create refuses incomplete or unusable numbers, so code
 * holding an instance can rely on a finite offset and a finite, positive size. The two static
 * functions work as a pair: shiftedIntoBounds moves a rectangle without shrinking it, and
 * isContentFrameValid then tells whether the result really lies inside.
 */
#include "web/TVXMRAIDResizeProperties.h"

#include <cmath>
#include <map>

#include "foundation/TVXCollections.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXReporting.h"
#include "web/TVXCloseButton.h"

const char* const TVXMRAIDResizePropertyWidth = "width";
const char* const TVXMRAIDResizePropertyHeight = "height";
const char* const TVXMRAIDResizePropertyOffsetX = "offsetX";
const char* const TVXMRAIDResizePropertyOffsetY = "offsetY";
const char* const TVXMRAIDResizePropertyCustomClosePosition = "customClosePosition";
const char* const TVXMRAIDResizePropertyAllowOffscreen = "allowOffscreen";
const char* const TVXMRAIDResizePropertyIsCollapsible = "collapsible";

namespace {

const std::map<std::string, int64_t, std::less<>>& closePositions() {
  // Built on first use and then only read; C++ makes the initialisation of a local static safe
  // across threads, which lets create run on any of them.
  static const std::map<std::string, int64_t, std::less<>> positions = {
      {TVXMRAIDCustomClosePositionStringTopRight, 0},    {TVXMRAIDCustomClosePositionStringTopCenter, 1},
      {TVXMRAIDCustomClosePositionStringTopLeft, 2},     {TVXMRAIDCustomClosePositionStringCenter, 3},
      {TVXMRAIDCustomClosePositionStringBottomRight, 4}, {TVXMRAIDCustomClosePositionStringBottomCenter, 5},
      {TVXMRAIDCustomClosePositionStringBottomLeft, 6},
  };
  return positions;
}

// Moves [min, min + length) by the least that brings its leading edge, or else its trailing
// edge, inside [boundsMin, boundsMax).
double shiftedOrigin(double min, double length, double boundsMin, double boundsMax) {
  if (min < boundsMin) return boundsMin;
  // For bounds 0 to 390, a start of 300 and a length of 100 move to 290. A length of 500 gives
  // max(0, -110) = 0: an oversized rectangle keeps its leading edge inside and still sticks out at
  // the other end, which isContentFrameValid then detects.
  if (min + length > boundsMax) return std::max(boundsMin, boundsMax - length);
  return min;
}

}  // namespace

std::shared_ptr<TVXMRAIDResizeProperties> TVXMRAIDResizeProperties::create(const tvx::Dictionary& parameters) {
  // The collapsible key is left out of this list, so a request without it is still accepted.
  for (const char* key : {TVXMRAIDResizePropertyWidth, TVXMRAIDResizePropertyHeight, TVXMRAIDResizePropertyOffsetX,
                          TVXMRAIDResizePropertyOffsetY, TVXMRAIDResizePropertyCustomClosePosition,
                          TVXMRAIDResizePropertyAllowOffscreen}) {
    if (parameters.find(key) == parameters.end()) {
      TVXPostErrorEvent(nullptr, "Missing MRAID resize parameters. Parameters: %@", tvx::Value(parameters));
      return nullptr;
    }
  }
  // NaN as the default makes a value that falls back to it fail the finite test below. A default
  // of 0 would let a bad offset pass as a real one.
  const double nan = std::nan("");
  std::shared_ptr<TVXMRAIDResizeProperties> properties(new TVXMRAIDResizeProperties());
  properties->size_ = {TVXDoubleForKeyWithDefaultValue(parameters, TVXMRAIDResizePropertyWidth, nan),
                       TVXDoubleForKeyWithDefaultValue(parameters, TVXMRAIDResizePropertyHeight, nan)};
  properties->offset_ = {TVXDoubleForKeyWithDefaultValue(parameters, TVXMRAIDResizePropertyOffsetX, nan),
                         TVXDoubleForKeyWithDefaultValue(parameters, TVXMRAIDResizePropertyOffsetY, nan)};
  // A size or offset that is no finite number, or a size that is not positive, cannot be laid out.
  const auto& s = properties->size_;
  const auto& o = properties->offset_;
  if (!std::isfinite(s.width) || !std::isfinite(s.height) || !std::isfinite(o.x) || !std::isfinite(o.y) ||
      s.width <= 0 || s.height <= 0) {
    TVXPostErrorEvent(nullptr, "Missing MRAID resize parameters. Parameters: %@", tvx::Value(parameters));
    return nullptr;
  }
  auto position = parameters.find(TVXMRAIDResizePropertyCustomClosePosition);
  // The iterator needs no end test, as the loop above has established that the key is present. A
  // value that is no string, or an unknown name, is not an error: the position stays 0, top right.
  if (position->second.isString()) {
    auto it = closePositions().find(position->second.stringValue());
    if (it != closePositions().end()) properties->customClosePosition_ = it->second;
  }
  properties->allowOffscreen_ = TVXBoolForKey(parameters, TVXMRAIDResizePropertyAllowOffscreen);
  properties->isCollapsible_ = TVXBoolForKey(parameters, TVXMRAIDResizePropertyIsCollapsible);
  return properties;
}

bool TVXMRAIDResizeProperties::isContentFrameValid(const tvx::Rect& contentFrame, const tvx::Rect& bounds,
                                                   bool allowOffscreen, long closeButtonPosition) {
  tvx::Rect tested = allowOffscreen ? TVXCloseButtonRectForPosition(closeButtonPosition, contentFrame,
                                                                    {TVXMRAIDResizeCloseAreaSide, TVXMRAIDResizeCloseAreaSide})
                                    : contentFrame;
  // Within the bounds, up to rounding: a frame shifted to an edge ends there to within an ulp,
  // and its intersection with the bounds differs from it by as much.
  constexpr double kSlack = 1e-6;
  // With a right bound of 390, an edge at 390.0000005 passes and one at 390.00001 fails. Without
  // the slack, a frame just shifted to an edge could be refused for a rounding error.
  return tested.minX() >= bounds.minX() - kSlack && tested.maxX() <= bounds.maxX() + kSlack &&
         tested.minY() >= bounds.minY() - kSlack && tested.maxY() <= bounds.maxY() + kSlack;
}

tvx::Rect TVXMRAIDResizeProperties::shiftedIntoBounds(const tvx::Rect& rect, const tvx::Rect& bounds) {
  // Standardising turns negative widths and heights into positive ones with a matching origin,
  // which shiftedOrigin needs to treat the origin as the leading edge.
  tvx::Rect r = rect.standardized();
  tvx::Rect b = bounds.standardized();
  // The axes are handled separately, so a rectangle that fits vertically keeps its y even when its
  // x moves.
  r.origin.x = shiftedOrigin(r.origin.x, r.size.width, b.minX(), b.maxX());
  r.origin.y = shiftedOrigin(r.origin.y, r.size.height, b.minY(), b.maxY());
  return r;
}

std::string TVXMRAIDResizeProperties::description() const {
  return tvx::formatString("{width: %g, height: %g, offsetX: %g, offsetY: %g, customClosePosition: %d, allowOffscreen: %s}",
                           size_.width, size_.height, offset_.x, offset_.y, customClosePosition_,
                           allowOffscreen_ ? "true" : "false");
}
