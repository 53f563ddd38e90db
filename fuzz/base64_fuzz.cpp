// Web-safe base64 decoding of arbitrary text, and the round trip of arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TVXBase64.h"

// Feeds the same input to the decoder as text and to the encoder as raw bytes, aborting on any
// mismatch.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = TVXDataFromWebSafeBase64EncodedString(text)) {
    // Only lengths are compared, so a decoder that skipped a stray character would abort here.
    if (TVXBase64WebSafeEncodedStringForData(*decoded).size() != text.size()) std::abort();
  }
  TVXBase64DecodedStringForString(text);
  tvx::Data bytes(data, size);
  std::string encoded = TVXBase64WebSafeEncodedStringForData(bytes);
  auto back = TVXDataFromWebSafeBase64EncodedString(encoded);
  // Empty input must also decode to a present, empty value.
  if (!back || *back != bytes) std::abort();
  return 0;
}
