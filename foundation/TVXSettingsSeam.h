// The one way foundation and diagnostics code reads and pushes settings: typed reads by the key
// constants of foundation/TVXSettingsKeys.h, served by the source that the settings store
// installs. Until a source is installed (the settings store is not linked in), typed reads give
// the type's empty value, untyped reads null, and pushes do nothing. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/TVXSettingsKeys.h"
#include "platform/foundation/Value.h"

namespace tvx {

// What the settings store offers, by key text. Reads never wait; a push is visible to every
// read that starts after it returned.
class SettingsSource {
 public:
  virtual bool boolSetting(std::string_view key) const = 0;
  virtual int64_t integerSetting(std::string_view key) const = 0;
  virtual double doubleSetting(std::string_view key) const = 0;
  virtual std::string stringSetting(std::string_view key) const = 0;
  virtual Array arraySetting(std::string_view key) const = 0;
  virtual Dictionary dictionarySetting(std::string_view key) const = 0;
  // A time-out or interval in seconds: the value when it is a finite number above 0, else the
  // key's built-in default.
  virtual double timeoutSetting(std::string_view key) const = 0;
  // In the kind of the key's default (see settingValueForKey).
  virtual Value typedSetting(std::string_view key) const = 0;
  // Replaces the value; null restores the default.
  virtual void pushSetting(std::string_view key, Value value) = 0;

 protected:
  ~SettingsSource() = default;
};

// The source that reads go to (null: none); it must stay valid until replaced. The settings
// store installs its shared instance.
void setSettingsSource(SettingsSource* source);
// Uninstalls `source` if it is the installed one (a newer source stays).
void clearSettingsSource(const SettingsSource* source);
// Called, when no source is installed, to make and install one (null: none).
void setSettingsSourceMaker(SettingsSource* (*maker)());
// The installed source (made by the maker when there is none yet), or null.
SettingsSource* settingsSource();

// The key's current value in its type.
template <class T>
T setting(const SettingKey<T>& key) {
  const SettingsSource* source = settingsSource();
  if (!source) return T();
  if constexpr (std::is_same_v<T, bool>) {
    return source->boolSetting(key.name);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return source->integerSetting(key.name);
  } else if constexpr (std::is_same_v<T, double>) {
    return source->doubleSetting(key.name);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return source->stringSetting(key.name);
  } else if constexpr (std::is_same_v<T, Array>) {
    return source->arraySetting(key.name);
  } else {
    static_assert(std::is_same_v<T, Dictionary>, "settings keys are bool, int64_t, double, std::string, Array or Dictionary");
    return source->dictionarySetting(key.name);
  }
}

// A time-out in seconds that a pushed value cannot switch off: the key's value when it is a finite
// number above 0, else its built-in default (0 when no source is installed).
inline double timeoutSetting(const SettingKey<double>& key) {
  const SettingsSource* source = settingsSource();
  return source ? source->timeoutSetting(key.name) : 0;
}

// Pushes a value of the key's type.
template <class T>
void setSetting(const SettingKey<T>& key, const std::type_identity_t<T>& value) {
  if (SettingsSource* source = settingsSource()) source->pushSetting(key.name, Value(value));
}

// The current value of the setting by its text: booleans as such, numbers as the number the
// value holds, arrays and dictionaries parsed. Keys without a value give null.
Value settingValueForKey(std::string_view key);
// Replaces the current value (a pushed setting); null restores the default.
void setSettingValueForKey(std::string_view key, Value value);

}  // namespace tvx
