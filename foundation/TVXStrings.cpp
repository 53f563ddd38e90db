/*
 * Stateless text helpers that work on two views of a string: UTF-16 units for cutting and UTF-8
 * bytes for escaping. Pattern matching and macro replacement go through the platform regular
 * expression. A bad pattern, a search that times out and a zero piece length are reported as error
 * events, and the caller still gets an ordinary value back.
 */
#include "foundation/TVXStrings.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/TVXReporting.h"
#include "platform/foundation/Hex.h"
#include "platform/foundation/StringUTF16.h"
#include "platform/foundation/UTF8.h"

std::shared_ptr<tvx::RegularExpression> TVXRegularExpressionForString(std::string_view pattern) {
  tvx::ErrorRef error;
  auto expression = tvx::RegularExpression::create(pattern, 0, &error);
  if (!expression) TVXPostErrorEvent(nullptr, "Invalid pattern: %@\n%@", pattern, error);
  return expression;
}

bool TVXRegularExpressionForStringMatchesString(std::string_view pattern, std::string_view string) {
  auto expression = TVXRegularExpressionForString(pattern);
  bool timedOut = false;
  // The count must be exactly 1, so "a" matches "ba" but not "aa". A null expression ends the test
  // early and leaves timedOut false, so a bad pattern posts one event, not two.
  const bool matches = expression && expression->numberOfMatches(string, std::nullopt, &timedOut) == 1;
  if (timedOut) TVXPostErrorEvent(nullptr, "Regex match timed out. Pattern: %@", pattern);
  return matches;
}

std::vector<std::string> TVXFixedLengthSubstringsForString(std::string_view string, size_t length) {
  std::vector<std::string> pieces;
  if (length == 0) {
    TVXPostErrorEvent(nullptr, "Substring length must be at least 1. Length: %lu", length);
    if (!string.empty()) pieces.emplace_back(string);
    return pieces;
  }
  const std::u16string units = tvx::toUTF16(string);
  size_t start = 0;
  while (start < units.size()) {
    size_t end = std::min(units.size(), start + length);
    // For "a😀b" and length 2 the cut would fall between the two halves of the emoji, so end moves
    // from 2 to 3 and the pieces are "a😀" and "b".
    if (end < units.size() && U16_IS_LEAD(units[end - 1]) && U16_IS_TRAIL(units[end])) ++end;
    pieces.push_back(tvx::toUTF8(std::u16string_view(units).substr(start, end - start)));
    start = end;
  }
  return pieces;
}

bool TVXStringContainsString(std::optional<std::string_view> string, std::optional<std::string_view> part) {
  if (!string || !part || part->empty()) return false;
  return string->find(*part) != std::string_view::npos;
}

std::string TVXStringByEscapingAsURLParameter(std::string_view string) {
  // Decoding below relies on valid input: a malformed sequence would give a negative c, which has
  // no category to test.
  if (!tvx::isValidUTF8(string)) return std::string(string);
  std::string out;
  out.reserve(string.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(string.data());
  const int32_t length = static_cast<int32_t>(string.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const int32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    const bool keep = (U_GET_GC_MASK(c) & mask) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
    // The decision is made per character but written per byte, so "€" becomes the three escapes
    // %E2%82%AC.
    for (int32_t b = start; b < i; ++b) {
      if (keep) {
        out.push_back(static_cast<char>(bytes[b]));
      } else {
        out.push_back('%');
        tvx::appendHexByte(out, bytes[b], true);
      }
    }
  }
  return out;
}

void TVXMutableStringReplaceAtQuotedKeywordPattern(std::string& string, std::optional<std::string_view> keyword,
                                                   std::optional<std::string_view> replacement) {
  if (!keyword || !replacement) return;
  // The keyword is matched literally.
  const std::string pattern =
      "(?<!@)((?:@@)*)@" + tvx::RegularExpression::escapedPattern(*keyword) + "(?<!@)((?:@@)*)@";
  auto expression = tvx::RegularExpression::create(pattern);
  if (!expression) return;
  // $1 and $2 put back the doubled ats around the keyword: "@@@seq@" with "7" gives "@@7".
  // Escaping the replacement keeps a "$1" inside it as plain text.
  const std::string replacementTemplate = "$1" + tvx::RegularExpression::escapedTemplate(*replacement) + "$2";
  string = expression->stringByReplacingMatches(string, replacementTemplate);
}
