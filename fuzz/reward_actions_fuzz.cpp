// Creative reward messages to a rewarded ad that is on its way to the screen: each input line is
// a `vmsg` action (with its query) sent from the creative. What must always hold: every grant
// action posts exactly one grant, and every grant carries a reward; the app's reward handler
// runs at most once however many grants arrive; the rewarded-video notifications match their
// actions one for one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "formats/TVXFullScreenAd.h"
#include "formats/TVXRewardedEventMonitor.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "fuzz/FuzzSandbox.h"
#include "fuzz/FuzzVMSGActions.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "platform/foundation/RunLoop.h"
#include "web/TVXActionURLHandler.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "reward_actions_fuzz: %s\n", what);
  std::abort();
}

// Shows nothing, so that a present succeeds without a screen.
struct Controller : tvx::Object, TVXAdPresenting {
  bool canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) override { return true; }
  void present() override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  tvx::RunLoop::designateMainThread();
  tvx::setSettingValueForKey("enable_present_errors", false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto source = std::make_shared<tvx::Object>();
  auto content = std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), 2, std::make_shared<Controller>());
  TVXRewardedEventMonitor::addMonitorToAd(
      content, tvx::Value(tvx::Dictionary{{"rewards", tvx::Array{tvx::Dictionary{{"rb_type", "coins"}, {"rb_amount", 3}}}}}),
      source);
  auto ad = TVXFullScreenAd::create(content, "unit", nullptr);
  int rewards = 0;
  ad->presentFromRootViewControllerUserDidEarnRewardHandler(tvx::ViewController::create(), [&] { ++rewards; });

  int grants = 0, starts = 0, completes = 0;
  auto bus = TVXNotificationCenter::sharedInstance();
  auto grantToken = bus->addObserverForName(TVXNotificationRewardDidGrant, content, nullptr, [&](const tvx::Notification& n) {
    ++grants;
    if (!n.userInfo[TVXRewardUserInfoKeyReward].objectAs<TVXAdReward>()) fail("a grant without a reward");
  });
  auto startToken = bus->addObserverForName(TVXNotificationRewardedVideoDidStart, content, nullptr,
                                            [&](const tvx::Notification&) { ++starts; });
  auto completeToken = bus->addObserverForName(TVXNotificationRewardedVideoDidComplete, content, nullptr,
                                               [&](const tvx::Notification&) { ++completes; });

  int grantActions = 0, startActions = 0, completeActions = 0;
  std::istringstream lines(input);
  std::string line;
  while (std::getline(lines, line)) {
    auto sent = tvx::fuzz::vmsgActionFromLine(line);
    if (!sent) continue;
    if (sent->name == TVXNotificationReceivedActionReward) {
      const tvx::Value action = tvx::Value(sent->parameters)["action"];
      if (action.isString()) {
        grantActions += action.stringValue() == "grant";
        startActions += action.stringValue() == "video_start";
        completeActions += action.stringValue() == "video_complete";
      }
    }
    TVXPostNotification(sent->name, source, sent->userInfo());
    tvx::RunLoop::main().drain();
  }
  if (grants != grantActions) fail("grants differ from grant actions");
  if (starts != startActions || completes != completeActions) fail("video notifications differ from their actions");
  if (rewards != (grants > 0 ? 1 : 0)) fail("the reward handler ran other than once per presentation");
  bus->removeEventObserver(grantToken);
  bus->removeEventObserver(startToken);
  bus->removeEventObserver(completeToken);
  return 0;
}
