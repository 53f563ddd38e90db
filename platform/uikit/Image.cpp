#include "platform/uikit/Image.h"

#include <png.h>

#include <cstring>

namespace tvx {

namespace {
// Deflate's largest expansion: 258 bytes from a little over two bits.
constexpr uint64_t kMaxInflateRatio = 1032;
}  // namespace

std::shared_ptr<Image> Image::imageWithData(const Data& png, double scale) {
  if (png.empty() || !(scale > 0)) return nullptr;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.bytes(), png.length())) return nullptr;
  image.format = PNG_FORMAT_RGBA;
  // Refuse sizes whose buffer would not fit comfortably in memory, and sizes that the file's
  // compressed data cannot fill: every row takes a filter byte and at least a bit per pixel, and
  // deflate expands at most kMaxInflateRatio-fold, so a small file that claims a large image is
  // refused before its buffer is made.
  const uint64_t leastRowData = uint64_t{image.height} * (1 + (uint64_t{image.width} + 7) / 8);
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384 ||
      leastRowData > kMaxInflateRatio * uint64_t{png.length()}) {
    png_image_free(&image);
    return nullptr;
  }
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  return std::make_shared<Image>(image.width, image.height, std::move(pixels), scale);
}

std::shared_ptr<Image> Image::imageWithPixels(size_t width, size_t height, std::vector<uint8_t> rgba, double scale) {
  if (width == 0 || height == 0 || rgba.size() != width * height * 4 || !(scale > 0)) return nullptr;
  return std::make_shared<Image>(width, height, std::move(rgba), scale);
}

Size Image::size() const {
  return Size{static_cast<double>(width_) / scale_, static_cast<double>(height_) / scale_};
}

Color Image::pixelAt(size_t x, size_t y) const {
  if (x >= width_ || y >= height_) return Color::clear();
  const uint8_t* p = &rgba_[(y * width_ + x) * 4];
  return Color::fromRGBA8(p[0], p[1], p[2], p[3] / 255.0);
}

Data Image::pngData() const {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba_.data(), 0, nullptr)) return Data();
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba_.data(), 0, nullptr)) return Data();
  out.resize(size);
  return Data(std::move(out));
}

}  // namespace tvx
