/*
 * Turns an app's measurement calls for a native ad into notifications sent in the name of the
 * internal ad; neither method measures anything itself. Media type 1 is turned away by both, with
 * an error from the start call and silently from the view setter.
 */
#include "TavrixMobileAds/TVXDisplayAdMeasurement.h"

#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "measurement/TVXAdVerificationNativeMonitor.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecks.h"

TVXDisplayAdMeasurement::TVXDisplayAdMeasurement(tvx::ObjectRef internalNativeAd, int64_t mediaType,
                                                 std::shared_ptr<TVXEventContext> context)
    : internalNativeAd_(std::move(internalNativeAd)), mediaType_(mediaType), context_(std::move(context)) {}

bool TVXDisplayAdMeasurement::startWithError(tvx::ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  TVXLogPublicAPIUsage("-[TVXDisplayAdMeasurement startWithError:]", context_);
  if (mediaType_ == 1) {
    if (error) {
      *error = TVXErrorWithInternalCodeAndDescription(22, "Open measurement for video ads is handled internally by the SDK.");
    }
    return false;
  }
  // The exchange sets the flag and returns its old value in one step, so a repeated start posts
  // nothing more yet still returns true.
  if (sessionStarted_.exchange(true)) {
    tvx::consoleLog("<Tavrix> Open measurement has started for this native custom template ad already.");
  } else {
    TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationNativeAdDidStartMeasurement, internalNativeAd_);
  }
  return true;
}

void TVXDisplayAdMeasurement::setView(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  TVXLogPublicAPIUsage("-[TVXDisplayAdMeasurement setView:]", context_);
  // A view that has died locks to null, so setting null then counts as no change.
  if (mediaType_ == 1 || view == view_.lock()) return;
  view_ = view;
  TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationNativeAdDidSetMeasurementView, internalNativeAd_,
                                                                tvx::Dictionary{{"view", tvx::ObjectRef(view)}});
}
