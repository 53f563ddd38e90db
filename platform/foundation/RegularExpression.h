// Regular expressions over ICU, with the platform's semantics: ranges and offsets count UTF-16
// code units of the (UTF-8) text; replacement templates take "$0".."$9" and "\" escapes.
// Every search runs under ICU's match time limit, so a pattern that backtracks without end
// (a server's "(a+)+$") gives up: a search that times out finds nothing, and tells so through
// its `timedOut` out-parameter. Immutable once made; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/StringUTF16.h"

namespace tvx {

// One match: ranges[0] is the whole match, ranges[i] capture group i ({kNotFound, 0} when the
// group took no part).
struct TextCheckingResult {
  std::vector<Range> ranges;
  Range range() const { return ranges.empty() ? Range{} : ranges[0]; }
  size_t numberOfRanges() const { return ranges.size(); }
  Range rangeAtIndex(size_t index) const { return index < ranges.size() ? ranges[index] : Range{}; }
};

class RegularExpression : public Object {
 public:
  enum Option : uint32_t {
    kCaseInsensitive = 1 << 0,
    kAllowCommentsAndWhitespace = 1 << 1,
    kIgnoreMetacharacters = 1 << 2,
    kDotMatchesLineSeparators = 1 << 3,
    kAnchorsMatchLines = 1 << 4,
    kUseUnixLineSeparators = 1 << 5,
    kUseUnicodeWordBoundaries = 1 << 6,
  };

  // The time limit of one search (one call below, all its matches together), in ICU's steps of
  // the match engine (each about a quarter of a millisecond on a desktop core, some thousands of
  // backtracking steps). The default leaves ordinary patterns on URL-sized text (kilobytes) far
  // below it and stops a runaway one within milliseconds. kNoTimeLimit searches without limit,
  // for trusted patterns over large text.
  static constexpr int32_t kDefaultTimeLimit = 25;
  static constexpr int32_t kNoTimeLimit = 0;

  // nullptr (and an error in the Cocoa domain, code 2048) for an invalid pattern.
  static std::shared_ptr<RegularExpression> create(std::string_view pattern, uint32_t options = 0,
                                                   ErrorRef* error = nullptr,
                                                   int32_t timeLimit = kDefaultTimeLimit);

  const std::string& pattern() const { return pattern_; }
  uint32_t options() const { return options_; }
  int32_t timeLimit() const { return timeLimit_; }
  size_t numberOfCaptureGroups() const;

  // `range` (UTF-16 units) limits the search; none searches the whole text. A range past the
  // text's end finds nothing. A search that hits the time limit (or fails in the engine) finds
  // nothing: no matches, no range, the text unchanged; *timedOut (when given) says whether it
  // timed out.
  size_t numberOfMatches(std::string_view text, std::optional<Range> range = std::nullopt,
                         bool* timedOut = nullptr) const;
  std::optional<TextCheckingResult> firstMatch(std::string_view text, std::optional<Range> range = std::nullopt,
                                               bool* timedOut = nullptr) const;
  Range rangeOfFirstMatch(std::string_view text, std::optional<Range> range = std::nullopt,
                          bool* timedOut = nullptr) const;
  std::vector<TextCheckingResult> matches(std::string_view text, std::optional<Range> range = std::nullopt,
                                          bool* timedOut = nullptr) const;
  // The text with each match in `range` replaced by the template.
  std::string stringByReplacingMatches(std::string_view text, std::string_view replacementTemplate,
                                       std::optional<Range> range = std::nullopt, bool* timedOut = nullptr) const;

  // `text` as a template that stands for itself ("$" and "\" escaped).
  static std::string escapedTemplate(std::string_view text);
  // `text` as a pattern that matches itself.
  static std::string escapedPattern(std::string_view text);

  struct Impl;
  RegularExpression(std::string pattern, uint32_t options, int32_t timeLimit, std::unique_ptr<Impl> impl);
  ~RegularExpression() override;

 private:
  std::string pattern_;
  uint32_t options_;
  int32_t timeLimit_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvx
