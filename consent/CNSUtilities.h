// Plain functions of the consent SDK: JSON parsing and writing, nil-safe collection edits,
// device and app facts, errors and the log record. They keep no state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "TavrixMobileAds/CNSConstants.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// Text encodings of CNSDataWithoutSafeJSONPrefix (UTF-8 is the only one in use).
namespace tvx {
enum class CNSStringEncoding { UTF8 };
}  // namespace tvx

// The data without the ")]}'\n" prefix: from the prefix's line feed to the end when the
// prefix occurs anywhere in the data, else the data unchanged.
std::optional<tvx::Data> CNSDataWithoutSafeJSONPrefix(const std::optional<tvx::Data>& data,
                                                      tvx::CNSStringEncoding encoding = tvx::CNSStringEncoding::UTF8);
// The JSON object in the data (after the prefix is stripped), else none and code 0 (or the
// parser's error) in *error.
std::optional<tvx::Dictionary> CNSDictionaryForJSONData(const std::optional<tvx::Data>& data, tvx::ErrorRef* error);
// The same for a string's UTF-8 bytes; none and no error for an absent string.
std::optional<tvx::Dictionary> CNSDictionaryForJSONString(const std::optional<std::string>& string, tvx::ErrorRef* error);
// Compact JSON text, or none when the value cannot be written as JSON.
std::optional<std::string> CNSJSONSerialize(const tvx::Value& object);

std::string CNSOSVersion();
std::string CNSSubmodel();
std::string CNSAppVersionNumberString();
std::string CNSShortAppName();
std::optional<std::string> CNSTavrixMobileAdsApplicationIdentifier();
int64_t CNSTransparencyAuthorizationStatus();
std::optional<std::string> CNSTransparencyUsageDescription();
bool CNSIsSimulator();

namespace tvx {
// Name of the log-record notification on the platform's default notification centre.
inline constexpr const char* kCNSPostLogNotification = "com.cns.post.log";
}  // namespace tvx
// Posts the record as the user info of tvx::kCNSPostLogNotification (no sender).
void CNSPostLog(const tvx::Dictionary& record);
// A log record with the description, the error (left out when none), the latency since
// `startTime` (seconds since the reference date) and the version.
namespace tvx {
tvx::Dictionary cnsLogRecord(const std::string& description, const tvx::ErrorRef& error, double startTime);
}  // namespace tvx

// An error of CNSErrorDomain; an absent description reads "Internal error.".
tvx::ErrorRef CNSErrorWithCodeAndDescription(long code, const std::optional<std::string>& description);

// Collection edits that do nothing when the collection, the key or the value is absent.
void CNSMutableDictionarySetObjectForKey(tvx::Dictionary* dictionary, const std::optional<std::string>& key,
                                         const tvx::Value& value);
void CNSMutableDictionaryRemoveObjectForKey(tvx::Dictionary* dictionary, const std::optional<std::string>& key);
void CNSMutableArrayAddObject(tvx::Array* array, const tvx::Value& value);
void CNSMutableArrayRemoveObject(tvx::Array* array, const tvx::Value& value);
void CNSMutableSetAddObject(std::set<std::string>* set, const std::optional<std::string>& value);
void CNSMutableSetRemoveObject(std::set<std::string>* set, const std::optional<std::string>& value);
// The value for the key when it is of the kind, else null.
tvx::Value CNSObjectForKeyIfIsKindOfClass(const tvx::Dictionary& dictionary, const std::string& key,
                                          tvx::Value::Kind kind);

// Console output of the consent SDK: one line with the "<CNS SDK> " prefix.
namespace tvx {
void cnsConsoleLog(const std::string& message);
}  // namespace tvx
