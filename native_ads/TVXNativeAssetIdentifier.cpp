/*
 * Defines the string IDs that name the assets of a native ad. The asset view tracker's header
 * spells several of them again, such as "3010" for the media view, so a changed value must be
 * changed there too.
 */
#include "TavrixMobileAds/TVXNativeAssetIdentifier.h"

const char* const TVXNativeHeadlineAsset = "3001";
const char* const TVXNativeCallToActionAsset = "3002";
const char* const TVXNativeIconAsset = "3003";
const char* const TVXNativeBodyAsset = "3004";
const char* const TVXNativeAdvertiserAsset = "3005";
const char* const TVXNativeStoreAsset = "3006";
const char* const TVXNativePriceAsset = "3007";
const char* const TVXNativeImageAsset = "3008";
const char* const TVXNativeStarRatingAsset = "3009";
const char* const TVXNativeMediaViewAsset = "3010";
const char* const TVXNativeAttributionIconAsset = "3011";
const char* const TVXNativeAttributionTextAsset = "3012";
const char* const TVXNativeAdChoicesViewAsset = "3013";
const char* const TVXNativeBackgroundAsset = "3099";
