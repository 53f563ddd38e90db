// A bitmap image: RGBA pixels (straight alpha, 8 bits per channel) with a scale, decoded from
// and encoded to PNG with libpng. Immutable after creation; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"

namespace tvx {

class Image : public Object {
 public:
  // Empty when the data is not a readable PNG, when its size is over 16384 pixels a side or
  // more than its compressed data could hold, or when the scale is not positive.
  static std::shared_ptr<Image> imageWithData(const Data& png, double scale = 1);
  // Empty unless rgba holds width * height * 4 bytes.
  static std::shared_ptr<Image> imageWithPixels(size_t width, size_t height, std::vector<uint8_t> rgba,
                                                double scale = 1);

  // In points: pixels divided by the scale.
  Size size() const;
  double scale() const { return scale_; }
  size_t pixelWidth() const { return width_; }
  size_t pixelHeight() const { return height_; }
  const std::vector<uint8_t>& rgba() const { return rgba_; }
  // The pixel's colour; clear outside the image.
  Color pixelAt(size_t x, size_t y) const;
  // The image as PNG (empty on an encoder failure).
  Data pngData() const;

  Image(size_t width, size_t height, std::vector<uint8_t> rgba, double scale)
      : width_(width), height_(height), rgba_(std::move(rgba)), scale_(scale) {}

 private:
  size_t width_, height_;
  std::vector<uint8_t> rgba_;
  double scale_;
};

using ImageRef = std::shared_ptr<Image>;

}  // namespace tvx
