#include "interaction_signals/SignalNameScrambler.h"

#include <cstdlib>
#include <cstring>

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void wipe(void* p, size_t n) {
  volatile auto* v = static_cast<volatile uint8_t*>(p);
  for (size_t k = 0; k < n; ++k) v[k] = 0;
}

// MD5 block transform.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kR[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

struct Md5 {
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  uint8_t block[64] = {};
  size_t used = 0;
  uint64_t total = 0;

  void transform(const uint8_t* p) {
    uint32_t m[16];
    for (int k = 0; k < 16; ++k) {
      m[k] = uint32_t{p[4 * k]} | uint32_t{p[4 * k + 1]} << 8 | uint32_t{p[4 * k + 2]} << 16 |
             uint32_t{p[4 * k + 3]} << 24;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int k = 0; k < 64; ++k) {
      uint32_t f;
      int g;
      if (k < 16) {
        f = (b & c) | (~b & d);
        g = k;
      } else if (k < 32) {
        f = (d & b) | (~d & c);
        g = (5 * k + 1) % 16;
      } else if (k < 48) {
        f = b ^ c ^ d;
        g = (3 * k + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * k) % 16;
      }
      uint32_t t = d;
      d = c;
      c = b;
      uint32_t x = a + f + kT[k] + m[g];
      b = b + ((x << kR[k]) | (x >> (32 - kR[k])));
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }

  void update(const uint8_t* p, size_t n) {
    total += n;
    while (n > 0) {
      size_t take = 64 - used < n ? 64 - used : n;
      std::memcpy(block + used, p, take);
      used += take;
      p += take;
      n -= take;
      if (used == 64) {
        transform(block);
        used = 0;
      }
    }
  }

  void finish(uint8_t out[16]) {
    uint64_t bits = total * 8;
    static const uint8_t kPad[64] = {0x80};
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    update(kPad, padLength);
    uint8_t length[8];
    for (int k = 0; k < 8; ++k) length[k] = static_cast<uint8_t>(bits >> (8 * k));
    update(length, 8);
    for (int k = 0; k < 4; ++k) {
      for (int b = 0; b < 4; ++b) out[4 * k + b] = static_cast<uint8_t>(h[k] >> (8 * b));
    }
  }
};

}  // namespace

char* gasf(const char* key, size_t keyLength, const char* input, size_t inputLength, int mode) {
  if (!key || keyLength == 0 || (!input && inputLength > 0)) return nullptr;
  if (mode != gasf_decode_hex && mode != gasf_encode_hex && mode != gasf_encode_bytes) return nullptr;
  gasf_state st{};
  gasf_ks(st, reinterpret_cast<const uint8_t*>(key), keyLength);
  const auto* in = reinterpret_cast<const uint8_t*>(input);

  if (mode == gasf_decode_hex) {
    if (inputLength % 2 != 0) return nullptr;
    size_t n = inputLength / 2;
    auto* out = static_cast<char*>(std::calloc(n + 1, 1));
    if (!out) return nullptr;
    for (size_t k = 0; k < n; ++k) {
      int hi = hexDigit(input[2 * k]);
      int lo = hexDigit(input[2 * k + 1]);
      if (hi < 0 || lo < 0) {
        wipe(out, n);
        std::free(out);
        return nullptr;
      }
      out[k] = static_cast<char>(static_cast<uint8_t>(hi << 4 | lo) ^ gasf_next(st));
    }
    return out;
  }

  if (mode == gasf_encode_hex) {
    auto* out = static_cast<char*>(std::calloc(2 * inputLength + 1, 1));
    if (!out) return nullptr;
    static const char kHex[] = "0123456789abcdef";
    for (size_t k = 0; k < inputLength; ++k) {
      uint8_t c = static_cast<uint8_t>(in[k] ^ gasf_next(st));
      out[2 * k] = kHex[c >> 4];
      out[2 * k + 1] = kHex[c & 15];
    }
    return out;
  }

  auto* out = static_cast<char*>(std::calloc(inputLength + 1, 1));
  if (!out) return nullptr;
  for (size_t k = 0; k < inputLength; ++k) out[k] = static_cast<char>(in[k] ^ gasf_next(st));
  return out;
}

void ggs_tvx_fds(char* text) {
  if (!text) return;
  wipe(text, std::strlen(text));
  std::free(text);
}

uint8_t* gdhf_ghf(const void* data, size_t length, uint8_t out[16]) {
  Md5 md5;
  if (length > 0) md5.update(static_cast<const uint8_t*>(data), length);
  md5.finish(out);
  return out;
}
