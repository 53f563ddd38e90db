// Turns a creative's reward actions into the reward-granted and rewarded-video notifications of
// its full-screen ad. Made and observing on the main thread; its handlers run on the main queue.
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXAdReward.h"
#include "formats/TVXFullScreenAdContent.h"
#include "foundation/TVXObserverCollection.h"

// User info keys of the reward-granted notification (TVXNotificationRewardDidGrant).
inline constexpr char TVXRewardUserInfoKeyReward[] = "reward";
inline constexpr char TVXRewardUserInfoKeyUserID[] = "userID";
inline constexpr char TVXRewardUserInfoKeyCustomRewardString[] = "custom_reward_string";

class TVXRewardedEventMonitor : public tvx::Object {
 public:
  // With the reward of the configuration's first "rewards" entry (none when it is no reward
  // dictionary), added to the ad.
  static void addMonitorToAd(const std::shared_ptr<TVXFullScreenAdContent>& ad, const tvx::Value& adConfiguration,
                             const tvx::ObjectRef& view);
  // Follows the reward actions that `view` sends.
  static std::shared_ptr<TVXRewardedEventMonitor> create(const std::shared_ptr<TVXFullScreenAdContent>& ad,
                                                         std::shared_ptr<TVXAdReward> reward, const tvx::ObjectRef& view);

  // "grant", "video_start" or "video_complete" under the notification's "parameters"; any other
  // action posts an error event.
  void handleRewardAction(const tvx::Notification& notification);
  // Posts the grant with the monitor's reward (or "" and 1) and the ad's verification options;
  // the parameters are not read.
  void handleRewardGrantedWithBackUpParameters(const tvx::Value& parameters);
  void handleVideoStarted();
  void handleVideoCompleted();

  std::string description() const override { return "<TVXRewardedEventMonitor>"; }

 private:
  TVXRewardedEventMonitor(const std::shared_ptr<TVXFullScreenAdContent>& ad, std::shared_ptr<TVXAdReward> reward)
      : ad_(ad), reward_(std::move(reward)) {}

  std::weak_ptr<TVXFullScreenAdContent> ad_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXAdReward> reward_;
};
