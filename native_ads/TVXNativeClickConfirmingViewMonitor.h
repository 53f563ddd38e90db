// Watches the click-confirming view that the app registers for a native ad and reports a tap on
// it as a confirmation click (with the seconds since the unconfirmed click). A view that is also
// one of the ad's registered asset views is left alone: its taps are asset clicks already.
// Main thread only; the ad is held weakly.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/TapGestureRecognizer.h"
#include "platform/uikit/View.h"

// Sender the ad; user info {"time_interval"} only when the interval is positive.
extern const char* const TVXNotificationAdDidReceiveConfirmationClick;  // "com.tavrix.ad.confirmation-click.did"

class TVXNativeClickConfirmingViewMonitor : public tvx::Object, public tvx::GestureRecognizerDelegate {
 public:
  static std::shared_ptr<TVXNativeClickConfirmingViewMonitor> create(const TVXInternalNativeAdRef& nativeAd);

  void handleTrackedView(const tvx::Notification& notification);
  void handleUntrackedView(const tvx::Notification& notification);
  void handleTap();

  // Only recognisers that are both on the tracked view.
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(tvx::GestureRecognizer& recognizer,
                                                                            tvx::GestureRecognizer& other) override;

  tvx::ViewRef trackedView() const { return trackedView_.lock(); }
  const std::shared_ptr<tvx::TapGestureRecognizer>& singleTapGestureRecognizer() const { return singleTapGestureRecognizer_; }

 private:
  TVXNativeClickConfirmingViewMonitor() = default;
  std::shared_ptr<TVXObserverCollection> internalNativeAdObservers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<tvx::View> trackedView_;
  std::weak_ptr<TVXInternalNativeAd> internalNativeAd_;
  std::shared_ptr<tvx::TapGestureRecognizer> singleTapGestureRecognizer_;
};
