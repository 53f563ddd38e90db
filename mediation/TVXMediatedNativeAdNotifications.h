// The notifications through which adapters' native ads report their events to the SDK: posted
// with the adapter's native ad as sender and no user info, heard by the mediated native ad
// monitor of the SDK native ad made from it. Any thread.
#pragma once

inline constexpr char TVXNotificationMediatedNativeAdDidRecordClick[] = "com.tavrix.mediated-native.click.did";
inline constexpr char TVXNotificationMediatedNativeAdWillPresentScreen[] = "com.tavrix.mediated-native.present.will";
inline constexpr char TVXNotificationMediatedNativeAdWillDismissScreen[] = "com.tavrix.mediated-native.dismiss.will";
inline constexpr char TVXNotificationMediatedNativeAdDidDismissScreen[] = "com.tavrix.mediated-native.dismiss.did";
inline constexpr char TVXNotificationMediatedNativeAdDidPlayVideo[] = "com.tavrix.mediated-native.play-video.did";
inline constexpr char TVXNotificationMediatedNativeAdDidPauseVideo[] = "com.tavrix.mediated-native.pause-video.did";
inline constexpr char TVXNotificationMediatedNativeAdDidEndVideoPlayback[] = "com.tavrix.mediated-native.end-video.did";
inline constexpr char TVXNotificationMediatedNativeAdDidMuteVideo[] = "com.tavrix.mediated-native.mute-video.did";
inline constexpr char TVXNotificationMediatedNativeAdDidUnmuteVideo[] = "com.tavrix.mediated-native.unmute-video.did";
// The impression an adapter counted ("com.tavrix.ad.mediation-adapter.impression.did") is
// TVXNotificationAdDidMakeMediationNetworkImpression (mediation/TVXRTBFullScreenImpressionMonitor.h).

// Posted by the monitor with the SDK native ad as sender once the ad's render hook was called.
inline constexpr char TVXNotificationMediatedNativeAdDidRenderInViewCalled[] =
    "com.tavrix.mediated-native.did-render-in-view.did";
