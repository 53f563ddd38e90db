#include "platform/foundation/UserDefaults.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/SystemNotifications.h"

namespace tvx {

namespace {

// Data and dates have no JSON form; they are stored as one-key objects with these keys.
constexpr const char* kDataTag = "$tvx.data";
constexpr const char* kDateTag = "$tvx.date";

bool isStorable(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Object: return false;
    case Value::Kind::Double: return std::isfinite(v.doubleValue());
    case Value::Kind::Array:
      for (const auto& item : v.arrayValue()) {
        if (!isStorable(item)) return false;
      }
      return true;
    case Value::Kind::Dictionary:
      for (const auto& [key, item] : v.dictionaryValue()) {
        if (!isStorable(item)) return false;
      }
      return true;
    default: return true;
  }
}

Value encodeForFile(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Data: return Value::dictionary({{kDataTag, base64Encode(v.dataValue())}});
    case Value::Kind::Date: return Value::dictionary({{kDateTag, v.dateValue().timeIntervalSince1970()}});
    case Value::Kind::Array: {
      Array out;
      for (const auto& item : v.arrayValue()) out.push_back(encodeForFile(item));
      return Value(std::move(out));
    }
    case Value::Kind::Dictionary: {
      Dictionary out;
      for (const auto& [key, item] : v.dictionaryValue()) out.emplace(key, encodeForFile(item));
      return Value(std::move(out));
    }
    default: return v;
  }
}

Value decodeFromFile(const Value& v) {
  if (v.isArray()) {
    Array out;
    for (const auto& item : v.arrayValue()) out.push_back(decodeFromFile(item));
    return Value(std::move(out));
  }
  if (!v.isDictionary()) return v;
  const auto& dict = v.dictionaryValue();
  if (dict.size() == 1) {
    if (const Value* d = v.find(kDataTag); d && d->isString()) {
      if (auto data = base64Decode(d->stringValue())) return Value(std::move(*data));
    }
    if (const Value* t = v.find(kDateTag); t && t->isNumber()) {
      return Value(Date::fromTimeIntervalSince1970(t->doubleValue()));
    }
  }
  Dictionary out;
  for (const auto& [key, item] : dict) out.emplace(key, decodeFromFile(item));
  return Value(std::move(out));
}

std::optional<double> parseNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return std::nullopt;
  return d;
}

}  // namespace

struct UserDefaults::Store : std::enable_shared_from_this<UserDefaults::Store> {
  struct Observer {
    std::string key;
    std::shared_ptr<std::function<void(const Value&)>> handler;
  };

  std::string path;
  // Writes of this suite, one at a time, off the callers' threads.
  const DispatchQueueRef writeQueue;
  mutable std::mutex mutex;
  Dictionary values;
  std::map<uint64_t, Observer> observers;
  uint64_t nextObserverId = 1;
  bool dirty = false;           // a change not written yet (guarded by mutex)
  bool writeScheduled = false;  // a write block is queued (guarded by mutex)

  explicit Store(std::string filePath)
      : path(std::move(filePath)),
        writeQueue(DispatchQueue::create("tvx.user-defaults." + path.substr(path.rfind('/') + 1), DispatchQueue::Type::Serial,
                                         QoS::Utility)) {
    removeLeftoverTemporaryFiles();
    auto data = FileManager::defaultManager()->readData(path);
    if (!data) return;
    auto parsed = parseJSON(data->toString());
    if (parsed && parsed->isDictionary()) values = decodeFromFile(*parsed).dictionaryValue();
  }

  // An atomic write that a killed process left half done leaves its temporary file (a whole
  // copy of the suite) beside the file; nothing else writes this suite while it opens.
  void removeLeftoverTemporaryFiles() const {
    auto files = FileManager::defaultManager();
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string prefix = "." + path.substr(path.rfind('/') + 1) + kAtomicWriteTemporarySuffix;
    auto names = files->contentsOfDirectoryAtPath(folder);
    if (!names) return;
    for (const auto& name : *names) {
      if (name.size() == prefix.size() + kAtomicWriteTemporaryRandomLength && name.starts_with(prefix)) {
        files->removeItemAtPath(folder + "/" + name);
      }
    }
  }

