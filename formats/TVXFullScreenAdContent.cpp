/*
 * Keeps the state of one rendered full-screen ad behind a mutex and controls how long its
 * presenting controller lives. The controller can sit in two slots: the main one, which
 * nilOutAdController empties, and a second one, filled while a page close is delayed, so it stays
 * alive until both have let go. Rewards, metadata and verification options are plain guarded
 * values. The free function at the end turns an ad configuration into the user info of a reward
 * grant.
 */
#include "formats/TVXFullScreenAdContent.h"

#include "core/TVXApplication.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"

TVXFullScreenAdContent::TVXFullScreenAdContent(TVXEventContextRef context, int64_t adFormat,
                                               TVXAdPresentingRef adController)
    : TVXAdContent(std::move(context)), adFormat_(adFormat), adController_(std::move(adController)) {}

TVXFullScreenAdContent::TVXFullScreenAdContent(int64_t consentFormIdentifier, TVXEventContextRef context,
                                               TVXAdPresentingRef adController)
    : TVXAdContent(std::move(context)),
      isConsentForm_(true),
      consentIdentifier_(consentFormIdentifier),
      adFormat_(TVXAdFormatInterstitial),
      adController_(std::move(adController)) {}

TVXFullScreenAdContent::~TVXFullScreenAdContent() {
  // The controller owns view controllers and views: its last release belongs on the main thread.
  TVXAdPresentingRef controller, copy;
  {
    std::lock_guard lock(mutex_);
    controller.swap(adController_);
    copy.swap(adControllerCopy_);
  }
  if (controller || copy) {
    // The block owns both references and resets them itself, so the release does not depend on
    // when or where the block object is destroyed.
    TVXDispatchAsyncSafeMainQueue([controller = std::move(controller), copy = std::move(copy)]() mutable {
      controller.reset();
      copy.reset();
    });
  }
}

// A form built for identifier 4 becomes outdated once the application's identifier is 5. For an ad
// the first operand is false and the application is not asked.
bool TVXFullScreenAdContent::isOutdatedConsentForm() const {
  return isConsentForm_ && consentIdentifier_ != TVXApplication::sharedInstance()->consentFormActionIdentifier();
}

TVXAdPresentingRef TVXFullScreenAdContent::adController() const {
  std::lock_guard lock(mutex_);
  return adController_;
}

void TVXFullScreenAdContent::nilOutAdController() {
  nilOutMonitors();
  // Declared outside the locked scope, so the old controller is released after the unlock. Its
  // destructor could otherwise call back into this content and block on the mutex, which is not
  // recursive.
  TVXAdPresentingRef old;
  {
    std::lock_guard lock(mutex_);
    old.swap(adController_);
  }
}

void TVXFullScreenAdContent::startDelayPageClose() {
  TVXAdContent::startDelayPageClose();
  std::lock_guard lock(mutex_);
  // This second strong reference survives nilOutAdController. If the main slot is already empty,
  // the copy is null and nothing is kept.
  adControllerCopy_ = adController_;
}

void TVXFullScreenAdContent::endDelayPageClose() {
  TVXAdContent::endDelayPageClose();
  TVXAdPresentingRef old;
  {
    std::lock_guard lock(mutex_);
    old.swap(adControllerCopy_);
  }
}

std::shared_ptr<TVXAdReward> TVXFullScreenAdContent::reward() const {
  std::lock_guard lock(mutex_);
  return reward_;
}

void TVXFullScreenAdContent::setReward(std::shared_ptr<TVXAdReward> reward) {
  std::lock_guard lock(mutex_);
  reward_ = std::move(reward);
}

tvx::Value TVXFullScreenAdContent::adMetadata() const {
  std::lock_guard lock(mutex_);
  return adMetadata_;
}

void TVXFullScreenAdContent::setAdMetadata(tvx::Value metadata) {
  std::lock_guard lock(mutex_);
  adMetadata_ = std::move(metadata);
}

std::shared_ptr<TVXServerSideVerificationOptions> TVXFullScreenAdContent::serverSideVerificationOptions() const {
  std::lock_guard lock(mutex_);
  return serverSideVerificationOptions_;
}

void TVXFullScreenAdContent::setServerSideVerificationOptions(
    const std::shared_ptr<TVXServerSideVerificationOptions>& options) {
  // Copied before locking, so the options' own code does not run under the mutex. Null clears the
  // stored options.
  auto copy = options ? options->copy() : nullptr;
  std::lock_guard lock(mutex_);
  serverSideVerificationOptions_ = std::move(copy);
}

tvx::Dictionary TVXRewardGrantedUserInfo(const tvx::Value& adConfiguration,
                                         const std::optional<std::string>& userIdentifier,
                                         const std::optional<std::string>& customRewardString) {
  tvx::Value rewards = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "rewards", TVXClass::Array);
  std::shared_ptr<TVXAdReward> reward;
  // Only the first entry counts; when it is unusable, later ones are not tried and the default
  // reward below is used.
  if (!rewards.arrayValue().empty() && rewards[0].isDictionary()) reward = TVXAdReward::createWithRewardDictionary(rewards[0]);
  if (!reward) reward = std::make_shared<TVXAdReward>("", tvx::DecimalNumber::one());
  tvx::Dictionary userInfo;
  TVXMutableDictionarySetObjectForKey(userInfo, "reward", reward);
  if (userIdentifier && !userIdentifier->empty()) TVXMutableDictionarySetObjectForKey(userInfo, "userID", *userIdentifier);
  if (customRewardString && !customRewardString->empty()) {
    TVXMutableDictionarySetObjectForKey(userInfo, "custom_reward_string", *customRewardString);
  }
  return userInfo;
}
