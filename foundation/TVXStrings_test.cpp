/*
 * Checks the string helpers by fixed inputs and exact results, along with version numbers, elapsed
 * time, the binary heap and the character sets. Tests that expect error events create a recorder
 * before the calls and settle it before reading the messages, because the events are delivered
 * asynchronously.
 */
#include "foundation/TVXStrings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/TVXBinaryHeap.h"
#include "foundation/TVXCharacterSets.h"
#include "foundation/TVXTime.h"
#include "foundation/TVXVersionNumber.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using Pieces = std::vector<std::string>;

class TVXStringsTest : public tvx::testing::PlatformTest {};

TEST_F(TVXStringsTest, MacroReplacementHonoursDoubledAts) {
  struct Case {
    const char* text;
    const char* keyword;
    const char* replacement;
    const char* result;
  };
  // In the first row "@@seq@@" stays as it is, since its ats pair up and none is left to open a
  // macro. In "@@@seq@" the first two ats are a pair and the third opens the macro, which gives
  // "@@7".
  const Case cases[] = {
      {"a=@seq@&b=@@seq@@&c=@@@seq@", "seq", "7", "a=7&b=@@seq@@&c=@@7"},
      {"@qz_seqnum@&@qz_seqnum@", "qz_seqnum", "3", "3&3"},
      {"x=@label@", "label", "$1 \\ & @seq@", "x=$1 \\ & @seq@"},  // literal replacement
      {"x=@seqx@&y=@se@", "seq", "7", "x=@seqx@&y=@se@"},
      {"@s.q@ @sxq@", "s.q", "1", "1 @sxq@"},  // the keyword is literal text
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    TVXMutableStringReplaceAtQuotedKeywordPattern(text, c.keyword, c.replacement);
    EXPECT_EQ(text, c.result) << c.text;
  }
  // A missing keyword or replacement must leave the text alone, not replace the macro with
  // nothing.
  std::string text = "@seq@";
  TVXMutableStringReplaceAtQuotedKeywordPattern(text, std::nullopt, "1");
  TVXMutableStringReplaceAtQuotedKeywordPattern(text, "seq", std::nullopt);
  EXPECT_EQ(text, "@seq@");
}

TEST_F(TVXStringsTest, URLParameterEscaping) {
  EXPECT_EQ(TVXStringByEscapingAsURLParameter(" &=/"), "%20%26%3D%2F");
  // Accented letters, Han characters and the Arabic-Indic digit count as letters or digits, so
  // they pass through unescaped.
  EXPECT_EQ(TVXStringByEscapingAsURLParameter("aZ09-._~é漢字٣"), "aZ09-._~é漢字٣");
  EXPECT_EQ(TVXStringByEscapingAsURLParameter("a+b?c#d%€"), "a%2Bb%3Fc%23d%25%E2%82%AC");
  EXPECT_EQ(TVXStringByEscapingAsURLParameter("😀"), "%F0%9F%98%80");
  // The byte 0xFF never occurs in UTF-8. The whole string comes back untouched, so even its space
  // is not escaped.
  const std::string invalid = "a b\xff";
  EXPECT_EQ(TVXStringByEscapingAsURLParameter(invalid), invalid);
}

TEST_F(TVXStringsTest, FixedLengthPieces) {
  EXPECT_EQ(TVXFixedLengthSubstringsForString("abcdefg", 3), (Pieces{"abc", "def", "g"}));
  EXPECT_EQ(TVXFixedLengthSubstringsForString("abcdef", 3), (Pieces{"abc", "def"}));
  EXPECT_EQ(TVXFixedLengthSubstringsForString("", 3), Pieces{});
  EXPECT_EQ(TVXFixedLengthSubstringsForString("éèê", 2), (Pieces{"éè", "ê"}));  // UTF-16 units, not bytes
  EXPECT_EQ(TVXFixedLengthSubstringsForString("a😀b", 2), (Pieces{"a😀", "b"}));  // no split pair

  tvx::testing::EventRecorder recorder;
  EXPECT_EQ(TVXFixedLengthSubstringsForString("abc", 0), Pieces{"abc"});  // returns: no endless loop
  EXPECT_EQ(TVXFixedLengthSubstringsForString("", 0), Pieces{});
  recorder.settle();
  // Both zero-length calls report, the one with the empty string too, hence two equal messages.
  EXPECT_EQ(recorder.errorMessages(), (Pieces(2, "Substring length must be at least 1. Length: 0")));
}

