// The asset identifiers of native ad views: the keys under which the native ad view registers
// the app's asset views, the keys of the asset view dictionaries an app passes for its own ad
// views, and the names that click handling, impressions and signals give asset views.
// Constants only; any thread.
#pragma once

#include <map>
#include <string>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/uikit/View.h"

using TVXNativeAssetIdentifier = std::string;
// Asset identifier to the app's view of that asset.
using TVXNativeAssetViewDictionary = std::map<TVXNativeAssetIdentifier, tvx::ViewRef>;

TVX_EXPORT extern const char* const TVXNativeHeadlineAsset;         // "3001"
TVX_EXPORT extern const char* const TVXNativeCallToActionAsset;     // "3002"
TVX_EXPORT extern const char* const TVXNativeIconAsset;             // "3003"
TVX_EXPORT extern const char* const TVXNativeBodyAsset;             // "3004"
TVX_EXPORT extern const char* const TVXNativeAdvertiserAsset;       // "3005"
TVX_EXPORT extern const char* const TVXNativeStoreAsset;            // "3006"
TVX_EXPORT extern const char* const TVXNativePriceAsset;            // "3007"
TVX_EXPORT extern const char* const TVXNativeImageAsset;            // "3008"
TVX_EXPORT extern const char* const TVXNativeStarRatingAsset;       // "3009"
TVX_EXPORT extern const char* const TVXNativeMediaViewAsset;        // "3010"
// The attribution view's icon and text (no setter).
TVX_EXPORT extern const char* const TVXNativeAttributionIconAsset;  // "3011"
TVX_EXPORT extern const char* const TVXNativeAttributionTextAsset;  // "3012"
TVX_EXPORT extern const char* const TVXNativeAdChoicesViewAsset;    // "3013"
// The ad view as a whole: taps outside every asset view, swipes and custom click gestures.
TVX_EXPORT extern const char* const TVXNativeBackgroundAsset;       // "3099"
