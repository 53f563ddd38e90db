/*
 * Holds a store's current values next to the changed ones awaiting a write. update records a
 * change in both maps, takeValuesToWrite hands the pending map to the writer and leaves it empty,
 * and retryFailedWrites puts back what the writer could not store. storedStringEntries turns a
 * dictionary into text pairs of the kind update takes.
 */
#include "settings/TVXKeyValueStoreState.h"

#include "diagnostics/TVXEventPosting.h"
#include "settings/TVXSettingsValueConversion.h"

namespace tvx {

namespace {
bool holdsString(const StringKeyMap<Value>& values, const std::string& key, const std::string& value) {
  auto it = values.find(key);
  return it != values.end() && it->second.isString() && it->second.stringValue() == value;
}
}  // namespace

bool KeyValueStoreState::update(const std::string& key, std::string value) {
  if (holdsString(values, key, value)) return false;
  // Copied here because the next line moves the value into the pending map.
  values.insert_or_assign(key, Value(value));
  valuesToWrite.insert_or_assign(key, std::move(value));
  return true;
}

StringKeyMap<std::string> KeyValueStoreState::takeValuesToWrite() {
  StringKeyMap<std::string> taken;
  taken.swap(valuesToWrite);
  return taken;
}

void KeyValueStoreState::retryFailedWrites(const StringKeyMap<std::string>& failed) {
  for (const auto& [key, value] : failed) {
    // A key pending again already has its newer text and keeps it.
    if (holdsString(values, key, value) && !valuesToWrite.contains(key)) valuesToWrite.emplace(key, value);
  }
}

std::vector<std::pair<std::string, std::string>> storedStringEntries(const Dictionary& entries) {
  std::vector<std::pair<std::string, std::string>> strings;
  strings.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    auto text = settingsStringValue(value);
    if (!text) {
      TVXPostErrorEvent(nullptr, "Couldn't store value of unsupported kind. key: %@\nvalue: %@", key, value);
      continue;
    }
    strings.emplace_back(key, std::move(*text));
  }
  return strings;
}

}  // namespace tvx
