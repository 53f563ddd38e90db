// Points, sizes, rectangles, edge insets and affine transforms of the user-interface layer,
// with the platform's rectangle rules (null rectangle, standardised sides). Plain values; any
// thread.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace tvx {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct TVX_EXPORT Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}

  static Rect zero() { return Rect(); }
  // The rectangle that intersections without overlap give.
  static Rect null();

  double minX() const;
  double minY() const;
  double maxX() const;
  double maxY() const;
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  double width() const { return maxX() - minX(); }
  double height() const { return maxY() - minY(); }

  bool isNull() const;
  // Null, or zero width or height.
  bool isEmpty() const;
  // Same rectangle with non-negative width and height.
  Rect standardized() const;
  // The overlap, or the null rectangle.
  Rect intersection(const Rect& other) const;
  Rect unionWith(const Rect& other) const;
  bool containsPoint(Point p) const;  // minX <= x < maxX, likewise y
  Rect offsetBy(double dx, double dy) const;
  Rect insetBy(double dx, double dy) const;

  bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

Rect insetRect(const Rect& rect, const EdgeInsets& insets);

// The matrix [a b 0; c d 0; tx ty 1]; a point maps to (a*x + c*y + tx, b*x + d*y + ty).
struct TVX_EXPORT AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return AffineTransform(); }
  static AffineTransform makeTranslation(double tx, double ty);
  static AffineTransform makeScale(double sx, double sy);
  static AffineTransform makeRotation(double angle);

  bool isIdentity() const { return *this == AffineTransform(); }
  // this then t (t applied after this).
  AffineTransform concat(const AffineTransform& t) const;
  // The platform's translate/scale/rotate: the new step happens before this transform.
  AffineTransform translatedBy(double tx, double ty) const;
  AffineTransform scaledBy(double sx, double sy) const;
  AffineTransform rotatedBy(double angle) const;
  // The inverse, or this transform when it cannot be inverted.
  AffineTransform inverted() const;

  Point apply(Point p) const;
  Size apply(Size s) const;  // linear part only
  // Bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;

  bool operator==(const AffineTransform&) const = default;
};

std::string toString(const Point& p);
std::string toString(const Size& s);
std::string toString(const Rect& r);
std::string toString(const EdgeInsets& e);

// A geometry value boxed as an object (for arrays, user info and observed values). The type
// encoding says which kind it holds, e.g. "{UIEdgeInsets=dddd}".
class TVX_EXPORT GeometryValue : public Object {
 public:
  static constexpr const char* kRectType = "{CGRect={CGPoint=dd}{CGSize=dd}}";
  static constexpr const char* kPointType = "{CGPoint=dd}";
  static constexpr const char* kSizeType = "{CGSize=dd}";
  static constexpr const char* kEdgeInsetsType = "{UIEdgeInsets=dddd}";

  static Value withRect(const Rect& r);
  static Value withPoint(const Point& p);
  static Value withSize(const Size& s);
  static Value withEdgeInsets(const EdgeInsets& e);

  const std::string& objCType() const { return type_; }
  Rect rectValue() const { return rect_; }
  Point pointValue() const { return rect_.origin; }
  Size sizeValue() const { return rect_.size; }
  EdgeInsets edgeInsetsValue() const { return insets_; }
  std::string description() const override;

  GeometryValue(std::string type, Rect rect, EdgeInsets insets)
      : type_(std::move(type)), rect_(rect), insets_(insets) {}

 private:
  std::string type_;
  Rect rect_;
  EdgeInsets insets_;
};

}  // namespace tvx
