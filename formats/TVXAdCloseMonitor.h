// Reports once why a full-screen ad was closed and how long it had been shown: the close button,
// a return from the background that dismisses it, the creative's close, its web content ending,
// MRAID unload, or the configured close time ("ad_close_time_ms", counted from the first
// one-pixel impression while the app is active). Made on the main thread; its handlers run there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXTimer.h"
#include "web/TVXFullScreenAdViewController.h"

// Object: the ad; {"ad_close_reason": string, "time_shown": milliseconds (0 before any one-pixel
// impression)}.
inline constexpr char TVXNotificationAdWillClose[] = "com.tavrix.mt.ad.close.will";
inline constexpr char TVXAdCloseUserInfoKeyReason[] = "ad_close_reason";
inline constexpr char TVXAdCloseUserInfoKeyTimeShown[] = "time_shown";

class TVXAdCloseMonitor : public tvx::Object {
 public:
  static std::shared_ptr<TVXAdCloseMonitor> create(const std::shared_ptr<TVXAdContent>& ad, const tvx::ViewRef& webAdView,
                                                   const tvx::Value& adConfiguration,
                                                   const std::shared_ptr<TVXFullScreenAdViewController>& viewController);

  // Starts the close timer and records the show time.
  void handleImpression();
  // Only the first call reports.
  void handleAdClose(const std::string& reason);

  double adCloseTimeInterval() const { return adCloseTimeInterval_; }
  std::string description() const override { return "<TVXAdCloseMonitor>"; }

 private:
  TVXAdCloseMonitor() = default;
  void registerObservers(const tvx::ViewRef& webAdView);
  // A return to the foreground closes the ad only when it holds the screen and the return
  // dismisses it.
  bool foregroundWillDismiss() const;

  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXObserverCollection> didActivateObservers_;
  std::shared_ptr<TVXObserverCollection> willDeactivateObservers_;
  std::weak_ptr<TVXFullScreenAdViewController> viewController_;
  std::weak_ptr<TVXAdContent> ad_;
  double adCloseTimeInterval_ = 0;
  int64_t adShowTime_ = 0;
  bool hasImpression_ = false;
  std::atomic<bool> hasHandledClose_{false};
  std::shared_ptr<TVXTimer> timer_;
  // The app went to the background for the ad's own action (a click out of the app).
  bool backgroundedDueToAdAction_ = false;
};
