// MRAID actions as a hostile creative sends them to an inline ad: each input line is a `vmsg`
// action (its name and query both from the input) posted from the ad's web view to its MRAID and
// expand monitors, on mock time that lets every presentation finish. A first line starting
// with "#" picks the banner: "o" off any window, "c" custom close blocked, "x" an ad expanded in
// a full-screen presenter from the start. A line starting with "*" is posted again from inside
// the handling of the next MRAID action, as a page re-entering the SDK from a listener would.
// What must always hold: the MRAID state is one of the three and matches what the monitor
// holds; a resized ad's web view sits in the resize overlay, a default one in its banner, and an
// inline ad is expanded exactly while an expansion is held (a one-part one shows the ad's own
// view), whether or not mraidLoaded came first; the ad and its monitors are freed with it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "fuzz/FuzzSandbox.h"
#include "fuzz/FuzzVMSGActions.h"
#include "measurement/TVXClickProtection.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "settings/TVXSettings.h"
#include "web/TVXExpandActionMonitor.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXMRAIDActionMonitor.h"
#include "web/TVXMRAIDResizePresenter.h"
#include "web/TVXPresentation.h"
#include "web/TVXSwappableView.h"
#include "web/TVXWebAdView.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "mraid_messages_fuzz: %s\n", what);
  std::abort();
}

std::shared_ptr<tvx::Window> window;
std::shared_ptr<tvx::ViewController> root;

// Runs what the actions started: the main queue and, on mock time, the animations.
void settle() {
  for (int i = 0; i < 4; i++) {
    tvx::RunLoop::main().drain();
    tvx::Clock::shared().advance(0.5);
  }
  tvx::RunLoop::main().drain();
}

void post(const tvx::fuzz::VMSGAction& action, const tvx::ObjectRef& source) {
  TVXPostNotification(action.name, source, action.userInfo());
}

