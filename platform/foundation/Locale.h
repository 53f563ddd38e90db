// Locales (identifiers such as "en_US" or "zh_Hans_CN", parsed with ICU), the current locale
// and the user's preferred languages. The current locale comes from LC_ALL / LANG ("en_US"
// when they name none); tests may set it. Any thread.
#pragma once

#include <string>
#include <vector>

namespace tvx {

class Locale {
 public:
  explicit Locale(std::string identifier);
  static Locale current();
  // BCP 47 tags, most preferred first (by default the current locale's, such as "en-US").
  static std::vector<std::string> preferredLanguages();

  const std::string& localeIdentifier() const { return identifier_; }
  std::string languageCode() const;  // "en"; empty when none
  std::string countryCode() const;   // "US"; empty when none
  std::string scriptCode() const;    // "Hans"; empty when none
  std::string currencyCode() const;  // "USD"; empty when the locale has no country
  // The identifier as a BCP 47 tag ("en-US").
  std::string languageTag() const;

  // Test hooks.
  static void setCurrentForTesting(const std::string& identifier);
  static void setPreferredLanguagesForTesting(std::vector<std::string> languages);
  static void resetForTesting();

 private:
  std::string identifier_;
};

}  // namespace tvx
