#include "settings/TVXSettings.h"

#include "diagnostics/TVXEventPosting.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXJSON.h"
#include "settings/TVXKeyValueDatabase.h"
#include "settings/TVXPersistentStateReset.h"
#include "settings/TVXSettingsSupportDirectory.h"
#include "settings/TVXSettingsValueConversion.h"

namespace {

constexpr char kMissingKeyMessage[] = "Settings key must have a default value. Key: %@";

tvx::StringKeyMap<tvx::Value> defaultValues() {
  tvx::StringKeyMap<tvx::Value> values;
  for (auto& [key, value] : TVXSettingsDefaults()) values.emplace(key, value);
  return values;
}

// Parses JSON text of the given kind; the empty collection after an error event otherwise.
tvx::Value collectionForKey(std::string_view key, const tvx::Value& value, bool wantArray) {
  tvx::Value empty = wantArray ? tvx::Value(tvx::Array()) : tvx::Value(tvx::Dictionary());
  if (value.isNull()) return empty;
  const std::string text = tvx::settingsDescription(value);
  tvx::ErrorRef error;
  tvx::Value parsed = wantArray ? TVXJSONDeserializeArray(text, &error) : TVXJSONDeserializeDictionary(text, &error);
  if (!parsed.isNull()) return parsed;
  TVXPostErrorEvent(nullptr, "Error deserializing JSON object.\nkey: %@\nvalue: %@\nerror: %@", std::string(key),
                    text, error);
  return empty;
}

}  // namespace

TVXSettings::TVXSettings()
    : values_(defaultValues()),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.settings-lock", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInteractive)),
      writeQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.settings-write", tvx::DispatchQueue::Type::Serial,
                                                 tvx::QoS::Utility)) {}

TVXSettings::~TVXSettings() = default;

std::shared_ptr<TVXSettings> TVXSettings::create() {
  auto settings = std::shared_ptr<TVXSettings>(new TVXSettings());
  try {
    if (settings->openDatabase()) settings->loadDatabaseValues();
  } catch (...) {
    TVXPostErrorEvent(nullptr, "Exception raised when initializing TVXSettings.");
  }
  return settings;
}

std::shared_ptr<TVXSettings> TVXSettings::sharedInstance() {
  static auto* shared = [] {
    auto* instance = new std::shared_ptr<TVXSettings>(create());
    if (tvx::shouldResetPersistentState(*instance)) (*instance)->resetToDefaults();
    return instance;
  }();
  return *shared;
}

bool TVXSettings::openDatabase() {
  auto directory = tvx::settingsSupportDirectoryPath();
  if (!directory) return false;
  database_ = tvx::KeyValueDatabase::open({*directory + "/Settings", "settings", false});
  return database_ != nullptr;
}

void TVXSettings::loadDatabaseValues() {
  for (auto& [name, value] : database_->loadRows()) values_.insert_or_assign(std::move(name), tvx::Value(std::move(value)));
}

void TVXSettings::resetToDefaults() {
  auto defaults = defaultValues();
  lockQueue_->sync([&] { values_ = std::move(defaults); });
}

void TVXSettings::addEntriesFromDictionary(const tvx::Dictionary& entries) {
  std::vector<std::pair<std::string, std::string>> pushed;
  pushed.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    auto text = tvx::settingsStringValue(value);
    if (!text) {
      TVXPostErrorEvent(nullptr, "Couldn't store settings value. key: %@\nvalue: %@", key, value);
      continue;
    }
    pushed.emplace_back(key, std::move(*text));
  }
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, pushed = std::move(pushed)]() mutable {
    for (auto& [key, value] : pushed) self->updateValuesWithStringForKey(std::move(value), key);
    self->writeUpdates();
  });
}

void TVXSettings::updateValuesWithStringForKey(std::string value, const std::string& key) {
  auto it = values_.find(key);
  if (it != values_.end() && it->second.isString() && it->second.stringValue() == value) return;
  values_.insert_or_assign(key, tvx::Value(value));
  valuesToWrite_.insert_or_assign(key, std::move(value));
}

void TVXSettings::writeUpdates() {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self] {
    if (self->valuesToWrite_.empty()) return;
    tvx::StringKeyMap<std::string> taken;
    taken.swap(self->valuesToWrite_);
    self->writeQueue_->async([self, taken = std::move(taken)] { self->writeUpdatedValues(taken); });
    tvx::DispatchQueue::global(tvx::QoS::Default)->async([] {});
  });
}

