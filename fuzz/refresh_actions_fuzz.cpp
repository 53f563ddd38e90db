// Creative refresh messages to a banner's refresh monitor, mixed with visibility and
// intermission changes: each input line is a `vmsg` action (with its query) sent from the
// creative, "#v1"/"#v0" (the ad shown or hidden) or "#i1"/"#i0" (an intermission begins or
// ends). What must always hold: only the exact words "pause" and "resume" count as refresh
// actions; a line posts one refresh state exactly when it changes one of the three flags and
// none otherwise; the state posted is resumed exactly when the ad is visible, refresh is not
// paused by the creative and no intermission is on; every post carries the ad.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "formats/TVXIntermission.h"
#include "formats/TVXRefreshMonitor.h"
#include "formats/TVXRefreshTimer.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXURLUtilities.h"
#include "fuzz/FuzzSandbox.h"
#include "fuzz/FuzzVMSGActions.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "web/TVXActionURLHandler.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "refresh_actions_fuzz: %s\n", what);
  std::abort();
}

struct Posts {
  std::mutex mutex;
  std::vector<std::string> names;
  bool foreignSender = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  tvx::RunLoop::designateMainThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto ad = std::make_shared<tvx::Object>();
  auto source = std::make_shared<tvx::Object>();
  auto application = tvx::applicationObject();
  auto monitor = TVXRefreshMonitor::create(ad, source);

  auto posts = std::make_shared<Posts>();
  auto bus = TVXNotificationCenter::sharedInstance();
  std::vector<tvx::NotificationObserverTokenRef> tokens;
  for (const char* name : {TVXNotificationAdRefreshDidPause, TVXNotificationAdRefreshDidResume}) {
    tokens.push_back(bus->addObserverForName(name, nullptr, nullptr, [posts, ad](const tvx::Notification& n) {
      std::lock_guard lock(posts->mutex);
      posts->names.push_back(n.name);
      if (n.object != ad) posts->foreignSender = true;
    }));
  }

  bool visible = false, enabled = true, intermission = false;
  size_t expectedPosts = 0;
  std::istringstream lines(input);
  std::string line;
  while (std::getline(lines, line)) {
    bool changed = false;
    if (line.size() >= 3 && line[0] == '#' && (line[1] == 'v' || line[1] == 'i')) {
      bool on = line[2] == '1';
      if (line[1] == 'v') {
        TVXPostNotification(TVXNotificationAdVisibilityDidChange, ad, tvx::Dictionary{{TVXViewVisibilityKeyVisible, on}});
        changed = on != visible;
        visible = on;
      } else {
        TVXPostNotification(on ? TVXNotificationIntermissionWillBegin : TVXNotificationIntermissionDidEnd, application);
        changed = on != intermission;
        intermission = on;
      }
    } else {
      auto sent = tvx::fuzz::vmsgActionFromLine(line);
      if (!sent) continue;
      tvx::Value userInfo = sent->userInfo();
      tvx::RefreshAction action = tvx::refreshActionFromUserInfo(userInfo);
      tvx::Value word = sent->parameters.count("action") ? sent->parameters.at("action") : tvx::Value();
      bool isPause = word.isString() && word.stringValue() == "pause";
      bool isResume = word.isString() && word.stringValue() == "resume";
      if ((action == tvx::RefreshAction::Pause) != isPause || (action == tvx::RefreshAction::Resume) != isResume) {
        fail("a refresh action other than the exact words was read");
      }
      TVXPostNotification(sent->name, source, userInfo);
      if (sent->name == TVXNotificationReceivedActionRefresh && action != tvx::RefreshAction::Invalid) {
        bool on = action == tvx::RefreshAction::Resume;
        changed = on != enabled;
        enabled = on;
      }
    }
    if (changed) ++expectedPosts;
    std::lock_guard lock(posts->mutex);
    if (posts->names.size() != expectedPosts) fail("a refresh state was posted without a change, or a change without one");
    if (changed) {
      bool resumed = visible && enabled && !intermission;
      if (posts->names.back() != (resumed ? TVXNotificationAdRefreshDidResume : TVXNotificationAdRefreshDidPause)) {
        fail("the posted refresh state differs from the flags");
      }
    }
    if (posts->foreignSender) fail("a refresh state was posted for another object");
  }

  for (auto& token : tokens) bus->removeEventObserver(token);
  monitor.reset();
  tvx::RunLoop::main().drain();
  return 0;
}
