// A small drawing surface: anti-aliased filled discs, rings and thick lines with round caps,
// composited source-over in straight alpha, turned into an Image. Any thread (one context per
// thread).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Image.h"

namespace tvx {

class BitmapContext {
 public:
  // A transparent surface of the given pixels; coordinates are in pixels, y downwards.
  BitmapContext(size_t width, size_t height);

  void fillRect(const Rect& rect, const Color& color);
  void fillCircle(Point center, double radius, const Color& color);
  // The band between radius - width/2 and radius + width/2.
  void strokeCircle(Point center, double radius, double width, const Color& color);
  void strokeLine(Point from, Point to, double width, const Color& color);
  // Any shape given by an inside test, sampled 4 by 4 per pixel within `box`.
  void fillShape(const Rect& box, const std::function<bool(double x, double y)>& inside, const Color& color);

  std::shared_ptr<Image> makeImage(double scale) const;

 private:
  void blend(size_t x, size_t y, const Color& color, double coverage);
  size_t width_, height_;
  std::vector<double> pixels_;  // straight RGBA per pixel
};

}  // namespace tvx
