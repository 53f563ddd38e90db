// The main bundle: its Info.plist values, read from a JSON file that the host names (a JSON
// object with the plist's keys; true/false are booleans, numbers stay numbers). Until the host
// loads one, the file named by the environment variable TVX_INFO_PLIST is read, else the
// dictionary is empty. Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace tvx {

inline constexpr const char* kBundleIdentifierKey = "CFBundleIdentifier";
inline constexpr const char* kBundleShortVersionKey = "CFBundleShortVersionString";
inline constexpr const char* kBundleVersionKey = "CFBundleVersion";
inline constexpr const char* kBundleNameKey = "CFBundleName";
inline constexpr const char* kBundleDisplayNameKey = "CFBundleDisplayName";

class TVX_EXPORT Bundle : public Object {
 public:
  static std::shared_ptr<Bundle> main();

  // Reads the Info.plist JSON at `path` into the main bundle; the bundle's path becomes the
  // file's folder. False (and the old values kept) when it cannot be read or is no object.
  static bool loadMainInfoPlist(const std::string& path, ErrorRef* error = nullptr);
  // Test hook: replaces the main bundle's Info.plist values (and its path, when given).
  static void setMainInfoDictionaryForTesting(Dictionary info, std::string bundlePath = "");

  Value infoDictionary() const;  // a dictionary
  // The Info.plist value, or null.
  Value objectForInfoDictionaryKey(const std::string& key) const;
  // Empty when missing or not a string.
  std::string bundleIdentifier() const;
  std::string shortVersionString() const;
  std::string buildVersion() const;
  std::string bundlePath() const;
  // The Info.plist values localized for the user: the JSON object in "InfoPlist.json" of the
  // folder "<language>.lproj" of the bundle, for the first preferred language that has one
  // (its full code, then its language alone, as "fr-CA" then "fr"), else of "Base.lproj";
  // empty when none has one. Read anew at each call.
  Dictionary localizedInfoDictionary() const;
  // The path of `name.extension` in the bundle folder when that file exists.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& extension) const;

  struct State;
  Bundle();
  ~Bundle() override;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tvx
