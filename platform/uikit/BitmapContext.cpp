/*
 * Draws by sampling: each fill or stroke reduces its shape to a bounding box and an inside test,
 * which fillShape() turns into a coverage per pixel. blend() composites that coverage into a
 * buffer of doubles, and makeImage() rounds to bytes only at the end, so overlapping draws do not
 * accumulate rounding errors.
 */
#include "platform/uikit/BitmapContext.h"

#include <algorithm>
#include <cmath>

namespace tvx {

BitmapContext::BitmapContext(size_t width, size_t height)
    : width_(width), height_(height), pixels_(width * height * 4, 0.0) {}

// The caller keeps x and y within the surface; there is no check here. Dividing by the resulting
// alpha keeps the colour straight: opaque red at coverage 0.5 over a transparent pixel gives red 1
// with alpha 0.5.
void BitmapContext::blend(size_t x, size_t y, const Color& color, double coverage) {
  double* p = &pixels_[(y * width_ + x) * 4];
  double sa = color.alpha * coverage;
  if (sa <= 0) return;
  double da = p[3];
  double oa = sa + da * (1 - sa);
  if (oa <= 0) return;
  const double src[3] = {color.red, color.green, color.blue};
  for (int i = 0; i < 3; ++i) p[i] = (src[i] * sa + p[i] * da * (1 - sa)) / oa;
  p[3] = oa;
}

void BitmapContext::fillShape(const Rect& box, const std::function<bool(double, double)>& inside, const Color& color) {
  constexpr int kSamples = 4;
  Rect b = box.standardized();
  // Rounding outwards includes partly covered edge pixels, and clamping keeps every index passed
  // to blend() on the surface.
  long x0 = std::max(0L, static_cast<long>(std::floor(b.minX())));
  long y0 = std::max(0L, static_cast<long>(std::floor(b.minY())));
  long x1 = std::min(static_cast<long>(width_), static_cast<long>(std::ceil(b.maxX())));
  long y1 = std::min(static_cast<long>(height_), static_cast<long>(std::ceil(b.maxY())));
  for (long y = y0; y < y1; ++y) {
    for (long x = x0; x < x1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel; a shape over its left half
          // hits 8 of 16, coverage 0.5.
          if (inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples)) ++hits;
        }
      }
      if (hits) blend(static_cast<size_t>(x), static_cast<size_t>(y), color, hits / double(kSamples * kSamples));
    }
  }
}

void BitmapContext::fillRect(const Rect& rect, const Color& color) {
  Rect r = rect.standardized();
  fillShape(r, [&](double x, double y) { return r.containsPoint(Point{x, y}); }, color);
}

void BitmapContext::fillCircle(Point c, double radius, const Color& color) {
  Rect box(c.x - radius, c.y - radius, 2 * radius, 2 * radius);
  fillShape(box, [&](double x, double y) { return std::hypot(x - c.x, y - c.y) <= radius; }, color);
}

void BitmapContext::strokeCircle(Point c, double radius, double width, const Color& color) {
  // A width above twice the radius makes inner negative, which fills the disc.
  double outer = radius + width / 2, inner = radius - width / 2;
  Rect box(c.x - outer, c.y - outer, 2 * outer, 2 * outer);
  fillShape(box, [&](double x, double y) {
    double d = std::hypot(x - c.x, y - c.y);
    return d <= outer && d >= inner;
  }, color);
}

void BitmapContext::strokeLine(Point a, Point b, double width, const Color& color) {
  double half = width / 2;
  Rect box = Rect(std::min(a.x, b.x) - half, std::min(a.y, b.y) - half, std::fabs(a.x - b.x) + width,
                  std::fabs(a.y - b.y) + width);
  double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  fillShape(box, [&](double x, double y) {
    // Clamping to the segment's ends produces the round caps; a zero-length line becomes a dot.
    double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0;
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)) <= half;
  }, color);
}

std::shared_ptr<Image> BitmapContext::makeImage(double scale) const {
  std::vector<uint8_t> rgba(pixels_.size());
  for (size_t i = 0; i < pixels_.size(); ++i) {
    rgba[i] = static_cast<uint8_t>(std::lround(std::clamp(pixels_[i], 0.0, 1.0) * 255));
  }
  return Image::imageWithPixels(width_, height_, std::move(rgba), scale);
}

}  // namespace tvx
