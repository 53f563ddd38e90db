#include "interaction_signals/SignalPacker.h"

#include <openssl/evp.h>

#include <mutex>
#include <random>
#include <vector>

#include "interaction_signals/SignalMessageWriter.h"
#include "interaction_signals/SignalNameScrambler.h"

const uint8_t ggi_pk[16] = {0x5a, 0x3c, 0x91, 0x0e, 0xd4, 0x27, 0x6b, 0xf8,
                            0x13, 0xa6, 0x4f, 0xc2, 0x88, 0x1d, 0x70, 0xe5};

namespace {

bool sha256(const uint8_t* a, size_t an, const uint8_t* b, size_t bn, const uint8_t* c, size_t cn,
            uint8_t out[32]) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return false;
  unsigned int n = 0;
  bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 && EVP_DigestUpdate(ctx, a, an) == 1 &&
            EVP_DigestUpdate(ctx, b, bn) == 1 && EVP_DigestUpdate(ctx, c, cn) == 1 &&
            EVP_DigestFinal_ex(ctx, out, &n) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace

bool tvx_bs(const uint8_t* key, size_t keyLength, const uint8_t* nonce, size_t nonceLength, uint8_t* data,
            size_t length) {
  uint8_t block[32];
  for (size_t offset = 0, counter = 0; offset < length; offset += 32, ++counter) {
    uint8_t c[4] = {static_cast<uint8_t>(counter >> 24), static_cast<uint8_t>(counter >> 16),
                    static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)};
    if (!sha256(key, keyLength, nonce, nonceLength, c, 4, block)) return false;
    for (size_t k = 0; k < 32 && offset + k < length; ++k) data[offset + k] ^= block[k];
  }
  return true;
}

void ggu_tvx_gwse(const uint8_t* bytes, size_t length, std::string* out) {
  if (!out) return;
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  out->reserve(out->size() + (length * 4 + 2) / 3);
  size_t k = 0;
  for (; k + 3 <= length; k += 3) {
    uint32_t v = uint32_t{bytes[k]} << 16 | uint32_t{bytes[k + 1]} << 8 | bytes[k + 2];
    out->push_back(kAlphabet[v >> 18 & 63]);
    out->push_back(kAlphabet[v >> 12 & 63]);
    out->push_back(kAlphabet[v >> 6 & 63]);
    out->push_back(kAlphabet[v & 63]);
  }
  if (length - k == 1) {
    uint32_t v = uint32_t{bytes[k]} << 16;
    out->push_back(kAlphabet[v >> 18 & 63]);
    out->push_back(kAlphabet[v >> 12 & 63]);
  } else if (length - k == 2) {
    uint32_t v = uint32_t{bytes[k]} << 16 | uint32_t{bytes[k + 1]} << 8;
    out->push_back(kAlphabet[v >> 18 & 63]);
    out->push_back(kAlphabet[v >> 12 & 63]);
    out->push_back(kAlphabet[v >> 6 & 63]);
  }
}

int ggi_ged(const uint8_t* bytes, size_t length, std::string* out) {
  if (!out) return 0;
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
  if (!tvx_bs(ggi_pk, sizeof ggi_pk, record.data() + 1, ggi_nonce_length, record.data() + 1 + ggi_nonce_length,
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
  int result = swf_ok(b) ? ggi_ged(b->data, swf_gl(b), out) : 0;
  swf_fb(b);
  return result;
}

uint64_t ggi_mr() {
  static std::mutex mutex;
  static std::mt19937_64* engine = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (!engine) {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    engine = new std::mt19937_64(seed);
  }
  return (*engine)();
}
