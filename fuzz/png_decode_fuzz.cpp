// PNG images from ad responses and creatives, as the image layer decodes them. What must hold:
// no crash; a decoded image has a positive size within the decoder's bound and one RGBA pixel
// per four bytes; and a small one encodes to a PNG that decodes to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  auto image = tvx::Image::imageWithData(tvx::Data(std::vector<uint8_t>(data, data + size)), 2);
  if (!image) return 0;
  const size_t w = image->pixelWidth(), h = image->pixelHeight();
  if (w == 0 || h == 0 || w > 16384 || h > 16384 || image->rgba().size() != w * h * 4) std::abort();
  if (image->size().width != w / 2.0 || image->size().height != h / 2.0) std::abort();
  if (w * h > 256 * 256) return 0;
  auto again = tvx::Image::imageWithData(image->pngData(), 1);
  if (!again || again->pixelWidth() != w || again->pixelHeight() != h || again->rgba() != image->rgba()) std::abort();
  return 0;
}
