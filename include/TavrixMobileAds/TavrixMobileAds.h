// Public umbrella header of the ads SDK. Any thread.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

// The SDK version string, as it travels in requests ("zeph-sdk-i-v<major>.<minor>.<patch>").
TVX_EXPORT extern const char* const TVXSDKVersionString;
