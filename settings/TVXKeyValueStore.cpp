/*
 * Keeps settings in memory as immutable snapshots and writes changes to the database behind them.
 * storeStrings copies the current map on the lock queue, records the changes in valuesToWrite_ and
 * publishes the copy; scheduleWrite queues a pass that takes the recorded values and writes them,
 * and writeValues hands failed ones back. Reads go through currentValues, which compares
 * generation_ with this thread's cached snapshots and refreshes a slot only on a mismatch.
 * openDatabaseAndLoadValues has to run before the store is shared, because it publishes outside
 * the lock queue.
 */
#include "settings/TVXKeyValueStore.h"

#include <array>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXReporting.h"
#include "settings/TVXKeyValueDatabase.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsValueConversion.h"

namespace tvx {

namespace {

// Snapshot generations, unique across every store of the process, so that a thread's cached
// snapshot is current exactly when its generation is the store's.
std::atomic<uint64_t> gLastGeneration{0};

// The last snapshot this thread read of a few stores.
struct CachedSnapshot {
  const void* store = nullptr;
  // 0 marks an empty slot: the first published generation is 1, so it matches no store.
  uint64_t generation = 0;
  std::shared_ptr<const StringKeyMap<Value>> values;
};
constexpr size_t kCachedStores = 4;
thread_local std::array<CachedSnapshot, kCachedStores> tCachedSnapshots;
// Slots are reused in turn: a fifth store read on a thread gets 4 % 4 = 0 and takes over the first
// slot.
thread_local size_t tNextCachedSnapshot = 0;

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
      options_(options) {
  publish(std::make_shared<const Values>());  // before the store is shared
}

KeyValueStore::~KeyValueStore() = default;

bool KeyValueStore::openDatabaseAndLoadValues() {
  auto directory = TVXTavrixMobileAdsSupportDirectoryURL();
  if (!directory) return false;
  databaseURL_ = directory->appendingPathComponent(options_.fileName);
  database_ = KeyValueDatabase::open({databaseURL_->path(), options_.table, options_.exclusionErrorAsDescription});
  if (!database_) return false;
  auto values = std::make_shared<Values>(*loadSnapshot());
  // Rows win over values already in memory, and nothing is marked for writing since the rows came
  // from the file.
  for (auto& [name, value] : database_->loadRows()) values->insert_or_assign(std::move(name), Value(std::move(value)));
  publish(std::move(values));  // before the store is shared
  return true;
}

std::shared_ptr<const KeyValueStore::Values> KeyValueStore::loadSnapshot() const {
  std::lock_guard lock(snapshotMutex_);
  return snapshot_;
}

void KeyValueStore::publish(std::shared_ptr<const Values> values) {
  {
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(values);
  }
  // Released after the pointer was set and paired with the acquiring load in currentValues. The
  // other way round, a reader could cache the old map under the new number and keep it.
  generation_.store(gLastGeneration.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

const KeyValueStore::Values& KeyValueStore::currentValues() const {
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  for (const auto& cached : tCachedSnapshots)
    if (cached.generation == generation) return *cached.values;
  return refreshCachedValues();
}

const KeyValueStore::Values& KeyValueStore::refreshCachedValues() const {
  // This store's stale entry when there is one, so that a thread keeps one snapshot per store.
  CachedSnapshot* slot = nullptr;
  for (auto& cached : tCachedSnapshots)
    if (cached.store == this) slot = &cached;
  if (!slot) slot = &tCachedSnapshots[tNextCachedSnapshot++ % kCachedStores];
  // Read before the snapshot: if 8 is published between the two, its map is cached under 7 and the
  // next read refreshes once more. In the reverse order an old map could be cached as 8 and stay.
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  *slot = {this, generation, loadSnapshot()};  // that generation's snapshot or a newer one
  return *slot->values;
}

bool KeyValueStore::storeStrings(std::vector<std::pair<std::string, std::string>> entries) {
  return lockQueue_->sync([&] {
    const auto current = loadSnapshot();
    std::shared_ptr<Values> values;
    for (auto& [key, value] : entries) {
      // Compares with the copy once there is one, so repeated keys follow their order: with "a" at
      // "1", entries "2" then "1" end at "1", where a comparison with current would skip the last
      // and leave "2".
      if (holdsString(values ? *values : *current, key, value)) continue;
      if (!values) values = std::make_shared<Values>(*current);
      values->insert_or_assign(key, Value(value));
      valuesToWrite_.insert_or_assign(std::move(key), std::move(value));
    }
    if (!values) return false;
    publish(std::move(values));
    return true;
  });
}

void KeyValueStore::replaceValues(Values values, bool dropPendingWrites) {
  auto replacement = std::make_shared<const Values>(std::move(values));
  lockQueue_->sync([&] {
    // Cleared and published in one block, so no change from storeStrings can fall between the two.
    if (dropPendingWrites) valuesToWrite_.clear();
    publish(std::move(replacement));
  });
}

void KeyValueStore::mergeEntries(const Dictionary& entries) {
  if (storeStrings(storedStringEntries(entries))) scheduleWrite();
}

StringKeyMap<std::string> KeyValueStore::takeValuesToWrite() {
  StringKeyMap<std::string> taken;
  lockQueue_->sync([&] { taken.swap(valuesToWrite_); });
  return taken;
}

void KeyValueStore::scheduleWrite() {
  auto self = sharedFrom(this);
  // Changes made before this pass runs go out with it; a later pass may find nothing.
  writeQueue_->async([self] {
    auto taken = self->takeValuesToWrite();
    if (taken.empty()) return;
    self->didHandOverValues();
    self->writeValues(taken);
  });
}

void KeyValueStore::writeTakenValues() { writeValues(takeValuesToWrite()); }

void KeyValueStore::writeValues(const StringKeyMap<std::string>& values) {
  if (!database_ || values.empty()) return;
  const auto failed = database_->insertOrReplace(values, options_.insertFailedFormat);
  if (failed.empty()) return;
  StringKeyMap<std::string> retry;
  for (const auto& key : failed) retry.emplace(key, values.find(key)->second);
  auto self = sharedFrom(this);
  lockQueue_->async([self, retry = std::move(retry)] {
    const auto current = self->loadSnapshot();
    for (const auto& [key, value] : retry) {
      // Put back only while still current and not already pending. After a failed write of "1", a
      // change to "2" fails the first test; a change to "2" and back to "1" fails the second while
      // that later "1" is still marked.
      if (holdsString(*current, key, value) && !self->valuesToWrite_.contains(key)) self->valuesToWrite_.emplace(key, value);
    }
  });
}

void KeyValueStore::deleteAllRows() {
  if (database_) database_->deleteAllRows();
}

// The queue is serial, so the empty block runs once the passes queued before it are done.
void KeyValueStore::waitForPendingWrites() const { writeQueue_->sync([] {}); }

}  // namespace tvx
