/*
 * Starts the mobile ads SDK through its shared instance, without a completion handler.
 */
#include "TavrixMobileAds/ZNTTVXMediationAdapterInitializer.h"

#include "TavrixMobileAds/TVXMobileAds.h"

void ZNTTVXMediationAdapterInitializer::start() { TVXMobileAds::sharedInstance()->startWithCompletionHandler(nullptr); }
