// Public umbrella header of the ads SDK. Any thread.
#pragma once

#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXInitializationStatus.h"
#include "TavrixMobileAds/TVXMobileAds.h"

// The SDK version string, as it travels in requests ("zeph-sdk-i-v<major>.<minor>.<patch>").
TVX_EXPORT extern const char* const TVXSDKVersionString;
