// Attached to every rendered native ad: while a view is registered for the ad it carries the
// ad's recognisers (tap, optional swipe, the interaction-signal recorder, the touch-time
// recorder) and turns taps on asset views, swipes, the app's custom click gestures and clicks
// inside a web-based media view into unapproved-click notifications with the tapped asset and
// the layout, click and touch signals. Main thread only; the ad is held weakly.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXMediaContentDisplaying.h"
#include "native_ads/TVXNativeAssetViewTracker.h"
#include "native_ads/TVXTouchGestureRecognizer.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/SwipeGestureRecognizer.h"
#include "platform/uikit/TapGestureRecognizer.h"
#include "platform/uikit/View.h"

class TVXGestureRecognizer;

// User info {"tapped_asset_view" (optional), "tapped_asset_name", "environment", "click_type"
// (optional, 2 for a gesture)}; sender the ad.
extern const char* const TVXNotificationNativeAdDidReceiveUnapprovedClick;  // "com.tavrix.native-ad.unapproved-click.did"
// Posted by the public native ad: user info {"click_type": 2, "tapped_asset_name": "3099"}.
extern const char* const TVXNotificationAdDidReceiveCustomClickGesture;  // "com.tavrix.native-ad.custom-click-gesture.did"
// The media web ad view's click: parameters {"touchX", "touchY"} in the web view's coordinates.
extern const char* const TVXNotificationMediaViewClicked;  // "com.tavrix.ad.action.received.videoClicked"


class TVXNativeAdViewMonitor : public tvx::Object, public tvx::GestureRecognizerDelegate {
 public:
  // Reads "initial_ad_unit_id", "debug_dialog_string" and "swipe_gesture_direction" from the ad
  // configuration and "native_simultaneous_gesture_recognizer" from the settings.
  static std::shared_ptr<TVXNativeAdViewMonitor> create(const TVXInternalNativeAdRef& nativeAd, bool handlesClicks,
                                                        const std::shared_ptr<TVXMediaContentDisplaying>& mediaContent,
                                                        const std::shared_ptr<TVXViewVisibilityMonitor>& viewVisibilityMonitor,
                                                        const tvx::Value& adConfiguration);
  ~TVXNativeAdViewMonitor() override;

  void handleTrackedView(const tvx::Notification& notification);
  void handleUntrackedView(const tvx::Notification& notification);
  // The tap recogniser's action: the first touch's location in the ad view goes to
  // handleTapAtPoint.
  void handleTap(tvx::GestureRecognizer& recognizer);
  void handleTapAtPoint(tvx::Point location);
  void handleSwipe(tvx::GestureRecognizer& recognizer);
  void handleCustomClickGesture(const tvx::Notification& notification);
  void handleMediaViewClick(const tvx::Notification& notification);

  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(tvx::GestureRecognizer& recognizer,
                                                                            tvx::GestureRecognizer& other) override;

  tvx::ViewRef trackedView() const { return trackedView_.lock(); }
  bool handlesClicks() const { return handlesClicks_; }
  bool hasMediaContentObserver() const { return hasMediaContentObserver_; }
  const std::shared_ptr<tvx::TapGestureRecognizer>& singleTap() const { return singleTap_; }
  const std::shared_ptr<tvx::SwipeGestureRecognizer>& swipeGestureRecognizer() const { return swipeGestureRecognizer_; }
  const std::shared_ptr<TVXGestureRecognizer>& touchGestureRecognizer() const { return touchGestureRecognizer_; }
  const std::shared_ptr<TVXTouchGestureRecognizer>& touchEventGestureRecognizer() const { return touchEventGestureRecognizer_; }

 private:
  TVXNativeAdViewMonitor() = default;
  void postUnapprovedClick(const TVXInternalNativeAdRef& ad, tvx::Dictionary userInfo);

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXInternalNativeAd> internalNativeAd_;
  std::weak_ptr<tvx::View> trackedView_;
  std::shared_ptr<tvx::TapGestureRecognizer> singleTap_;
  std::shared_ptr<tvx::SwipeGestureRecognizer> swipeGestureRecognizer_;
  std::shared_ptr<TVXGestureRecognizer> touchGestureRecognizer_;
  std::shared_ptr<TVXTouchGestureRecognizer> touchEventGestureRecognizer_;
  tvx::ObjectRef debugGestureMonitor_;
  std::shared_ptr<TVXViewVisibilityMonitor> viewVisibilityMonitor_;
  std::optional<std::string> adUnitID_;
  std::optional<std::string> debugDialogString_;
  bool handlesClicks_ = false;
  std::weak_ptr<TVXMediaContentDisplaying> mediaContent_;
  bool hasMediaContentObserver_ = false;
  unsigned long swipeGestureDirection_ = 0;
  bool allowSimultaneousGestures_ = false;
};
