// A download's length from a Content-Range header (Content-Length absent), and a media range
// answer's first byte and whole length. What must hold: the length is never negative, and for
// "bytes A-B" with A and B in range it is B - A + 1 when that is a positive 64-bit integer and
// 0 (unknown) otherwise; a media range read has a first byte of at least 0 and a whole length
// of at least -1 (unknown).
// The first byte picks the form: bit 0 set, the rest is the header value as sent; else the next
// two 8-byte words are A and B (high bit cleared), written as "bytes A-B/*".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/TVXResourceBuffer.h"
#include "platform/media/Asset.h"
#include "platform/network/HTTPHeaders.h"

#include "fuzz/FuzzCheck.h"

namespace tvx::fuzz {

inline int checkContentRangeInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) {
    const std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
    HTTPHeaders headers;
    headers.set("Content-Range", value);
    TVX_FUZZ_CHECK(resourceBufferContentLengthFromHeaders(headers) >= 0);
    int64_t start = -7, total = -7;
    if (parseContentRange(value, &start, &total)) TVX_FUZZ_CHECK(start >= 0 && total >= -1);
    return 0;
  }
  if (size < 17) return 0;
  uint64_t words[2];
  std::memcpy(words, data + 1, sizeof words);
  const int64_t first = static_cast<int64_t>(words[0] >> 1), last = static_cast<int64_t>(words[1] >> 1);
  HTTPHeaders headers;
  headers.set("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/*");
  const __int128 span = static_cast<__int128>(last) - first + 1;
  const bool representable = span > 0 && span <= std::numeric_limits<int64_t>::max();
  TVX_FUZZ_CHECK(resourceBufferContentLengthFromHeaders(headers) == (representable ? static_cast<int64_t>(span) : 0));
  return 0;
}

}  // namespace tvx::fuzz

#ifndef TVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return tvx::fuzz::checkContentRangeInput(data, size); }
#endif