TEST_F(TVXStringsTest, RegularExpressionsAndContainment) {
  tvx::testing::EventRecorder recorder;
  EXPECT_TRUE(TVXRegularExpressionForStringMatchesString("a", "ba"));
  // Two matches are a failure here: the helper asks for exactly one, not at least one.
  EXPECT_FALSE(TVXRegularExpressionForStringMatchesString("a", "aa"));
  EXPECT_FALSE(TVXRegularExpressionForStringMatchesString("a", "b"));
  EXPECT_FALSE(TVXRegularExpressionForStringMatchesString("(", "("));
  // The nested repeats can split forty letters in a huge number of ways, and the final "!" makes
  // each of them fail, so the search runs into its time limit.
  EXPECT_FALSE(TVXRegularExpressionForStringMatchesString("(a+)+$", std::string(40, 'a') + "!"));  // times out
  recorder.settle();
  auto messages = recorder.errorMessages();
  std::sort(messages.begin(), messages.end());  // events arrive from a concurrent queue
  ASSERT_EQ(messages.size(), 2u);
  // Only the start is compared, because the text after the line break is the error's own
  // description. Sorting puts "Invalid" before "Regex", which fixes the two indexes.
  EXPECT_EQ(messages[0].rfind("Invalid pattern: (\n", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1], "Regex match timed out. Pattern: (a+)+$");

  EXPECT_TRUE(TVXStringContainsString("banana", "nan"));
  EXPECT_FALSE(TVXStringContainsString("banana", "x"));
  EXPECT_FALSE(TVXStringContainsString(std::nullopt, "a"));
  EXPECT_FALSE(TVXStringContainsString("a", std::nullopt));
  EXPECT_FALSE(TVXStringContainsString("a", ""));
}

TEST_F(TVXStringsTest, VersionNumbersPrintSignedAndCompareInOrder) {
  EXPECT_EQ(TVXGetStringFromVersionNumber({11, 8, 0}), "11.8.0");
  EXPECT_EQ(TVXGetStringFromVersionNumber({-1, 2, -3}), "-1.2.-3");
  EXPECT_TRUE(TVXIsAtLeastVersion(11, 8, 0, 11, 7, 9));
  EXPECT_FALSE(TVXIsAtLeastVersion(11, 8, 0, 11, 8, 1));
  // The major number decides first: 12.0.0 is newer than 11.9.9 although both later parts are
  // smaller.
  EXPECT_TRUE(TVXIsAtLeastVersion(12, 0, 0, 11, 9, 9));
  EXPECT_TRUE(TVXIsAtLeastVersion(11, 8, 0, 11, 8, 0));
}

TEST_F(TVXStringsTest, ElapsedMillisecondsAndBootClock) {
  // An end before the start, and a start of zero or below, give 0 and not a negative or huge
  // duration.
  EXPECT_EQ(TVXElapsedMilliseconds(100, 50), 0);
  EXPECT_EQ(TVXElapsedMilliseconds(0, 50), 0);
  EXPECT_EQ(TVXElapsedMilliseconds(-5, 50), 0);
  EXPECT_EQ(TVXElapsedMilliseconds(100, 150), 50);
  // With mock time the clock moves only by advance(), so the difference can be compared exactly.
  useMockTime();
  const int64_t start = TVXTimeSinceBootMilliseconds();
  advance(1.5);
  EXPECT_EQ(TVXElapsedMilliseconds(start, TVXTimeSinceBootMilliseconds()), 1500);
}

TEST_F(TVXStringsTest, BinaryHeapOrdersAndAnswersNilWhenEmpty) {
  TVXBinaryHeap heap;
  EXPECT_FALSE(heap.sortedObjects());
  EXPECT_TRUE(heap.minimum().isNull());
  EXPECT_TRUE(heap.removedMinimum().isNull());
  for (int v : {5, 1, 4, 1, 3}) heap.addObjectToHeap(v);
  // A null value is not stored: the count stays at the five numbers added above, with both 1s
  // counted.
  heap.addObjectToHeap(tvx::Value());
  EXPECT_EQ(heap.count(), 5u);
  EXPECT_TRUE(heap.containsObject(4));
  EXPECT_FALSE(heap.containsObject(2));
  EXPECT_EQ(*heap.sortedObjects(), (tvx::Array{1, 1, 3, 4, 5}));
  EXPECT_EQ(heap.removedMinimum(), tvx::Value(1));
  // Removing the minimum takes out one of the equal values only, so the second 1 is the next
  // minimum.
  EXPECT_EQ(heap.minimum(), tvx::Value(1));

  // Swapping the arguments reverses the order, so the "minimum" of 2, 9 and 4 is 9.
  TVXBinaryHeap maxHeap([](const tvx::Value& a, const tvx::Value& b, void*) { return TVXCompareValues(b, a); });
  for (int v : {2, 9, 4}) maxHeap.addObjectToHeap(v);
  EXPECT_EQ(maxHeap.removedMinimum(), tvx::Value(9));
}

TEST_F(TVXStringsTest, CharacterSets) {
  const auto& sets = TVXCharacterSets::sharedInstance();
  for (char32_t c : {U'漢', U'ひ', U'カ', U'한', U'\U00020000'}) EXPECT_TRUE(sets.characterDelimitedSet().contains(c));
  // U+30FB is the katakana middle dot: it lies in the Katakana block but is punctuation, so the
  // block alone does not decide membership.
  for (char32_t c : {U'a', U'é', U'\u30FB', U' '}) EXPECT_FALSE(sets.characterDelimitedSet().contains(c));
  // The Han character is in this set as well as in the one above; the two sets overlap.
  for (char32_t c : {U'a', U'é', U'٣', U'漢'}) EXPECT_TRUE(sets.spaceDelimitedSet().contains(c));
  for (char32_t c : {U' ', U'-', U'!'}) EXPECT_FALSE(sets.spaceDelimitedSet().contains(c));
}

}  // namespace