  // After a change (mutex held): the suite is written soon, once for every change made until
  // the write takes its copy. True when the caller must queue the write (after unlocking).
  bool markChangedLocked() {
    dirty = true;
    if (writeScheduled) return false;
    writeScheduled = true;
    return true;
  }
  void scheduleWrite() {
    writeQueue->async([self = shared_from_this()] { self->writeNow(); });
  }

  // Write queue: writes the values as they are now when a change is unwritten. False when the
  // write failed (the change stays unwritten and goes with the next write).
  bool writeNow() {
    Dictionary snapshot;
    {
      std::lock_guard lock(mutex);
      writeScheduled = false;
      if (!dirty) return true;
      dirty = false;
      snapshot = values;
    }
    auto text = writeJSON(encodeForFile(Value(std::move(snapshot))));
    ErrorRef error;
    if (text && FileManager::defaultManager()->writeData(Data::fromString(*text), path, true, &error)) return true;
    consoleLog("Couldn't write user defaults to " + path + ": " + (error ? error->localizedDescription() : "no JSON form"));
    std::lock_guard lock(mutex);
    dirty = true;
    return false;
  }

  // Any thread but the write queue: every change made before the call is on disk.
  bool flush() {
    return writeQueue->sync([this] { return writeNow(); });
  }
};

namespace {

std::mutex gRegistryMutex;
std::map<std::string, std::shared_ptr<UserDefaults::Store>> gStores;
std::shared_ptr<UserDefaults> gStandard;

std::string standardSuiteName() {
  std::string identifier = Bundle::main()->bundleIdentifier();
  bool plain = !identifier.empty() && identifier.front() != '.' && identifier.find('/') == std::string::npos;
  return plain ? identifier : "tvx.app";
}

// Writes every suite's unwritten changes. False when one failed.
bool flushAllStores() {
  std::vector<std::shared_ptr<UserDefaults::Store>> stores;
  {
    std::lock_guard lock(gRegistryMutex);
    for (const auto& [path, store] : gStores) stores.push_back(store);
  }
  bool ok = true;
  for (const auto& store : stores) ok = store->flush() && ok;
  return ok;
}

// The app ending or leaving the foreground, and the process exiting, write what is pending.
void flushAtTerminationOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto center = NotificationCenter::defaultCenter();
    for (const char* name : {kApplicationWillTerminateNotification, kApplicationDidEnterBackgroundNotification}) {
      // Registered for the process; the tokens are never removed.
      static std::vector<NotificationObserverTokenRef>* tokens = new std::vector<NotificationObserverTokenRef>();
      tokens->push_back(center->addObserver(name, nullptr, nullptr, [](const Notification&) { flushAllStores(); }));
    }
    std::atexit([] { flushAllStores(); });
  });
}

std::shared_ptr<UserDefaults::Store> storeFor(const std::string& suiteName) {
  flushAtTerminationOnce();
  std::string path = Sandbox::preferencesPath() + "/" + suiteName + ".json";
  std::lock_guard lock(gRegistryMutex);
  auto& store = gStores[path];
  if (!store) {
    FileManager::defaultManager()->createDirectoryAtPath(Sandbox::preferencesPath(), true);
    store = std::make_shared<UserDefaults::Store>(path);
  }
  return store;
}

}  // namespace

UserDefaults::UserDefaults(std::string suiteName, std::shared_ptr<Store> store)
    : suiteName_(std::move(suiteName)), store_(std::move(store)) {}
UserDefaults::~UserDefaults() = default;

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  {
    std::lock_guard lock(gRegistryMutex);
    if (gStandard) return gStandard;
  }
  std::string name = standardSuiteName();
  auto made = std::shared_ptr<UserDefaults>(new UserDefaults(name, storeFor(name)));
  std::lock_guard lock(gRegistryMutex);
  if (!gStandard) gStandard = made;
  return gStandard;
}

std::shared_ptr<UserDefaults> UserDefaults::create(const std::string& suiteName) {
  if (suiteName.empty()) {
    std::string name = standardSuiteName();
    return std::shared_ptr<UserDefaults>(new UserDefaults(name, storeFor(name)));
  }
  if (suiteName.front() == '.' || suiteName.find('/') != std::string::npos || suiteName == "NSGlobalDomain") {
    return nullptr;
  }
  return std::shared_ptr<UserDefaults>(new UserDefaults(suiteName, storeFor(suiteName)));
}

