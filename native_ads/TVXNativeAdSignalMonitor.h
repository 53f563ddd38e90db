// Answers a native media creative's requests for the ad's layout signal: "getNativeAdViewSignals"
// with "nativeAdViewSignalsReady", "getNativeClickMeta" with "nativeClickMetaReady"
// ({"custom_click_gesture_eligible", "nas"}). After the ad has ended the answer is an empty
// dictionary. Main thread; both the ad and the web ad view are held weakly.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "web/TVXWebAdView.h"

extern const char* const TVXNotificationAdDidReceiveGetClickMetadataAction;  // "com.tavrix.ad.action.received.getNativeClickMeta"

class TVXNativeAdSignalMonitor : public tvx::Object {
 public:
  static std::shared_ptr<TVXNativeAdSignalMonitor> create(const TVXInternalNativeAdRef& nativeAd,
                                                          const std::shared_ptr<TVXWebAdView>& webAdView);
  void handleGetNativeSignalsAction();
  void handleGetClickMetadataAction();

 private:
  TVXNativeAdSignalMonitor() = default;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXInternalNativeAd> internalNativeAd_;
  std::weak_ptr<TVXWebAdView> webAdView_;
};