void TVXSettings::writeUpdatedValues(const tvx::StringKeyMap<std::string>& values) {
  if (!database_) return;
  tvx::StringKeyMap<std::string> failed;
  for (const auto& [key, value] : values) {
    if (!database_->insertOrReplace(key, value, "Couldn't insert key/string. key: %@\nstring: %@\nError: %s"))
      failed.emplace(key, value);
  }
  if (failed.empty()) return;
  // A failed value goes out again with the next write, unless a newer value replaced it.
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, failed = std::move(failed)] {
    for (const auto& [key, value] : failed) {
      auto it = self->values_.find(key);
      bool current = it != self->values_.end() && it->second.isString() && it->second.stringValue() == value;
      if (current && !self->valuesToWrite_.contains(key)) self->valuesToWrite_.emplace(key, value);
    }
  });
}

void TVXSettings::waitForPendingWrites() const {
  // A merge hands over in a second pass on the lock queue; the write follows on the write queue.
  lockQueue_->sync([] {});
  lockQueue_->sync([] {});
  writeQueue_->sync([] {});
}

template <class F>
auto TVXSettings::readValue(std::string_view key, F&& read) const {
  bool found = false;
  decltype(read(tvx::Value::null())) result{};
  lockQueue_->sync([&] {
    auto it = values_.find(key);
    found = it != values_.end();
    result = read(found ? it->second : tvx::Value::null());
  });
  if (!found) TVXPostErrorEvent(nullptr, kMissingKeyMessage, std::string(key));
  return result;
}

tvx::Value TVXSettings::objectForKey(std::string_view key) const {
  return readValue(key, [](const tvx::Value& v) { return v; });
}

std::string TVXSettings::stringForKey(std::string_view key) const {
  return tvx::settingsDescription(objectForKey(key));
}

tvx::StringKeyMap<std::string> TVXSettings::stringsForKeys(const std::vector<std::string>& keys) const {
  tvx::StringKeyMap<std::string> strings;
  std::vector<std::string> missing;
  lockQueue_->sync([&] {
    for (const auto& key : keys) {
      auto it = values_.find(key);
      if (it == values_.end()) missing.push_back(key);
      strings.insert_or_assign(key, it == values_.end() ? std::string() : tvx::settingsDescription(it->second));
    }
  });
  for (const auto& key : missing) TVXPostErrorEvent(nullptr, kMissingKeyMessage, key);
  return strings;
}

long long TVXSettings::longLongForKey(std::string_view key) const {
  return readValue(key, [](const tvx::Value& v) { return tvx::settingsLongLongValue(v); });
}

long TVXSettings::integerForKey(std::string_view key) const { return static_cast<long>(longLongForKey(key)); }

double TVXSettings::doubleForKey(std::string_view key) const {
  return readValue(key, [](const tvx::Value& v) { return tvx::settingsDoubleValue(v); });
}

bool TVXSettings::boolForKey(std::string_view key) const {
  return readValue(key, [](const tvx::Value& v) { return tvx::settingsBoolValue(v); });
}

tvx::Array TVXSettings::arrayForKey(std::string_view key) const {
  return collectionForKey(key, objectForKey(key), true).arrayValue();
}

tvx::Dictionary TVXSettings::dictionaryForKey(std::string_view key) const {
  return collectionForKey(key, objectForKey(key), false).dictionaryValue();
}

tvx::Array TVXSettingsExperimentIDs() { return TVXSettings::sharedInstance()->arrayForKey(TVXSettingsKeyExperimentIDs); }

namespace tvx {

Value settingsTypedValueForKey(std::string_view key) {
  enum class Kind { Bool, Integer, Double, Array, Dictionary, Other };
  static const auto* kinds = [] {
    auto* map = new StringKeyMap<Kind>();
    for (const auto& [k, v] : TVXSettingsDefaults()) {
      Kind kind = v.isBool() ? Kind::Bool : v.isInteger() ? Kind::Integer : v.isDouble() ? Kind::Double : Kind::Other;
      if (v.isString() && !v.stringValue().empty() && v.stringValue().front() == '[') kind = Kind::Array;
      if (v.isString() && !v.stringValue().empty() && v.stringValue().front() == '{') kind = Kind::Dictionary;
      map->emplace(k, kind);
    }
    return map;
  }();
  auto settings = TVXSettings::sharedInstance();
  auto it = kinds->find(key);
  switch (it == kinds->end() ? Kind::Other : it->second) {
    case Kind::Bool: return settings->boolForKey(key);
    case Kind::Integer: return settings->longLongForKey(key);
    case Kind::Double: return settings->doubleForKey(key);
    case Kind::Array: return Value(settings->arrayForKey(key));
    case Kind::Dictionary: return Value(settings->dictionaryForKey(key));
    case Kind::Other: return settings->objectForKey(key);
  }
  return Value();
}

}  // namespace tvx
