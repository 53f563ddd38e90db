/*
 * Turns the ad's track and untrack notifications into a tap recogniser on one view at a time, and
 * each tap into a notification sent by the ad. The tracked view and its recogniser are the shared
 * state: tracking replaces both, untracking clears both, and a tap reads only the ad.
 */
#include "native_ads/TVXNativeClickConfirmingViewMonitor.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXNotificationCenter.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeAdViewTracker.h"

const char* const TVXNotificationAdDidReceiveConfirmationClick = "com.tavrix.ad.confirmation-click.did";

// The observers belong to the monitor, so their blocks hold it weakly; a strong capture would let
// the monitor keep itself alive. A null ad gives a monitor that observes nothing.
std::shared_ptr<TVXNativeClickConfirmingViewMonitor> TVXNativeClickConfirmingViewMonitor::create(
    const TVXInternalNativeAdRef& nativeAd) {
  std::shared_ptr<TVXNativeClickConfirmingViewMonitor> monitor(new TVXNativeClickConfirmingViewMonitor());
  monitor->internalNativeAd_ = nativeAd;
  if (!nativeAd) return monitor;
  std::weak_ptr<TVXNativeClickConfirmingViewMonitor> weakSelf = monitor;
  monitor->internalNativeAdObservers_->addObserverForName(TVXMainThreadNotificationNativeAdDidTrackClickConfirmingView, nativeAd,
                                                          nullptr, [weakSelf](const tvx::Notification& n) {
                                                            if (auto self = weakSelf.lock()) self->handleTrackedView(n);
                                                          });
  monitor->internalNativeAdObservers_->addObserverForName(TVXMainThreadNotificationNativeAdDidUntrackClickConfirmingView,
                                                          nativeAd, nullptr, [weakSelf](const tvx::Notification& n) {
                                                            if (auto self = weakSelf.lock()) self->handleUntrackedView(n);
                                                          });
  return monitor;
}

void TVXNativeClickConfirmingViewMonitor::handleTrackedView(const tvx::Notification& notification) {
  auto view = TVXObjectForKeyIfIsKindOfClass<tvx::View>(notification.userInfo,
                                                        TVXNativeClickConfirmingViewMonitorClickConfirmingViewInfoKey);
  if (!view) return;
  // The old recogniser comes off first, so tracking the same view twice leaves it with one
  // recogniser, and one tap is not reported twice.
  if (auto previous = trackedView_.lock(); previous && singleTapGestureRecognizer_) {
    previous->removeGestureRecognizer(singleTapGestureRecognizer_);
    singleTapGestureRecognizer_.reset();
  }
  // Set before the asset check, so a registered asset view is still reported as tracked although
  // it gets no recogniser.
  trackedView_ = view;
  auto ad = internalNativeAd_.lock();
  // Taps on a registered asset view are asset clicks already.
  if (ad && TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(ad)) {
    if (auto tracker = ad->assetViewTracker(); tracker && tracker->assetNameForView(view.get())) return;
  }
  // A view with user interaction off receives no touches, and the recogniser would never fire.
  view->setUserInteractionEnabled(true);
  std::weak_ptr<TVXNativeClickConfirmingViewMonitor> weakSelf =
      std::static_pointer_cast<TVXNativeClickConfirmingViewMonitor>(shared_from_this());
  singleTapGestureRecognizer_ = tvx::TapGestureRecognizer::create([weakSelf](tvx::GestureRecognizer&) {
    if (auto self = weakSelf.lock()) self->handleTap();
  });
  singleTapGestureRecognizer_->setDelegate(std::static_pointer_cast<TVXNativeClickConfirmingViewMonitor>(shared_from_this()));
  view->addGestureRecognizer(singleTapGestureRecognizer_);
}

void TVXNativeClickConfirmingViewMonitor::handleUntrackedView(const tvx::Notification& notification) {
  auto view = TVXObjectForKeyIfIsKindOfClass<tvx::View>(notification.userInfo,
                                                        TVXNativeClickConfirmingViewMonitorClickConfirmingViewInfoKey);
  auto tracked = trackedView_.lock();
  // Only the current view can be untracked. After A is replaced by B, a late notification for A
  // leaves B and its recogniser in place.
  if (!view || view != tracked) return;
  trackedView_.reset();
  if (singleTapGestureRecognizer_) tracked->removeGestureRecognizer(singleTapGestureRecognizer_);
  singleTapGestureRecognizer_.reset();
}

void TVXNativeClickConfirmingViewMonitor::handleTap() {
  auto ad = internalNativeAd_.lock();
  if (!ad) return;
  const double interval = ad->confirmationClickTimeInterval();
  // An interval of 1.5 is sent along as 1.5; zero or a negative value posts the notification
  // without user info, so receivers must accept a missing interval.
  if (interval > 0) {
    TVXPostNotification(TVXNotificationAdDidReceiveConfirmationClick, ad,
                        tvx::Value(tvx::Dictionary{{TVXNativeAdNotificationKeyConfirmationClickTimeInterval, tvx::Value(interval)}}));
  } else {
    TVXPostNotification(TVXNotificationAdDidReceiveConfirmationClick, ad);
  }
}

bool TVXNativeClickConfirmingViewMonitor::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    tvx::GestureRecognizer& recognizer, tvx::GestureRecognizer& other) {
  auto tracked = trackedView_.lock();
  // The tracked view is tested first because, once it has ended, two recognisers without a view
  // would both compare equal to null.
  return tracked && recognizer.view() == tracked && other.view() == tracked;
}