bool UserDefaults::synchronize() { return store_->flush(); }

void UserDefaults::resetForTesting() {
  flushAllStores();
  std::lock_guard lock(gRegistryMutex);
  gStores.clear();
  gStandard.reset();
}

Value UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard lock(store_->mutex);
  auto it = store_->values.find(key);
  return it == store_->values.end() ? Value() : it->second;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isString()) return v.stringValue();
  if (v.isInteger()) return std::to_string(v.integerValue());
  if (v.isDouble()) {
    auto text = writeJSON(v);
    return text ? *text : std::to_string(v.doubleValue());
  }
  return std::nullopt;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isBool()) return v.boolValue() ? 1 : 0;
  if (v.isNumber()) return v.integerValue();
  if (v.isString()) {
    auto d = parseNumber(v.stringValue());
    return d ? Value(*d).integerValue() : 0;
  }
  return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isBool()) return v.boolValue() ? 1 : 0;
  if (v.isNumber()) return v.doubleValue();
  if (v.isString()) return parseNumber(v.stringValue()).value_or(0);
  return 0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isBool()) return v.boolValue();
  if (v.isNumber()) return v.doubleValue() != 0;
  if (v.isString()) {
    const std::string& s = v.stringValue();
    if (s == "YES" || s == "yes" || s == "true" || s == "TRUE" || s == "Y" || s == "y") return true;
    auto d = parseNumber(s);
    return d && *d != 0;
  }
  return false;
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (!v.isArray()) return std::nullopt;
  return v.arrayValue();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (!v.isDictionary()) return std::nullopt;
  return v.dictionaryValue();
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (!v.isData()) return std::nullopt;
  return v.dataValue();
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(store_->mutex);
  return store_->values;
}

void UserDefaults::setObject(Value value, const std::string& key) {
  if (!isStorable(value)) {
    consoleLog("Attempt to set a non-property-list value for key " + key + " in user defaults");
    return;
  }
  std::vector<std::shared_ptr<std::function<void(const Value&)>>> handlers;
  bool scheduleWrite = false;
  {
    std::lock_guard lock(store_->mutex);
    if (value.isNull()) {
      store_->values.erase(key);
    } else {
      store_->values.insert_or_assign(key, value);
    }
    scheduleWrite = store_->markChangedLocked();
    for (const auto& [id, observer] : store_->observers) {
      if (observer.key == key) handlers.push_back(observer.handler);
    }
  }
  if (scheduleWrite) store_->scheduleWrite();
  for (const auto& handler : handlers) (*handler)(value);
  NotificationCenter::defaultCenter()->post(kUserDefaultsDidChangeNotification, sharedFrom(this));
}

std::shared_ptr<UserDefaultsObservation> UserDefaults::observeKey(const std::string& key,
                                                                  std::function<void(const Value&)> handler) {
  auto observation = std::make_shared<UserDefaultsObservation>();
  if (!handler) return observation;
  std::lock_guard lock(store_->mutex);
  observation->store_ = store_;
  observation->id_ = store_->nextObserverId++;
  store_->observers.emplace(observation->id_,
                            Store::Observer{key, std::make_shared<std::function<void(const Value&)>>(std::move(handler))});
  return observation;
}

Object::ValueObserverId UserDefaults::addValueObserver(const std::string& key, std::function<void()> handler) {
  if (!handler) return 0;
  auto observation = observeKey(key, [handler = std::move(handler)](const Value&) { handler(); });
  std::lock_guard lock(valueObserversMutex_);
  const ValueObserverId id = nextValueObserverId_++;
  valueObservers_.emplace(id, std::move(observation));
  return id;
}

void UserDefaults::removeValueObserver(ValueObserverId id) {
  std::shared_ptr<UserDefaultsObservation> observation;
  {
    std::lock_guard lock(valueObserversMutex_);
    auto it = valueObservers_.find(id);
    if (it == valueObservers_.end()) return;
    observation = std::move(it->second);
    valueObservers_.erase(it);
  }
  observation->invalidate();
}

void UserDefaultsObservation::invalidate() {
  auto store = store_.lock();
  store_.reset();
  if (!store) return;
  std::lock_guard lock(store->mutex);
  store->observers.erase(id_);
}

UserDefaultsObservation::~UserDefaultsObservation() { invalidate(); }

}  // namespace tvx
