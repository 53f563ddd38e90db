#include "platform/foundation/Random.h"

#include <openssl/rand.h>

#include <climits>
#include <cstdlib>


namespace tvx {

bool secureRandomBytes(void* buffer, size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    int chunk = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    if (RAND_bytes(out, chunk) != 1) return false;
    out += chunk;
    length -= static_cast<size_t>(chunk);
  }
  return true;
}

uint64_t randomUInt64() {
  uint64_t value = 0;
  if (!secureRandomBytes(&value, sizeof value)) std::abort();  // no safe fallback for a broken generator
  return value;
}

uint32_t randomUniform(uint32_t upperBound) {
  if (upperBound < 2) return 0;
  // Rejects the low values that would bias the modulo.
  uint32_t threshold = static_cast<uint32_t>(-upperBound) % upperBound;
  for (;;) {
    uint32_t r = 0;
    if (!secureRandomBytes(&r, sizeof r)) std::abort();
    if (r >= threshold) return r % upperBound;
  }
}

}  // namespace tvx
