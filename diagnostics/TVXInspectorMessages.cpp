/*
 * Turns text from the inspector page and from storage into typed values, or into nothing when the
 * text does not qualify. Message parameters are read as strings first; a banner's size then goes
 * through a number scanner, which settles how much of the text is a number before strtod sees it.
 * The expiry uses the same scanner but demands that it cover the whole text. Sender checks reduce
 * both URLs to an https origin and compare those. No state is kept between calls.
 */
#include "diagnostics/TVXInspectorMessages.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/foundation/URL.h"
#include "platform/foundation/UTF8.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only plain decimal numbers ("12", "-1.5", "1e9"): strtod alone would also take hex, "inf" and
// "nan".
size_t decimalPrefixLength(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point, so ".5" and "5." are numbers but "." and "-" are
  // not.
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is taken only if a digit follows: "12e" gives length 2, "1e+5x" gives 4.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  return i;
}

std::optional<double> parseDecimal(std::string_view text) {
  // strtod needs a terminating NUL, and a view cut out of "12px" has none after the "12".
  std::string copy(text);
  errno = 0;
  double value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

const std::pair<const char*, const char*> kFormats[] = {
    {"BANNER", "banner"},
    {"NATIVE", "native"},
    {"INTERSTITIAL", "interstitial"},
    {"REWARDED", "rewarded"},
    {"REWARDED_INTERSTITIAL", "rewarded_interstitial"},
    {"APP_OPEN_AD", "app_open_ad"},
};

}  // namespace

std::optional<std::string> TVXInspectorStringParameter(const tvx::Value& parameters, std::string_view key) {
  if (!parameters.isDictionary()) return std::nullopt;
  const tvx::Value& value = parameters[std::string(key)];
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

std::optional<TVXInspectorOutOfContextTest> TVXInspectorOutOfContextTestFromParameters(const tvx::Value& parameters) {
  auto adUnitID = TVXInspectorStringParameter(parameters, "adUnitId");
  if (!adUnitID) return std::nullopt;
  auto action = TVXInspectorStringParameter(parameters, "action");
  TVXInspectorOutOfContextTest test;
  test.adUnitID = *adUnitID;
  if (action == "show") {
    test.action = TVXInspectorOutOfContextTest::Action::Show;
    return test;
  }
  // A missing action equals neither word and ends here too.
  if (action != "load") return std::nullopt;
  auto format = TVXInspectorStringParameter(parameters, "format");
  if (!format) return std::nullopt;
  for (const auto& [name, adType] : kFormats) {
    if (*format != name) continue;
    test.adType = adType;
    if (test.adType == "banner") {
      auto width = TVXInspectorStringParameter(parameters, "width");
      auto height = TVXInspectorStringParameter(parameters, "height");
      if (width && height) {
        auto w = TVXInspectorLeadingNumber(*width);
        auto h = TVXInspectorLeadingNumber(*height);
        // Sizes that are missing or overflow leave the configuration unset, yet the load still
        // counts as valid; "320px" by "50" gives 320 and 50.
        if (w && h) test.configuration = tvx::Dictionary{{"width", tvx::Value(*w)}, {"height", tvx::Value(*h)}};
      }
    }
    return test;
  }
  return std::nullopt;
}

std::optional<double> TVXInspectorLeadingNumber(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  size_t length = decimalPrefixLength(text);
  if (length == 0) return 0.0;
  auto value = parseDecimal(text.substr(0, length));
  if (!value) return std::nullopt;
  // Going through float rounds as a float would, and "1e39", finite as a double, overflows here
  // and gives nothing.
  float single = static_cast<float>(*value);
  if (!std::isfinite(single)) return std::nullopt;
  return static_cast<double>(single);
}

std::optional<double> TVXInspectorExpirationFromString(std::string_view text) {
  text = trimmed(text);
  size_t length = decimalPrefixLength(text);
  // The number must reach the end: "12 s" scans 2 of 4 characters and is refused.
  if (length == 0 || length != text.size()) return std::nullopt;
  return parseDecimal(text);
}

std::optional<std::string> TVXInspectorHTTPSOrigin(std::string_view url) {
  auto parsed = tvx::URL::parse(url);
  if (!parsed || tvx::lowercased(parsed->scheme()) != "https") return std::nullopt;
  auto host = parsed->host();
  if (!host || host->empty()) return std::nullopt;
  std::string origin = "https://" + tvx::lowercased(*host);
  // ":443" and no port give the same origin, while ":8443" stays part of it.
  if (parsed->port() && *parsed->port() != 443) origin += ":" + std::to_string(*parsed->port());
  return origin;
}

bool TVXInspectorMessageIsFromInspectorOrigin(std::string_view senderURL, std::string_view inspectorURL) {
  auto expected = TVXInspectorHTTPSOrigin(inspectorURL);
  auto sender = TVXInspectorHTTPSOrigin(senderURL);
  // Both must exist, so two URLs without an https origin never match each other.
  return expected && sender && *expected == *sender;
}
