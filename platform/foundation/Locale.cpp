/*
 * Finds the current locale from a test override or the environment, and answers questions about an
 * identifier by handing it to ICU on each call. One mutex guards both overrides; Locale objects
 * themselves hold only their string.
 */
#include "platform/foundation/Locale.h"

#include <unicode/locid.h>
#include <unicode/ucurr.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace tvx {

namespace {

std::mutex gLocaleMutex;
// Optional, so that an override set to an empty value still counts as set.
std::optional<std::string> gCurrentOverride;
std::optional<std::vector<std::string>> gLanguagesOverride;

std::string identifierFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string id(value);
    // Cuts the encoding and modifier: "zh_CN.UTF-8" becomes "zh_CN", and "C.UTF-8" becomes "C",
    // which is skipped below.
    id = id.substr(0, id.find_first_of(".@"));
    if (id == "C" || id == "POSIX" || id.empty()) continue;
    return id;
  }
  return "en_US";
}

}  // namespace

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {}

Locale Locale::current() {
  std::lock_guard lock(gLocaleMutex);
  return Locale(gCurrentOverride ? *gCurrentOverride : identifierFromEnvironment());
}

std::vector<std::string> Locale::preferredLanguages() {
  {
    // Released before current() is called, which takes the same non-recursive mutex and would
    // otherwise deadlock.
    std::lock_guard lock(gLocaleMutex);
    if (gLanguagesOverride) return *gLanguagesOverride;
  }
  return {current().languageTag()};
}

// ICU returns a pointer into the temporary locale; the returned string copies it before the
// temporary ends.
std::string Locale::languageCode() const { return icu::Locale(identifier_.c_str()).getLanguage(); }
std::string Locale::countryCode() const { return icu::Locale(identifier_.c_str()).getCountry(); }
std::string Locale::scriptCode() const { return icu::Locale(identifier_.c_str()).getScript(); }

std::string Locale::currencyCode() const {
  if (countryCode().empty()) return "";
  UErrorCode status = U_ZERO_ERROR;
  UChar buffer[8] = {};
  int32_t length = ucurr_forLocale(identifier_.c_str(), buffer, 8, &status);
  if (U_FAILURE(status) || length <= 0) return "";
  std::string out;
  // Currency codes are ASCII letters, so narrowing each UTF-16 unit loses nothing.
  for (int32_t i = 0; i < length; ++i) out.push_back(static_cast<char>(buffer[i]));
  return out;
}

std::string Locale::languageTag() const {
  UErrorCode status = U_ZERO_ERROR;
  std::string tag = icu::Locale(identifier_.c_str()).toLanguageTag<std::string>(status);
  // An identifier ICU cannot convert is returned unchanged.
  return U_SUCCESS(status) ? tag : identifier_;
}

void Locale::setCurrentForTesting(const std::string& identifier) {
  std::lock_guard lock(gLocaleMutex);
  gCurrentOverride = identifier;
}

void Locale::setPreferredLanguagesForTesting(std::vector<std::string> languages) {
  std::lock_guard lock(gLocaleMutex);
  gLanguagesOverride = std::move(languages);
}

void Locale::resetForTesting() {
  std::lock_guard lock(gLocaleMutex);
  gCurrentOverride.reset();
  gLanguagesOverride.reset();
}

}  // namespace tvx
