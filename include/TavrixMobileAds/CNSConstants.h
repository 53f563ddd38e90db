// Exported constants of the consent SDK: its error domain, version, log-record keys and
// time-outs. Plain values; any thread.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>

// Error domain of every consent SDK error (codes 0 to 9).
TVX_EXPORT extern const char* const CNSErrorDomain;
// The consent SDK's version ("2.5.0").
TVX_EXPORT extern const char* const CNSVersionString;

// Keys of a log record (the user info of the "com.cns.post.log" notification on the platform's
// default notification centre).
TVX_EXPORT extern const char* const CNSLogKeyDescription;
TVX_EXPORT extern const char* const CNSLogKeyError;
TVX_EXPORT extern const char* const CNSLogKeyLatencyMilliseconds;
TVX_EXPORT extern const char* const CNSLogKeyVersion;

// Seconds the form page may take to load.
TVX_EXPORT extern const double CNSLoadTimeoutInterval;
// The transparency status when tracking authorisation is not available.
TVX_EXPORT extern const int64_t CNSTransparencyAuthorizationStatusNotAvailable;
