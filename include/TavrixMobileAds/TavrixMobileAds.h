// Public umbrella header of the ads SDK. Any thread.
#pragma once

// The SDK version string, as it travels in requests ("zeph-sdk-i-v<major>.<minor>.<patch>").
extern const char* const TVXSDKVersionString;
