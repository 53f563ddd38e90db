// The watermark text of a native ad configuration ("watermark_overlay_png_base64", server
// text): base64 of a PNG, with characters outside the alphabet skipped. What must always hold:
// the answer is nil or a watermark view that lets touches through and tiles a decoded image
// of at least one pixel.
#include <cstdint>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXNativeAdView.h"
#include "fuzz/FuzzCheck.h"
#include "native_ads/TVXWatermarkView.h"
#include "platform/foundation/RunLoop.h"

namespace tvx::fuzz {

inline int checkNativeWatermarkInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto view = TVXWatermarkViewFromNSString(text);
  if (!view) return 0;
  auto watermark = std::dynamic_pointer_cast<TVXWatermarkView>(view);
  TVX_FUZZ_CHECK(watermark != nullptr);
  TVX_FUZZ_CHECK(!watermark->isUserInteractionEnabled());
  TVX_FUZZ_CHECK(watermark->patternImage() && watermark->patternImage()->pixelWidth() > 0 && watermark->patternImage()->pixelHeight() > 0);
  return 0;
}

}  // namespace tvx::fuzz

#ifndef TVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::RunLoop::designateMainThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return tvx::fuzz::checkNativeWatermarkInput(data, size); }
#endif
