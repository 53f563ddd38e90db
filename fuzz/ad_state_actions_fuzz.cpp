// Creative messages to an ad's state monitors: each input line is a `vmsg` action (with its
// query) sent from the creative. What must always hold: the page-load completion runs at most
// once, and after the page's load exactly when the creative cancelled or closed every delay it
// opened; the ad's metadata is only ever a dictionary, the one its change notification carries;
// app events always carry a string name; a "stop" always ends a page-close delay, and the ad
// then ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "formats/TVXFullScreenAdContent.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXURLUtilities.h"
#include "fuzz/FuzzSandbox.h"
#include "fuzz/FuzzVMSGActions.h"
#include "platform/foundation/RunLoop.h"
#include "web/TVXActionURLHandler.h"
#include "web/TVXAdLoadMonitor.h"
#include "web/TVXAdMetadataMonitor.h"
#include "web/TVXAppEventMonitor.h"
#include "web/TVXDelayPageCloseMonitor.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "ad_state_actions_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  tvx::RunLoop::designateMainThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto source = std::make_shared<tvx::Object>();
  auto ad = std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), 1, nullptr);
  std::weak_ptr<TVXFullScreenAdContent> weakAd = ad;

  int completions = 0;
  long completionCode = -1;
  auto loadMonitor = TVXAdLoadMonitor::create(source, [&](const tvx::ErrorRef& error) {
    ++completions;
    completionCode = error ? error->code() : 0;
  });
  ad->addMonitor(TVXAdMetadataMonitor::create(ad, source));
  ad->addMonitor(TVXAppEventMonitor::create(ad, source));
  auto closeMonitor = TVXDelayPageCloseMonitor::create(ad, source);
  ad->addMonitor(closeMonitor);

  auto bus = TVXNotificationCenter::sharedInstance();
  auto metadataToken = bus->addObserverForName(TVXMainThreadNotificationAdMetadataDidChange, nullptr, nullptr,
                                               [&](const tvx::Notification& n) {
                                                 auto held = weakAd.lock();
                                                 if (!held || n.userInfo["info"] != held->adMetadata()) {
                                                   fail("metadata change differs from the ad's metadata");
                                                 }
                                               });
  auto appEventToken = bus->addObserverForName(TVXMainThreadNotificationAdDidReceiveAppEvent, nullptr, nullptr,
                                               [&](const tvx::Notification& n) {
                                                 if (!n.userInfo["name"].isString()) fail("app event without a name");
                                               });

  bool cancelled = false;
  std::istringstream lines(input);
  std::string line;
  while (std::getline(lines, line)) {
    auto action = tvx::fuzz::vmsgActionFromLine(line);
    if (!action) continue;
    if (action->name == TVXNotificationReceivedActionDelayPageLoad && action->parameters.count("cancel")) cancelled = true;
    TVXPostNotification(action->name, source, action->userInfo());
    tvx::RunLoop::main().drain();
    if (completions > 1) fail("page load completed twice");
  }
  const bool open = loadMonitor->unmatchedStartDelayCount() > 0;
  loadMonitor->assetsDidFinishLoadWithError(nullptr);
  if (completions != 1 && (cancelled || !open)) fail("page load did not complete");
  if (completions != 0 && !cancelled && open) fail("page load completed with a delay open");
  if (cancelled && completionCode != 7) fail("a cancel did not end the load with its error");
  const tvx::Value metadata = ad->adMetadata();
  if (!metadata.isNull() && !metadata.isDictionary()) fail("metadata is no dictionary");

  TVXPostNotification(TVXNotificationReceivedActionDelayPageClose, source,
                      tvx::Dictionary{{TVXActionUserInfoKeyParameters, tvx::Dictionary{{"stop", "1"}}}});
  if (closeMonitor->isDelayRunning()) fail("stop did not end the page-close delay");
  closeMonitor.reset();
  ad->nilOutMonitors();
  ad.reset();
  tvx::RunLoop::main().drain();
  if (!weakAd.expired()) fail("the ad outlived its page-close delay");
  bus->removeEventObserver(metadataToken);
  bus->removeEventObserver(appEventToken);
  return 0;
}