bool isMRAIDAction(const std::string& name) {
  return name == TVXNotificationReceivedActionMRAIDResize || name == TVXNotificationReceivedActionMRAIDSetOrientationProperties ||
         name == TVXNotificationReceivedActionMRAIDUnload || name == TVXNotificationReceivedActionMRAIDLoaded ||
         name == TVXNotificationReceivedActionOpenOnePartExpand || name == TVXNotificationReceivedActionOpenTwoPartExpand;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  tvx::RunLoop::designateMainThread();
  tvx::Clock::shared().useMockTime();
  TVXInstallMRAIDActionMonitorFactory();
  auto app = tvx::Application::sharedApplication();
  auto scene = app->connectSceneForTesting();
  app->activateSceneForTesting(scene);
  window = tvx::Window::createWithWindowScene(scene);
  root = tvx::ViewController::create();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream lines(input);
  std::string line;
  std::string options;
  std::vector<std::string> actionLines;
  while (std::getline(lines, line)) {
    if (actionLines.empty() && options.empty() && !line.empty() && line[0] == '#') {
      options = line;
    } else {
      actionLines.push_back(line);
    }
  }
  const bool offWindow = options.find('o') != std::string::npos;
  const bool customCloseBlocked = options.find('c') != std::string::npos;
  const bool fullScreen = options.find('x') != std::string::npos;

  auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
  ad->rootViewControllerProvider()->updateViewController(root);
  auto configuration = std::make_shared<TVXWebViewConfiguration>();
  configuration->setMRAIDURLString(TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyBannerMRAIDURLString));
  auto view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), configuration, ad->context());
  std::shared_ptr<TVXSwappableView> swappable;
  std::shared_ptr<TVXFullScreenAdViewController> controller;
  std::shared_ptr<TVXExpandActionMonitorConfiguration> monitors;
  if (fullScreen) {
    controller = TVXFullScreenAdViewController::create(view, ad->context());
    monitors = TVXExpandActionMonitorConfiguration::createWithPresenter(controller, view, customCloseBlocked,
                                                                        TVXClickProtection::create(), {});
    TVXPresentFromViewControllerWithCompletionHandler(controller, root, ad, nullptr);
  } else {
    swappable = TVXSwappableView::create(view, ad->context());
    swappable->setFrame(tvx::Rect(35, 100, 320, 50));
    if (!offWindow) root->view()->addSubview(swappable);
    monitors = TVXExpandActionMonitorConfiguration::createWithSwappableView(swappable, swappable, customCloseBlocked,
                                                                            TVXClickProtection::create(), {});
  }
  auto mraid = TVXMRAIDActionMonitor::create(ad, ad, view, monitors);
  ad->addMonitor(mraid);
  auto expand = TVXExpandActionMonitor::create(ad, view, view, monitors);
  ad->addMonitor(expand);
  std::weak_ptr<TVXMRAIDActionMonitor> weakMRAID = mraid;
  std::weak_ptr<TVXAdContent> weakAd = ad;
  settle();

  // Actions held back to re-enter from inside the next MRAID action's handling.
  std::vector<tvx::fuzz::VMSGAction> reentrant;
  auto bus = TVXNotificationCenter::sharedInstance();
  std::vector<tvx::NotificationObserverTokenRef> tokens;
  for (const char* name : {TVXNotificationReceivedActionMRAIDResize, TVXNotificationReceivedActionMRAIDSetOrientationProperties,
                           TVXNotificationReceivedActionMRAIDUnload, TVXNotificationReceivedActionOpenOnePartExpand}) {
    tokens.push_back(bus->addObserverForName(name, view, nullptr, [&reentrant, source = std::weak_ptr<TVXWebAdView>(view)](
                                                                      const tvx::Notification&) {
      auto held = std::move(reentrant);
      reentrant.clear();
      if (auto v = source.lock()) {
        for (const auto& a : held) post(a, v);
      }
    }));
  }

  for (const auto& text : actionLines) {
    const bool later = !text.empty() && text[0] == '*';
    auto action = tvx::fuzz::vmsgActionFromLine(later ? text.substr(1) : text);
    if (!action) continue;
    if (later && isMRAIDAction(action->name)) {
      if (reentrant.size() < 8) reentrant.push_back(std::move(*action));
      continue;
    }
    post(*action, view);
    settle();

    const std::string state = mraid->currentMRAIDState();
    if (state != TVXMRAIDStateDefault && state != TVXMRAIDStateResized && state != TVXMRAIDStateExpanded) fail("unknown state");
    if (state == TVXMRAIDStateResized) {
      if (!mraid->resizePresenter()) fail("resized without a resize presenter");
      if (view->superview() != mraid->resizePresenter()->cropView()) fail("a resized ad is not in its overlay");
    }
    if (state == TVXMRAIDStateDefault) {
      if (mraid->resizePresenter()) fail("default with a resize presenter");
      if (swappable && view->superview() != swappable) fail("a default ad is not in its banner");
    }
    if (swappable) {
      // An inline ad is expanded exactly while the expand monitor holds an expansion; a one-part
      // one shows the ad's own view.
      auto presented = expand->expandableViewController();
      if ((state == TVXMRAIDStateExpanded) != (presented != nullptr)) fail("the state does not follow the expansion");
      if (presented && presented->adView() == view && view->superview() != presented->view()) {
        fail("an expanded ad is not in its presenter");
      }
    }
  }

  for (const auto& token : tokens) bus->removeEventObserver(token);
  reentrant.clear();
  // Whatever is still presented leaves the screen; then the ad goes.
  if (auto presenter = mraid->resizePresenter()) TVXDismissPresenter(presenter);
  while (auto presented = root->presentedViewController()) {
    root->dismissViewControllerAnimated(false, nullptr);
    settle();
    if (root->presentedViewController() == presented) break;
  }
  settle();
  if (swappable) swappable->removeFromSuperview();
  mraid.reset();
  expand.reset();
  controller.reset();
  monitors.reset();
  ad->nilOutMonitors();
  ad.reset();
  view.reset();
  swappable.reset();
  settle();
  if (!weakMRAID.expired()) fail("the MRAID monitor outlived its ad");
  if (!weakAd.expired()) fail("the ad outlived its monitors");
  return 0;
}

// The script engine keeps its allocations in garbage-collected arenas that the leak checker
// does not scan; what only it holds is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libmozjs-102.so\n"; }
