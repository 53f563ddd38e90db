#include "settings/TVXSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXApplicationHooks.h"
#include "settings/TVXSettingsValueConversion.h"

namespace {

constexpr char kMissingKeyMessage[] = "Settings key must have a default value. Key: %@";

tvx::StringKeyMap<tvx::Value> defaultValues() {
  tvx::StringKeyMap<tvx::Value> values;
  for (auto& [key, value] : TVXSettingsDefaults()) values.emplace(key, value);
  return values;
}

// The last text parsed for each collection key and kind, and what it gave: a load reads the same
// few collections again and again, and their texts (scripts, lists) cost more to parse than to
// compare. A changed text parses afresh; a text that fails to parse is never kept.
class ParsedCollections {
 public:
  ParsedCollections() {
    tvx::registerResetHook("settings.parsed-collections", [this] {
      std::unordered_map<std::string, Entry> old;
      std::lock_guard lock(mutex_);
      old.swap(entries_);
    });
  }
  std::optional<tvx::Value> find(const std::string& slot, const std::string& text) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(slot);
    if (it == entries_.end() || it->second.text != text) return std::nullopt;
    return it->second.parsed;
  }
  void keep(std::string slot, std::string text, tvx::Value parsed) {
    Entry old;
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[std::move(slot)];
    std::swap(old, entry);
    entry = Entry{std::move(text), std::move(parsed)};
  }

 private:
  struct Entry {
    std::string text;
    tvx::Value parsed;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

ParsedCollections& parsedCollections() {
  static auto* collections = new ParsedCollections();  // never destroyed: any thread may read settings at exit
  return *collections;
}

// Parses JSON text of the given kind; the empty collection after an error event otherwise.
tvx::Value collectionForKey(std::string_view key, const tvx::Value& value, bool wantArray) {
  tvx::Value empty = wantArray ? tvx::Value(tvx::Array()) : tvx::Value(tvx::Dictionary());
  if (value.isNull()) return empty;
  std::string text = tvx::settingsDescription(value);
  std::string slot = std::string(wantArray ? "[" : "{") + std::string(key);
  if (auto parsed = parsedCollections().find(slot, text)) return std::move(*parsed);
  tvx::ErrorRef error;
  tvx::Value parsed = wantArray ? TVXJSONDeserializeArray(text, &error) : TVXJSONDeserializeDictionary(text, &error);
  if (!parsed.isNull()) {
    parsedCollections().keep(std::move(slot), std::move(text), parsed);
    return parsed;
  }
  TVXPostErrorEvent(nullptr, "Error deserializing JSON object.\nkey: %@\nvalue: %@\nerror: %@", std::string(key),
                    text, error);
  return empty;
}

bool startsWithWebScheme(std::string_view text) {
  auto startsWith = [text](std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
             return p == std::tolower(static_cast<unsigned char>(c));
           });
  };
  return startsWith("http:") || startsWith("https:");
}

// Whether the text is an absolute http(s) URL with a host. Text that does not begin with such a
// scheme is no such URL and is not parsed (the defaults hold long scripts).
bool isWebURL(const tvx::Value& value) {
  if (!value.isString() || !startsWithWebScheme(value.stringValue())) return false;
  auto url = tvx::URL::parse(value.stringValue());
  if (!url || !url->host() || url->host()->empty()) return false;
  std::string scheme = url->scheme();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https";
}

// The URL settings: the keys whose built-in default is an http(s) URL, found once per process
// in `builtIn` (the built-in defaults a store has made already) or, without it, in new ones.
const tvx::StringKeyMap<tvx::Value>& URLDefaults(const tvx::StringKeyMap<tvx::Value>* builtIn = nullptr) {
  static const auto* defaults = [builtIn] {
    auto* urls = new tvx::StringKeyMap<tvx::Value>();
    auto add = [urls](const auto& all) {
      for (const auto& [key, value] : all) {
        if (isWebURL(value)) urls->emplace(key, value);
      }
    };
    if (builtIn) {
      add(*builtIn);
    } else {
      add(TVXSettingsDefaults());
    }
    return urls;
  }();
  return *defaults;
}

