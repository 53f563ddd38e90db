// The vocabularies of requests: the ad types a request and a targeting carry, and the keys that
// the SDK sets among the parameters of a nested load's TVXExtras. Any thread.
#pragma once

inline constexpr const char* TVXAdTypeAppOpenAd = "app_open_ad";
inline constexpr const char* TVXAdTypeBanner = "banner";
inline constexpr const char* TVXAdTypeInterstitial = "interstitial";
inline constexpr const char* TVXAdTypeNative = "native";
inline constexpr const char* TVXAdTypeRewardBasedVideo = "rewarded";
inline constexpr const char* TVXAdTypeRewardedInterstitial = "rewarded_interstitial";
inline constexpr const char* TVXAdTypeUnknown = "unknown";

// The URL of the request that led to this one.
inline constexpr const char* TVXExtrasKeyRequestURL = "_requestUrl";
// The mediation request URL that the server gave.
inline constexpr const char* TVXExtrasKeyMediationRequestURL = "_mediationRequestUrl";
// The house-ad flag taken over from the configuration.
inline constexpr const char* TVXExtrasKeyIsHouseAd = "mad_hac";
// "1" when mediation started the request.
inline constexpr const char* TVXExtrasKeyMediationInitiatedRequest = "qz";
