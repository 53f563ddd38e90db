/*
 * Turns a payload into enciphered URL-safe text and holds the packing key. ggi_ged builds the
 * whole record in one buffer, enciphers everything behind the nonce in place with tvx_bs and
 * appends the text through ggu_tvx_gwse. A payload it cannot take is swapped for the small message
 * of ggi_pfm, which calls ggi_ged again. The key is process-wide state behind a mutex; each
 * packing works on its own copy, so a key change never mixes two keys within one record.
 */
#include "interaction_signals/SignalPacker.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "interaction_signals/SignalMessageWriter.h"
#include "interaction_signals/SignalNameScrambler.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Hex.h"
#include "platform/foundation/Random.h"
#include "platform/security/Digest.h"

const uint8_t ggi_default_pk[ggi_pk_length] = {0x5a, 0x3c, 0x91, 0x0e, 0xd4, 0x27, 0x6b, 0xf8,
                            0x13, 0xa6, 0x4f, 0xc2, 0x88, 0x1d, 0x70, 0xe5};

namespace {
std::mutex gKeyMutex;
// Guarded by gKeyMutex, as is gKeySet; the bytes count only once gKeySet is true.
uint8_t gKey[ggi_pk_length] = {};
bool gKeySet = false;
}  // namespace

bool ggi_spk(const uint8_t* key, size_t length) {
  if (!key || length != ggi_pk_length) return false;
  std::lock_guard<std::mutex> lock(gKeyMutex);
  std::copy(key, key + length, gKey);
  gKeySet = true;
  return true;
}

bool ggi_spk_hex(const std::string& hex) {
  if (hex.size() != 2 * ggi_pk_length) return false;
  // Digits are parsed into a local array, so a bad digit near the end leaves the key in force
  // untouched.
  uint8_t key[ggi_pk_length];
  for (size_t k = 0; k < ggi_pk_length; ++k) {
    int hi = tvx::hexDigitValue(hex[2 * k]), lo = tvx::hexDigitValue(hex[2 * k + 1]);
    if (hi < 0 || lo < 0) return false;
    key[k] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return ggi_spk(key, sizeof key);
}

void ggi_gpk(uint8_t out[ggi_pk_length]) {
  std::lock_guard<std::mutex> lock(gKeyMutex);
  const uint8_t* key = gKeySet ? gKey : ggi_default_pk;
  std::copy(key, key + ggi_pk_length, out);
}

// XOR undoes itself, so the same call also deciphers. For 40 bytes, counter 0 covers bytes 0-31
// and counter 1 bytes 32-39. The same key and nonce repeat the same keystream, so each record
// needs a fresh nonce.
bool tvx_bs(const uint8_t* key, size_t keyLength, const uint8_t* nonce, size_t nonceLength, uint8_t* data,
            size_t length) {
  for (size_t offset = 0, counter = 0; offset < length; offset += 32, ++counter) {
    uint8_t c[4] = {static_cast<uint8_t>(counter >> 24), static_cast<uint8_t>(counter >> 16),
                    static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)};
    std::vector<uint8_t> input(key, key + keyLength);
    input.insert(input.end(), nonce, nonce + nonceLength);
    input.insert(input.end(), c, c + 4);
    tvx::Data block = tvx::digest(tvx::DigestAlgorithm::SHA256, input.data(), input.size());
    if (block.length() != 32) return false;
    for (size_t k = 0; k < 32 && offset + k < length; ++k) data[offset + k] ^= block.bytes()[k];
  }
  return true;
}

void ggu_tvx_gwse(const uint8_t* bytes, size_t length, std::string* out) {
  if (!out) return;
  for (char c : tvx::base64Encode(bytes, length)) {
    // Padding stands only at the end, so the first '=' finishes the text: the single byte 0xFB
    // encodes as "+w==" and is appended as "-w".
    if (c == '=') break;
    out->push_back(c == '+' ? '-' : c == '/' ? '_' : c);
  }
}

int ggi_ged(const uint8_t* bytes, size_t length, std::string* out) {
  if (!out) return 0;
  // This cannot recurse endlessly: the fallback message is four bytes, neither empty nor over the
  // limit.
  if (!bytes || length == 0 || length > ggi_max_payload) return ggi_pfm(out);
  std::vector<uint8_t> record;
  record.reserve(1 + ggi_nonce_length + 16 + length);
  record.push_back(ggi_record_version);
  uint64_t nonce = ggi_mr();
  for (size_t k = 0; k < ggi_nonce_length; ++k) record.push_back(static_cast<uint8_t>(nonce >> (8 * k)));
  uint8_t digest[16];
  gdhf_ghf(bytes, length, digest);
  record.insert(record.end(), digest, digest + 16);
  record.insert(record.end(), bytes, bytes + length);
  uint8_t key[ggi_pk_length];
  ggi_gpk(key);
  // Version and nonce stay clear because the reader needs the nonce to rebuild the keystream. The
  // digest was taken from the clear payload and is enciphered with it.
  if (!tvx_bs(key, sizeof key, record.data() + 1, ggi_nonce_length, record.data() + 1 + ggi_nonce_length,
              record.size() - 1 - ggi_nonce_length)) {
    return 0;
  }
  ggu_tvx_gwse(record.data(), record.size(), out);
  return 1;
}

int ggi_pfm(std::string* out) {
  swf_buffer* b = swf_mb(swf_default_capacity);
  if (!b) return 0;
  swf_wi64(20, 4096, b);
  // The buffer is freed only after ggi_ged returns, since that reads b->data directly.
  int result = swf_ok(b) ? ggi_ged(b->data, swf_gl(b), out) : 0;
  swf_fb(b);
  return result;
}

uint64_t ggi_mr() { return tvx::randomUInt64(); }
