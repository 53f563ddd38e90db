// What the three key/value stores share: the values in memory guarded by a "-lock" queue, the
// changed values handed to a "-write" queue that writes them into the store's SQLite file, and
// the retry of failed writes. Subclasses call these members as each one's comment says; the
// write queue may wait on the lock queue, never the reverse.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "settings/TVXStringKeyMap.h"

namespace tvx {

class KeyValueDatabase;

class KeyValueStore : public Object {
 public:
  ~KeyValueStore() override;

  // Waits until every change made before the call has been written.
  // REQUIRES: not on the store's queues.
  void waitForPendingWrites() const;

 protected:
  struct Options {
    const char* lockQueueLabel;
    const char* writeQueueLabel;
    const char* fileName;            // in the SDK's support folder
    const char* table;               // the store's own table name
    const char* insertFailedFormat;  // literal with %@ key, %@ value and %s SQLite's message
    bool exclusionErrorAsDescription = false;
  };
  explicit KeyValueStore(const Options& options);

  // Opens the file and loads its rows into memory; false when it is not usable. On the
  // creating thread, before the store is shared.
  bool openDatabaseAndLoadValues();
  bool hasDatabase() const { return database_ != nullptr; }
  // The file's URL once the support folder was found by openDatabaseAndLoadValues.
  const std::optional<URL>& databaseURL() const { return databaseURL_; }

  // Lock queue: sets a changed value (a string never equals a number) and marks it for writing;
  // false when nothing changed.
  bool updateValue(const std::string& key, std::string value);
  // Lock queue: the values to write, leaving none pending.
  StringKeyMap<std::string> takeValuesToWrite();
  // Lock queue, asynchronously: merges the entries as text (see settingsStringValue), then
  // hands what changed to the write queue and calls didHandOverValues.
  void mergeEntries(const Dictionary& entries);
  virtual void didHandOverValues() {}
  // Write queue: writes the values; a value whose write failed goes out again with the next
  // write unless a newer value replaced it.
  void writeValues(const StringKeyMap<std::string>& values);
  // Write queue: deletes every row.
  void deleteAllRows();

  // The value of the key (null when missing) handed to `read` in one pass on the lock queue.
  template <class F>
  auto readValue(std::string_view key, F&& read) const {
    decltype(read(Value::null(), false)) result{};
    lockQueue_->sync([&] {
      auto it = values_.find(key);
      result = it == values_.end() ? read(Value::null(), false) : read(it->second, true);
    });
    return result;
  }

  // Guarded by the lock queue.
  StringKeyMap<Value> values_;
  StringKeyMap<std::string> valuesToWrite_;
  const DispatchQueueRef lockQueue_;
  const DispatchQueueRef writeQueue_;

 private:
  Options options_;
  std::optional<URL> databaseURL_;
  std::unique_ptr<KeyValueDatabase> database_;
};

}  // namespace tvx
