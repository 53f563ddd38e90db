#include "interaction_signals/SignalNameScrambler.h"

#include <cstdlib>
#include <cstring>

#include "platform/foundation/Hex.h"
#include "platform/security/Digest.h"

namespace {

void wipe(void* p, size_t n) {
  volatile auto* v = static_cast<volatile uint8_t*>(p);
  for (size_t k = 0; k < n; ++k) v[k] = 0;
}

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
      int hi = tvx::hexDigitValue(input[2 * k]);
      int lo = tvx::hexDigitValue(input[2 * k + 1]);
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
  tvx::Data digest = tvx::digest(tvx::DigestAlgorithm::MD5, data, length);
  std::memcpy(out, digest.bytes(), 16);
  return out;
}
