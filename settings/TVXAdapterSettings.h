// The values that the SDK core script sends for mediation adapters (keys "adapter:…"), kept in
// the "AdapterSettings" database. No defaults: each getter takes the caller's. Any thread may
// call any method; getters never wait and see every change that returned before them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "settings/TVXKeyValueStore.h"
#include "settings/TVXSettings.h"

class TVXAdapterSettings : public tvx::KeyValueStore {
 public:
  // The process-wide store: made at the first call, then emptied (memory and rows) when the
  // crash-loop reset decision says so.
  static std::shared_ptr<TVXAdapterSettings> sharedInstance();
  // A new store with the database file opened and read.
  static std::shared_ptr<TVXAdapterSettings> create();
  ~TVXAdapterSettings() override;

  // Merges pushed values (visible to reads when this returns) and writes the changed ones in the
  // background; non-string values are stored as text as in TVXSettings.
  void addEntriesFromDictionary(const tvx::Dictionary& entries);

  // The stored value converted by the shared number rules, or the default when there is none.
  std::string stringForKeyWithDefault(std::string_view key, const std::string& defaultValue) const;
  long long longLongForKeyWithDefault(std::string_view key, long long defaultValue) const;
  long integerForKeyWithDefault(std::string_view key, long defaultValue) const;
  double doubleForKeyWithDefault(std::string_view key, double defaultValue) const;
  bool boolForKeyWithDefault(std::string_view key, bool defaultValue) const;
  // The stored JSON text as a collection (empty when it is not one), or the default.
  tvx::Array arrayForKeyWithDefault(std::string_view key, const tvx::Array& defaultValue) const;
  tvx::Dictionary dictionaryForKeyWithDefault(std::string_view key, const tvx::Dictionary& defaultValue) const;

  // Forgets every value and deletes every row (when the database is usable).
  void clearDatabaseValues();

  std::string description() const override { return "<TVXAdapterSettings>"; }

 private:
  TVXAdapterSettings();
  // The stored text (nil when missing), with no error event.
  std::optional<std::string> internalStringForKey(std::string_view key) const;
};
