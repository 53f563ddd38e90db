/*
 * Passes what a mediated native ad reports on to the shared notification center, so observers need
 * no direct link to the reporter. Each method maps one event to one notification name and goes
 * through the same helper, which posts the ad itself as the notification's object. No state is
 * kept, so order and repetition are up to the caller.
 */
#include "TavrixMobileAds/TVXMediatedUnifiedNativeAdNotificationSource.h"

#include "foundation/TVXNotificationCenter.h"
#include "mediation/TVXMediatedNativeAdNotifications.h"
#include "mediation/TVXRTBFullScreenImpressionMonitor.h"

namespace {

void post(const char* name, const tvx::ObjectRef& mediatedNativeAd) {
  // Without an ad there is no object to post for, so the event is dropped here for all eight
  // methods.
  if (!mediatedNativeAd) return;
  TVXNotificationCenter::sharedInstance()->postNotificationName(name, mediatedNativeAd);
}

}  // namespace

// The impression goes out under a general mediation-network name, not a native-ad one.
void TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidRecordImpression(const tvx::ObjectRef& ad) {
  post(TVXNotificationAdDidMakeMediationNetworkImpression, ad);
}

void TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidRecordClick(const tvx::ObjectRef& ad) {
  post(TVXNotificationMediatedNativeAdDidRecordClick, ad);
}

void TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdWillPresentScreen(const tvx::ObjectRef& ad) {
  post(TVXNotificationMediatedNativeAdWillPresentScreen, ad);
}

void TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdWillDismissScreen(const tvx::ObjectRef& ad) {
  post(TVXNotificationMediatedNativeAdWillDismissScreen, ad);
}

void TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidDismissScreen(const tvx::ObjectRef& ad) {
  post(TVXNotificationMediatedNativeAdDidDismissScreen, ad);
}

void TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidPlayVideo(const tvx::ObjectRef& ad) {
  post(TVXNotificationMediatedNativeAdDidPlayVideo, ad);
}

void TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidPauseVideo(const tvx::ObjectRef& ad) {
  post(TVXNotificationMediatedNativeAdDidPauseVideo, ad);
}

void TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidEndVideoPlayback(const tvx::ObjectRef& ad) {
  post(TVXNotificationMediatedNativeAdDidEndVideoPlayback, ad);
}
