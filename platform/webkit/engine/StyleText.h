// What layout reads of style texts and length attributes, as the DOM script reads them.
// Content thread; no engine calls. Internal to platform/webkit/engine.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tvx::engine {

// White space and line terminators: what a script's \s matches and String.prototype.trim removes.
constexpr bool isScriptSpace(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
         c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

enum class Flow : uint8_t { Static, Relative, Out };  // Out: absolute or fixed

// What layout reads of an element's style.
struct LayoutStyle {
  bool hasDisplay = false;
  bool none = false;  // display: none
  Flow flow = Flow::Static;
  double left = 0, top = 0;
  std::optional<double> width, height;
};

// A length's text as the DOM's px() reads it: after trimming, an optional minus, digits and
// points, an optional "px", and nothing else gives parseFloat of the number part (NaN when it
// has no digit before a second point); anything else gives nothing.
template <typename Char>
inline std::optional<double> pxOf(const Char* c, size_t n) {
  size_t begin = 0, end = n;
  while (begin < end && isScriptSpace(c[begin])) ++begin;
  while (end > begin && isScriptSpace(c[end - 1])) --end;
  bool negative = begin < end && c[begin] == '-';
  size_t first = begin + (negative ? 1 : 0), last = first;
  while (last < end && ((c[last] >= '0' && c[last] <= '9') || c[last] == '.')) ++last;
  if (last == first) return std::nullopt;
  if (last != end && !(end - last == 2 && c[last] == 'p' && c[last + 1] == 'x')) return std::nullopt;
  // parseFloat: the digits up to a second point.
  std::string number;
  bool point = false, digit = false, nonZero = false;
  for (size_t k = first; k < last; ++k) {
    if (c[k] == '.') {
      if (point) break;
      point = true;
    } else {
      digit = true;
      nonZero = nonZero || (!point && c[k] != '0');
    }
    number.push_back(static_cast<char>(c[k]));
  }
  if (!digit) return std::numeric_limits<double>::quiet_NaN();
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) value = nonZero ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

template <typename Char>
bool equalsExactly(const Char* c, size_t n, std::string_view ascii) {
  return n == ascii.size() && std::equal(c, c + n, ascii.begin(), [](auto a, char b) { return a == static_cast<unsigned char>(b); });
}

// Whether c..c+n is `ascii` (lower case) once ASCII letters are folded to lower case. A
// script's toLowerCase folds more, but no other character folds into these names' letters.
template <typename Char>
bool equalsFolded(const Char* c, size_t n, std::string_view ascii) {
  if (n != ascii.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t ch = c[i];
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    if (ch != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

// The flow of a position value; an offset as layout takes it (0 where missing or NaN).
template <typename Char>
Flow flowOf(const Char* c, size_t n) {
  if (equalsExactly(c, n, "absolute") || equalsExactly(c, n, "fixed")) return Flow::Out;
  return equalsExactly(c, n, "relative") ? Flow::Relative : Flow::Static;
}
inline double offsetOf(std::optional<double> d) { return d && *d != 0 && !std::isnan(*d) ? *d : 0.0; }

// The layout style of a style attribute's text, read as the DOM script reads declarations:
// split at ';', each at its first ':', the name trimmed and folded to lower case, the value
// trimmed and a final "!important" (and the space before it) dropped; a later declaration of
// a name wins.
template <typename Char>
LayoutStyle layoutStyleOfText(const Char* c, size_t n) {
  enum { kDisplayValue, kPositionValue, kLeftValue, kTopValue, kWidthValue, kHeightValue, kValueCount };
  constexpr std::string_view kNames[kValueCount] = {"display", "position", "left", "top", "width", "height"};
  struct Range {
    size_t begin = 0, end = 0;
  } values[kValueCount];
  auto trim = [&](size_t& begin, size_t& end) {
    while (begin < end && isScriptSpace(c[begin])) ++begin;
    while (end > begin && isScriptSpace(c[end - 1])) --end;
  };
  constexpr std::string_view kImportant = "!important";
  for (size_t at = 0; at <= n;) {
    size_t end = at;
    while (end < n && c[end] != ';') ++end;
    size_t colon = at;
    while (colon < end && c[colon] != ':') ++colon;
    if (colon < end) {
      size_t nameBegin = at, nameEnd = colon;
      trim(nameBegin, nameEnd);
      for (size_t k = 0; k < kValueCount; ++k) {
        if (!equalsFolded(c + nameBegin, nameEnd - nameBegin, kNames[k])) continue;
        size_t valueBegin = colon + 1, valueEnd = end;
        trim(valueBegin, valueEnd);
        if (valueEnd - valueBegin >= kImportant.size() &&
            equalsExactly(c + valueEnd - kImportant.size(), kImportant.size(), kImportant)) {
          valueEnd -= kImportant.size();
          trim(valueBegin, valueEnd);
        }
        values[k] = {valueBegin, valueEnd};
        break;
      }
    }
    at = end + 1;
  }
  auto text = [&](size_t k) { return std::make_pair(c + values[k].begin, values[k].end - values[k].begin); };
  auto length = [&](size_t k) -> std::optional<double> {
    auto [chars, count] = text(k);
    return count ? pxOf(chars, count) : std::nullopt;
  };
  LayoutStyle style;
  auto [display, displayLength] = text(kDisplayValue);
  style.hasDisplay = displayLength > 0;
  style.none = equalsExactly(display, displayLength, "none");
  auto [position, positionLength] = text(kPositionValue);
  style.flow = flowOf(position, positionLength);
  style.left = offsetOf(length(kLeftValue));
  style.top = offsetOf(length(kTopValue));
  style.width = length(kWidthValue);
  style.height = length(kHeightValue);
  return style;
}

}  // namespace tvx::engine
