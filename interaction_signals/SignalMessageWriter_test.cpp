#include "interaction_signals/SignalMessageWriter.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/SignalPayloadDecoder.h"

namespace {

std::vector<uint8_t> bytesOf(const swf_buffer* b) { return std::vector<uint8_t>(b->data, b->cursor); }

struct BufferPtr {
  swf_buffer* b = swf_mb(swf_default_capacity);
  ~BufferPtr() { swf_fb(b); }
};

TEST(SignalMessageWriter, VarintsAndKeysHaveTheWireForm) {
  struct Case {
    uint64_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {static_cast<uint64_t>(int64_t{-1}), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& c : cases) {
    BufferPtr p;
    swf_wv64(c.value, p.b);
    EXPECT_EQ(bytesOf(p.b), c.bytes) << c.value;
  }
  BufferPtr keys;
  swf_wt(20, swf_wt_varint, keys.b);
  swf_wt(1, swf_wt_bytes, keys.b);
  EXPECT_EQ(bytesOf(keys.b), (std::vector<uint8_t>{0xA0, 0x01, 0x0A}));
}

TEST(SignalMessageWriter, GrowsOnlyWhenTheNextWriteDoesNotFit) {
  BufferPtr full;
  std::vector<uint8_t> filler(250, 0x11);
  swf_wr(filler.data(), filler.size(), full.b);
  swf_wv64(~uint64_t{0}, full.b);
  EXPECT_EQ(full.b->capacity, 512u);
  EXPECT_EQ(swf_gl(full.b), 260u);
  EXPECT_EQ(std::vector<uint8_t>(full.b->data, full.b->data + 250), filler);

  BufferPtr small;
  swf_wr(filler.data(), 10, small.b);
  swf_wv64(~uint64_t{0}, small.b);
  EXPECT_EQ(small.b->capacity, 256u);

  // A single write larger than twice the capacity takes exactly what it needs.
  swf_buffer* tiny = swf_mb(4);
  std::vector<uint8_t> big(100, 0x22);
  swf_wr(big.data(), big.size(), tiny);
  EXPECT_EQ(tiny->capacity, 100u);
  EXPECT_EQ(bytesOf(tiny), big);
  swf_fb(tiny);
}

TEST(SignalMessageWriter, FieldsDecodeWithProtoc) {
  BufferPtr inner;
  ggu_tvx_aisd(1, 7, inner.b);
  BufferPtr m;
  ggu_tvx_aisd(3, -1, m.b);
  ggu_tvx_aisd(4, 1700000000123, m.b);
  std::string text = "h\xC3\xA9llo \xF0\x9F\x98\x80";  // two- and four-byte forms
  ggu_tvx_assd(5, &text, m.b);
  std::string maximal = "\xF4\x8F\xBF\xBF\xF4\x8F\xBF\xBF";  // U+10FFFF twice: the largest form
  ggu_tvx_assd(6, &maximal, m.b);
  swf_wm(7, inner.b, m.b);
  std::string invalid = "bad \xC0\x80 overlong";
  ggu_tvx_assd(8, &invalid, m.b);  // not UTF-8: no field
  ggu_tvx_assd(9, nullptr, m.b);

  auto decoded = tvx::testing::protocDecodeRaw(bytesOf(m.b));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->integer(3), -1);
  EXPECT_EQ(decoded->integer(4), 1700000000123);
  EXPECT_EQ(decoded->string(5), text);
  EXPECT_EQ(decoded->string(6), maximal);
  EXPECT_EQ(decoded->message(7).integer(1), 7);
  EXPECT_FALSE(decoded->has(8));
  EXPECT_FALSE(decoded->has(9));
  EXPECT_EQ(decoded->fields.size(), 5u);
}

TEST(SignalMessageWriter, SmallMessageBuilders) {
  int32_t both[2] = {12, 34};
  int32_t firstOnly[2] = {5, -1};
  int32_t neither[2] = {-1, -1};
  swf_buffer* b = ggu_tvx_mpm(both);
  EXPECT_EQ(bytesOf(b), (std::vector<uint8_t>{0x08, 12, 0x10, 34}));
  swf_fb(b);
  b = ggu_tvx_mpm(firstOnly);
  EXPECT_EQ(bytesOf(b), (std::vector<uint8_t>{0x08, 5}));
  swf_fb(b);
  b = ggu_tvx_mpm(neither);
  EXPECT_EQ(swf_gl(b), 0u);
  swf_fb(b);
  EXPECT_EQ(ggu_tvx_mpm(nullptr), nullptr);

  std::string s = "ab";
  b = ggu_tvx_mssm(&s);
  EXPECT_EQ(bytesOf(b), (std::vector<uint8_t>{0x0A, 2, 'a', 'b'}));
  swf_fb(b);
  b = ggu_tvx_mssm(nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(swf_gl(b), 0u);
  swf_fb(b);
}

}  // namespace
