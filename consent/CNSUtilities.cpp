/*
 * Turns raw input from the bundle, the device and JSON text into checked values for the rest of
 * the consent code. JSON strings become data, lose their safety prefix, are parsed and must then
 * prove to be a dictionary. Info.plist lookups treat a value of the wrong type as absent, and the
 * version and status functions replace what they cannot read with fixed fallbacks. Log records are
 * built with the null-tolerant setter, which is how an absent error leaves no key behind.
 */
#include "consent/CNSUtilities.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "consent/CNSAppTransparencyStub.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"

const char* const CNSErrorDomain = "com.tavrix.lorvel";
const char* const CNSVersionString = "2.5.0";
const char* const CNSLogKeyDescription = "description";
const char* const CNSLogKeyError = "error";
const char* const CNSLogKeyLatencyMilliseconds = "latency";
const char* const CNSLogKeyVersion = "adapter_version";
const double CNSLoadTimeoutInterval = 60.0;
const int64_t CNSTransparencyAuthorizationStatusNotAvailable = 100;

namespace {

constexpr std::string_view kSafeJSONPrefix = ")]}'\n";

// The leading integer of a version component ("5a" -> 5); 0 when there is none.
long leadingInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  size_t start = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) i++;
  size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++;
  // A component with no digits, such as "x" or a lone "-", counts as 0.
  if (i == digits) return 0;
  // Only the sign and digits reach strtol, so "10b" gives 10; a number too large for long is
  // clamped to its limit.
  return std::strtol(text.substr(start, i - start).c_str(), nullptr, 10);
}

std::optional<std::string> infoString(const std::string& key) {
  auto value = tvx::Bundle::main()->objectForInfoDictionaryKey(key);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

}  // namespace

std::optional<tvx::Data> CNSDataWithoutSafeJSONPrefix(const std::optional<tvx::Data>& data, tvx::CNSStringEncoding) {
  if (!data) return std::nullopt;
  const auto& bytes = data->vector();
  auto found = std::search(bytes.begin(), bytes.end(), kSafeJSONPrefix.begin(), kSafeJSONPrefix.end());
  if (found == bytes.end()) return data;
  // The prefix has five characters and four are skipped, so the line feed stays as the first byte.
  // That is harmless, since JSON allows white space before the value.
  return tvx::Data(std::vector<uint8_t>(found + (kSafeJSONPrefix.size() - 1), bytes.end()));
}

std::optional<tvx::Dictionary> CNSDictionaryForJSONData(const std::optional<tvx::Data>& data, tvx::ErrorRef* error) {
  auto stripped = CNSDataWithoutSafeJSONPrefix(data, tvx::CNSStringEncoding::UTF8);
  // Each failure goes through here, so a caller may pass a null error pointer and still get the
  // empty result.
  auto fail = [error](tvx::ErrorRef e) -> std::optional<tvx::Dictionary> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  if (!stripped) return fail(CNSErrorWithCodeAndDescription(0, "Invalid JSON data."));
  std::string message;
  auto parsed = tvx::parseJSON(stripped->toString(), &message);
  if (!parsed) {
    return fail(tvx::Error::withDescription(tvx::kCocoaErrorDomain, 3840,
                                            "The data couldn't be read because it isn't in the correct format. " + message));
  }
  // Valid JSON is not enough: "[1,2]" parses, but is rejected here with the consent domain's error
  // rather than the parser's.
  if (!parsed->isDictionary()) return fail(CNSErrorWithCodeAndDescription(0, "Invalid JSON data."));
  return parsed->dictionaryValue();
}

std::optional<tvx::Dictionary> CNSDictionaryForJSONString(const std::optional<std::string>& string, tvx::ErrorRef* error) {
  if (!string) return std::nullopt;
  return CNSDictionaryForJSONData(tvx::Data::fromString(*string), error);
}

std::optional<std::string> CNSJSONSerialize(const tvx::Value& object) {
  // The check comes first so that the writer is given only values JSON can express; raw data, for
  // one, yields none.
  if (!tvx::isValidJSONObject(object)) return std::nullopt;
  return tvx::writeJSON(object);
}

std::string CNSOSVersion() {
  auto v = tvx::Device::operatingSystemVersion();
  return std::to_string(v.majorVersion) + "." + std::to_string(v.minorVersion) + "." + std::to_string(v.patchVersion);
}

std::string CNSSubmodel() {
  std::string name = tvx::Device::machineName();
  std::string ascii;
  for (char c : name) {
    // All bytes of a multi-byte UTF-8 character are 0x80 or above, so such a character disappears
    // whole and leaves no broken fragment.
    if (static_cast<unsigned char>(c) < 0x80) ascii += c;
  }
  return ascii;
}

std::string CNSAppVersionNumberString() {
  std::string version = infoString(tvx::kBundleShortVersionKey).value_or("");
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < 3) {
    size_t dot = version.find('.', start);
    parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  std::string result;
  for (size_t i = 0; i < 3; i++) {
    long n = i < parts.size() ? leadingInteger(parts[i]) : 0;
    // Negative components become 0, and missing ones already are, so the result has three
    // non-negative numbers: "-1.x.3" turns into "0.0.3" and "2" into "2.0.0".
    if (n < 1) n = 0;
    if (i) result += ".";
    result += std::to_string(n);
  }
  return result;
}

