/*
 * Runs patterns over short UTF-8 texts and compares the ranges, counts and replaced text with
 * values worked out by hand in UTF-16 units. One test drives the engine into its time limit and
 * expects an empty result plus a set flag from the search and replace calls. The last test checks
 * the conversions between byte offsets and UTF-16 offsets, including offsets that fall inside a
 * character. The tests share no state and can run in any order.
 */
#include "platform/foundation/RegularExpression.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(RegularExpressionTest, LookbehindMatchWithUTF16Ranges) {
  // "€" is one UTF-16 unit but three UTF-8 bytes; "😀" is two units.
  std::string text = "€😀 price=42; cost=7";
  auto re = RegularExpression::create("(?<=price=)(\\d+)");
  ASSERT_TRUE(re);
  auto match = re->firstMatch(text);
  ASSERT_TRUE(match);
  // The match starts at unit 10: 1 for "€", 2 for the emoji, 1 for the space and 6 for "price=".
  // Counted in bytes it would be 3 + 4 + 1 + 6 = 14, so a byte offset leaking through fails here.
  EXPECT_EQ(match->range(), (Range{10, 2}));
  // The whole match and one capture group; the lookbehind does not count as a group.
  EXPECT_EQ(match->numberOfRanges(), 2u);
  EXPECT_EQ(substringWithUTF16Range(text, match->range()), "42");
  // A lookbehind that does not hold finds nothing.
  EXPECT_FALSE(RegularExpression::create("(?<!price=)\\b42")->firstMatch(text));
}

TEST(RegularExpressionTest, OptionsCountsAndAllMatches) {
  auto sensitive = RegularExpression::create("ad");
  auto insensitive = RegularExpression::create("ad", RegularExpression::kCaseInsensitive);
  std::string text = "Ad ad AD aD";
  EXPECT_EQ(sensitive->numberOfMatches(text), 1u);
  EXPECT_EQ(insensitive->numberOfMatches(text), 4u);
  // Units 3 up to 8 hold "ad AD", so the matches at 0 and 9 fall outside.
  EXPECT_EQ(insensitive->numberOfMatches(text, Range{3, 5}), 2u);
  EXPECT_EQ(insensitive->numberOfMatches(text, Range{3, 100}), 0u);  // out of bounds

  auto groups = RegularExpression::create("(\\w+)=(\\d+)?");
  auto all = groups->matches("a=1 b= c=3");
  ASSERT_EQ(all.size(), 3u);
  // The "b" stands at unit 4 and the "3" at unit 9. "b=" still matches because its digits are
  // optional.
  EXPECT_EQ(all[1].rangeAtIndex(1), (Range{4, 1}));
  EXPECT_EQ(all[1].rangeAtIndex(2).location, kNotFound);  // optional group took no part
  EXPECT_EQ(all[2].rangeAtIndex(2), (Range{9, 1}));
  EXPECT_EQ(groups->numberOfCaptureGroups(), 2u);
  EXPECT_EQ(sensitive->rangeOfFirstMatch("none").location, kNotFound);

  ErrorRef error;
  EXPECT_EQ(RegularExpression::create("(unclosed", 0, &error), nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 2048);
}

TEST(RegularExpressionTest, TemplateReplacementAndEscaping) {
  auto re = RegularExpression::create("\\[(\\w+)\\]");
  EXPECT_EQ(re->stringByReplacingMatches("x [A] y [bc]", "<$1>"), "x <A> y <bc>");
  // An escaped template is inserted as written, "$1" and backslashes included.
  std::string literal = RegularExpression::escapedTemplate("$1 \\ $");
  EXPECT_EQ(re->stringByReplacingMatches("x [A]", literal), "x $1 \\ $");
  // Only matches inside the range are replaced; the rest stays.
  EXPECT_EQ(re->stringByReplacingMatches("[a][b][c]", "_", Range{3, 3}), "[a]_[c]");
  // The match begins at unit 1 but at byte 3, so the prefix must be copied up to the converted
  // offset.
  EXPECT_EQ(re->stringByReplacingMatches("€[a]", "é$1"), "€éa");

  std::string pattern = RegularExpression::escapedPattern("a.b*(c)?[d]$");
  auto exact = RegularExpression::create(pattern);
  ASSERT_TRUE(exact);
  // The "y" after "$" would defeat a real end anchor, so the single match shows that "$" was taken
  // literally.
  EXPECT_EQ(exact->numberOfMatches("xa.b*(c)?[d]$y aXbbc"), 1u);
}

