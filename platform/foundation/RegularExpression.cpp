/*
 * Wraps ICU regular expressions behind an interface that takes and returns UTF-8 text. create()
 * compiles a pattern once; the query methods convert the text to UTF-16, build a fresh matcher
 * limited to the range and time limit, and walk the matches through search(). Ranges passed in and
 * handed back therefore count UTF-16 units, not bytes. A range outside the text counts as no
 * match, while a search the engine gave up yields an empty result or, when replacing, the text
 * unchanged.
 */
#include "platform/foundation/RegularExpression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>

namespace tvx {

struct RegularExpression::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// Positions change with the conversion: an accented letter of two bytes becomes one unit, and an
// emoji of four bytes becomes two. Malformed bytes turn into replacement characters.
icu::UnicodeString unicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// A matcher over `input` limited to `range`, under the time limit; nullptr when the range lies
// outside the text.
std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& input,
                                               std::optional<Range> range, int32_t timeLimit) {
  // ICU skips its work when the status passed in already holds a failure, so each use starts from
  // U_ZERO_ERROR. The matcher refers to input without copying it, so input must outlive the
  // matcher.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
  if (U_FAILURE(status)) return nullptr;
  if (range) {
    auto length = static_cast<size_t>(input.length());
    // The location is tested first, so the subtraction cannot wrap, and no sum is formed that
    // could overflow. In a text of length 5, location 3 with length 3 fails as 3 > 2, while
    // location 5 with length 0 is accepted.
    if (range->location == kNotFound || range->location > length || range->length > length - range->location) {
      return nullptr;
    }
    matcher->region(static_cast<int64_t>(range->location), static_cast<int64_t>(range->end()), status);
    if (U_FAILURE(status)) return nullptr;
  }
  matcher->setTimeLimit(timeLimit, status);
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

TextCheckingResult resultOf(icu::RegexMatcher& matcher) {
  TextCheckingResult result;
  int32_t groups = matcher.groupCount();
  // Group 0 is the whole match. A group that took no part has start -1 and gets a default Range,
  // so indexes still equal group numbers: (a)|(b) on "b" fills entries 0 and 2 and leaves 1 at the
  // default.
  for (int32_t g = 0; g <= groups; ++g) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t start = matcher.start(g, status);
    int32_t end = matcher.end(g, status);
    if (U_FAILURE(status) || start < 0) {
      result.ranges.push_back(Range{});
    } else {
      result.ranges.push_back(Range{static_cast<size_t>(start), static_cast<size_t>(end - start)});
    }
  }
  return result;
}

// Runs the search: `each` for every match until it returns false. False when the engine gave up
// (time limit, backtracking stack), with *timedOut set for a time-out; the caller then drops
// what it collected.
bool search(icu::RegexMatcher& matcher, bool* timedOut, const std::function<bool(icu::RegexMatcher&)>& each) {
  UErrorCode status = U_ZERO_ERROR;
  // find() returns false both at the end of the matches and on an error; status tells them apart.
  // Stopping early through the callback leaves status good and counts as success.
  while (matcher.find(status)) {
    if (!each(matcher)) break;
  }
  if (timedOut) *timedOut = status == U_REGEX_TIME_OUT;
  return U_SUCCESS(status);
}

bool forEachMatch(const icu::RegexPattern& pattern, int32_t timeLimit, std::string_view text,
                  std::optional<Range> range, bool* timedOut, const std::function<bool(icu::RegexMatcher&)>& each) {
  if (timedOut) *timedOut = false;
  icu::UnicodeString input = unicode(text);
  auto matcher = makeMatcher(pattern, input, range, timeLimit);
  // A bad range is reported as a completed search with no matches, not as an engine failure.
  if (!matcher) return true;
  return search(*matcher, timedOut, each);
}

}  // namespace

RegularExpression::RegularExpression(std::string pattern, uint32_t options, int32_t timeLimit,
                                     std::unique_ptr<Impl> impl)
    : pattern_(std::move(pattern)), options_(options), timeLimit_(timeLimit), impl_(std::move(impl)) {}
RegularExpression::~RegularExpression() = default;

