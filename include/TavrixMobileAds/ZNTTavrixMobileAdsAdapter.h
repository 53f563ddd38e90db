// The partner adapter module's version exports. Constants; any thread.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

// 1.0
TVX_EXPORT extern const double ZNTTavrixMobileAdsAdapterVersionNumber;
// "@(#)PROGRAM:ZNTTavrixMobileAdsAdapter  PROJECT:ZNTTavrixMobileAdsAdapter-1.0.3\n"
TVX_EXPORT extern const unsigned char ZNTTavrixMobileAdsAdapterVersionString[];
