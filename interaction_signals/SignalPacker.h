// Packing of an interaction-signal payload into the text after "ms=": digest, record, stream
// cipher and URL-safe text. Also the module's own random generator (the host app's rand() is
// never seeded or drawn from). Any thread.
//
// Record (before the text encoding):
//   byte 0       format version (1)
//   bytes 1-8    nonce
//   bytes 9-24   MD5 digest of the payload   } enciphered with tvx_bs under the
//   bytes 25-    payload                     } packing key and the nonce
// Text: base64url without padding (A-Z a-z 0-9 - _), so it holds no "=" and needs no escaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint8_t ggi_record_version = 1;
inline constexpr size_t ggi_nonce_length = 8;
// Payloads longer than this are replaced by the fallback message.
inline constexpr size_t ggi_max_payload = 64 * 1024;
// The packing key shared with the ad server, which reverses the packing. It is a setting of the
// module: ggi_default_pk until replaced, through ggi_spk or the start option "packing_key"
// (32 hex digits).
inline constexpr size_t ggi_pk_length = 16;
extern const uint8_t ggi_default_pk[ggi_pk_length];
// Replaces the packing key; false (key unchanged) unless `length` is ggi_pk_length.
bool ggi_spk(const uint8_t* key, size_t length);
// The same from 32 hexadecimal digits.
bool ggi_spk_hex(const std::string& hex);
// The packing key in force.
void ggi_gpk(uint8_t out[ggi_pk_length]);

// XORs `data` in place with the keystream SHA-256(key | nonce | counter as 4 bytes big-endian),
// counter 0, 1, ... per 32-byte block. False (data partly changed) when no digest is available.
bool tvx_bs(const uint8_t* key, size_t keyLength, const uint8_t* nonce, size_t nonceLength, uint8_t* data,
            size_t length);

// Appends base64url text without padding of the bytes to `out`.
void ggu_tvx_gwse(const uint8_t* bytes, size_t length, std::string* out);

// Packs the payload and appends its text to `out`. An empty or oversized payload is replaced by
// the fallback message. Nonzero on success; 0 for a null `out` or when memory runs out.
int ggi_ged(const uint8_t* bytes, size_t length, std::string* out);

// Packs the fallback message (only field 20 = 4096) into `out`; the packer's result.
int ggi_pfm(std::string* out);

// The module's random generator: a uniformly drawn 64-bit value from the platform's secure
// generator.
uint64_t ggi_mr();
