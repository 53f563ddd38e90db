/*
 * Defines the partner adapter's version as a number and as a text.
 */
#include "TavrixMobileAds/ZNTTavrixMobileAdsAdapter.h"

const double ZNTTavrixMobileAdsAdapterVersionNumber = 1.0;
const unsigned char ZNTTavrixMobileAdsAdapterVersionString[] =
    "@(#)PROGRAM:ZNTTavrixMobileAdsAdapter  PROJECT:ZNTTavrixMobileAdsAdapter-1.0.3\n";
