#include "platform/foundation/Random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tvx {

// The kernel's generator first: a draw costs one system call, where OpenSSL's takes 15-50 us for
// the first draw after its thread was idle. OpenSSL's where the kernel has no such call.
bool secureRandomBytes(void* buffer, size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    ssize_t got = getrandom(out, length, 0);
    if (got > 0) {
      out += got;
      length -= static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != ENOSYS) return false;
    break;
  }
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
