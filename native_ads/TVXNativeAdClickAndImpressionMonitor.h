// Turns a first-party native ad's click candidates and impression into calls of its native
// script context, runs the click-confirmation handshake, and turns the script's replies
// (clickRecorded, impressionRecorded, unconfirmedClick) into main-thread notifications with the
// ad as sender, which the public native ads pass on to the app. Owned by the ad (addMonitor),
// holding it weakly and its script context strongly.
// Create on the main thread; every handler runs on the main thread.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXClickProtection.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdContext.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// Posted by the monitor (main thread, sender the internal native ad).
// The script recorded a click (same name as the click protection's record-click notification).
inline constexpr const char* TVXMainThreadNotificationAdDidRecordClick = TVXNotificationNativeAdDidRecordClick;
// After the record-click notification, when the click was a swipe or custom gesture ("sccg").
inline constexpr char TVXMainThreadNotificationAdDidRecordSwipeGestureClick[] = "com.tavrix.mt.ad.swipe-gesture.record.did";
inline constexpr char TVXMainThreadNotificationAdDidRecordImpression[] = "com.tavrix.mt.ad.impression.record.did";
// User info {"asset_id"} (TVXNativeAdNotificationKeyUnconfirmedClickAssetID) when the script gave one.
inline constexpr char TVXMainThreadNotificationAdDidReceiveUnconfirmedClick[] = "com.tavrix.mt.ad.unconfirmed-click.receive.did";
// No user info.
inline constexpr char TVXMainThreadNotificationAdDidCancelUnconfirmedClick[] = "com.tavrix.mt.ad.unconfirmed-click.cancel.did";

// Parameters of the script's actions.
inline constexpr char TVXActionParamUnconfirmedClickTimestamp[] = "timestamp";  // milliseconds since 1970
inline constexpr char TVXActionParamUnconfirmedClickAssetID[] = "asset_id";
inline constexpr char TVXActionParamUnconfirmedClickIdentifier[] = "id";
inline constexpr char TVXActionParamSwipeClickGesture[] = "sccg";  // clickRecorded: a gesture click

// The keys of the click report.
inline constexpr char TVXNativeAdClickReportKeyAd[] = "ad";
inline constexpr char TVXNativeAdClickReportKeyClick[] = "click";
inline constexpr char TVXNativeAdImpressionReportKeyViewSignals[] = "view_signals";

class TVXNativeAdClickAndImpressionMonitor : public tvx::Object {
 public:
  // Observes, on the main operation queue: the ad's unapproved clicks, impression and
  // confirmation clicks, and the context's clickRecorded, impressionRecorded and unconfirmedClick
  // actions. The caller adds the monitor to the ad (addMonitor). REQUIRES: main thread.
  static std::shared_ptr<TVXNativeAdClickAndImpressionMonitor> create(const TVXInternalNativeAdRef& ad,
                                                                      TVXNativeAdContextRef nativeAdContext,
                                                                      tvx::Value adConfiguration);
  TVXNativeAdClickAndImpressionMonitor(const TVXInternalNativeAdRef& ad, TVXNativeAdContextRef nativeAdContext,
                                       tvx::Value adConfiguration);

  // A click candidate: "tapped_asset_name", "tapped_asset_view", "click_type", "environment".
  void handleClick(const tvx::Notification& notification);
  // The ad's impression; its "environment" (or the ad's own layout signal) goes to the script,
  // once per monitor (a later impression notification is ignored).
  void handleImpression(const tvx::Notification& notification);
  void handleClickRecordedAction(const tvx::Notification& notification);
  // Posts the record-impression notification once per monitor.
  void handleImpressionRecordedAction();
  void handleUnconfirmedClickAction(const tvx::Notification& notification);
  // Interval in seconds since the unconfirmed click (0: unknown).
  void handleConfirmationClick(double timeInterval);

 private:
  tvx::Value clickReport(const TVXInternalNativeAdRef& ad, const std::string& assetName, int64_t clickType,
                         const tvx::Value& environment) const;
  void observe();

  const std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  const std::weak_ptr<TVXInternalNativeAd> nativeAd_;
  const TVXNativeAdContextRef nativeAdContext_;
  const tvx::Value adConfiguration_;
  // Main thread.
  bool didReportImpression_ = false;
  bool didRecordImpression_ = false;
};
