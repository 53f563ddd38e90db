// Public umbrella header of the ads SDK. Any thread.
#pragma once

#include "TavrixMobileAds/TVPRequest.h"
#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "TavrixMobileAds/TVXAdNetworkExtras.h"
#include "TavrixMobileAds/TVXAdReward.h"
#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXAdValue.h"
#include "TavrixMobileAds/TVXCustomEvent.h"
#include "TavrixMobileAds/TVXCustomEventExtras.h"
#include "TavrixMobileAds/TVXDisplayAdMeasurement.h"
#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXExtras.h"
#include "TavrixMobileAds/TVXInitializationStatus.h"
#include "TavrixMobileAds/TVXMAdNetworkAdapter.h"
#include "TavrixMobileAds/TVXMediationAd.h"
#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "TavrixMobileAds/TVXMediationAdEventDelegate.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "TavrixMobileAds/TVXMobileAds.h"
#include "TavrixMobileAds/TVXQueryInfo.h"
#include "TavrixMobileAds/TVXReportingInfo.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "TavrixMobileAds/TVXRequestConfiguration.h"
#include "TavrixMobileAds/TVXResponseInfo.h"
#include "TavrixMobileAds/TVXServerSideVerificationOptions.h"
#include "TavrixMobileAds/TVXSignalRequest.h"

// The SDK version string, as it travels in requests ("zeph-sdk-i-v<major>.<minor>.<patch>").
TVX_EXPORT extern const char* const TVXSDKVersionString;
