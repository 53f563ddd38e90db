// The key tables that the native ad parts share: the internal asset keys (the keys of the asset
// dictionary a renderer fills), the user-info keys of native ad notifications and the
// notifications of click-confirming view registration. Constants only; any thread.
#pragma once

// Internal asset keys.
extern const char* const TVXInternalNativeAdAssetKeyHeadline;                  // "headline"
extern const char* const TVXInternalNativeAdAssetKeyCallToAction;              // "call_to_action"
extern const char* const TVXInternalNativeAdAssetKeyIcon;                      // "app_icon"
extern const char* const TVXInternalNativeAdAssetKeyBody;                      // "body"
extern const char* const TVXInternalNativeAdAssetKeyStore;                     // "store"
extern const char* const TVXInternalNativeAdAssetKeyPrice;                     // "price"
extern const char* const TVXInternalNativeAdAssetKeyImages;                    // "images"
extern const char* const TVXInternalNativeAdAssetKeyMediaContent;              // "media_content"
extern const char* const TVXInternalNativeAdAssetKeyStarRating;                // "star_rating"
extern const char* const TVXInternalNativeAdAssetKeyAdvertiser;                // "advertiser"
extern const char* const TVXInternalNativeAdAssetKeyMuteThisAdReasons;         // "mute_reasons"
extern const char* const TVXInternalNativeAdAssetKeyMuteThisAdDefaultMuteURL;  // "mute_url"
extern const char* const TVXInternalNativeAdAssetKeyAdChoicesView;             // "ad_choices_view"
extern const char* const TVXInternalNativeAdAssetKeyAttribution;               // "attribution"
extern const char* const TVXInternalNativeAdAssetKeyExtraAssets;               // "extra_assets"
extern const char* const TVXInternalNativeAdAssetKeyCustomAssets;              // "custom_assets"

// User-info keys of native ad notifications.
extern const char* const TVXNativeAdNotificationKeyTappedAssetView;               // "tapped_asset_view"
extern const char* const TVXNativeAdNotificationKeyTappedAssetName;               // "tapped_asset_name"
extern const char* const TVXNativeAdNotificationKeyEnvironment;                   // "environment"
extern const char* const TVXNativeAdNotificationKeyConfirmationClickTimeInterval;  // "time_interval"
extern const char* const TVXNativeAdNotificationKeyUnconfirmedClickAssetID;       // "asset_id"
extern const char* const TVXNativeAdNotificationKeyClickType;                     // "click_type"

// Click-confirming view registration (main-thread notifications).
extern const char* const TVXMainThreadNotificationNativeAdDidTrackClickConfirmingView;
// "com.tavrix.mt.native-ad.track-click-confirming-view.did"
extern const char* const TVXMainThreadNotificationNativeAdDidUntrackClickConfirmingView;
// "com.tavrix.mt.native-ad.untrack-click-confirming-view.did"
extern const char* const TVXMainThreadNotificationClickConfirmingViewDidAssociateWithNativeAd;
// "com.tavrix.mt.click-confirming-view.associate-native-ad.did"
extern const char* const TVXNativeClickConfirmingViewMonitorClickConfirmingViewInfoKey;  // "click_confirming_view"
extern const char* const TVXClickConfirmingViewInfoKeyNativeAd;                          // "native_ad"
