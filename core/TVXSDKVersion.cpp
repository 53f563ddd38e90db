/*
 * Holds the SDK's version text as a constant pointer to a literal.
 */
#include "TavrixMobileAds/TavrixMobileAds.h"

const char* const TVXSDKVersionString = "zeph-sdk-i-v11.8.0";
