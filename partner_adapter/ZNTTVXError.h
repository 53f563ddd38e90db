// The partner adapter's own errors, handed to the host with the case as the code. Any thread.
#pragma once

#include "platform/foundation/Error.h"

inline constexpr char ZNTTVXErrorDomain[] = "com.tavrix.mediation.partner";

enum class ZNTTVXError : long {
  NativeLoadFailed = 0,  // "ZNT SDK failed to load native ad."
  AdExpired = 1,         // "The ad expired."
  AdNotReady = 2,        // "The interstitial ad is not ready to be shown."
};

tvx::ErrorRef ZNTTVXErrorMake(ZNTTVXError error);
