// The names of the notifications that the public native ads post and relay, as the native
// click, impression and view monitors post and observe them (sender: the internal native ad).
// Constants; any thread.
#pragma once

namespace tvx {

inline constexpr char kNativeAdDidRecordClick[] = "com.tavrix.mt.ad.click.record.did";
inline constexpr char kNativeAdDidRecordSwipeGestureClick[] = "com.tavrix.mt.ad.swipe-gesture.record.did";
inline constexpr char kNativeAdDidRecordImpression[] = "com.tavrix.mt.ad.impression.record.did";
inline constexpr char kNativeAdDidReceiveUnconfirmedClick[] = "com.tavrix.mt.ad.unconfirmed-click.receive.did";
inline constexpr char kNativeAdDidCancelUnconfirmedClick[] = "com.tavrix.mt.ad.unconfirmed-click.cancel.did";
inline constexpr char kNativeAdDidReceiveUnapprovedClick[] = "com.tavrix.native-ad.unapproved-click.did";
inline constexpr char kNativeAdDidReceiveCustomClickGesture[] = "com.tavrix.native-ad.custom-click-gesture.did";
// From the native script context.
inline constexpr char kNativeAdLoadPolicyViolations[] = "com.tavrix.ad.action.received.loadNativeAdPolicyViolations";
inline constexpr char kNativeAdShowValidatorOverlay[] = "com.tavrix.ad.action.received.showValidatorOverlay";
inline constexpr char kNativeAdDidUpdateMeasurementView[] = "com.tavrix.mt.native-ad.set-measurement-view.did";

}  // namespace tvx
