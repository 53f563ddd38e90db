/*
 * Keeps adapter values in a key-value store whose loading, merging and background writing come
 * from the base class. Reads meet in one private lookup that yields the value as text or nothing.
 * The typed getters convert that text and use the caller's default only when the lookup found
 * nothing.
 */
#include "settings/TVXAdapterSettings.h"

#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "settings/TVXApplicationHooks.h"
#include "settings/TVXSettingsValueConversion.h"

TVXAdapterSettings::TVXAdapterSettings()
    : KeyValueStore({"com.tavrix.morvik.n.adapter-settings-lock", "com.tavrix.morvik.n.adapter-settings-write",
                     "AdapterSettings", "adapter_settings", "Couldn't insert key/string. key: %@\nstring: %@\nError: %s",
                     true}) {}

TVXAdapterSettings::~TVXAdapterSettings() = default;

std::shared_ptr<TVXAdapterSettings> TVXAdapterSettings::create() {
  // The constructor is private, so std::make_shared could not reach it.
  auto store = std::shared_ptr<TVXAdapterSettings>(new TVXAdapterSettings());
  // A failure here is reported but not passed on: the caller still gets a store, and never null.
  try {
    store->openDatabaseAndLoadValues();
  } catch (...) {
    TVXPostErrorEvent(nullptr, "Exception raised when initializing TVXAdapterSettings.");
  }
  return store;
}

std::shared_ptr<TVXAdapterSettings> TVXAdapterSettings::sharedInstance() {
  // The slot is never deleted, so it stays usable while static objects are destroyed at exit. The
  // reset question is part of making the instance, so the caller receives a store that has already
  // been cleared.
  static auto* slot = new tvx::SharedStoreSlot<TVXAdapterSettings>("settings.adapter_settings", [] {
    auto instance = create();
    if (tvx::shouldResetPersistentState(TVXSettings::sharedInstance())) instance->clearDatabaseValues();
    return instance;
  });
  return slot->get();
}

void TVXAdapterSettings::addEntriesFromDictionary(const tvx::Dictionary& entries) { mergeEntries(entries); }

void TVXAdapterSettings::clearDatabaseValues() {
  // Without a database this returns before the values in memory are touched.
  if (!hasDatabase()) return;
  // The rows go even when nothing was loaded into memory.
  replaceValues({}, true);
  auto self = tvx::sharedFrom(this);
  // The block holds a strong reference, so the store stays alive until the rows are deleted, even
  // if the last outside owner lets go first.
  writeQueue_->async([self] { self->deleteAllRows(); });
}

std::optional<std::string> TVXAdapterSettings::internalStringForKey(std::string_view key) const {
  // The presence flag keeps a missing key apart from a stored empty text; only the first leads to
  // the caller's default.
  return readValue(key, [](const tvx::Value& value, bool present) {
    return present ? std::optional<std::string>(tvx::settingsDescription(value)) : std::nullopt;
  });
}

std::string TVXAdapterSettings::stringForKeyWithDefault(std::string_view key, const std::string& defaultValue) const {
  return internalStringForKey(key).value_or(defaultValue);
}

long long TVXAdapterSettings::longLongForKeyWithDefault(std::string_view key, long long defaultValue) const {
  auto value = internalStringForKey(key);
  // The text is wrapped as a value again so that the shared number rules read it. A stored "abc"
  // gives 0, not the default.
  return value ? tvx::settingsLongLongValue(tvx::Value(*value)) : defaultValue;
}

long TVXAdapterSettings::integerForKeyWithDefault(std::string_view key, long defaultValue) const {
  return static_cast<long>(longLongForKeyWithDefault(key, defaultValue));
}

double TVXAdapterSettings::doubleForKeyWithDefault(std::string_view key, double defaultValue) const {
  auto value = internalStringForKey(key);
  return value ? tvx::settingsDoubleValue(tvx::Value(*value)) : defaultValue;
}

bool TVXAdapterSettings::boolForKeyWithDefault(std::string_view key, bool defaultValue) const {
  auto value = internalStringForKey(key);
  return value ? tvx::settingsBoolValue(tvx::Value(*value)) : defaultValue;
}

tvx::Array TVXAdapterSettings::arrayForKeyWithDefault(std::string_view key, const tvx::Array& defaultValue) const {
  auto value = internalStringForKey(key);
  // A stored text that is not a JSON array also counts as present: "{}" gives an empty array and
  // the default is ignored.
  return value ? TVXJSONDeserializeArray(*value).arrayValue() : defaultValue;
}

tvx::Dictionary TVXAdapterSettings::dictionaryForKeyWithDefault(std::string_view key,
                                                                const tvx::Dictionary& defaultValue) const {
  auto value = internalStringForKey(key);
  return value ? TVXJSONDeserializeDictionary(*value).dictionaryValue() : defaultValue;
}
