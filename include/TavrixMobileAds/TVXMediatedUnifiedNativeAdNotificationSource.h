// How the native ads of legacy adapters and custom events tell the SDK about their events: each
// operation posts one notification with the given ad as sender. The ad is the object handed to
// the SDK as the mediated native ad (an object of the library's kind, tvx::Object, that also
// implements TVXMediatedUnifiedNativeAd); a null ad posts nothing. Any thread: the SDK's
// handlers run on the calling thread and hop to the main queue where they need it.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include "platform/foundation/Object.h"

class TVX_EXPORT TVXMediatedUnifiedNativeAdNotificationSource {
 public:
  TVXMediatedUnifiedNativeAdNotificationSource() = delete;

  static void mediatedNativeAdDidRecordImpression(const tvx::ObjectRef& mediatedNativeAd);
  static void mediatedNativeAdDidRecordClick(const tvx::ObjectRef& mediatedNativeAd);
  static void mediatedNativeAdWillPresentScreen(const tvx::ObjectRef& mediatedNativeAd);
  static void mediatedNativeAdWillDismissScreen(const tvx::ObjectRef& mediatedNativeAd);
  static void mediatedNativeAdDidDismissScreen(const tvx::ObjectRef& mediatedNativeAd);
  static void mediatedNativeAdDidPlayVideo(const tvx::ObjectRef& mediatedNativeAd);
  static void mediatedNativeAdDidPauseVideo(const tvx::ObjectRef& mediatedNativeAd);
  static void mediatedNativeAdDidEndVideoPlayback(const tvx::ObjectRef& mediatedNativeAd);
};
