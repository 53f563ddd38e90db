/*
 * Ties an ad's video notifications to the ping lists of its configuration. createMonitors makes a
 * monitor for each list found, and create subscribes it to one notification name sent by that ad.
 * The first post passes the flag in handleVideoEvent, which queues the batch that fills the macros
 * and pings each URL.
 */
#include "measurement/TVXVideoPingMonitor.h"

#include <cstdio>

#include "TavrixMobileAds/TVXAdReward.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXStrings.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"

std::vector<std::string> TVXVideoPingURLStringsWithReplacedMacros(const tvx::Value& URLStrings, const tvx::Value& userInfo,
                                                                  double secondsSince1970) {
  const tvx::Value& userID = userInfo["userID"];
  auto reward = userInfo["reward"].objectAs<TVXAdReward>();
  const tvx::Value& custom = userInfo["custom_reward_string"];
  char timestamp[64];
  // Prints six decimals, so 12.25 becomes "12.250000"; a longer text would be cut to the buffer,
  // not overrun it.
  std::snprintf(timestamp, sizeof timestamp, "%lf", secondsSince1970);
  // A missing or non-string ID becomes empty text, so its macro is still replaced.
  const std::string escapedUserID = TVXStringByEscapingAsURLParameter(userID.isString() ? userID.stringValue() : "");
  std::vector<std::string> out;
  for (const tvx::Value& element : URLStrings.arrayValue()) {
    if (!element.isString()) continue;
    std::string text = element.stringValue();
    // Without a reward these three macros, the timestamp among them, stay in the URL as written.
    if (reward) {
      TVXMutableStringReplaceAtQuotedKeywordPattern(text, "qz_tmstmp", timestamp);
      TVXMutableStringReplaceAtQuotedKeywordPattern(text, "qz_rwd_itm", TVXStringByEscapingAsURLParameter(reward->type()));
      TVXMutableStringReplaceAtQuotedKeywordPattern(text, "qz_rwd_amt", reward->amount().stringValue());
    }
    TVXMutableStringReplaceAtQuotedKeywordPattern(text, "qz_rwd_userid", escapedUserID);
    // Unlike the user ID, absent custom data leaves its macro in place.
    if (custom.isString())
      TVXMutableStringReplaceAtQuotedKeywordPattern(text, "qz_rwd_custom_data", TVXStringByEscapingAsURLParameter(custom.stringValue()));
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::shared_ptr<TVXVideoPingMonitor>> TVXVideoPingMonitor::createMonitors(const tvx::ObjectRef& ad,
                                                                                      const tvx::Value& adConfiguration) {
  static constexpr std::pair<const char*, const char*> kLists[] = {
      {TVXMAdConfigKeyVideoCompleteURLs, TVXNotificationRewardedVideoDidComplete},
      {TVXMAdConfigKeyVideoRewardURLs, TVXNotificationRewardDidGrant},
      {TVXMAdConfigKeyVideoStartURLs, TVXNotificationRewardedVideoDidStart},
  };
  std::vector<std::shared_ptr<TVXVideoPingMonitor>> monitors;
  for (auto& [key, name] : kLists) {
    tvx::Value strings = TVXObjectForKeyIfIsKindOfClass(adConfiguration, key, TVXClass::Array);
    if (strings.isArray()) monitors.push_back(create(ad, name, std::move(strings)));
  }
  return monitors;
}

std::shared_ptr<TVXVideoPingMonitor> TVXVideoPingMonitor::create(const tvx::ObjectRef& ad, const std::string& notificationName,
                                                                 tvx::Value URLStrings) {
  auto monitor = std::make_shared<TVXVideoPingMonitor>(std::move(URLStrings));
  monitor->observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXVideoPingMonitor> weak = monitor;
  // Weak, because the block is registered through the monitor's own collection and a strong
  // capture could keep the monitor alive.
  monitor->observers_->addObserverForName(notificationName, ad, nullptr, [weak](const tvx::Notification& note) {
    if (auto self = weak.lock()) self->handleVideoEvent(note);
  });
  return monitor;
}

void TVXVideoPingMonitor::handleVideoEvent(const tvx::Notification& notification) {
  // The flag is read and set in one atomic step and never cleared, so of two concurrent posts just
  // one goes on, and a later grant with another reward is dropped.
  if (hasHandledVideoEvent_.test_and_set()) return;
  // Captures copies and not the monitor, so a queued batch still goes out if the monitor ends
  // first. The clock is read once inside the block, giving all URLs of a batch the same timestamp.
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([strings = URLStrings_, notification] {
    TVXEventContextRef context = TVXEventContextForObject(notification.object);
    const double now = tvx::Clock::shared().secondsSince1970();
    for (const std::string& text : TVXVideoPingURLStringsWithReplacedMacros(strings, notification.userInfo, now))
      TVXPingURLUsingBackgroundTask(TVXPingableURLFromString(text), context);
  });
}
