/*
 * Computes MD5 digests through the platform's digest function and MurmurHash3 by hand. The MD5
 * functions build on each other: the hexadecimal form takes its bytes from the string form, and an
 * absent or invalid input passes through as nullopt. The Murmur code relies on unsigned arithmetic
 * wrapping at 32 bits.
 */
#include "foundation/TVXHash.h"

#include <cstring>

#include "foundation/TVXReporting.h"
#include "platform/foundation/UTF8.h"
#include "platform/security/Digest.h"

std::optional<tvx::Data> TVXMD5DataForNSData(const std::optional<tvx::Data>& data) {
  if (!data) return std::nullopt;
  return tvx::digest(tvx::DigestAlgorithm::MD5, *data);
}

std::optional<tvx::Data> TVXMD5DataForNSString(std::optional<std::string_view> string) {
  if (!string || !tvx::isValidUTF8(*string)) return std::nullopt;
  return tvx::digest(tvx::DigestAlgorithm::MD5, string->data(), string->size());
}

std::optional<std::string> TVXMD5StringForNSString(std::optional<std::string_view> string) {
  std::optional<tvx::Data> digest = TVXMD5DataForNSString(string);
  if (!digest) return std::nullopt;
  if (digest->length() != 16) {
    TVXPostErrorEvent(nullptr, "Data must be 16 bytes long. Length: %ld", static_cast<long>(digest->length()));
    return std::nullopt;
  }
  return tvx::hexString(*digest);
}

namespace {
// `r` must be 1 to 31, since a shift by 32 is undefined; the callers use 13 and 15.
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
}  // namespace

uint32_t TVXMurmurHash3(const void* bytes, size_t length, uint32_t seed) {
  constexpr uint32_t c1 = 0xcc9e2d51;
  constexpr uint32_t c2 = 0x1b873593;
  const auto* data = static_cast<const uint8_t*>(bytes);
  const size_t blocks = length / 4;
  uint32_t h = seed;
  for (size_t i = 0; i < blocks; ++i) {
    const uint8_t* p = data + i * 4;
    // Built byte by byte as little-endian, so neither the host's byte order nor the alignment of
    // `bytes` matters: 21 43 65 87 gives 0x87654321.
    uint32_t k = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    k *= c1;
    k = rotl32(k, 15);
    k *= c2;
    h ^= k;
    h = rotl32(h, 13);
    h = h * 5 + 0xe6546b64;
  }
  const uint8_t* tail = data + blocks * 4;
  uint32_t k = 0;
  // The cases fall through to gather the one to three leftover bytes: 21 43 65 gives 0x654321. The
  // tail skips the rotation by 13 and the multiply-and-add that full blocks get.
  switch (length & 3) {
    case 3: k ^= uint32_t{tail[2]} << 16; [[fallthrough]];
    case 2: k ^= uint32_t{tail[1]} << 8; [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = rotl32(k, 15);
      k *= c2;
      h ^= k;
  }
  // Mixing in the length separates inputs that differ only in trailing zero bytes, whose tail
  // leaves `h` unchanged.
  h ^= static_cast<uint32_t>(length);
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}
