/*
 * Feeds the inflater streams made with zlib or assembled by hand, and checks the output, the size
 * limits and the event of each failure. One helper returns the inflated text, the other the single
 * error message. Tests that read events use the platform fixture.
 */
#include "foundation/TVXInflation.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

std::vector<uint8_t> rawDeflate(const std::string& text) {
  z_stream s{};
  // Window bits of -15 leave out the zlib header and trailer, matching what the inflater expects.
  EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, so one call with Z_FINISH can complete the stream.
  std::vector<uint8_t> out(deflateBound(&s, text.size()));
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string inflated(const std::vector<uint8_t>& in, size_t cap = kTVXInflationMaxOutputLength) {
  auto out = TVXInflatedDataFromBytes(in.data(), in.size(), cap);
  return out ? out->toString() : "(nil)";
}

TEST(TVXInflationTest, InflatesRawDeflate) {
  std::string big;
  // At least 7 bytes a line makes over 140000 bytes, so the output spans many 1 KiB windows.
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i % 97) + "\n";
  for (const std::string& text : {std::string("x"), std::string("hello, hello, hello"), big}) {
    EXPECT_EQ(inflated(rawDeflate(text)), text);
  }
}

using TVXInflationEventsTest = tvx::testing::PlatformTest;

// Each failure posts its own message.
std::string failureMessage(const std::vector<uint8_t>& in, size_t cap = kTVXInflationMaxOutputLength) {
  tvx::testing::EventRecorder recorder;
  EXPECT_EQ(TVXInflatedDataFromBytes(in.data(), in.size(), cap), std::nullopt);
  recorder.settle();
  auto messages = recorder.errorMessages();
  // Any count other than one gives a text that matches no expected message.
  return messages.size() == 1 ? messages[0] : "(" + std::to_string(messages.size()) + " messages)";
}

TEST_F(TVXInflationEventsTest, RejectsBadInput) {
  std::vector<uint8_t> stream = rawDeflate("some text that compresses");
  {
    // The inner scope ends this recorder before failureMessage starts its own.
    tvx::testing::EventRecorder recorder;
    EXPECT_EQ(TVXInflatedDataFromBytes(nullptr, 10), std::nullopt);
    EXPECT_EQ(TVXInflatedDataFromBytes(stream.data(), 0), std::nullopt);
    recorder.settle();
    EXPECT_TRUE(recorder.errorMessages().empty());
  }
  std::vector<uint8_t> extra = stream;
  extra.push_back(0);
  EXPECT_EQ(failureMessage(extra), "Inflate failed. Extra data past end of stream. Remaining length: 1");
  // Cutting the end leaves inflate waiting for input, and -5 is Z_BUF_ERROR, for which zlib sets
  // no message.
  std::vector<uint8_t> truncated(stream.begin(), stream.end() - 3);
  EXPECT_EQ(failureMessage(truncated), "Inflate failed. Status: -5. Message: NULL");
  // The low three bits of 0xff mark a last block of type 3, which deflate reserves.
  EXPECT_EQ(failureMessage({0xff, 0xff, 0xff, 0xff}), "Inflate failed. Status: -3. Message: invalid block type");
  EXPECT_EQ(failureMessage(rawDeflate(std::string(5000, 'z')), 100), "Inflate failed. Output larger than 100 bytes.");
  // A zlib-wrapped stream is not raw deflate.
  uLongf length = 64;
  std::vector<uint8_t> wrapped(length);
  // `length` goes in as the buffer's capacity and comes back as the compressed size.
  compress(wrapped.data(), &length, reinterpret_cast<const Bytef*>("abc"), 3);
  wrapped.resize(length);
  EXPECT_EQ(inflated(wrapped), "(nil)");
}

TEST_F(TVXInflationEventsTest, InputLimitAllowsExactlyTenMebibytes) {
  // Stored blocks (5-byte header each) that add up to exactly the limit.
  constexpr size_t kBlocks = 160, kBlockData = 65531;
  // 160 * 65536 = 10485760, exactly 10 MiB.
  ASSERT_EQ(kBlocks * (5 + kBlockData), kTVXInflationMaxInputLength);
  std::vector<uint8_t> stream;
  stream.reserve(kTVXInflationMaxInputLength + 1);
  for (size_t b = 0; b < kBlocks; ++b) {
    // Bit 0 marks the last block, and zero type bits mean stored data. The length follows low byte
    // first, then its complement: 65531 is 0xFFFB, giving FB FF 04 00.
    stream.push_back(b + 1 == kBlocks ? 1 : 0);
    stream.push_back(kBlockData & 0xff);
    stream.push_back(kBlockData >> 8);
    stream.push_back(~kBlockData & 0xff);
    stream.push_back((~kBlockData >> 8) & 0xff);
    stream.insert(stream.end(), kBlockData, static_cast<uint8_t>('a' + b % 26));
  }
  auto out = TVXInflatedDataFromBytes(stream.data(), stream.size());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->length(), kBlocks * kBlockData);
  stream.push_back(0);
  // The message concerns the input size, not extra data, so the length check comes before any
  // inflating.
  EXPECT_EQ(failureMessage(stream), "Data too large for in-memory inflation. Find another solution.");
}

TEST(TVXInflationTest, OutputIsCapped) {
  std::string zeros(5000, '\0');
  std::vector<uint8_t> stream = rawDeflate(zeros);
  // The input is tiny, so the cap alone decides the outcomes below.
  ASSERT_LT(stream.size(), 100u);
  EXPECT_EQ(inflated(stream, 5000), zeros);  // exactly the cap is allowed
  EXPECT_EQ(inflated(stream, 4999), "(nil)");
  // The first window fills the cap exactly; the second finds no room and fails.
  EXPECT_EQ(inflated(stream, 1024), "(nil)");
}

}  // namespace
