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
  EXPECT_EQ(match->range(), (Range{10, 2}));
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
  EXPECT_EQ(insensitive->numberOfMatches(text, Range{3, 5}), 2u);
  EXPECT_EQ(insensitive->numberOfMatches(text, Range{3, 100}), 0u);  // out of bounds

  auto groups = RegularExpression::create("(\\w+)=(\\d+)?");
  auto all = groups->matches("a=1 b= c=3");
  ASSERT_EQ(all.size(), 3u);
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
  EXPECT_EQ(re->stringByReplacingMatches("€[a]", "é$1"), "€éa");

  std::string pattern = RegularExpression::escapedPattern("a.b*(c)?[d]$");
  auto exact = RegularExpression::create(pattern);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->numberOfMatches("xa.b*(c)?[d]$y aXbbc"), 1u);
}

TEST(StringUTF16Test, LengthsOffsetsAndSubstrings) {
  std::string text = "a€😀b";  // bytes: 1 + 3 + 4 + 1; units: 1 + 1 + 2 + 1
  EXPECT_EQ(utf16Length(text), 5u);
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16OffsetFromUTF8(text, 4), 2u);
  EXPECT_EQ(utf16OffsetFromUTF8(text, 9), 5u);
  EXPECT_EQ(utf16OffsetFromUTF8(text, 2), std::nullopt);  // inside "€"
  EXPECT_EQ(utf8OffsetFromUTF16(text, 4), 8u);
  EXPECT_EQ(utf8OffsetFromUTF16(text, 3), std::nullopt);  // between surrogates
  EXPECT_EQ(utf8OffsetFromUTF16(text, 6), std::nullopt);
  EXPECT_EQ(substringWithUTF16Range(text, {1, 3}), "€😀");
  EXPECT_EQ(substringWithUTF16Range(text, {5, 0}), "");
  EXPECT_EQ(substringWithUTF16Range(text, {4, 2}), std::nullopt);
  EXPECT_EQ(substringWithUTF16Range(text, {kNotFound, 0}), std::nullopt);
  EXPECT_EQ(toUTF8(toUTF16(text)), text);
  EXPECT_EQ(toUTF16(text).size(), 5u);
}

}  // namespace
}  // namespace tvx
