// What the three key/value stores share: the values in memory as an immutable snapshot that a
// change replaces, changes made on a "-lock" queue, the changed values handed to a "-write"
// queue that writes them into the store's SQLite file in one transaction, and the retry of
// failed writes. Reads take the snapshot on the calling thread without waiting (each thread keeps
// the last snapshot it read and checks one atomic generation number); a change is
// visible to every read that starts after the changing call returned. Subclasses call these
// members as each one's comment says; the write queue may wait on the lock queue, never the
// reverse.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "settings/TVXStringKeyMap.h"

namespace tvx {

class KeyValueDatabase;

class KeyValueStore : public Object {
 public:
  ~KeyValueStore() override;

  // Waits until every change made before the call has been written.
  // REQUIRES: not on the store's write queue.
  void waitForPendingWrites() const;

 protected:
  using Values = StringKeyMap<Value>;

  struct Options {
    const char* lockQueueLabel;
    const char* writeQueueLabel;
    const char* fileName;            // in the SDK's support folder
    const char* table;               // the store's own table name
    const char* insertFailedFormat;  // literal with %@ key, %@ value and %s SQLite's message
    bool exclusionErrorAsDescription = false;
  };
  explicit KeyValueStore(const Options& options);

  // Opens the file and loads its rows into memory over the values there; false when it is not
  // usable. On the creating thread, before the store is shared.
  bool openDatabaseAndLoadValues();
  bool hasDatabase() const { return database_ != nullptr; }
  // The file's URL once the support folder was found by openDatabaseAndLoadValues.
  const std::optional<URL>& databaseURL() const { return databaseURL_; }

  // Any thread: the current values. The reference stays valid until this thread's next read of
  // any store, so `read` callbacks must not read stores themselves.
  const Values& currentValues() const;
  // The value of the key (null when missing) handed to `read`, on the calling thread.
  template <class F>
  auto readValue(std::string_view key, F&& read) const {
    const Values& values = currentValues();
    auto it = values.find(key);
    return it == values.end() ? read(Value::null(), false) : read(it->second, true);
  }

  // Any thread but the lock queue (it waits for it): sets the values that changed (a string
  // never equals a number) and marks them for writing; true when any did. Readers see them when
  // this returns.
  bool storeStrings(std::vector<std::pair<std::string, std::string>> entries);
  // As storeStrings: replaces every value; pending writes are dropped when `dropPendingWrites`.
  void replaceValues(Values values, bool dropPendingWrites);
  // As storeStrings: stores the entries as text (see settingsStringValue; other kinds are refused
  // with an error event), then schedules the write of what changed.
  void mergeEntries(const Dictionary& entries);
  // Any thread: queues a pass on the write queue that takes the values marked for writing, calls
  // didHandOverValues when there were any, and writes them.
  void scheduleWrite();
  virtual void didHandOverValues() {}
  // Write queue: the values marked for writing are taken and written now.
  void writeTakenValues();
  // Write queue: deletes every row.
  void deleteAllRows();

  const DispatchQueueRef lockQueue_;
  const DispatchQueueRef writeQueue_;

 private:
  StringKeyMap<std::string> takeValuesToWrite();
  // Write queue: writes the values in one transaction; a value whose write failed goes out again
  // with the next write unless a newer value replaced it.
  void writeValues(const StringKeyMap<std::string>& values);
  // Lock queue: publishes `values` as the snapshot.
  void publish(std::shared_ptr<const Values> values);
  const Values& refreshCachedValues() const;

  Options options_;
  std::optional<URL> databaseURL_;
  std::unique_ptr<KeyValueDatabase> database_;
  // The snapshot as published (on the lock queue): the pointer first, then its generation
  // (unique in the process), so that a reader that sees a generation finds that snapshot or a
  // newer one. The mutex guards only the pointer's exchange, taken by a reader once per change.
  std::shared_ptr<const Values> loadSnapshot() const;
  mutable std::mutex snapshotMutex_;
  std::shared_ptr<const Values> snapshot_;
  std::atomic<uint64_t> generation_{0};
  StringKeyMap<std::string> valuesToWrite_;  // guarded by the lock queue
};

// The process-wide instance of a store: made by `make` at the first get, dropped after its
// pending writes by the test reset hook of `name`, so that the next get makes a new one; `dropped`
// (if given) is called with the instance as it is dropped, before a new one can be made. Any
// thread; `make` must not get the same instance.
template <class T>
class SharedStoreSlot {
 public:
  SharedStoreSlot(const char* name, std::shared_ptr<T> (*make)(), void (*dropped)(T*) = nullptr)
      : make_(make), dropped_(dropped) {
    registerResetHook(name, [this] { reset(); });
  }
  std::shared_ptr<T> get() {
    std::lock_guard lock(mutex_);
    if (!instance_) instance_ = make_();
    return instance_;
  }

 private:
  void reset() {
    std::shared_ptr<T> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(instance_);
      if (dropped && dropped_) dropped_(dropped.get());
    }
    if (!dropped) return;
    dropped->waitForPendingWrites();
    // Work of an earlier test may still be reading through the settings seam's plain pointer:
    // the replaced store stays alive (idle) until the process ends.
    std::lock_guard lock(mutex_);
    replaced_.push_back(std::move(dropped));
  }

  std::shared_ptr<T> (*const make_)();
  void (*const dropped_)(T*);
  std::mutex mutex_;
  std::shared_ptr<T> instance_;
  std::vector<std::shared_ptr<T>> replaced_;
};

}  // namespace tvx
