#include "settings/TVXKeyValueStore.h"

#include "diagnostics/TVXEventPosting.h"
#include "foundation/TVXDispatch.h"
#include "settings/TVXKeyValueDatabase.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsValueConversion.h"

namespace tvx {

namespace {

bool holdsString(const StringKeyMap<Value>& values, const std::string& key, const std::string& value) {
  auto it = values.find(key);
  return it != values.end() && it->second.isString() && it->second.stringValue() == value;
}

// The entries as the text they are stored as; entries of other kinds are left out.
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

}  // namespace

KeyValueStore::KeyValueStore(const Options& options)
    : lockQueue_(TVXDispatchQueueCreateInternal(options.lockQueueLabel, DispatchQueue::Type::Serial, QoS::UserInteractive)),
      writeQueue_(TVXDispatchQueueCreateInternal(options.writeQueueLabel, DispatchQueue::Type::Serial, QoS::Utility)),
      options_(options) {}

KeyValueStore::~KeyValueStore() = default;

bool KeyValueStore::openDatabaseAndLoadValues() {
  auto directory = TVXTavrixMobileAdsSupportDirectoryURL();
  if (!directory) return false;
  databaseURL_ = directory->appendingPathComponent(options_.fileName);
  database_ = KeyValueDatabase::open({databaseURL_->path(), options_.table, options_.exclusionErrorAsDescription});
  if (!database_) return false;
  for (auto& [name, value] : database_->loadRows()) values_.insert_or_assign(std::move(name), Value(std::move(value)));
  return true;
}

bool KeyValueStore::updateValue(const std::string& key, std::string value) {
  if (holdsString(values_, key, value)) return false;
  values_.insert_or_assign(key, Value(value));
  valuesToWrite_.insert_or_assign(key, std::move(value));
  return true;
}

StringKeyMap<std::string> KeyValueStore::takeValuesToWrite() {
  StringKeyMap<std::string> taken;
  taken.swap(valuesToWrite_);
  return taken;
}

void KeyValueStore::mergeEntries(const Dictionary& entries) {
  auto self = sharedFrom(this);
  lockQueue_->async([self, pushed = storedStringEntries(entries)]() mutable {
    for (auto& [key, value] : pushed) self->updateValue(key, std::move(value));
    // The hand-over is a pass of its own, after blocks queued meanwhile.
    self->lockQueue_->async([self] {
      if (self->valuesToWrite_.empty()) return;
      self->writeQueue_->async([self, taken = self->takeValuesToWrite()] { self->writeValues(taken); });
      self->didHandOverValues();
    });
  });
}

void KeyValueStore::writeValues(const StringKeyMap<std::string>& values) {
  if (!database_) return;
  StringKeyMap<std::string> failed;
  for (const auto& [key, value] : values)
    if (!database_->insertOrReplace(key, value, options_.insertFailedFormat)) failed.emplace(key, value);
  if (failed.empty()) return;
  auto self = sharedFrom(this);
  lockQueue_->async([self, failed = std::move(failed)] {
    for (const auto& [key, value] : failed) {
      if (holdsString(self->values_, key, value) && !self->valuesToWrite_.contains(key))
        self->valuesToWrite_.emplace(key, value);
    }
  });
}

void KeyValueStore::deleteAllRows() {
  if (database_) database_->deleteAllRows();
}

void KeyValueStore::waitForPendingWrites() const {
  // A merge hands over in a second pass on the lock queue; the write follows on the write queue.
  lockQueue_->sync([] {});
  lockQueue_->sync([] {});
  writeQueue_->sync([] {});
}

}  // namespace tvx
