// Dictionary forms of sizes and rectangles and their rounding comparison. Plain functions; any
// thread.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

// {"x", "y", "width", "height"} and {"width", "height"}, all doubles.
tvx::Value TVXDictionaryFromCGRect(const tvx::Rect& rect);
tvx::Value TVXDictionaryFromCGSize(const tvx::Size& size);
// The size when both "width" and "height" hold numbers (or numeric text), else the zero size.
tvx::Size TVXCGSizeFromDictionary(const tvx::Value& dictionary);
// The rectangle boxed in a geometry value; the zero rectangle for anything else.
tvx::Rect TVXCGRectFromValue(const tvx::Value& value);

// The nearest integer, halves rounded toward zero (2.5 -> 2, -2.5 -> -2, 2.6 -> 3).
double TVXRoundToNearestOrTowardZero(double value);
// Equal after rounding each component with TVXRoundToNearestOrTowardZero.
bool TVXCGSizeApproximatelyEqualToSize(const tvx::Size& a, const tvx::Size& b);
bool TVXCGRectApproximatelyEqualToRect(const tvx::Rect& a, const tvx::Rect& b);
