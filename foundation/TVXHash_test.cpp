/*
 * Compares the MD5 and MurmurHash3 functions with fixed expected values, and checks that absent or
 * invalid text gives nullopt. Results must match bit for bit, so a change to a constant, a shift
 * or the byte order shows up here.
 */
#include "foundation/TVXHash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TVXHashTest, MD5KnownDigests) {
  EXPECT_EQ(TVXMD5StringForNSString(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(TVXMD5StringForNSString("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(TVXMD5StringForNSString("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  auto digest = TVXMD5DataForNSData(tvx::Data::fromString("abc"));
  ASSERT_TRUE(digest);
  ASSERT_EQ(digest->length(), 16u);
  EXPECT_EQ(digest->bytes()[0], 0x90);
  // The text and data forms must agree on the same bytes.
  EXPECT_EQ(TVXMD5DataForNSString("abc"), digest);
}

TEST(TVXHashTest, MD5OfNothingOrInvalidText) {
  EXPECT_EQ(TVXMD5DataForNSData(std::nullopt), std::nullopt);
  EXPECT_EQ(TVXMD5DataForNSString(std::nullopt), std::nullopt);
  EXPECT_EQ(TVXMD5StringForNSString(std::nullopt), std::nullopt);
  EXPECT_EQ(TVXMD5StringForNSString("\xc3"), std::nullopt);  // not convertible without loss
}

// The table covers empty input, whole blocks, tails of each length and several seeds.
TEST(TVXHashTest, MurmurHash3KnownVectors) {
  struct Case {
    // A std::string keeps its own length, so inputs with zero bytes work; those entries pass an
    // explicit count because a plain literal would end at the first zero.
    std::string bytes;
    uint32_t seed;
    uint32_t hash;
  };
  // Some hashes repeat for a reason. One zero byte with seed 0 and empty input with seed 1 both
  // enter the final mixing with 1, giving 0x514E28B7. The seed 0x5082EDEE equals the mixed block
  // of 21 43 65 87, so the two cancel and the result is that of four zero bytes with seed 0.
  const Case cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7},
      {"", 0xffffffff, 0x81F16F39},
      {std::string("\0\0\0\0", 4), 0, 0x2362F9DE},
      {"\xff\xff\xff\xff", 0, 0x76293B50},
      {"\x21\x43\x65\x87", 0, 0xF55B516B},
      {"\x21\x43\x65\x87", 0x5082EDEE, 0x2362F9DE},
      // Tails of 3, 2 and 1 bytes.
      {"\x21\x43\x65", 0, 0x7E4A8634},
      {"\x21\x43", 0, 0xA0F7B07A},
      {"\x21", 0, 0x72661CF4},
      {std::string("\0\0\0", 3), 0, 0x85F0B427},
      {std::string("\0\0", 2), 0, 0x30F4C306},
      {std::string("\0", 1), 0, 0x514E28B7},
      {"aaaa", 0x9747b28c, 0x5A97808A},
      {"aaa", 0x9747b28c, 0x283E0130},
      {"aa", 0x9747b28c, 0x5D211726},
      {"a", 0x9747b28c, 0x7FA09EA6},
      {"abcd", 0x9747b28c, 0xF0478627},
      {"abc", 0x9747b28c, 0xC84A62DD},
      {"ab", 0x9747b28c, 0x74875592},
      {"Hello, world!", 0x9747b28c, 0x24884CBA},
      {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2FA826CD},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TVXMurmurHash3(c.bytes.data(), c.bytes.size(), c.seed), c.hash)
        << "length " << c.bytes.size() << " seed " << c.seed;
  }
}

}  // namespace
