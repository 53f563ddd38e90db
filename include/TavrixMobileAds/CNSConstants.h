// Exported constants of the consent SDK: its error domain, version, log-record keys and
// time-outs. Plain values; any thread.
#pragma once

#include <cstdint>

// Error domain of every consent SDK error (codes 0 to 9).
extern const char* const CNSErrorDomain;
// The consent SDK's version ("2.5.0").
extern const char* const CNSVersionString;

// Name of the log-record notification on the platform's default notification centre.
namespace tvx {
inline constexpr const char* kCNSPostLogNotification = "com.cns.post.log";
}  // namespace tvx
// Keys of a log record.
extern const char* const CNSLogKeyDescription;
extern const char* const CNSLogKeyError;
extern const char* const CNSLogKeyLatencyMilliseconds;
extern const char* const CNSLogKeyVersion;

// Seconds the form page may take to load.
extern const double CNSLoadTimeoutInterval;
// The transparency status when tracking authorisation is not available.
extern const int64_t CNSTransparencyAuthorizationStatusNotAvailable;
