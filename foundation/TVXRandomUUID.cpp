/*
 * Builds the UUID from 16 random bytes, taken from OpenSSL or, when that reports failure, from the
 * standard random device.
 */
#include "foundation/TVXRandomUUID.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>

namespace tvx {

std::string randomUUIDString() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device device;
    std::generate(std::begin(b), std::end(b), [&] { return static_cast<unsigned char>(device()); });
  }
  b[6] = (b[6] & 0x0F) | 0x40;
  // The top two bits become 10, so this digit is 8, 9, A or B: 0xFF turns into 0xBF.
  b[8] = (b[8] & 0x3F) | 0x80;
  char s[37];
  std::snprintf(s, sizeof s, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return s;
}

}  // namespace tvx