TEST(RegularExpressionTest, RunawayBacktrackingTimesOutAsNoMatch) {
  // Without a limit this search takes about a year (it doubles with every "a").
  const std::string url = "https://a.example/" + std::string(40, 'a') + "!";
  // The final "!" makes "$" fail after the 40 letters, which can be split into runs in 2^39 ways
  // for the engine to try.
  auto runaway = RegularExpression::create("(a+)+$", RegularExpression::kCaseInsensitive);
  ASSERT_TRUE(runaway);
  EXPECT_EQ(runaway->timeLimit(), RegularExpression::kDefaultTimeLimit);
  bool timedOut = false;
  EXPECT_FALSE(runaway->firstMatch(url, std::nullopt, &timedOut));
  EXPECT_TRUE(timedOut);
  // Cleared before each call, so that a true value comes from that call and not from the one
  // before.
  timedOut = false;
  EXPECT_EQ(runaway->numberOfMatches(url, std::nullopt, &timedOut), 0u);
  EXPECT_TRUE(timedOut);
  timedOut = false;
  EXPECT_EQ(runaway->rangeOfFirstMatch(url, std::nullopt, &timedOut).location, kNotFound);
  EXPECT_TRUE(timedOut);
  timedOut = false;
  EXPECT_TRUE(runaway->matches(url, std::nullopt, &timedOut).empty());
  EXPECT_TRUE(timedOut);
  timedOut = false;
  EXPECT_EQ(runaway->stringByReplacingMatches(url, "x", std::nullopt, &timedOut), url);
  EXPECT_TRUE(timedOut);

  // Matches found before the limit do not count either: a time-out is no match at all.
  auto partly = RegularExpression::create("^h|(a+)+$");
  timedOut = false;
  // The "h" at unit 0 matches first, then the run of letters uses up the limit; the count is 0,
  // not 1.
  EXPECT_EQ(partly->numberOfMatches(url, std::nullopt, &timedOut), 0u);
  EXPECT_TRUE(timedOut);
  // The flag is still true from the search above, so the next check also proves that a completed
  // search writes false. The two matches are the leading "h" and the closing "aa".
  EXPECT_EQ(partly->numberOfMatches("https://a.example/aa", std::nullopt, &timedOut), 2u);
  EXPECT_FALSE(timedOut);

  // Ordinary patterns over a long URL stay far below the limit.
  std::string longURL = "https://a.example/p?";
  for (int i = 0; longURL.size() < 8000; ++i) longURL += "k" + std::to_string(i) + "=v" + std::to_string(i) + "&";
  auto parameters = RegularExpression::create("[?&]([a-z0-9]+)=([^&]*)", RegularExpression::kCaseInsensitive);
  // The loop above stops after 820 parameters; each gives one match, since the value group ends
  // before the next "&".
  EXPECT_GT(parameters->numberOfMatches(longURL, std::nullopt, &timedOut), 500u);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(RegularExpression::create("x", 0, nullptr, RegularExpression::kNoTimeLimit)->timeLimit(), 0);
}

TEST(StringUTF16Test, LengthsOffsetsAndSubstrings) {
  std::string text = "a€😀b";  // bytes: 1 + 3 + 4 + 1; units: 1 + 1 + 2 + 1
  EXPECT_EQ(utf16Length(text), 5u);
  EXPECT_EQ(utf16Length(""), 0u);
  // Byte 4 follows "a" (1) and "€" (3), which is unit 2. Byte 9 is the end of the text and still a
  // valid offset.
  EXPECT_EQ(utf16OffsetFromUTF8(text, 4), 2u);
  EXPECT_EQ(utf16OffsetFromUTF8(text, 9), 5u);
  EXPECT_EQ(utf16OffsetFromUTF8(text, 2), std::nullopt);  // inside "€"
  EXPECT_EQ(utf8OffsetFromUTF16(text, 4), 8u);
  EXPECT_EQ(utf8OffsetFromUTF16(text, 3), std::nullopt);  // between surrogates
  EXPECT_EQ(utf8OffsetFromUTF16(text, 6), std::nullopt);
  EXPECT_EQ(substringWithUTF16Range(text, {1, 3}), "€😀");
  EXPECT_EQ(substringWithUTF16Range(text, {5, 0}), "");
  // Asks for 2 units where 1 is left: the range is refused, not shortened.
  EXPECT_EQ(substringWithUTF16Range(text, {4, 2}), std::nullopt);
  EXPECT_EQ(substringWithUTF16Range(text, {kNotFound, 0}), std::nullopt);
  EXPECT_EQ(toUTF8(toUTF16(text)), text);
  EXPECT_EQ(toUTF16(text).size(), 5u);
}

}  // namespace
}  // namespace tvx
