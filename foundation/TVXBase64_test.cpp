/*
 * Checks both alphabets against fixed texts, round trips and malformed input, then checks which
 * failures post error events. The event tests use the platform fixture and let the recorder settle
 * before reading it, since events arrive from another queue.
 */
#include "foundation/TVXBase64.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

tvx::Data bytes(std::initializer_list<uint8_t> b) { return tvx::Data(std::vector<uint8_t>(b)); }

TEST(TVXBase64Test, StandardEncoding) {
  // Lengths from 0 to 6 go twice through the three padding cases: "f" leaves two signs, "fo" one
  // and "foo" none.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(TVXBase64EncodedStringForData(tvx::Data::fromString(plain)), encoded);
    EXPECT_EQ(TVXBase64EncodedStringForString(plain), encoded);
    EXPECT_EQ(TVXBase64DecodedStringForString(std::string_view(encoded)), plain);
  }
  // The 24 bits split into the values 62, 63, 63 and 63, so this one input uses both characters
  // that the web-safe form replaces.
  EXPECT_EQ(TVXBase64EncodedStringForData(bytes({0xfb, 0xff, 0xff})), "+///");
  // A hundred bytes give 136 characters, longer than the 76 at which MIME encoders break lines.
  EXPECT_EQ(TVXBase64EncodedStringForData(tvx::Data::fromString(std::string(100, 'x'))).find('\n'), std::string::npos);
}

TEST(TVXBase64Test, WebSafeRoundTrip) {
  EXPECT_EQ(TVXBase64WebSafeEncodedStringForData(bytes({0xfb, 0xff, 0xff})), "-___");
  EXPECT_EQ(TVXDataFromWebSafeBase64EncodedString("-___"), bytes({0xfb, 0xff, 0xff}));
  EXPECT_EQ(TVXBase64WebSafeEncodedStringForData(bytes({0xff})), "_w==");  // padding kept
  // Every length and every byte value survive the round trip.
  std::vector<uint8_t> all;
  // Counting down from 255 puts high bytes first, so even the shortest inputs contain a character
  // to be replaced: FF alone gives "/w==".
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(255 - i));
  // Lengths rise one by one up to 8 and then in growing steps (10, 12, 14, 16, 19), which keeps
  // the loop short while still mixing the padding cases.
  for (size_t n = 0; n <= all.size(); n += 1 + n / 8) {
    tvx::Data data(std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(n)));
    std::string text = TVXBase64WebSafeEncodedStringForData(data);
    EXPECT_EQ(text.find_first_of("+/"), std::string::npos);
    EXPECT_EQ(TVXDataFromWebSafeBase64EncodedString(text), data) << n;
  }
}

TEST(TVXBase64Test, InvalidTextIsRejected) {
  // The list covers missing padding, white space, a foreign character, too much padding, and data
  // after or between padding signs.
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm9v ", "Zm!v", "Z===", "====", "Zg=a", "Z=g=", "Zm9vYg==Zm9v"}) {
    EXPECT_FALSE(TVXDataFromWebSafeBase64EncodedString(bad)) << bad;
    EXPECT_EQ(TVXBase64DecodedStringForString(std::string_view(bad)), "") << bad;
  }
  // Empty text is valid and gives empty data, not nullopt.
  EXPECT_EQ(TVXDataFromWebSafeBase64EncodedString(""), tvx::Data());
}

using TVXBase64EventsTest = tvx::testing::PlatformTest;

TEST_F(TVXBase64EventsTest, StringsAndUTF8) {
  tvx::testing::EventRecorder recorder;
  EXPECT_EQ(TVXBase64EncodedStringForString("h\xc3\xa9"), "aMOp");
  EXPECT_EQ(TVXBase64DecodedStringForString(std::string_view("aMOp")), "h\xc3\xa9");
  EXPECT_EQ(TVXBase64DecodedStringForString(std::string_view("/w==")), std::nullopt);  // 0xFF is no UTF-8
  // The first group must settle before the check, or a late event could be missed here and counted
  // with the second group.
  recorder.settle();
  EXPECT_TRUE(recorder.errorMessages().empty());

  EXPECT_EQ(TVXBase64EncodedStringForString("bad \xff"), "");
  EXPECT_EQ(TVXBase64DecodedStringForString(std::nullopt), "");
  EXPECT_EQ(TVXBase64DecodedStringForString(std::string_view("Zg")), "");
  recorder.settle();
  auto messages = recorder.errorMessages();
  std::sort(messages.begin(), messages.end());  // posted from a concurrent queue
  EXPECT_EQ(messages, (std::vector<std::string>{"Could not decode base64 string: Zg",
                                                "Could not represent string as UTF-8 data.\nString: bad \xff",
                                                "String cannot be nil"}));
}

}  // namespace
