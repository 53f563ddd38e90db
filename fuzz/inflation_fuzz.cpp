// Raw-deflate inflation of arbitrary bytes: no crash, and the output cap holds.
#include <cstdint>
#include <cstdlib>

#include "foundation/TVXInflation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kCap = 1 << 20;
  if (auto out = TVXInflatedDataFromBytes(data, size, kCap)) {
    if (out->length() > kCap) std::abort();
  }
  return 0;
}