// A URL setting whose value is no http(s) URL gets its built-in default back, after an error
// event: one bad push must not cut the SDK off its servers.
tvx::Dictionary withUsableURLs(tvx::Dictionary entries) {
  const auto& defaults = URLDefaults();
  for (auto& [key, value] : entries) {
    auto builtIn = defaults.find(key);
    if (builtIn == defaults.end() || value.isNull() || isWebURL(value)) continue;
    TVXPostErrorEvent(nullptr, "Settings URL value refused. Key: %@\nValue: %@", key, value);
    value = builtIn->second;
  }
  return entries;
}

}  // namespace

TVXSettings::TVXSettings()
    : KeyValueStore({"com.tavrix.morvik.n.settings-lock", "com.tavrix.morvik.n.settings-write", "Settings", "settings",
                     "Couldn't insert key/string. key: %@\nstring: %@\nError: %s"}) {
  auto defaults = defaultValues();
  URLDefaults(&defaults);
  replaceValues(std::move(defaults), false);
}

TVXSettings::~TVXSettings() = default;

std::shared_ptr<TVXSettings> TVXSettings::create() {
  auto settings = std::shared_ptr<TVXSettings>(new TVXSettings());
  try {
    settings->openDatabaseAndLoadValues();
  } catch (...) {
    TVXPostErrorEvent(nullptr, "Exception raised when initializing TVXSettings.");
  }
  // A stored row that no longer passes (written before pushes were checked) is replaced.
  tvx::Dictionary stored;
  for (const auto& entry : URLDefaults()) {
    const std::string& key = entry.first;
    settings->readValue(key, [&](const tvx::Value& current, bool) {
      if (!isWebURL(current)) stored.emplace(key, current);
      return 0;
    });
  }
  if (!stored.empty()) settings->mergeEntries(withUsableURLs(std::move(stored)));
  return settings;
}

std::shared_ptr<TVXSettings> TVXSettings::sharedInstance() {
  static auto* slot = new tvx::SharedStoreSlot<TVXSettings>(
      "settings.shared",
      [] {
        auto instance = create();
        tvx::setSettingsSource(instance.get());  // so that the decision may read through the seam
        if (tvx::shouldResetPersistentState(instance)) instance->resetToDefaults();
        return instance;
      },
      // The seam lets go of the store as the store goes, so a store made while a test's reset runs
      // (by work of an earlier test) cannot stay installed once dropped.
      [](TVXSettings* dropped) { tvx::clearSettingsSource(dropped); });
  return slot->get();
}

void TVXSettings::resetToDefaults() {
  replaceValues(defaultValues(), false);
}

void TVXSettings::addEntriesFromDictionary(const tvx::Dictionary& entries) { mergeEntries(withUsableURLs(entries)); }

void TVXSettings::didHandOverValues() {
  tvx::DispatchQueue::global(tvx::QoS::Default)->async(
      [] { TVXPostNotification(TVXNotificationDidUpdateSettings, tvx::applicationObject()); });
}

template <class F>
auto TVXSettings::readValueOrReport(std::string_view key, F&& read) const {
  bool found = false;
  auto result = readValue(key, [&](const tvx::Value& value, bool present) {
    found = present;
    return read(value);
  });
  if (!found) TVXPostErrorEvent(nullptr, kMissingKeyMessage, std::string(key));
  return result;
}

tvx::Value TVXSettings::objectForKey(std::string_view key) const {
  return readValueOrReport(key, [](const tvx::Value& v) { return v; });
}

std::string TVXSettings::stringForKey(std::string_view key) const {
  return readValueOrReport(key, [](const tvx::Value& v) { return tvx::settingsDescription(v); });
}

tvx::StringKeyMap<std::string> TVXSettings::stringsForKeys(const std::vector<std::string>& keys) const {
  tvx::StringKeyMap<std::string> strings;
  std::vector<std::string> missing;
  const Values& values = currentValues();
  for (const auto& key : keys) {
    auto it = values.find(key);
    if (it == values.end()) missing.push_back(key);
    strings.insert_or_assign(key, it == values.end() ? std::string() : tvx::settingsDescription(it->second));
  }
  for (const auto& key : missing) TVXPostErrorEvent(nullptr, kMissingKeyMessage, key);
  return strings;
}

