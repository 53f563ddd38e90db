/*
 * Listens to a creative's view for reward actions and reposts them as notifications on the
 * full-screen ad. addMonitorToAd picks the reward from the ad configuration and attaches the
 * monitor; from then on handleRewardAction sorts each action by name and passes it to the matching
 * handler. The ad is held weakly, so the handlers post no reward or video notification once it is
 * gone.
 */
#include "formats/TVXRewardedEventMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "platform/foundation/OperationQueue.h"

void TVXRewardedEventMonitor::addMonitorToAd(const std::shared_ptr<TVXFullScreenAdContent>& ad,
                                             const tvx::Value& adConfiguration, const tvx::ObjectRef& view) {
  if (!ad) return;
  std::shared_ptr<TVXAdReward> reward;
  const tvx::Value rewards = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "rewards", TVXClass::Array);
  // The emptiness test has to come before front(), which is undefined on an empty container. Only
  // the first entry is looked at, and a list without a usable one still gets a monitor, with a
  // null reward.
  if (!rewards.arrayValue().empty() && rewards.arrayValue().front().isDictionary()) {
    reward = TVXAdReward::createWithRewardDictionary(rewards.arrayValue().front());
  }
  // The monitor refers back to the ad only weakly, so an ad that keeps its monitor makes no
  // ownership cycle.
  ad->addMonitor(create(ad, std::move(reward), view));
}

std::shared_ptr<TVXRewardedEventMonitor> TVXRewardedEventMonitor::create(const std::shared_ptr<TVXFullScreenAdContent>& ad,
                                                                         std::shared_ptr<TVXAdReward> reward,
                                                                         const tvx::ObjectRef& view) {
  // The constructor is private, which std::make_shared cannot reach, hence the plain new.
  std::shared_ptr<TVXRewardedEventMonitor> monitor(new TVXRewardedEventMonitor(ad, std::move(reward)));
  monitor->observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXRewardedEventMonitor> weakSelf = monitor;
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionReward, view, tvx::OperationQueue::mainQueue(),
                                          [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->handleRewardAction(n);
                                          });
  return monitor;
}

void TVXRewardedEventMonitor::handleRewardAction(const tvx::Notification& notification) {
  const tvx::Value parameters = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, "parameters", TVXClass::Dictionary);
  const tvx::Value action = TVXObjectForKeyIfIsKindOfClass(parameters, "action", TVXClass::String);
  const std::string& name = action.stringValue();
  if (name == "grant") {
    handleRewardGrantedWithBackUpParameters(parameters);
  } else if (name == "video_start") {
    handleVideoStarted();
  } else if (name == "video_complete") {
    handleVideoCompleted();
  } else {
    // An unknown action is reported even after the ad is gone, then with a null context.
    auto ad = ad_.lock();
    TVXPostErrorEvent(ad ? ad->context() : nullptr, "Received invalid reward action. %@", action);
  }
}

// No record is kept of earlier grants, so each "grant" action posts again.
void TVXRewardedEventMonitor::handleRewardGrantedWithBackUpParameters(const tvx::Value& /*parameters*/) {
  auto ad = ad_.lock();
  if (!ad) return;
  auto reward = reward_ ? reward_ : std::make_shared<TVXAdReward>(std::string(), tvx::DecimalNumber::one());
  tvx::Dictionary info{{TVXRewardUserInfoKeyReward, tvx::Value(std::static_pointer_cast<tvx::Object>(reward))}};
  if (auto options = ad->serverSideVerificationOptions()) {
    // Working on a copy keeps the checks and reads below on one snapshot, even if the app changes
    // the options meanwhile.
    options = options->copy();
    // An empty string is treated like an unset one and its key is left out. With user identifier
    // "u1" and an empty custom string, the info holds the reward and the user ID only.
    if (options->userIdentifier() && !options->userIdentifier()->empty()) {
      info[TVXRewardUserInfoKeyUserID] = *options->userIdentifier();
    }
    if (options->customRewardString() && !options->customRewardString()->empty()) {
      info[TVXRewardUserInfoKeyCustomRewardString] = *options->customRewardString();
    }
  }
  TVXPostNotification(TVXNotificationRewardDidGrant, ad, tvx::Value(std::move(info)));
}

// Start and completion are passed on as they arrive; neither handler checks that the other has
// run.
void TVXRewardedEventMonitor::handleVideoStarted() {
  if (auto ad = ad_.lock()) TVXPostNotification(TVXNotificationRewardedVideoDidStart, ad);
}

void TVXRewardedEventMonitor::handleVideoCompleted() {
  if (auto ad = ad_.lock()) TVXPostNotification(TVXNotificationRewardedVideoDidComplete, ad);
}
