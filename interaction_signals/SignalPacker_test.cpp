/*
 * Packs payloads and reverses the result with unpackSignalText, a decoder from the testing code,
 * instead of comparing fixed text, which the random nonce rules out. Covered are the round trip,
 * the fallback message, detection of changed text and replacement of the key. The packing key is
 * shared by the whole process, so the key test depends on what ran before it.
 */
#include "interaction_signals/SignalPacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "interaction_signals/InteractionSignals.h"
#include "interaction_signals/SignalMessageWriter.h"
#include "testing/SignalPayloadDecoder.h"

namespace {

using tvx::testing::unpackSignalText;

// Padding '=' is rejected as well, so this also checks that it was dropped. Empty text passes.
bool isUrlSafe(const std::string& text) {
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

TEST(SignalPacker, PackedTextUnpacksIndependentlyToThePayload) {
  // Sizes 1, 2 and 3 make records of 26, 27 and 28 bytes, so each base64 tail length occurs. With
  // 500, digest and payload take 516 bytes and need 17 keystream blocks.
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{31}, size_t{32}, size_t{33}, size_t{500}}) {
    std::vector<uint8_t> payload(n);
    for (size_t k = 0; k < n; ++k) payload[k] = static_cast<uint8_t>(k * 7 + 1);
    std::string text = "prefix&";
    ASSERT_NE(ggi_ged(payload.data(), payload.size(), &text), 0);
    ASSERT_EQ(text.rfind("prefix&", 0), 0u);  // appended, not replaced
    std::string packed = text.substr(7);
    EXPECT_TRUE(isUrlSafe(packed)) << packed;
    auto unpacked = unpackSignalText(packed);
    ASSERT_TRUE(unpacked) << n;
    EXPECT_EQ(*unpacked, payload);
  }
}

TEST(SignalPacker, SamePayloadPacksDifferentlyEachTime) {
  std::vector<uint8_t> payload = {0x08, 0x01};
  std::string a, b;
  ggi_ged(payload.data(), payload.size(), &a);
  ggi_ged(payload.data(), payload.size(), &b);
  // Only the nonce differs between the two calls, yet it changes the keystream and so the
  // enciphered part too.
  EXPECT_NE(a, b);
  EXPECT_EQ(*unpackSignalText(a), *unpackSignalText(b));
}

TEST(SignalPacker, FallbackMessageReplacesEmptyAndOversizedPayloads) {
  // Field 20 as a varint has the tag 20 * 8 = 160, written A0 01; the value 4096 is written 80 20.
  const std::vector<uint8_t> fallback = {0xA0, 0x01, 0x80, 0x20};
  std::string text;
  ASSERT_NE(ggi_pfm(&text), 0);
  EXPECT_EQ(*unpackSignalText(text), fallback);

  // One byte over the limit, the smallest size that must be replaced.
  std::vector<uint8_t> oversized(ggi_max_payload + 1, 0x01);
  for (const auto& payload : {std::vector<uint8_t>{}, oversized}) {
    std::string t;
    ASSERT_NE(ggi_ged(payload.data(), payload.size(), &t), 0);
    EXPECT_EQ(*unpackSignalText(t), fallback);
  }
  EXPECT_EQ(ggi_ged(fallback.data(), fallback.size(), nullptr), 0);
}

TEST(SignalPacker, TamperedTextFailsTheDigest) {
  std::vector<uint8_t> payload = {0x08, 0x2A, 0x10, 0x01};
  std::string text;
  ggi_ged(payload.data(), payload.size(), &text);
  std::string tampered = text;
  // The record has 29 bytes, so the text ends in a group of three characters. The last one carries
  // two filler bits that a decoder may ignore; the one before it holds payload bits only, so
  // changing it must alter the payload.
  char& c = tampered[tampered.size() - 2];
  c = c == 'A' ? 'B' : 'A';
  EXPECT_FALSE(unpackSignalText(tampered));
}

}  // namespace

// The first check needs the built-in key in force, so no earlier test in the process may have set
// another one.
TEST(SignalPacker, PackingKeyIsASettingWithTheBuiltInDefault) {
  uint8_t key[ggi_pk_length];
  ggi_gpk(key);
  EXPECT_TRUE(std::equal(key, key + ggi_pk_length, ggi_default_pk));

  std::vector<uint8_t> payload = {0x08, 0x2a};
  std::string underDefault;
  ggi_ged(payload.data(), payload.size(), &underDefault);

  // In turn: empty, too short, the right length with a non-hex digit, and one byte too long.
  for (const char* bad : {"", "00", "zz0102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f00"})
    EXPECT_FALSE(ggi_spk_hex(bad)) << bad;
  ggi_gpk(key);
  EXPECT_TRUE(std::equal(key, key + ggi_pk_length, ggi_default_pk));

  // Here the key comes in through the start option, and in upper-case digits, which must parse
  // too.
  tvx_gcig("zeph-sdk-i-v11.8.0", tvx::Value::dictionary({{"packing_key", "000102030405060708090A0B0C0D0E0F"}}));
  ggi_gpk(key);
  EXPECT_EQ(key[15], 0x0f);
  std::string underNew;
  ggi_ged(payload.data(), payload.size(), &underNew);
  EXPECT_EQ(*unpackSignalText(underNew), payload);
  EXPECT_FALSE(unpackSignalText(underDefault));  // the digest no longer matches under the new key
}
