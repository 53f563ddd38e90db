/*
 * Carries a native ad's clicks and impressions between notifications and the ad's context.
 * Notifications sent by the ad become reports to the context, and actions sent by the context
 * become main thread notifications about the ad. A click that needs confirming takes another
 * round: an action marks the ad as waiting, then a confirming click goes to the context as a one
 * point five click, or a tap elsewhere cancels it. The ad is held weakly, so handlers lock it
 * first and must cope with it being gone.
 */
#include "native_ads/TVXNativeAdClickAndImpressionMonitor.h"

#include <cmath>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "interaction_signals/InteractionSignals.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeAdSignals.h"
#include "native_ads/TVXNativeAdViewMonitor.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "native_ads/TVXNativeClickConfirmingViewMonitor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OperationQueue.h"
#include "settings/TVXSettings.h"

namespace {

// A click made by the custom click gesture. Such a click skips the confirmation check in
// handleClick.
constexpr int64_t kGestureClickType = 2;

// "11.8.0" of the SDK's version string.
std::string shortVersionString() {
  std::string full = TVXSDKVersionString;
  size_t v = full.rfind('v');
  // Searches from the end, so an earlier v in the string does no harm; a string without any v is
  // returned whole.
  return v == std::string::npos ? full : full.substr(v + 1);
}

}  // namespace

std::shared_ptr<TVXNativeAdClickAndImpressionMonitor> TVXNativeAdClickAndImpressionMonitor::create(
    const TVXInternalNativeAdRef& ad, TVXNativeAdContextRef nativeAdContext, tvx::Value adConfiguration) {
  auto monitor = std::make_shared<TVXNativeAdClickAndImpressionMonitor>(ad, std::move(nativeAdContext), std::move(adConfiguration));
  // Observing waits until a shared pointer owns the monitor, because observe takes a weak pointer
  // to it, which isn't available inside the constructor.
  monitor->observe();
  return monitor;
}

TVXNativeAdClickAndImpressionMonitor::TVXNativeAdClickAndImpressionMonitor(const TVXInternalNativeAdRef& ad,
                                                                           TVXNativeAdContextRef nativeAdContext,
                                                                           tvx::Value adConfiguration)
    : nativeAd_(ad), nativeAdContext_(std::move(nativeAdContext)), adConfiguration_(std::move(adConfiguration)) {}

void TVXNativeAdClickAndImpressionMonitor::observe() {
  auto ad = nativeAd_.lock();
  auto main = tvx::OperationQueue::mainQueue();
  // The registered blocks hold the monitor weakly, so they don't keep it alive, and a notification
  // that arrives after its end does nothing.
  auto weakSelf = tvx::weakFrom(this);
  // Registers a member function for one name and one sender, to run on the main queue. The sender
  // matters: each monitor hears only its own ad and its own context, not those of other ads on
  // screen.
  auto on = [&](const char* name, const tvx::ObjectRef& sender, void (TVXNativeAdClickAndImpressionMonitor::*handler)(const tvx::Notification&)) {
    observers_->addObserverForName(name, sender, main, [weakSelf, handler](const tvx::Notification& notification) {
      if (auto self = weakSelf.lock()) ((*self).*handler)(notification);
    });
  };
  on(TVXNotificationNativeAdDidReceiveUnapprovedClick, ad, &TVXNativeAdClickAndImpressionMonitor::handleClick);
  on(TVXNotificationAdDidImpression, ad, &TVXNativeAdClickAndImpressionMonitor::handleImpression);
  on(TVXNotificationReceivedActionClickRecorded, nativeAdContext_, &TVXNativeAdClickAndImpressionMonitor::handleClickRecordedAction);
  observers_->addObserverForName(TVXNotificationReceivedActionImpressionRecorded, nativeAdContext_, main,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->handleImpressionRecordedAction();
                                 });
  on(TVXNotificationReceivedActionUnconfirmedClick, nativeAdContext_,
     &TVXNativeAdClickAndImpressionMonitor::handleUnconfirmedClickAction);
  // The handler wants only the interval, so it is unpacked here. A missing one reads as 0, which
  // handleConfirmationClick leaves out of its parameters.
  observers_->addObserverForName(TVXNotificationAdDidReceiveConfirmationClick, ad, main, [weakSelf](const tvx::Notification& notification) {
    if (auto self = weakSelf.lock()) {
      self->handleConfirmationClick(
          TVXDoubleForKeyWithDefaultValue(notification.userInfo, TVXNativeAdNotificationKeyConfirmationClickTimeInterval, 0));
    }
  });
}

