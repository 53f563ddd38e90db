// User defaults: the standard suite (named after the main bundle's identifier) and named
// suites, each persisted as a JSON file in the sandbox's Library/Preferences folder. A change
// is stored in memory on the caller's thread; the file is rewritten atomically soon after on
// the suite's own write queue, once for all the changes made meanwhile. synchronize(), the app
// entering the background or terminating, and the process exiting write what is pending.
// Instances of one suite share their state within the process; a new process (or
// resetForTesting) reads the file back. Any thread. Change handlers and the did-change
// notification run on the thread that made the change, after it is stored in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace tvx {

// Posted on NotificationCenter::defaultCenter() after each change; the object is the instance
// through which it was made.
inline constexpr const char* kUserDefaultsDidChangeNotification = "NSUserDefaultsDidChangeNotification";

class UserDefaultsObservation;

class UserDefaults : public Object {
 public:
  static std::shared_ptr<UserDefaults> standard();
  // A named suite; an empty name is the standard suite. nullptr for a name that is no plain
  // file name ("/" inside, a leading ".") or is "NSGlobalDomain".
  static std::shared_ptr<UserDefaults> create(const std::string& suiteName);

  const std::string& suiteName() const { return suiteName_; }

  // The stored value, or null.
  Value objectForKey(const std::string& key) const;
  // Typed lookups, converting as the platform does: strings give numbers and bools ("YES",
  // "true", "1"), numbers give strings and bools; anything else gives the fallback.
  std::optional<std::string> stringForKey(const std::string& key) const;
  int64_t integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  std::optional<Array> arrayForKey(const std::string& key) const;
  std::optional<Dictionary> dictionaryForKey(const std::string& key) const;
  std::optional<Data> dataForKey(const std::string& key) const;
  Dictionary dictionaryRepresentation() const;

  // Stores a copy; null removes. Values holding object references or non-finite doubles are
  // not stored (a console message says so).
  void setObject(Value value, const std::string& key);
  void setInteger(int64_t value, const std::string& key) { setObject(Value(static_cast<long long>(value)), key); }
  void setDouble(double value, const std::string& key) { setObject(Value(value), key); }
  void setBool(bool value, const std::string& key) { setObject(Value(value), key); }
  void removeObjectForKey(const std::string& key) { setObject(Value(), key); }
  // Writes every change made before the call to the file and waits for it; false when the
  // write failed (the changes stay pending and go with the next write). Any thread.
  bool synchronize();

  // Calls `handler` with the new value (null when removed) after each change of `key` made
  // through any instance of this suite, until the observation is invalidated or destroyed.
  std::shared_ptr<UserDefaultsObservation> observeKey(const std::string& key,
                                                      std::function<void(const Value& newValue)> handler);

  // Key-value observation of a key (Object's observable properties): the handler runs after
  // each change of the key made through any instance of this suite.
  ValueObserverId addValueObserver(const std::string& key, std::function<void()> handler) override;
  void removeValueObserver(ValueObserverId id) override;

  // Test hook: writes what is pending, then forgets every suite's in-memory state; later
  // instances read their files again.
  static void resetForTesting();

  struct Store;
  ~UserDefaults() override;

 private:
  UserDefaults(std::string suiteName, std::shared_ptr<Store> store);  // shared from birth: standard(), create()
  std::string suiteName_;
  std::shared_ptr<Store> store_;
  std::mutex valueObserversMutex_;
  std::map<ValueObserverId, std::shared_ptr<UserDefaultsObservation>> valueObservers_;
  ValueObserverId nextValueObserverId_ = 1;
};

class UserDefaultsObservation : public Object {
 public:
  void invalidate();
  ~UserDefaultsObservation() override;

 private:
  friend class UserDefaults;
  std::weak_ptr<UserDefaults::Store> store_;
  uint64_t id_ = 0;
};

}  // namespace tvx
