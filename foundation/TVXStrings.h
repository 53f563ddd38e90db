// String helpers: regular expressions, fixed-length pieces, containment, URL-parameter escaping
// and "@keyword@" macro replacement. Character counts are UTF-16 units. Plain functions; any
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/RegularExpression.h"

// A regular expression without options; an invalid pattern posts an error event and gives nullptr.
std::shared_ptr<tvx::RegularExpression> TVXRegularExpressionForString(std::string_view pattern);
// True when the pattern matches the whole string's search exactly once (two matches: false); a
// search that times out posts an error event and is false.
bool TVXRegularExpressionForStringMatchesString(std::string_view pattern, std::string_view string);

// Consecutive pieces of `length` UTF-16 units, the last one shorter (and only when not empty).
// A cut never splits a surrogate pair: that piece takes the whole pair. Length 0 posts an error
// event and gives the whole string as one piece (no piece for an empty string).
std::vector<std::string> TVXFixedLengthSubstringsForString(std::string_view string, size_t length);

// False when either is nil or the part is empty; otherwise whether the string contains it.
bool TVXStringContainsString(std::optional<std::string_view> string, std::optional<std::string_view> part);

// Percent-encodes (UTF-8 bytes, upper-case hex) every character that is not a Unicode letter,
// mark or digit and not one of "-._~". Text that is not valid UTF-8 is returned unchanged.
std::string TVXStringByEscapingAsURLParameter(std::string_view string);

// Replaces every "@keyword@" macro; "@@" stands for a literal "@" and neither opens nor closes a
// macro. The replacement is literal text. Nothing for a nil keyword or replacement.
void TVXMutableStringReplaceAtQuotedKeywordPattern(std::string& string, std::optional<std::string_view> keyword,
                                                   std::optional<std::string_view> replacement);