std::string CNSShortAppName() {
  // The bundle keeps one (unlocalized) Info.plist, so the localized lookups read the same.
  for (const char* key : {tvx::kBundleDisplayNameKey, tvx::kBundleNameKey}) {
    if (auto name = infoString(key)) return *name;
  }
  return "";
}

std::optional<std::string> CNSTavrixMobileAdsApplicationIdentifier() {
  auto bundle = tvx::Bundle::main();
  auto value = bundle->objectForInfoDictionaryKey("CNSApplicationIdentifier");
  // The second key is consulted only when the first is absent. A first key holding a non-string,
  // such as 42, ends in none and does not fall back.
  if (value.isNull()) value = bundle->objectForInfoDictionaryKey("TVXApplicationIdentifier");
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

std::optional<std::string> CNSTransparencyUsageDescription() { return infoString("NSUserTrackingUsageDescription"); }

int64_t CNSTransparencyAuthorizationStatus() {
  // A status needs OS major version 14, a non-empty usage text and a manager that answers the
  // selector. If one is missing the result is 100, which callers compare with to learn that
  // tracking consent cannot be asked for.
  if (tvx::Device::operatingSystemVersion().majorVersion < 14) return CNSTransparencyAuthorizationStatusNotAvailable;
  auto usage = CNSTransparencyUsageDescription();
  if (!usage || usage->empty()) return CNSTransparencyAuthorizationStatusNotAvailable;
  auto manager = tvx::ClassRegistry::shared().createAs<CNSAppTransparencyStub>(tvx::kCNSTrackingManagerClassName);
  if (!manager || !manager->respondsToSelector("trackingAuthorizationStatus")) {
    return CNSTransparencyAuthorizationStatusNotAvailable;
  }
  // The manager's own value is moved up by one, so its 3 is reported as 4 and its 0 as 1. Code
  // comparing with the manager's numbers must allow for this.
  return static_cast<int64_t>(manager->trackingAuthorizationStatus()) + 1;
}

bool CNSIsSimulator() {
#if defined(TVX_SIMULATOR_BUILD)
  return true;
#else
  return false;
#endif
}

void CNSPostLog(const tvx::Dictionary& record) {
  tvx::NotificationCenter::defaultCenter()->post(tvx::kCNSPostLogNotification, nullptr, tvx::Value(record));
}

tvx::Dictionary tvx::cnsLogRecord(const std::string& description, const tvx::ErrorRef& error, double startTime) {
  double now = tvx::Clock::shared().secondsSinceReferenceDate();
  tvx::Dictionary record;
  CNSMutableDictionarySetObjectForKey(&record, CNSLogKeyDescription, description);
  CNSMutableDictionarySetObjectForKey(&record, CNSLogKeyError, tvx::Value(error));
  // Both times are in seconds; a start at 10.0 and a present time of 12.25 give 2250, with any
  // fraction of a millisecond cut off.
  CNSMutableDictionarySetObjectForKey(&record, CNSLogKeyLatencyMilliseconds,
                                      tvx::Value(static_cast<long long>((now - startTime) * 1000)));
  CNSMutableDictionarySetObjectForKey(&record, CNSLogKeyVersion, CNSVersionString);
  return record;
}

tvx::ErrorRef CNSErrorWithCodeAndDescription(long code, const std::optional<std::string>& description) {
  return tvx::Error::withDescription(CNSErrorDomain, code, description.value_or("Internal error."));
}

void CNSMutableDictionarySetObjectForKey(tvx::Dictionary* dictionary, const std::optional<std::string>& key,
                                         const tvx::Value& value) {
  // A null value leaves an existing entry as it was; removing one takes
  // CNSMutableDictionaryRemoveObjectForKey.
  if (!dictionary || !key || value.isNull()) return;
  (*dictionary)[*key] = value;
}

void CNSMutableDictionaryRemoveObjectForKey(tvx::Dictionary* dictionary, const std::optional<std::string>& key) {
  if (!dictionary || !key) return;
  dictionary->erase(*key);
}

void CNSMutableArrayAddObject(tvx::Array* array, const tvx::Value& value) {
  if (!array || value.isNull()) return;
  array->push_back(value);
}

void CNSMutableArrayRemoveObject(tvx::Array* array, const tvx::Value& value) {
  if (!array || value.isNull()) return;
  // Every equal element goes, not just the first: taking 1 from {1, 2, 1} leaves {2}.
  array->erase(std::remove(array->begin(), array->end(), value), array->end());
}

void CNSMutableSetAddObject(std::set<std::string>* set, const std::optional<std::string>& value) {
  if (set && value) set->insert(*value);
}

void CNSMutableSetRemoveObject(std::set<std::string>* set, const std::optional<std::string>& value) {
  if (set && value) set->erase(*value);
}

tvx::Value CNSObjectForKeyIfIsKindOfClass(const tvx::Dictionary& dictionary, const std::string& key,
                                          tvx::Value::Kind kind) {
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return tvx::Value();
  const tvx::Value& value = found->second;
  // Integer and Double stand in for each other, and the value comes back unconverted: 1.5 asked
  // for as Integer is still 1.5. Callers needing a whole number must convert it themselves.
  bool number = kind == tvx::Value::Kind::Integer || kind == tvx::Value::Kind::Double;
  if (value.kind() == kind || (number && value.isNumber())) return value;
  return tvx::Value();
}

void tvx::cnsConsoleLog(const std::string& message) { tvx::consoleLog("<CNS SDK> " + message); }
