#include "settings/TVXAdapterSettings.h"

#include "diagnostics/TVXEventPosting.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXJSON.h"
#include "settings/TVXApplicationHooks.h"
#include "settings/TVXKeyValueDatabase.h"
#include "settings/TVXKeyValueStoreState.h"
#include "settings/TVXSettingsValueConversion.h"

TVXAdapterSettings::TVXAdapterSettings()
    : state_(std::make_unique<tvx::KeyValueStoreState>()),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.adapter-settings-lock",
                                                tvx::DispatchQueue::Type::Serial, tvx::QoS::UserInteractive)),
      writeQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.adapter-settings-write",
                                                 tvx::DispatchQueue::Type::Serial, tvx::QoS::Utility)) {}

TVXAdapterSettings::~TVXAdapterSettings() = default;

std::shared_ptr<TVXAdapterSettings> TVXAdapterSettings::create() {
  auto store = std::shared_ptr<TVXAdapterSettings>(new TVXAdapterSettings());
  try {
    if (store->openDatabase()) store->loadDatabaseValues();
  } catch (...) {
    TVXPostErrorEvent(nullptr, "Exception raised when initializing TVXAdapterSettings.");
  }
  return store;
}

std::shared_ptr<TVXAdapterSettings> TVXAdapterSettings::sharedInstance() {
  static auto* shared = [] {
    auto* instance = new std::shared_ptr<TVXAdapterSettings>(create());
    if (tvx::shouldResetPersistentState(TVXSettings::sharedInstance())) (*instance)->clearDatabaseValues();
    return instance;
  }();
  return *shared;
}

bool TVXAdapterSettings::openDatabase() {
  auto directory = TVXTavrixMobileAdsSupportDirectoryURL();
  if (!directory) return false;
  database_ = tvx::KeyValueDatabase::open(
      {directory->appendingPathComponent("AdapterSettings").path(), "adapter_settings", true});
  return database_ != nullptr;
}

// Runs on the creating thread, before the store is shared.
void TVXAdapterSettings::loadDatabaseValues() {
  for (auto& [name, value] : database_->loadRows())
    state_->values.insert_or_assign(std::move(name), tvx::Value(std::move(value)));
}

void TVXAdapterSettings::addEntriesFromDictionary(const tvx::Dictionary& entries) {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, pushed = tvx::storedStringEntries(entries)]() mutable {
    for (auto& [key, value] : pushed) self->state_->update(key, std::move(value));
    self->writeUpdates();
  });
}

void TVXAdapterSettings::writeUpdates() {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self] {
    if (self->state_->valuesToWrite.empty()) return;
    self->writeQueue_->async([self, taken = self->state_->takeValuesToWrite()] { self->writeUpdatedValues(taken); });
  });
}

void TVXAdapterSettings::writeUpdatedValues(const tvx::StringKeyMap<std::string>& values) {
  if (!database_) return;
  auto failed = database_->insertOrReplaceAll(values, "Couldn't insert key/string. key: %@\nstring: %@\nError: %s");
  if (failed.empty()) return;
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, failed = std::move(failed)] { self->state_->retryFailedWrites(failed); });
}

void TVXAdapterSettings::clearDatabaseValues() {
  if (!database_) return;
  // The rows go even when nothing was loaded into memory.
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self] {
    self->state_->values.clear();
    self->state_->valuesToWrite.clear();
    self->writeQueue_->async([self] { self->database_->deleteAllRows(); });
  });
}

void TVXAdapterSettings::waitForPendingWrites() const {
  lockQueue_->sync([] {});
  lockQueue_->sync([] {});
  writeQueue_->sync([] {});
}

std::optional<std::string> TVXAdapterSettings::internalStringForKey(std::string_view key) const {
  std::optional<std::string> value;
  lockQueue_->sync([&] {
    auto it = state_->values.find(key);
    if (it != state_->values.end()) value = tvx::settingsDescription(it->second);
  });
  return value;
}

std::string TVXAdapterSettings::stringForKeyWithDefault(std::string_view key, const std::string& defaultValue) const {
  return internalStringForKey(key).value_or(defaultValue);
}

long long TVXAdapterSettings::longLongForKeyWithDefault(std::string_view key, long long defaultValue) const {
  auto value = internalStringForKey(key);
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
  return value ? TVXJSONDeserializeArray(*value).arrayValue() : defaultValue;
}

tvx::Dictionary TVXAdapterSettings::dictionaryForKeyWithDefault(std::string_view key,
                                                                const tvx::Dictionary& defaultValue) const {
  auto value = internalStringForKey(key);
  return value ? TVXJSONDeserializeDictionary(*value).dictionaryValue() : defaultValue;
}