void TVXNativeAdClickAndImpressionMonitor::handleClick(const tvx::Notification& notification) {
  auto ad = nativeAd_.lock();
  if (!ad || !nativeAdContext_) return;
  const tvx::Value& info = notification.userInfo;
  tvx::Value assetName = TVXObjectForKeyIfIsKindOfClass(info, TVXNativeAdNotificationKeyTappedAssetName, TVXClass::String);
  // A click without the name of the tapped asset is dropped, before it can touch a pending
  // confirmation.
  if (!assetName.isString()) return;
  auto tappedView = TVXObjectForKeyIfIsKindOfClass<tvx::View>(info, TVXNativeAdNotificationKeyTappedAssetView);
  int64_t clickType = TVXIntegerForKeyWithDefaultValue(info, TVXNativeAdNotificationKeyClickType, 0);

  // While the ad waits for a confirmation, a tap on the confirming view is that confirmation and
  // makes no ordinary report. A tap on another view gives up the pending click and goes on below
  // as a new click. A gesture click, or one without a view, is reported and leaves the pending
  // click alone.
  if (ad->clickConfirmationRequired() && tappedView && clickType != kGestureClickType) {
    if (tappedView == ad->clickConfirmingView()) {
      handleConfirmationClick(ad->confirmationClickTimeInterval());
      return;
    }
    // The reset comes before the notification, so a receiver that asks the ad finds the state
    // after the cancellation.
    ad->resetUnconfirmedClick();
    TVXPostNotification(TVXMainThreadNotificationAdDidCancelUnconfirmedClick, ad);
  }
  tvx::Value environment = TVXObjectForKeyIfIsKindOfClass(info, TVXNativeAdNotificationKeyEnvironment, TVXClass::Dictionary);
  nativeAdContext_->handleClick(clickReport(ad, assetName.stringValue(), clickType, environment));
}

tvx::Value TVXNativeAdClickAndImpressionMonitor::clickReport(const TVXInternalNativeAdRef& ad, const std::string& assetName,
                                                            int64_t clickType, const tvx::Value& environment) const {
  // The click's environment is the base of the report; the ad's configuration and the click's own
  // details are then set on it under their own keys.
  tvx::Value report = environment.isDictionary() ? environment : tvx::Value::dictionary();
  if (adConfiguration_.isDictionary()) TVXMutableDictionarySetObjectForKey(report, TVXNativeAdClickReportKeyAd, adConfiguration_);
  const auto& features = ad->nativeAdFeatures();
  // The timestamp is sent in whole milliseconds with the fraction cut off: 12.3456 seconds become
  // 12345.
  double now = tvx::Clock::shared().secondsSince1970();
  tvx::Value click = tvx::Value::dictionary({
      {"template", ad->adConfigurationAdType()},
      {"asset", assetName},
      {"sdk_version", shortVersionString()},
      {"timestamp", static_cast<int64_t>(std::trunc(now * 1000))},
      {"custom_one_point_five_click_eligible", ad->isCustomOnePointFiveClickEnabled()},
      {"view_aware_api_used", ad->viewAwareAPIUsed()},
      {"custom_mute_requested", features && features->customMuteThisAdRequested()},
      {"custom_mute_enabled", ad->customMuteThisAdAvailable()},
      {"custom_click_gesture_eligible", ad->isCustomClickGestureEnabled()},
      {"is_custom_click_gesture", clickType == kGestureClickType},
  });
  TVXMutableDictionarySetObjectForKey(report, TVXNativeAdClickReportKeyClick, std::move(click));
  return report;
}

void TVXNativeAdClickAndImpressionMonitor::handleImpression(const tvx::Notification& notification) {
  auto ad = nativeAd_.lock();
  // Reports at most one impression per monitor. The flag is set only once there is a context to
  // report to, and the ad itself may already be gone: the report is then made from what the
  // notification carried.
  if (!nativeAdContext_ || didReportImpression_) return;
  didReportImpression_ = true;
  tvx::Value report = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXNativeAdNotificationKeyEnvironment, TVXClass::Dictionary);
  // The environment sent along is preferred. Without it the signal is computed from the ad now, or
  // the report starts empty when the ad is gone.
  if (!report.isDictionary()) report = ad ? tvx::Value(TVXNativeAdSignalForNativeAd(ad)) : tvx::Value::dictionary();
  if (adConfiguration_.isDictionary()) TVXMutableDictionarySetObjectForKey(report, TVXNativeAdClickReportKeyAd, adConfiguration_);
  if (ad && TVXSettings::sharedInstance()->boolForKey(tvx::settings::NativeViewSignalsEnabled)) {
    std::string viewSignals;
    // View signals are an extra: they need a living ad and the setting, and if they can't be had
    // the impression is still reported without them.
    if (tvx_gmvs2(&viewSignals, TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(ad))) {
      TVXMutableDictionarySetObjectForKey(report, TVXNativeAdImpressionReportKeyViewSignals, viewSignals);
    }
  }
  nativeAdContext_->handleImpression(report);
}

