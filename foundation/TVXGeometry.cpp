/*
 * Converts rectangles and sizes to and from values, and compares them after rounding to whole
 * units. The conversions back give a zero result when the input does not fit, so callers get no
 * error signal.
 */
#include "foundation/TVXGeometry.h"

#include <cmath>

#include "foundation/TVXNumberConversion.h"

tvx::Value TVXDictionaryFromCGRect(const tvx::Rect& rect) {
  return tvx::Value::dictionary({{"x", rect.origin.x},
                                 {"y", rect.origin.y},
                                 {"width", rect.size.width},
                                 {"height", rect.size.height}});
}

tvx::Value TVXDictionaryFromCGSize(const tvx::Size& size) {
  return tvx::Value::dictionary({{"width", size.width}, {"height", size.height}});
}

tvx::Size TVXCGSizeFromDictionary(const tvx::Value& dictionary) {
  const auto width = tvx::doubleFromValue(dictionary["width"]);
  const auto height = tvx::doubleFromValue(dictionary["height"]);
  // One missing or unreadable side discards the other too, so a half-filled size is not returned.
  if (!width || !height) return tvx::Size();
  return tvx::Size{*width, *height};
}

tvx::Rect TVXCGRectFromValue(const tvx::Value& value) {
  auto boxed = value.objectAs<tvx::GeometryValue>();
  if (!boxed || boxed->objCType() != tvx::GeometryValue::kRectType) return tvx::Rect::zero();
  return boxed->rectValue();
}

double TVXRoundToNearestOrTowardZero(double value) {
  const double truncated = std::trunc(value);
  // Exact halves go toward zero, where std::round would go away from it: 2.5 gives 2 and -2.5
  // gives -2, but 2.6 gives 3.
  if (std::fabs(value - truncated) == 0.5) return truncated;
  return std::round(value);
}

// Compares rounded sides, not their distance: 0.6 and 1.5 both become 1 and match, while 1.5 and
// 1.6 become 1 and 2 and do not.
bool TVXCGSizeApproximatelyEqualToSize(const tvx::Size& a, const tvx::Size& b) {
  return TVXRoundToNearestOrTowardZero(a.width) == TVXRoundToNearestOrTowardZero(b.width) &&
         TVXRoundToNearestOrTowardZero(a.height) == TVXRoundToNearestOrTowardZero(b.height);
}

bool TVXCGRectApproximatelyEqualToRect(const tvx::Rect& a, const tvx::Rect& b) {
  return TVXRoundToNearestOrTowardZero(a.origin.x) == TVXRoundToNearestOrTowardZero(b.origin.x) &&
         TVXRoundToNearestOrTowardZero(a.origin.y) == TVXRoundToNearestOrTowardZero(b.origin.y) &&
         TVXCGSizeApproximatelyEqualToSize(a.size, b.size);
}