std::shared_ptr<RegularExpression> RegularExpression::create(std::string_view pattern, uint32_t options,
                                                             ErrorRef* error, int32_t timeLimit) {
  // Translates the class's own option bits into ICU's flags. A bit without a line here has no
  // effect on matching, though the options are stored as given.
  uint32_t flags = 0;
  if (options & kCaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options & kAllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
  if (options & kIgnoreMetacharacters) flags |= UREGEX_LITERAL;
  if (options & kDotMatchesLineSeparators) flags |= UREGEX_DOTALL;
  if (options & kAnchorsMatchLines) flags |= UREGEX_MULTILINE;
  if (options & kUseUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
  if (options & kUseUnicodeWordBoundaries) flags |= UREGEX_UWORD;
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  auto impl = std::make_unique<Impl>();
  impl->pattern.reset(icu::RegexPattern::compile(unicode(pattern), flags, parseError, status));
  if (U_FAILURE(status) || !impl->pattern) {
    if (error) {
      *error = Error::make(kCocoaErrorDomain, 2048,
                           Value::dictionary({{"NSInvalidValue", std::string(pattern)},
                                              {kErrorLocalizedDescriptionKey,
                                               std::string("The value \u201c") + std::string(pattern) +
                                                   "\u201d is invalid."}}));
    }
    return nullptr;
  }
  // Raises a negative limit to kNoTimeLimit. ICU refuses negative limits, and makeMatcher would
  // then return null for every search.
  return std::make_shared<RegularExpression>(std::string(pattern), options, std::max(timeLimit, kNoTimeLimit),
                                             std::move(impl));
}

size_t RegularExpression::numberOfCaptureGroups() const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString empty;
  // The count is read from a matcher, so one is made over empty text. Group 0 is not counted:
  // (a)(b) gives 2.
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(empty, status));
  return U_SUCCESS(status) ? static_cast<size_t>(matcher->groupCount()) : 0;
}

size_t RegularExpression::numberOfMatches(std::string_view text, std::optional<Range> range, bool* timedOut) const {
  size_t count = 0;
  bool done = forEachMatch(*impl_->pattern, timeLimit_, text, range, timedOut, [&](icu::RegexMatcher&) {
    ++count;
    return true;
  });
  // A count cut short by the engine is dropped; timedOut lets the caller tell a time-out from no
  // match.
  return done ? count : 0;
}

std::optional<TextCheckingResult> RegularExpression::firstMatch(std::string_view text, std::optional<Range> range,
                                                                bool* timedOut) const {
  std::optional<TextCheckingResult> result;
  forEachMatch(*impl_->pattern, timeLimit_, text, range, timedOut, [&](icu::RegexMatcher& m) {
    result = resultOf(m);
    // Stops after one match, so later text is not searched and cannot cause a time-out.
    return false;
  });
  return result;
}

Range RegularExpression::rangeOfFirstMatch(std::string_view text, std::optional<Range> range, bool* timedOut) const {
  auto match = firstMatch(text, range, timedOut);
  return match ? match->range() : Range{};
}

std::vector<TextCheckingResult> RegularExpression::matches(std::string_view text, std::optional<Range> range,
                                                           bool* timedOut) const {
  std::vector<TextCheckingResult> results;
  bool done = forEachMatch(*impl_->pattern, timeLimit_, text, range, timedOut, [&](icu::RegexMatcher& m) {
    results.push_back(resultOf(m));
    return true;
  });
  if (!done) results.clear();
  return results;
}

std::string RegularExpression::stringByReplacingMatches(std::string_view text, std::string_view replacementTemplate,
                                                        std::optional<Range> range, bool* timedOut) const {
  if (timedOut) *timedOut = false;
  icu::UnicodeString input = unicode(text);
  // Built here and not through forEachMatch, because appendTail() needs the matcher after the
  // search has ended.
  auto matcher = makeMatcher(*impl_->pattern, input, range, timeLimit_);
  if (!matcher) return std::string(text);
  icu::UnicodeString replacement = unicode(replacementTemplate);
  icu::UnicodeString out;
  UErrorCode replaceStatus = U_ZERO_ERROR;
  bool done = search(*matcher, timedOut, [&](icu::RegexMatcher& m) {
    // Appends the text since the previous match and then the filled-in template. With pattern
    // a(\d), template [$1] and text "xa1y", out becomes "x[1]", and appendTail() adds the "y".
    m.appendReplacement(out, replacement, replaceStatus);
    return U_SUCCESS(replaceStatus);
  });
  // A template error, such as a reference to a group that does not exist, is kept in its own
  // status because search() does not see it. No partly replaced text is returned.
  if (!done || U_FAILURE(replaceStatus)) return std::string(text);
  matcher->appendTail(out);
  return utf8(out);
}

std::string RegularExpression::escapedTemplate(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Backslash and dollar are the two characters with a meaning in a template, so "$5" becomes
    // "\$5" and is inserted literally.
    if (c == '\\' || c == '$') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string RegularExpression::escapedPattern(std::string_view text) {
  // Space and # are included because they matter when comments and whitespace are allowed, and -
  // and & because they matter inside a set. The list is ASCII, so bytes of multi-byte UTF-8
  // characters never match it and pass through unchanged.
  static const std::string_view kSpecial = "\\^$.|?*+()[]{}-/#&~ \t\n";
  std::string out;
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) {
      // Tab and newline become a backslash and a letter, so the result has no raw control
      // character for them: "a.b" followed by a tab gives "a\.b\t".
      if (c == '\t') { out += "\\t"; continue; }
      if (c == '\n') { out += "\\n"; continue; }
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace tvx