void TVXNativeAdClickAndImpressionMonitor::handleClickRecordedAction(const tvx::Notification& notification) {
  auto ad = nativeAd_.lock();
  if (!ad) return;
  // Every recorded click is announced this way first. A swipe click adds a second notification and
  // doesn't replace this one, so a receiver of both must not count it twice.
  TVXPostNotification(TVXMainThreadNotificationAdDidRecordClick, ad);
  tvx::Value parameters = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeyParameters, TVXClass::Dictionary);
  if (TVXBoolForKey(parameters, TVXActionParamSwipeClickGesture)) {
    TVXPostNotification(TVXMainThreadNotificationAdDidRecordSwipeGestureClick, ad);
  }
}

void TVXNativeAdClickAndImpressionMonitor::handleImpressionRecordedAction() {
  auto ad = nativeAd_.lock();
  // This flag is separate from didReportImpression_: that one limits what is sent to the context,
  // this one what is announced when the context answers. Repeated answers are announced once.
  if (!ad || didRecordImpression_) return;
  didRecordImpression_ = true;
  TVXPostNotification(TVXMainThreadNotificationAdDidRecordImpression, ad);
}

void TVXNativeAdClickAndImpressionMonitor::handleUnconfirmedClickAction(const tvx::Notification& notification) {
  auto ad = nativeAd_.lock();
  if (!ad) return;
  tvx::Value parameters = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXActionUserInfoKeyParameters, TVXClass::Dictionary);
  double timestamp = TVXDoubleForKeyWithDefaultValue(parameters, TVXActionParamUnconfirmedClickTimestamp, 0);
  tvx::Value assetID = TVXObjectForKeyIfIsKindOfClass(parameters, TVXActionParamUnconfirmedClickAssetID, TVXClass::String);
  tvx::Value identifier = TVXObjectForKeyIfIsKindOfClass(parameters, TVXActionParamUnconfirmedClickIdentifier, TVXClass::String);
  // The ad gets its whole waiting state before the notification below goes out, so a receiver can
  // already read it from the ad.
  ad->setClickConfirmationRequired(true);
  // The action gives milliseconds and the ad keeps seconds: 1500 becomes 1.5, and a missing
  // timestamp becomes 0.
  ad->setUnconfirmedClickTimestamp(timestamp / 1000);
  // Without an identifier the ad's value is cleared, so one from an earlier unconfirmed click
  // can't be sent with this one.
  ad->setUnconfirmedClickIdentifier(identifier.isString() ? std::optional<std::string>(identifier.stringValue()) : std::nullopt);
  tvx::Value userInfo;
  if (assetID.isString()) userInfo = tvx::Value::dictionary({{TVXNativeAdNotificationKeyUnconfirmedClickAssetID, assetID}});
  TVXPostNotification(TVXMainThreadNotificationAdDidReceiveUnconfirmedClick, ad, std::move(userInfo));
}

void TVXNativeAdClickAndImpressionMonitor::handleConfirmationClick(double timeInterval) {
  auto ad = nativeAd_.lock();
  // Reached both from a tap on the confirming view in handleClick and from the confirmation
  // notification. A confirmation that the ad isn't waiting for is dropped here.
  if (!ad || !nativeAdContext_ || !ad->clickConfirmationRequired()) return;
  tvx::Value parameters = tvx::Value::dictionary();
  if (std::optional<std::string> identifier = ad->unconfirmedClickIdentifier()) {
    TVXMutableDictionarySetObjectForKey(parameters, "id", *identifier);
  }
  // Seconds to milliseconds, so 0.75 is sent as 750. An interval of 0 means none was given, and
  // the entry is left out.
  if (timeInterval > 0) TVXMutableDictionarySetObjectForKey(parameters, "time_interval", timeInterval * 1000.0);
  nativeAdContext_->handleOnePointFiveClick(parameters);
  // The reset must come last, because the identifier sent above belongs to the pending click that
  // it ends.
  ad->resetUnconfirmedClick();
}
