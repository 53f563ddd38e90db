// The SDK's persistent key/value storage ("storage" database): string values, read from memory,
// written in the background (or before returning, for setSynchronousStringForKey). Any thread
// may call any method; a stored value is visible to reads when the setter returns. Getters never
// wait; setSynchronousStringForKey waits for the store's write queue, so it must not be called
// from a block running on it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/TVXDictionaryStorage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "settings/TVXKeyValueStore.h"
#include "settings/TVXSettings.h"

inline constexpr char TVXStorageKeyContentURLFingerprint[] = "content_url_fingerprint";
inline constexpr char TVXStorageKeyDebugDeviceIdentifier[] = "debug_device_identifier";
inline constexpr char TVXStorageKeyLastRequestedAdUnitID[] = "last_requested_ad_unit_id";
inline constexpr char TVXStorageKeyTavrixMobileAdsAppID[] = "morvik_application_id";
inline constexpr char TVXStorageKeyCLDCacheCreation[] = "cld_cache_creation";
inline constexpr char TVXStorageKeyCLDCacheTTL[] = "cld_cache_ttl";
inline constexpr char TVXStorageKeyAdUnitSettings[] = "ad_unit_id_settings";
inline constexpr char TVXStorageKeyAdUnitPatterns[] = "ad_unit_patterns";
inline constexpr char TVXStorageKeyInitializerSettings[] = "initializer_settings";
inline constexpr char TVXStorageKeySignalAdapters[] = "signal_adapters";
inline constexpr char TVXStorageKeyAdapterSettings[] = "adapter_settings";
inline constexpr char TVXStorageKeySDKCore[] = "sdk-core-state";
inline constexpr char TVXStorageKeyPrivacyConfiguration[] = "pr_config";
inline constexpr char TVXStorageKeyTestModeEnabled[] = "test_mode_enabled";
inline constexpr char TVXStorageKeyIsDeviceLinked[] = "debug_mode_enabled";
inline constexpr char TVXStorageKeyLinkedAdUnitID[] = "debug_mode_ad_unit_id";
inline constexpr char TVXStorageKeyPerAppIdentifier[] = "pauid";
inline constexpr char TVXStorageKeyPerAppIdentifierTimestamp[] = "pauid_timestamp";
inline constexpr char TVXStorageKeyPerAppIdentifierV2[] = "pauid_v2";
inline constexpr char TVXStorageKeyPerAppIdentifierTimestampV2[] = "pauid_timestamp_v2";
inline constexpr char TVXStorageKeyPerAppIdentifierV2UserEnabled[] = "pauid_v2_user_enabled";
inline constexpr char TVXStorageKeyPerAppIdentifierV2PublisherEnabled[] = "pauid_v2_pub_enabled";
inline constexpr char TVXStorageKeyCachedUserDefaults[] = "cached_defaults";
inline constexpr char TVXStorageKeyInspectorExtras[] = "inspector_extras";
inline constexpr char TVXStorageKeyInspectorExtrasExpiration[] = "inspector_expiration";
inline constexpr char TVXStorageKeyInspectorGesture[] = "inspector_gesture";
inline constexpr char TVXStorageKeyInspectorUIStorage[] = "inspector_ui_storage";
inline constexpr char TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates[] = "app_starts_no_flags";
inline constexpr char TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle[] =
    "app_sessions_unfinished_life_cycle";
inline constexpr char TVXStorageKeyCLDExtraSignals[] = "cld_extra_signals";

class TVXSQLStorage : public tvx::KeyValueStore, public TVXDictionaryStorage {
 public:
  // The process-wide storage, made at the first call.
  static std::shared_ptr<TVXSQLStorage> sharedInstance();
  // A new storage with the database file opened and read; counts one launch in both crash-loop
  // counters.
  static std::shared_ptr<TVXSQLStorage> create();
  ~TVXSQLStorage() override;

  // Stores the value (an empty key does nothing); returns at once.
  void setStringForKey(const std::string& value, std::string_view key);
  // Stores the value and returns once it and every other pending value are in the database.
  void setSynchronousStringForKey(const std::string& value, std::string_view key);
  // The stored value, or "".
  std::string stringForKey(std::string_view key) const;
  std::string objectForKeyedSubscript(std::string_view key) const { return stringForKey(key); }
  long integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;

  void setArrayForKey(const tvx::Array& array, std::string_view key);
  void setDictionaryForKey(const tvx::Dictionary& dictionary, std::string_view key) override;
  // Stores a valid JSON object as its compact text; anything else is refused with an error event.
  void setJSONObjectForKey(const tvx::Value& object, std::string_view key);
  // The stored JSON text as a collection; empty when missing or empty, and after an error event
  // when it does not parse as one.
  tvx::Array arrayForKey(std::string_view key) const;
  tvx::Dictionary dictionaryForKey(std::string_view key) const override;

  std::string description() const override { return "<TVXSQLStorage>"; }

 private:
  TVXSQLStorage();
  tvx::Value collectionForKey(std::string_view key, bool wantArray) const;
};

// The user-defaults suite of the framework's own that holds the pairs creatives store through
// their local-storage actions (never the app's standard defaults).
extern const char* const TVXLocalStorageSuiteName;  // "com.tavrix.mobileads.creative-storage"

// The cached user defaults ("cached_defaults" as a JSON dictionary), or empty.
tvx::Dictionary TVXCachedUserDefaults();
// For each pair of the setting log_fwd_ud (user-defaults key -> log name), the value as text
// under the log name: the app's cached user-defaults value, else the pair that creatives stored
// through their local-storage actions; values that are neither strings nor numbers are left out.
tvx::StringKeyMap<std::string> TVXLocalStoragePairsToForwardToLogs();
