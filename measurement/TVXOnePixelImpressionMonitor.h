// Posts the ad's one-pixel impression once: at its first visibility change to visible, or, with
// "interstitial_impression_on_present" on, when the full-screen ad will present. Events may
// arrive on any thread; the single post is guarded atomically.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/TVXObserverCollection.h"

class TVXOnePixelImpressionMonitor : public tvx::Object {
 public:
  static std::shared_ptr<TVXOnePixelImpressionMonitor> create(const tvx::ObjectRef& ad);
  // Posts the impression for the ad unless one was posted; stops listening after it.
  void postImpressionNotificationForAd(const tvx::ObjectRef& ad);

  TVXOnePixelImpressionMonitor() = default;

 private:
  std::mutex mutex_;  // guards observers_
  std::shared_ptr<TVXObserverCollection> observers_;
  std::atomic_flag didPostImpression_;
};
