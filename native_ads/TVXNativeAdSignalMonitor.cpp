/*
 * Listens for two actions sent by one web ad view and answers each by calling a function in that
 * view's page with the ad's current layout signal. The signal is computed anew for each request,
 * so the creative sees the layout as it is at that moment. The observers live in a collection
 * owned by the monitor, so whoever creates the monitor has to keep it.
 */
#include "native_ads/TVXNativeAdSignalMonitor.h"

#include "foundation/TVXActionNames.h"
#include "native_ads/TVXNativeAdSignals.h"
#include "platform/foundation/OperationQueue.h"

const char* const TVXNotificationAdDidReceiveGetClickMetadataAction = "com.tavrix.ad.action.received.getNativeClickMeta";

std::shared_ptr<TVXNativeAdSignalMonitor> TVXNativeAdSignalMonitor::create(const TVXInternalNativeAdRef& nativeAd,
                                                                           const std::shared_ptr<TVXWebAdView>& webAdView) {
  std::shared_ptr<TVXNativeAdSignalMonitor> monitor(new TVXNativeAdSignalMonitor());
  monitor->internalNativeAd_ = nativeAd;
  monitor->webAdView_ = webAdView;
  // Without a view there is no sender to listen to and no page to answer; the caller still gets a
  // monitor, one that observes nothing.
  if (!webAdView) return monitor;
  // The monitor owns its observers, so a strong capture in their blocks would let the monitor keep
  // itself alive.
  std::weak_ptr<TVXNativeAdSignalMonitor> weakSelf = monitor;
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionGetNativeSignals, webAdView, tvx::OperationQueue::mainQueue(),
                                          [weakSelf](const tvx::Notification&) {
                                            if (auto self = weakSelf.lock()) self->handleGetNativeSignalsAction();
                                          });
  monitor->observers_->addObserverForName(TVXNotificationAdDidReceiveGetClickMetadataAction, webAdView,
                                          tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification&) {
                                            if (auto self = weakSelf.lock()) self->handleGetClickMetadataAction();
                                          });
  return monitor;
}

void TVXNativeAdSignalMonitor::handleGetNativeSignalsAction() {
  auto webAdView = webAdView_.lock();
  // With the view gone there is no page left to call, so the request is dropped. A missing ad, in
  // contrast, still gets an answer, which leaves the creative not waiting.
  if (!webAdView) return;
  auto ad = internalNativeAd_.lock();
  webAdView->asyncEvaluateFunction("nativeAdViewSignalsReady",
                                   tvx::Value(ad ? TVXNativeAdSignalForNativeAd(ad) : tvx::Dictionary()));
}

void TVXNativeAdSignalMonitor::handleGetClickMetadataAction() {
  auto webAdView = webAdView_.lock();
  if (!webAdView) return;
  auto ad = internalNativeAd_.lock();
  tvx::Dictionary answer;
  // Both keys are added together or not at all; an empty answer is how the page learns that the ad
  // is gone.
  if (ad) {
    answer = {{"custom_click_gesture_eligible", ad->isCustomClickGestureEnabled()},
              {"nas", tvx::Value(TVXNativeAdSignalForNativeAd(ad))}};
  }
  webAdView->asyncEvaluateFunction("nativeClickMetaReady", tvx::Value(std::move(answer)));
}
