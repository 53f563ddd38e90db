/*
 * Accepts an application ID by its fixed length and the character class at each position, and
 * gives the Info.plist value only when it passes. The result is cached with its failures: a
 * missing or malformed ID stays "none" for later callers.
 */
#include "core/TVXApplicationID.h"

#include <algorithm>

#include "foundation/TVXResettableCache.h"
#include "platform/foundation/Bundle.h"

namespace {

constexpr std::string_view kPrefix = "vt-app-pid-";

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool TVXIsValidTavrixMobileAdsAppID(std::string_view appID) {
  // The prefix has 11 characters, so a valid ID has 11 + 16 + 1 + 10 = 38. Testing the size first
  // keeps rest[16] and the substr calls in range.
  if (appID.size() != kPrefix.size() + 16 + 1 + 10 || appID.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = appID.substr(kPrefix.size());
  return allDigits(rest.substr(0, 16)) && rest[16] == '~' && allDigits(rest.substr(17));
}

namespace tvx {

std::optional<std::string> tavrixMobileAdsAppID() {
  static auto* cache = new ResettableCache<std::optional<std::string>>("core.application-id", [] {
    Value value = Bundle::main()->objectForInfoDictionaryKey("TVXApplicationIdentifier");
    if (!value.isString() || !TVXIsValidTavrixMobileAdsAppID(value.stringValue())) return std::optional<std::string>();
    return std::optional<std::string>(value.stringValue());
  });
  return cache->get();
}

}  // namespace tvx
