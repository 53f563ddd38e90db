#include "settings/TVXSettings.h"

#include "diagnostics/TVXEventPosting.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXKeyValueDatabase.h"
#include "settings/TVXKeyValueStoreState.h"
#include "settings/TVXApplicationHooks.h"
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
    : state_(std::make_unique<tvx::KeyValueStoreState>()),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.settings-lock", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInteractive)),
      writeQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.settings-write", tvx::DispatchQueue::Type::Serial,
                                                 tvx::QoS::Utility)) {
  state_->values = defaultValues();
}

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
  auto directory = TVXTavrixMobileAdsSupportDirectoryURL();
  if (!directory) return false;
  database_ = tvx::KeyValueDatabase::open({directory->appendingPathComponent("Settings").path(), "settings", false});
  return database_ != nullptr;
}

// Runs on the creating thread, before the store is shared.
void TVXSettings::loadDatabaseValues() {
  for (auto& [name, value] : database_->loadRows())
    state_->values.insert_or_assign(std::move(name), tvx::Value(std::move(value)));
}

void TVXSettings::resetToDefaults() {
  auto defaults = defaultValues();
  lockQueue_->sync([&] { state_->values = std::move(defaults); });
}

void TVXSettings::addEntriesFromDictionary(const tvx::Dictionary& entries) {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, pushed = tvx::storedStringEntries(entries)]() mutable {
    for (auto& [key, value] : pushed) self->state_->update(key, std::move(value));
    self->writeUpdates();
  });
}

void TVXSettings::writeUpdates() {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self] {
    if (self->state_->valuesToWrite.empty()) return;
    self->writeQueue_->async([self, taken = self->state_->takeValuesToWrite()] { self->writeUpdatedValues(taken); });
    tvx::DispatchQueue::global(tvx::QoS::Default)->async(
        [] { TVXPostNotification(TVXNotificationDidUpdateSettings, tvx::applicationObject()); });
  });
}

void TVXSettings::writeUpdatedValues(const tvx::StringKeyMap<std::string>& values) {
  if (!database_) return;
  auto failed = database_->insertOrReplaceAll(values, "Couldn't insert key/string. key: %@\nstring: %@\nError: %s");
  if (failed.empty()) return;
  // A failed value goes out again with the next write, unless a newer value replaced it.
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, failed = std::move(failed)] { self->state_->retryFailedWrites(failed); });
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
    auto it = state_->values.find(key);
    found = it != state_->values.end();
    result = read(found ? it->second : tvx::Value::null());
  });
  if (!found) TVXPostErrorEvent(nullptr, kMissingKeyMessage, std::string(key));
  return result;
}

tvx::Value TVXSettings::objectForKey(std::string_view key) const {
  return readValue(key, [](const tvx::Value& v) { return v; });
}

std::string TVXSettings::stringForKey(std::string_view key) const {
  return readValue(key, [](const tvx::Value& v) { return tvx::settingsDescription(v); });
}

tvx::StringKeyMap<std::string> TVXSettings::stringsForKeys(const std::vector<std::string>& keys) const {
  tvx::StringKeyMap<std::string> strings;
  std::vector<std::string> missing;
  lockQueue_->sync([&] {
    for (const auto& key : keys) {
      auto it = state_->values.find(key);
      if (it == state_->values.end()) missing.push_back(key);
      strings.insert_or_assign(key, it == state_->values.end() ? std::string() : tvx::settingsDescription(it->second));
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

std::optional<tvx::URL> TVXTavrixMobileAdsSupportDirectoryURL() {
  auto fileManager = tvx::FileManager::defaultManager();
  tvx::ErrorRef error;
  auto support = fileManager->urlForDirectory(tvx::SearchPathDirectory::ApplicationSupport, true, &error);
  if (!support || error) {
    TVXPostErrorEvent(nullptr, "Couldn't locate application support directory. %@", error);
    return std::nullopt;
  }
  tvx::URL folder = support->appendingPathComponent("TavrixMobileAds", true);
  if (!fileManager->createDirectoryAtPath(folder.path(), true, &error)) {
    TVXPostErrorEvent(nullptr, "Failed to create Tavrix Mobile Ads SDK support directory. %@", error);
    return std::nullopt;
  }
  return folder;
}

tvx::Array TVXSettingsExperimentIDs() { return TVXSettings::sharedInstance()->arrayForKey(TVXSettingsKeyExperimentIDs); }

tvx::Dictionary TVXForwardedUserDefaults() {
  tvx::Dictionary forwarded;
  auto defaults = tvx::UserDefaults::standard();
  for (const auto& key : TVXSettings::sharedInstance()->arrayForKey(TVXSettingsKeyForwardedUserDefaults)) {
    if (!key.isString()) continue;
    tvx::Value value = defaults->objectForKey(key.stringValue());
    if (!value.isNull()) forwarded.insert_or_assign(key.stringValue(), std::move(value));
  }
  return forwarded;
}

namespace tvx {

Value settingsTypedValueForKey(std::string_view key) {
  enum class Kind { Bool, Integer, Double, Array, Dictionary, Other };
  static const auto* kinds = [] {
    auto* map = new StringKeyMap<Kind>();
    for (const auto& [k, v] : TVXSettingsDefaults()) {
      const std::string& text = v.stringValue();
      Kind kind = v.isBool() ? Kind::Bool : v.isInteger() ? Kind::Integer : v.isDouble() ? Kind::Double : Kind::Other;
      if (v.isString() && !text.empty()) kind = text[0] == '[' ? Kind::Array : text[0] == '{' ? Kind::Dictionary : kind;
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
