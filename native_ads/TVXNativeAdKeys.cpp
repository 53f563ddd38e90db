/*
 * Defines the strings behind the shared native ad keys and notification names. The include matters
 * for linkage: a const pointer at namespace scope is internal to its file unless an extern
 * declaration comes first, so without the header other files would fail to link. The header
 * repeats many of these values in comments, which have to change along with them.
 */
#include "native_ads/TVXNativeAdKeys.h"

const char* const TVXInternalNativeAdAssetKeyHeadline = "headline";
const char* const TVXInternalNativeAdAssetKeyCallToAction = "call_to_action";
// The value is "app_icon", not "icon"; several constants here have names that do not spell their
// value, so look the string up rather than derive it.
const char* const TVXInternalNativeAdAssetKeyIcon = "app_icon";
const char* const TVXInternalNativeAdAssetKeyBody = "body";
const char* const TVXInternalNativeAdAssetKeyStore = "store";
const char* const TVXInternalNativeAdAssetKeyPrice = "price";
const char* const TVXInternalNativeAdAssetKeyImages = "images";
const char* const TVXInternalNativeAdAssetKeyMediaContent = "media_content";
const char* const TVXInternalNativeAdAssetKeyStarRating = "star_rating";
const char* const TVXInternalNativeAdAssetKeyAdvertiser = "advertiser";
const char* const TVXInternalNativeAdAssetKeyMuteThisAdReasons = "mute_reasons";
const char* const TVXInternalNativeAdAssetKeyMuteThisAdDefaultMuteURL = "mute_url";
const char* const TVXInternalNativeAdAssetKeyAdChoicesView = "ad_choices_view";
const char* const TVXInternalNativeAdAssetKeyAttribution = "attribution";
const char* const TVXInternalNativeAdAssetKeyExtraAssets = "extra_assets";
const char* const TVXInternalNativeAdAssetKeyCustomAssets = "custom_assets";

// These strings are keys inside a notification's user info, a separate set from the asset keys
// above; "asset_id" and the others are looked up there.
const char* const TVXNativeAdNotificationKeyTappedAssetView = "tapped_asset_view";
const char* const TVXNativeAdNotificationKeyTappedAssetName = "tapped_asset_name";
const char* const TVXNativeAdNotificationKeyEnvironment = "environment";
const char* const TVXNativeAdNotificationKeyConfirmationClickTimeInterval = "time_interval";
const char* const TVXNativeAdNotificationKeyUnconfirmedClickAssetID = "asset_id";
const char* const TVXNativeAdNotificationKeyClickType = "click_type";

// Full notification names, which share the "com.tavrix.mt." prefix, unlike the short info keys
// that follow them.
const char* const TVXMainThreadNotificationNativeAdDidTrackClickConfirmingView =
    "com.tavrix.mt.native-ad.track-click-confirming-view.did";
const char* const TVXMainThreadNotificationNativeAdDidUntrackClickConfirmingView =
    "com.tavrix.mt.native-ad.untrack-click-confirming-view.did";
const char* const TVXMainThreadNotificationClickConfirmingViewDidAssociateWithNativeAd =
    "com.tavrix.mt.click-confirming-view.associate-native-ad.did";
const char* const TVXNativeClickConfirmingViewMonitorClickConfirmingViewInfoKey = "click_confirming_view";
const char* const TVXClickConfirmingViewInfoKeyNativeAd = "native_ad";
