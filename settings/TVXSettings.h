// The settings store: every tunable value, read by key (TVXSettingsKey… constants) through typed
// getters. Values layer the built-in defaults, the rows of the "Settings" database and the
// values pushed during this launch. Any thread may call any method; getters read the current
// snapshot on the calling thread without waiting, and see every push that returned before them.
// The update notification is posted on a global queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "settings/TVXKeyValueStore.h"
#include "settings/TVXSettingsDefaults.h"

// Posted once after a merge that changed at least one value.
inline constexpr char TVXNotificationDidUpdateSettings[] = "com.tavrix.settings.update.did";

// The shared instance is also the source of foundation/TVXSettingsSeam.h, installed when it is
// made (and made by the first read through the seam).
class TVXSettings : public tvx::KeyValueStore, public tvx::SettingsSource {
 public:
  // The process-wide store: made at the first call, then reset to its defaults for this launch
  // when the crash-loop reset decision says so (TVXApplicationHooks.h).
  static std::shared_ptr<TVXSettings> sharedInstance();
  // A new store with the defaults loaded and the database file opened and read.
  static std::shared_ptr<TVXSettings> create();
  ~TVXSettings() override;

  // Forgets the loaded and pushed values for this launch; the database keeps its rows.
  void resetToDefaults();
  // Merges pushed values (visible to reads when this returns) and writes the changed ones in the
  // background, in one transaction.
  // Values that are not strings are stored as text: booleans "1"/"0", numbers their decimal
  // text, arrays and dictionaries their compact JSON; other kinds are refused.
  void addEntriesFromDictionary(const tvx::Dictionary& entries);

  // The raw value (number, boolean or string), or null after a missing-key error event.
  tvx::Value objectForKey(std::string_view key) const;
  // A string as it is, a number its decimal text, a boolean "1"/"0"; "" when missing.
  std::string stringForKey(std::string_view key) const;
  // The strings of all keys, read in one pass.
  tvx::StringKeyMap<std::string> stringsForKeys(const std::vector<std::string>& keys) const;
  long long longLongForKey(std::string_view key) const;
  long integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  // The value parsed as JSON text; the empty collection (after an error event) when it is not
  // text of that kind.
  tvx::Array arrayForKey(std::string_view key) const;
  tvx::Dictionary dictionaryForKey(std::string_view key) const;

  std::string description() const override { return "<TVXSettings>"; }

  // tvx::SettingsSource: the getters above; typedSetting gives the value in the kind of the
  // key's built-in default: booleans as such, numbers as the number the value holds (pushed
  // text "0.5" stays 0.5, whatever the default's kind), JSON-text defaults as their parsed
  // collection, anything else as the store holds it; null when the key has no value.
  bool boolSetting(std::string_view key) const override { return boolForKey(key); }
  int64_t integerSetting(std::string_view key) const override { return longLongForKey(key); }
  double doubleSetting(std::string_view key) const override { return doubleForKey(key); }
  // A value that is not a finite number above 0 reads as the key's built-in default, after an
  // error event.
  double timeoutSetting(std::string_view key) const override;
  std::string stringSetting(std::string_view key) const override { return stringForKey(key); }
  tvx::Array arraySetting(std::string_view key) const override { return arrayForKey(key); }
  tvx::Dictionary dictionarySetting(std::string_view key) const override { return dictionaryForKey(key); }
  tvx::Value typedSetting(std::string_view key) const override;
  void pushSetting(std::string_view key, tvx::Value value) override;

 private:
  TVXSettings();
  void didHandOverValues() override;
  // Runs `read` on the value (null when missing) in one pass; a missing key posts an event.
  template <class F>
  auto readValueOrReport(std::string_view key, F&& read) const;
};

// The SDK's folder under Application Support ("TavrixMobileAds"), created when missing, where the
// key/value stores keep their database files; nullopt after an error event.
std::optional<tvx::URL> TVXTavrixMobileAdsSupportDirectoryURL();

// The experiment IDs of the shared store (a JSON array of strings).
tvx::Array TVXSettingsExperimentIDs();
// For each key named by the setting tvxs:fwd_ud, the standard user defaults' value (keys without
// a value left out).
tvx::Dictionary TVXForwardedUserDefaults();
