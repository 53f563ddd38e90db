// Texts of native media that come from outside: the video size a player reports ("{w, h}") and
// the base URL a server gives for the HTML of an overlay or an HTML media content. What must
// always hold: a size is finite and reads back from its own text; a base URL is "about:blank"
// or the given text itself with an http or https scheme.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "native_ads/TVXNativeRenderingUtilities.h"

namespace tvx::fuzz {

inline int checkNativeMediaTextInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  tvx::Size parsed = tvx::sizeFromBracedString(text);
  TVX_FUZZ_CHECK(std::isfinite(parsed.width) && std::isfinite(parsed.height));
  if (parsed != tvx::Size{}) {
    char width[32], height[32];
    auto w = std::to_chars(width, width + sizeof width, parsed.width);
    auto h = std::to_chars(height, height + sizeof height, parsed.height);
    std::string again = "{" + std::string(width, w.ptr) + ", " + std::string(height, h.ptr) + "}";
    TVX_FUZZ_CHECK(tvx::sizeFromBracedString(again) == parsed);
  }

  std::string base = TVXNativeHTMLBaseURLString(text);
  if (base != "about:blank") {
    TVX_FUZZ_CHECK(base == text);
    std::string lower;
    for (char c : base.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    TVX_FUZZ_CHECK(lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0);
  }
  return 0;
}

}  // namespace tvx::fuzz

#ifndef TVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return tvx::fuzz::checkNativeMediaTextInput(data, size); }
#endif
