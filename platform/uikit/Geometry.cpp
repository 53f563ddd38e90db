/*
 * Implements the arithmetic of rectangles and affine transforms, and the boxing of geometry as
 * objects. Rectangle operations read their edges through minX() to maxY(), which absorb negative
 * sizes, and several of them handle a null rectangle, marked by an infinite origin, before doing
 * arithmetic. Transforms multiply row vectors, so concat() applies its left operand first, and the
 * translate, scale and rotate helpers are built on it.
 */
#include "platform/uikit/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <cstdio>

namespace tvx {

Rect Rect::null() {
  double inf = std::numeric_limits<double>::infinity();
  return Rect(inf, inf, 0, 0);
}

bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

// A negative width extends left from the origin: origin 10 with width -4 gives minX 6 and maxX 10.
double Rect::minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
double Rect::minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
double Rect::maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
double Rect::maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }

bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

Rect Rect::standardized() const {
  if (isNull()) return *this;
  return Rect(minX(), minY(), std::fabs(size.width), std::fabs(size.height));
}

Rect Rect::intersection(const Rect& other) const {
  if (isNull() || other.isNull()) return null();
  double x0 = std::max(minX(), other.minX());
  double y0 = std::max(minY(), other.minY());
  double x1 = std::min(maxX(), other.maxX());
  double y1 = std::min(maxY(), other.maxY());
  // The strict comparison keeps touching edges: x ranges 0...10 and 10...20 give a rectangle at 10
  // of width 0, which is empty but not null.
  if (x1 < x0 || y1 < y0) return null();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& other) const {
  // Null is the neutral element here; a zero-sized rectangle still stretches the union to its
  // origin.
  if (isNull()) return other.standardized();
  if (other.isNull()) return standardized();
  double x0 = std::min(minX(), other.minX());
  double y0 = std::min(minY(), other.minY());
  double x1 = std::max(maxX(), other.maxX());
  double y1 = std::max(maxY(), other.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::containsPoint(Point p) const {
  if (isEmpty()) return false;
  return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

Rect Rect::offsetBy(double dx, double dy) const {
  if (isNull()) return *this;
  Rect r = standardized();
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

Rect Rect::insetBy(double dx, double dy) const {
  if (isNull()) return *this;
  Rect r = standardized();
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  // Insetting past the middle gives null: width 10 with dx 6 leaves -2. With dx 5 the result is an
  // empty rectangle instead.
  if (r.size.width < 0 || r.size.height < 0) return null();
  return r;
}

Rect insetRect(const Rect& rect, const EdgeInsets& e) {
  Rect r = rect.standardized();
  return Rect(r.origin.x + e.left, r.origin.y + e.top, r.size.width - e.left - e.right,
              r.size.height - e.top - e.bottom);
}

AffineTransform AffineTransform::makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
AffineTransform AffineTransform::makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
AffineTransform AffineTransform::makeRotation(double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  return {a * t.a + b * t.c,          a * t.b + b * t.d,          c * t.a + d * t.c,
          c * t.b + d * t.d,          tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

// Putting the new step on the left makes it act first: makeScale(2, 2).translatedBy(5, 0) sends
// the origin to (10, 0), not (5, 0).
AffineTransform AffineTransform::translatedBy(double x, double y) const { return makeTranslation(x, y).concat(*this); }
AffineTransform AffineTransform::scaledBy(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
AffineTransform AffineTransform::rotatedBy(double angle) const { return makeRotation(angle).concat(*this); }

AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return *this;
  AffineTransform r;
  r.a = d / det;
  r.b = -b / det;
  r.c = -c / det;
  r.d = a / det;
  // The translation needs the inverted linear part set above. For scale 2 with tx 10, r.a is 0.5
  // and r.tx is -5, so x = 3 maps to 16 and back to 3.
  r.tx = -(tx * r.a + ty * r.c);
  r.ty = -(tx * r.b + ty * r.d);
  return r;
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
Size AffineTransform::apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

Rect AffineTransform::apply(const Rect& rect) const {
  if (rect.isNull()) return rect;
  if (isIdentity()) return rect.standardized();
  // Rotation can move any corner to an extreme, so all four are mapped. A 4 by 2 rectangle at the
  // origin turned by 90 degrees covers x -2...0 and y 0...4, up to rounding.
  Point corners[4] = {apply(Point{rect.minX(), rect.minY()}), apply(Point{rect.maxX(), rect.minY()}),
                      apply(Point{rect.minX(), rect.maxY()}), apply(Point{rect.maxX(), rect.maxY()})};
  double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

namespace {
// Formats with two placeholders leave c and d unused, which snprintf permits. %g keeps six
// significant digits, so 1234567 prints as 1.23457e+06 and the text cannot restore exact values.
std::string format4(const char* fmt, double a, double b, double c = 0, double d = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
  return buf;
}
}  // namespace

std::string toString(const Point& p) { return format4("{%g, %g}", p.x, p.y); }
std::string toString(const Size& s) { return format4("{%g, %g}", s.width, s.height); }
std::string toString(const Rect& r) {
  return format4("{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
}
std::string toString(const EdgeInsets& e) {
  return format4("{%g, %g, %g, %g}", e.top, e.left, e.bottom, e.right);
}

// The type string tells which part holds data: a point fills just the origin, a size just the
// size, and insets leave the rectangle zero. The accessors do not check it, so pointValue() on a
// boxed size gives (0, 0).
Value GeometryValue::withRect(const Rect& r) { return Value(std::make_shared<GeometryValue>(kRectType, r, EdgeInsets{})); }
Value GeometryValue::withPoint(const Point& p) {
  return Value(std::make_shared<GeometryValue>(kPointType, Rect(p, Size{}), EdgeInsets{}));
}
Value GeometryValue::withSize(const Size& s) {
  return Value(std::make_shared<GeometryValue>(kSizeType, Rect(Point{}, s), EdgeInsets{}));
}
Value GeometryValue::withEdgeInsets(const EdgeInsets& e) {
  return Value(std::make_shared<GeometryValue>(kEdgeInsetsType, Rect(), e));
}

// An encoding other than the three tested prints as a rectangle.
std::string GeometryValue::description() const {
  if (type_ == kEdgeInsetsType) return toString(insets_);
  if (type_ == kPointType) return toString(rect_.origin);
  if (type_ == kSizeType) return toString(rect_.size);
  return toString(rect_);
}

}  // namespace tvx
