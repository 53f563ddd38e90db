// Decides whether a mediated full-screen ad made an impression, since the SDK cannot see the
// other network's ad on screen: once the adapter was told to present, the impression is valid
// when the adapter reports one or when the grace period passes without a presentation failure,
// and invalid when a failure comes first. A valid impression is posted once as the ad's one-pixel
// impression. Notifications may arrive on any thread; every state change runs on the monitor's
// own serial queue.
#pragma once

#include <atomic>
#include <memory>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"

// Posted by a renderer (object: the ad) when the adapter reported an impression.
inline constexpr char TVXNotificationAdDidMakeMediationNetworkImpression[] = "com.tavrix.ad.mediation-adapter.impression.did";
// Posted by a renderer (object: the ad) when the adapter failed to present.
inline constexpr char TVXNotificationAdapterFailedToPresent[] = "com.tavrix.ad.adapter.present.fail.did";
// Posted by a renderer (object: the ad) once it told the adapter to present.
inline constexpr char TVXNotificationDidTellAdapterToPresent[] = "com.tavrix.ad.adapter-present-tell.did";

class TVXRTBFullScreenImpressionMonitor : public tvx::Object {
 public:
  // Makes a monitor for the ad and hands it to the ad, which keeps it. Time-out in seconds.
  static void addMonitorToAd(const std::shared_ptr<TVXAdContent>& ad, double timeout);
  // The ad is held weakly. A time-out of 0 (forced while "enable_adapter_invalidation" is off)
  // validates at the tell and ignores failures.
  static std::shared_ptr<TVXRTBFullScreenImpressionMonitor> create(const std::shared_ptr<TVXAdContent>& ad, double timeout);

  enum Status : int64_t { Undecided = 0, Valid = 1, Invalid = 2 };
  double timeout() const { return timeout_; }
  // Read on the lock queue, so after every notification already observed. Not on that queue.
  int64_t impressionStatus() const;

 private:
  TVXRTBFullScreenImpressionMonitor(const std::shared_ptr<TVXAdContent>& ad, double timeout);
  void observe();
  // On the lock queue.
  void didTellAdapterToPresent();
  void validateImpression(const std::shared_ptr<TVXAdContent>& ad);
  void invalidateImpression();
  void maybePingImpression(const std::shared_ptr<TVXAdContent>& ad);

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  bool didTellAdapterToPresent_ = false;
  std::weak_ptr<TVXAdContent> ad_;
  std::atomic<bool> didPostImpression_{false};
  tvx::DispatchQueueRef lockQueue_;
  int64_t impressionStatus_ = Undecided;
  double timeout_;
};
