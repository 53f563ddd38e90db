/*
 * Gives typed access to a key-value store whose entries are read back as text: numbers are parsed
 * from it, and arrays and dictionaries are kept as JSON. The setters for collections end in
 * setStringForKey, which takes the value into memory and schedules the database write; reads are
 * converted on each call. Creating a store loads the database and counts one more launch, so the
 * process shares a single instance, which is also offered to foundation at load. The functions at
 * the end combine that store with the settings and the user defaults to choose values for the
 * logs.
 */
#include "settings/TVXSQLStorage.h"

#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXSettingsValueConversion.h"

TVXSQLStorage::TVXSQLStorage()
    : KeyValueStore({"com.tavrix.morvik.n.sql-storage-lock", "com.tavrix.morvik.n.sql-storage-write", "storage", "storage",
                     "Couldn't insert key/string. key: %@\nvalue: %@\nError: %s"}) {}

TVXSQLStorage::~TVXSQLStorage() = default;

std::shared_ptr<TVXSQLStorage> TVXSQLStorage::create() {
  auto storage = std::shared_ptr<TVXSQLStorage>(new TVXSQLStorage());
  // A database that fails to open does not stop creation: the event is posted and the caller gets
  // a store that lasts as long as the process.
  if (!storage->openDatabaseAndLoadValues()) {
    const auto& url = storage->databaseURL();
    TVXPostErrorEvent(nullptr, "Database initialization failed. Keeping values in memory only. %@",
                      url ? url->absoluteString() : std::string("(null)"));
  }
  // One more launch in both crash-loop counters.
  for (const char* key : {TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle,
                          TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates}) {
    // Has to follow the load, since it builds on the last launch's value: a stored "2" becomes
    // "3".
    storage->setStringForKey(std::to_string(storage->integerForKey(key) + 1), key);
  }
  return storage;
}

// Callers should come here and not to create(), as each create() raises the launch counters again.
std::shared_ptr<TVXSQLStorage> TVXSQLStorage::sharedInstance() {
  static auto* slot = new tvx::SharedStoreSlot<TVXSQLStorage>("settings.storage", &create);
  return slot->get();
}

namespace {
// The shared storage serves foundation's components as their default dictionary storage.
const bool kInstalledAsDefaultDictionaryStorage = [] {
  tvx::setDefaultDictionaryStorageProvider([] { return std::shared_ptr<TVXDictionaryStorage>(TVXSQLStorage::sharedInstance()); });
  return true;
}();
}  // namespace

void TVXSQLStorage::setStringForKey(const std::string& value, std::string_view key) {
  if (key.empty()) return;
  // A write is scheduled only when storeStrings returns true.
  if (storeStrings({{std::string(key), value}})) scheduleWrite();
}

void TVXSQLStorage::setSynchronousStringForKey(const std::string& value, std::string_view key) {
  if (key.empty()) return;
  storeStrings({{std::string(key), value}});
  // Runs whatever storeStrings returned, and the call comes back only after the write step has
  // finished on the write queue.
  writeQueue_->sync([this] { writeTakenValues(); });
}

std::string TVXSQLStorage::stringForKey(std::string_view key) const {
  return readValue(key, [](const tvx::Value& value, bool) { return tvx::settingsDescription(value); });
}

long TVXSQLStorage::integerForKey(std::string_view key) const {
  // Goes through the text form, so a number is parsed again on each read. Where long has 32 bits,
  // larger values are cut.
  return static_cast<long>(tvx::settingsLongLongValue(tvx::Value(stringForKey(key))));
}

double TVXSQLStorage::doubleForKey(std::string_view key) const {
  return tvx::settingsDoubleValue(tvx::Value(stringForKey(key)));
}

void TVXSQLStorage::setArrayForKey(const tvx::Array& array, std::string_view key) { setJSONObjectForKey(tvx::Value(array), key); }

void TVXSQLStorage::setDictionaryForKey(const tvx::Dictionary& dictionary, std::string_view key) {
  setJSONObjectForKey(tvx::Value(dictionary), key);
}

