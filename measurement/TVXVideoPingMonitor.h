// Pings one reward video list (start, completion or reward grant) once, when its notification
// is posted for the ad, with the reward macros filled. The notification may arrive on any
// thread and concurrently; the batch is built and pinged on a global queue.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Value.h"

inline constexpr char TVXNotificationRewardedVideoDidComplete[] = "com.tavrix.mt.rewarded-video.complete.did";
inline constexpr char TVXNotificationRewardDidGrant[] = "com.tavrix.mt.reward.grant.did";
inline constexpr char TVXNotificationRewardedVideoDidStart[] = "com.tavrix.mt.rewarded-video.start.did";

// The reward list with its macros filled for a notification's user info ("userID", "reward",
// "custom_reward_string") at the time given in seconds since 1970.
std::vector<std::string> TVXVideoPingURLStringsWithReplacedMacros(const tvx::Value& URLStrings, const tvx::Value& userInfo,
                                                                  double secondsSince1970);

class TVXVideoPingMonitor : public tvx::Object {
 public:
  // One monitor for each of "video_complete_urls", "video_reward_urls" and "video_start_urls"
  // that is an array (even an empty one).
  template <class Ad>
  static void addMonitorToAd(const std::shared_ptr<Ad>& ad, const tvx::Value& adConfiguration) {
    if (!ad) return;
    for (auto& monitor : createMonitors(ad, adConfiguration)) ad->addMonitor(monitor);
  }
  static std::vector<std::shared_ptr<TVXVideoPingMonitor>> createMonitors(const tvx::ObjectRef& ad,
                                                                          const tvx::Value& adConfiguration);
  static std::shared_ptr<TVXVideoPingMonitor> create(const tvx::ObjectRef& ad, const std::string& notificationName,
                                                     tvx::Value URLStrings);

  explicit TVXVideoPingMonitor(tvx::Value URLStrings) : URLStrings_(std::move(URLStrings)) {}

 private:
  void handleVideoEvent(const tvx::Notification& notification);

  std::atomic_flag hasHandledVideoEvent_;
  const tvx::Value URLStrings_;
  std::shared_ptr<TVXObserverCollection> observers_;
};