long long TVXSettings::longLongForKey(std::string_view key) const {
  std::optional<tvx::Value> unreadable;
  const long long result = readValueOrReport(key, [&](const tvx::Value& v) -> long long {
    if (v.isNull()) return 0;
    if (auto integer = tvx::settingsWholeIntegerValue(v)) return *integer;
    unreadable = v;
    return 0;
  });
  if (!unreadable) return result;
  // Text that is not wholly a number reads as the key's built-in default.
  TVXPostErrorEvent(nullptr, "Settings value is not a number. Key: %@\nValue: %@", std::string(key), *unreadable);
  return tvx::settingsWholeIntegerValue(TVXSettingsDefaults()[std::string(key)]).value_or(0);
}

long TVXSettings::integerForKey(std::string_view key) const { return static_cast<long>(longLongForKey(key)); }

double TVXSettings::doubleForKey(std::string_view key) const {
  return readValueOrReport(key, [](const tvx::Value& v) { return tvx::settingsDoubleValue(v); });
}

double TVXSettings::timeoutSetting(std::string_view key) const {
  const double value = doubleForKey(key);
  if (std::isfinite(value) && value > 0) return value;
  TVXPostErrorEvent(nullptr, "Settings time-out must be a positive number. Key: %@\nValue: %@", std::string(key),
                    objectForKey(key));
  const double builtIn = tvx::settingsDoubleValue(TVXSettingsDefaults()[std::string(key)]);
  return std::isfinite(builtIn) && builtIn > 0 ? builtIn : 0;
}

bool TVXSettings::boolForKey(std::string_view key) const {
  return readValueOrReport(key, [](const tvx::Value& v) { return tvx::settingsBoolValue(v); });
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

namespace {

// A number as it is; stored text as the number it spells (an integer when it is a whole number
// an int64 holds exactly, else a double); anything else 0.
tvx::Value numberValue(const tvx::Value& value) {
  if (value.isNumber()) return value;
  const double d = tvx::settingsDoubleValue(value);
  if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return static_cast<int64_t>(d);
  return d;
}

// The shared settings serve the seam; a test's reset uninstalls them as it drops them.
const bool kSeamSourceInstalled = [] {
  tvx::setSettingsSourceMaker([]() -> tvx::SettingsSource* { return TVXSettings::sharedInstance().get(); });
  return true;
}();

// How typedSetting answers for a key of the declared type.
enum class Kind { Bool, Number, Array, Dictionary, Other };

template <class T>
constexpr Kind kindOf() {
  if constexpr (std::is_same_v<T, bool>) return Kind::Bool;
  if constexpr (std::is_arithmetic_v<T>) return Kind::Number;
  if constexpr (std::is_same_v<T, tvx::Array>) return Kind::Array;
  if constexpr (std::is_same_v<T, tvx::Dictionary>) return Kind::Dictionary;
  return Kind::Other;
}

}  // namespace

tvx::Value TVXSettings::typedSetting(std::string_view key) const {
  static const auto* kinds = [] {
    using tvx::Array;
    using tvx::Dictionary;
    auto* map = new tvx::StringKeyMap<Kind>();
#define TVX_SETTINGS_KIND(name, text, type, value) map->emplace(text, kindOf<type>());
    TVX_SETTINGS_KEYS(TVX_SETTINGS_KIND)
#undef TVX_SETTINGS_KIND
    return map;
  }();
  auto it = kinds->find(key);
  switch (it == kinds->end() ? Kind::Other : it->second) {
    case Kind::Bool: return boolForKey(key);
    case Kind::Number: return numberValue(objectForKey(key));
    case Kind::Array: return tvx::Value(arrayForKey(key));
    case Kind::Dictionary: return tvx::Value(dictionaryForKey(key));
    case Kind::Other: return objectForKey(key);
  }
  return tvx::Value();
}

void TVXSettings::pushSetting(std::string_view key, tvx::Value value) {
  if (value.isNull()) value = TVXSettingsDefaults()[std::string(key)];
  if (!value.isNull()) addEntriesFromDictionary({{std::string(key), std::move(value)}});
}