// On failure the key keeps its earlier value, because nothing is stored until the whole text
// exists.
void TVXSQLStorage::setJSONObjectForKey(const tvx::Value& object, std::string_view key) {
  if (key.empty()) return;
  if (!tvx::isValidJSONTopLevelObject(object)) {
    TVXPostErrorEvent(nullptr, "Cannot save invalid JSON object to storage. Object: %@", object);
    return;
  }
  tvx::ErrorRef error;
  auto text = TVXJSONSerialize(object, &error);
  // An error counts as failure even when some text came back with it.
  if (!text || error) {
    TVXPostErrorEvent(nullptr, "Serializing and storing JSON object failed. Error: %@", error);
    return;
  }
  setStringForKey(*text, key);
}

// Returns an empty collection of the wanted kind, never null. A missing key and an empty text both
// give it without an event; text that does not parse posts one first.
tvx::Value TVXSQLStorage::collectionForKey(std::string_view key, bool wantArray) const {
  const tvx::Value empty = wantArray ? tvx::Value(tvx::Array()) : tvx::Value(tvx::Dictionary());
  const std::string text = stringForKey(key);
  if (text.empty()) return empty;
  tvx::ErrorRef error;
  tvx::Value parsed = wantArray ? TVXJSONDeserializeArray(text, &error) : TVXJSONDeserializeDictionary(text, &error);
  if (error) {
    if (wantArray) {
      TVXPostErrorEvent(nullptr, "Error deserializing the array in SQL storage.\nkey: %@\nvalue: %@\nerror: %@",
                        std::string(key), text, error);
    } else {
      TVXPostErrorEvent(nullptr, "Error deserializing the dictionary in SQL storage.\nkey: %@\nvalue: %@\nerror: %@",
                        std::string(key), text, error);
    }
  }
  return parsed.isNull() ? empty : parsed;
}

tvx::Array TVXSQLStorage::arrayForKey(std::string_view key) const { return collectionForKey(key, true).arrayValue(); }

tvx::Dictionary TVXSQLStorage::dictionaryForKey(std::string_view key) const {
  return collectionForKey(key, false).dictionaryValue();
}

const char* const TVXLocalStorageSuiteName = "com.tavrix.mobileads.creative-storage";

// Parses the text itself and asks for no error, so unlike dictionaryForKey it posts no event here
// when the text is unusable.
tvx::Dictionary TVXCachedUserDefaults() {
  const std::string text = TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyCachedUserDefaults);
  if (text.empty()) return {};
  return TVXJSONDeserializeDictionary(text).dictionaryValue();
}

// The setting maps a defaults key to the name used in the logs: with {"k": "n"} and a cached "k"
// of "v", the result is {"n": "v"}.
tvx::StringKeyMap<std::string> TVXLocalStoragePairsToForwardToLogs() {
  tvx::StringKeyMap<std::string> pairs;
  const tvx::Dictionary logNames = TVXSettings::sharedInstance()->dictionaryForKey(TVXSettingsKeyLogsForwardedUserDefaults);
  // With nothing to forward, neither the storage nor the user defaults are touched.
  if (logNames.empty()) return pairs;
  const tvx::Dictionary cached = TVXCachedUserDefaults();
  const auto creativeStorage = tvx::UserDefaults::create(TVXLocalStorageSuiteName);
  for (const auto& [defaultsKey, logName] : logNames) {
    if (!logName.isString()) continue;
    // The app's watched defaults first, so that a creative's pair never stands in for them.
    auto it = cached.find(defaultsKey);
    // A key present in the cache decides even if its value cannot be used; the pair is then left
    // out rather than taken from the creative storage, which may also be null.
    const tvx::Value value = it != cached.end() ? it->second : creativeStorage ? creativeStorage->objectForKey(defaultsKey) : tvx::Value();
    // Collections and nulls are skipped. When two defaults keys share a log name, the later one
    // replaces the earlier.
    if (value.isString() || value.isNumber() || value.isBool()) pairs.insert_or_assign(logName.stringValue(), tvx::settingsDescription(value));
  }
  return pairs;
}
