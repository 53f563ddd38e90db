/*
 * Checks when a TVXJSContextController starts loads, whom it answers and when it replaces a
 * context, using real script pages from a local server. The fixture installs a loader that counts
 * loads started and ended, so a test can say how many loads its requests caused. Requests go in on
 * the main thread and SDK core answers come back on another one, so results are shared through
 * atomics or a mutex while runUntil waits. To show that something does not happen, a test lets the
 * queues settle and compares the counters; time limits run on a mock clock.
 */
#include "web/TVXJSContextController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"
#include "testing/adserver/ScriptPages.h"

namespace {

using tvx::testing::ScriptPageTest;

// An SDK core context over a real page of the local ad server.
struct PageCoreContext : TVXSDKCoreContextInterface {
  explicit PageCoreContext(TVXJSContextRef context) : js(std::move(context)) {}
  std::shared_ptr<tvx::Object> messageSource() const override { return js; }
  void activate() override { activations++; }
  TVXJSContextRef js;
  std::atomic<int> activations{0};
};

// Gives a test a controller that is already observing; a test that needs a load to stay open
// installs its own loader before the first request.
class JSContextControllerTest : public ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    url = servePage("/core.html", tvx::adserver::kScriptContextTestPage);
    controller = std::make_shared<TVXJSContextController>();
    controller->startObserving();
    // A load may end after the test did (a whole binary runs on): it counts only while the test runs.
    controller->setSDKCoreContextLoader([this, alive = alive, url = url](const TVXEventContextRef& eventContext,
                                                                        TVXSDKCoreContextCompletion completion) {
      // alive is captured as its own shared pointer, so it can be read after the fixture is gone;
      // the counters are reached through this and may be touched only while it holds true.
      if (*alive) loads++;
      auto js = TVXJSContext::create(std::make_shared<TVXWebViewConfiguration>(), eventContext);
      // Held outside the handler, as the SDK's loaders do, so a load still running at exit is no cycle.
      js->loadWithRequest(tvx::WebRequest(url), [this, alive, hold = TVXHoldDuringLoad(js), completion](const tvx::ErrorRef& error) {
        if (*alive) completed++;
        auto loaded = std::static_pointer_cast<TVXJSContext>(TVXTakeLoadHold(hold));
        completion(error || !loaded ? nullptr : std::make_shared<PageCoreContext>(loaded), error);
      });
    });
  }
  // The flag goes down before the base class tears its part down, so a load ending during or after
  // that leaves the counters alone.
  void TearDown() override {
    *alive = false;
    ScriptPageTest::TearDown();
  }

  // Asks for the SDK core context and waits for the answer.
  std::shared_ptr<PageCoreContext> core() {
    std::atomic<bool> done{false};
    TVXSDKCoreContextRef result;
    controller->asyncSDKCoreContext([&](const TVXSDKCoreContextRef& c, const tvx::ErrorRef&) {
      // result is stored before the atomic done, so once the waiting main thread sees done it can
      // read result without a lock.
      result = c;
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    return std::static_pointer_cast<PageCoreContext>(result);
  }
  // For checks that nothing more happened, which waiting for a condition cannot show. The second
  // pass runs only if the first reached idle.
  bool settle() { return runUntilIdle() && runUntilIdle(); }
  void kill(const std::shared_ptr<PageCoreContext>& context) {
    context->js->webViewController()->webView()->terminateWebContentProcessForTesting();
  }

  std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // main thread
  std::string url;
  std::shared_ptr<TVXJSContextController> controller;
  std::atomic<int> loads{0};
  std::atomic<int> completed{0};
};

TEST_F(JSContextControllerTest, EarlyRequestsShareOneLoad) {
  std::mutex mutex;
  std::set<TVXSDKCoreContextRef> answers;
  std::atomic<int> answered{0}, onMain{0};
  for (int i = 0; i < 10; i++) {
    controller->asyncSDKCoreContext([&](const TVXSDKCoreContextRef& c, const tvx::ErrorRef& e) {
      EXPECT_EQ(e, nullptr);
      if (tvx::isMainThread()) onMain++;
      std::lock_guard<std::mutex> lock(mutex);
      answers.insert(c);
      // Raised after the insert, so when the main thread sees 10 the set is complete and can be
      // read without the mutex.
      answered++;
    });
  }
  ASSERT_TRUE(runUntil([&] { return answered == 10; }));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(onMain, 0);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(*answers.begin());
  // A later request is answered without a load; the context was activated once.
  EXPECT_EQ(core(), *answers.begin());
  settle();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(std::static_pointer_cast<PageCoreContext>(*answers.begin())->activations, 1);
}

// The loader parks its completion instead of calling it, so the two requests can be answered only
// by the controller's end, with code 22.
TEST_F(JSContextControllerTest, CallersStillWaitingAreAnsweredWhenTheControllerEnds) {
  // A load that has not ended when the controller goes (its completion kept by the loader).
  auto pending = std::make_shared<std::vector<TVXSDKCoreContextCompletion>>();
  controller->setSDKCoreContextLoader([pending](const TVXEventContextRef&, TVXSDKCoreContextCompletion completion) {
    pending->push_back(std::move(completion));
  });
  std::atomic<int> answers{0};
  tvx::ErrorRef error;
  std::mutex mutex;
  for (int i = 0; i < 2; ++i) {
    controller->asyncSDKCoreContext([&](const TVXSDKCoreContextRef& c, const tvx::ErrorRef& e) {
      EXPECT_EQ(c, nullptr);
      std::lock_guard lock(mutex);
      error = e;
      answers++;
    });
  }
  ASSERT_TRUE(runUntil([&] { return pending->size() == 1; }));
  std::weak_ptr<TVXJSContextController> gone = controller;
  controller.reset();
  // Holds only if the parked completion does not own the controller; a strong reference in it
  // would keep the controller alive and the callers waiting.
  ASSERT_TRUE(gone.expired());
  ASSERT_TRUE(runUntil([&] { return answers.load() == 2; }));
  // The count can reach 2 while the last callback is still inside its lock; taking the mutex waits
  // for it to leave before error is read and the locals go.
  std::lock_guard lock(mutex);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 22);
  EXPECT_EQ(error->localizedDescription(), "Load cancelled.");
}

// The refusal must come before the loader: the caller gets code 4 and no context, and loads stays
// 0 even after the queues settle.
TEST_F(JSContextControllerTest, AnUnsupportedOSVersionLoadsNothing) {
  tvx::Device::setSystemVersionForTesting("12.4");
  std::atomic<bool> done{false};
  TVXSDKCoreContextRef context;
  tvx::ErrorRef error;
  controller->asyncSDKCoreContext([&](const TVXSDKCoreContextRef& c, const tvx::ErrorRef& e) {
    context = c;
    error = e;
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done.load(); }));
  EXPECT_EQ(context, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 4);
  settle();
  EXPECT_EQ(loads, 0);
}

// The first death is replaced at once, since no retry has been made yet. The second falls inside
// the retry interval, so a request made then waits: still open after 590 s, answered after 590 +
// 20 = 610 s with the third load.
TEST_F(JSContextControllerTest, DeadContentIsReplacedAtMostOncePerRetryInterval) {
  useMockTime();
  auto first = core();
  ASSERT_TRUE(first);
  // An unrelated context dying changes nothing.
  auto unrelated = TVXJSContext::create(nullptr, TVXEventContext::rootContext());
  bool loaded = false;
  unrelated->loadWithRequest(tvx::WebRequest(url), [&](const tvx::ErrorRef&) { loaded = true; });
  ASSERT_TRUE(runUntil([&] { return loaded; }));
  unrelated->webViewController()->webView()->terminateWebContentProcessForTesting();
  settle();
  EXPECT_EQ(loads, 1);

  kill(first);
  ASSERT_TRUE(runUntil([&] { return loads == 2 && controller->SDKCoreContext() && controller->SDKCoreContext() != first; }));
  auto second = std::static_pointer_cast<PageCoreContext>(controller->SDKCoreContext());
  first.reset();
  kill(second);
  // The controller keeps its active context in a weak pointer; a strong reference left here would
  // keep the dead one reachable through it.
  second.reset();
  settle();
  std::atomic<bool> answered{false};
  controller->asyncSDKCoreContext([&](const TVXSDKCoreContextRef& c, const tvx::ErrorRef&) { answered = c != nullptr; });
  advance(590);
  settle();
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(answered);
  advance(20);
  ASSERT_TRUE(runUntil([&] { return answered.load(); }));
  EXPECT_EQ(loads, 3);
}

TEST_F(JSContextControllerTest, RepeatedTimeOutsReloadAtTheConfiguredCount) {
  setSettings({{TVXSettingsKeyTimeoutsBeforeSDKCoreRefresh, 3}});
  auto first = core();
  auto source = first->messageSource();
  controller->buildAdURLDidTimeOut(source);
  controller->buildAdURLDidTimeOut(source);
  // A completed build starts the count again: 1, 2, then 0, then 1, 2, so no reload yet. Without
  // the restart the next time-out would be the third. The one after settle makes 3 and reloads.
  controller->buildAdURLDidComplete();
  controller->buildAdURLDidTimeOut(source);
  controller->buildAdURLDidTimeOut(source);
  settle();
  EXPECT_EQ(loads, 1);
  controller->buildAdURLDidTimeOut(source);
  ASSERT_TRUE(runUntil([&] { return loads == 2; }));
  // The default count of 0 never reloads.
  setSettings({{TVXSettingsKeyTimeoutsBeforeSDKCoreRefresh, 0}});
  first = core();
  for (int i = 0; i < 5; i++) controller->buildAdURLDidTimeOut(first->messageSource());
  settle();
  EXPECT_EQ(loads, 2);
}

TEST_F(JSContextControllerTest, RefreshActionsCountOnlyFromTheActivePage) {
  auto active = core();
  auto other = TVXJSContext::create(nullptr, TVXEventContext::rootContext());
  bool loaded = false;
  other->loadWithRequest(tvx::WebRequest(url), [&](const tvx::ErrorRef&) { loaded = true; });
  ASSERT_TRUE(runUntil([&] { return loaded; }));

  other->evaluateScript("post('vmsg://tvx/sdkCoreRefresh?refresh=pause&request_id=9')");
  active->js->evaluateScript("post('vmsg://tvx/sdkCoreRefresh?refresh=pause&request_id=7')");
  ASSERT_TRUE(runUntil([&] { return controller->referencedRequestIDs() == std::vector<std::string>{"7"}; }));
  settle();
  EXPECT_EQ(controller->referencedRequestIDs(), std::vector<std::string>{"7"});
  other->evaluateScript("post('vmsg://tvx/sdkCoreRefresh?refresh=cancel')");
  active->js->evaluateScript("post('vmsg://tvx/sdkCoreRefresh?refresh=resume&request_id=7')");
  ASSERT_TRUE(runUntil([&] { return controller->referencedRequestIDs().empty(); }));
  active->js->evaluateScript(
      "post('vmsg://tvx/sdkCoreRefresh?refresh=pause&request_id=1');post('vmsg://tvx/sdkCoreRefresh?refresh=pause&request_id=2');");
  ASSERT_TRUE(runUntil([&] { return controller->referencedRequestIDs().size() == 2; }));
  active->js->evaluateScript("post('vmsg://tvx/sdkCoreRefresh?refresh=cancel')");
  ASSERT_TRUE(runUntil([&] { return controller->referencedRequestIDs().empty(); }));
}

TEST_F(JSContextControllerTest, PausedRequestsAreBoundedInCountAndTime) {
  useMockTime();
  auto active = core();
  tvx::testing::EventRecorder recorder;
  auto refresh = [&](const std::string& action, int id) {
    controller->handleRefreshAction(tvx::Notification{
        "com.tavrix.ad.action.received.sdkCoreRefresh", active->messageSource(),
        tvx::Value(tvx::Dictionary{{"parameters", tvx::Dictionary{{"refresh", action}, {"request_id", std::to_string(id)}}}})});
  };
  const int limit = static_cast<int>(TVXJSContextController::kMaxPausedRequests);
  // With a limit of 100 this pauses IDs 0 to 101, which pushes out 0 and 1; pausing 5 again renews
  // its own entry and pushes out nothing.
  for (int id = 0; id < limit + 2; id++) refresh("pause", id);
  refresh("pause", 5);  // already held: no room needed
  settle();
  auto ids = controller->referencedRequestIDs();
  EXPECT_EQ(ids.size(), static_cast<size_t>(limit));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "0") + std::count(ids.begin(), ids.end(), "1"), 0) << "the oldest go first";

  // Each lives its own time from its last pause (read once the lock queue has taken it).
  refresh("cancel", 0);  // all of them
  refresh("pause", 1);
  controller->referencedRequestIDs();
  advance(TVXJSContextController::kPausedRequestLifetimeSeconds / 2);
  refresh("pause", 2);
  // ID 1 was paused at 0 s and again at 150 s. Its first timer comes due at 300 s but belongs to
  // an older generation, so ID 1 stays until 150 + 300 = 450 s, together with ID 2: both are there
  // at 449.999 s and gone at 450 s.
  refresh("pause", 1);
  controller->referencedRequestIDs();
  advance(TVXJSContextController::kPausedRequestLifetimeSeconds / 2);
  EXPECT_EQ(controller->referencedRequestIDs(), (std::vector<std::string>{"1", "2"}));
  advance(TVXJSContextController::kPausedRequestLifetimeSeconds / 2 - 0.001);
  EXPECT_EQ(controller->referencedRequestIDs(), (std::vector<std::string>{"1", "2"}));
  advance(0.001);
  EXPECT_TRUE(controller->referencedRequestIDs().empty());
  recorder.settle();
  auto messages = recorder.errorMessages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](const std::string& m) { return m.rfind("Too many paused requests", 0) == 0; }), 2);
  // IDs 1 and 2 ran out of time; the hundred that the cancel dropped must add no message of this
  // kind.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](const std::string& m) { return m.rfind("Paused request", 0) == 0; }), 2);
}

// Interval 100 s: first context at 0 s, dead and replaced at 50 s. The old timer at 100 s must
// start nothing; the new one loads at 150 s and its successor at 250 s, four loads in total. A
// surviving old chain would add more.
TEST_F(JSContextControllerTest, ReloadAfterDeathDoesNotPileUpRefreshChains) {
  setSettings({{TVXSettingsKeySDKCoreRefreshInterval, 100}});
  useMockTime();
  auto first = core();
  advance(50);
  kill(first);
  first.reset();
  ASSERT_TRUE(runUntil([&] { return loads == 2 && controller->SDKCoreContext(); }));
  advance(50);  // the first context's refresh would be due now
  settle();
  EXPECT_EQ(loads, 2);
  advance(50);
  // Waits for the end of the third load, not its start, since the next refresh timer is armed when
  // that context is installed; moving the clock sooner would shift the fourth load.
  ASSERT_TRUE(runUntil([&] { return completed == 3; }));
  settle();
  advance(100);
  ASSERT_TRUE(runUntil([&] { return loads == 4; }));
  settle();
  EXPECT_EQ(loads, 4);
}

TEST_F(JSContextControllerTest, PagesFromSettingsMustBeSecure) {
  setSettings({{TVXSettingsKeyActiveViewHTMLURLString, url}, {TVXSettingsKeyNativeAdHTMLURLString, pageURL("/core.html", false)}});
  std::atomic<int> answered{0};
  std::mutex mutex;
  std::set<TVXActiveViewContextRef> contexts;
  for (int i = 0; i < 3; i++) {
    controller->asyncActiveViewContext([&](const TVXActiveViewContextRef& c, const tvx::ErrorRef& e) {
      EXPECT_EQ(e, nullptr);
      std::lock_guard<std::mutex> lock(mutex);
      contexts.insert(c);
      answered++;
    });
  }
  ASSERT_TRUE(runUntil([&] { return answered == 3; }));
  EXPECT_EQ(contexts.size(), 1u);
  EXPECT_TRUE((*contexts.begin())->JSContext());
  // Three requests share one context and thus one fetch. The refused native-ad page leaves this
  // count at 1, which shows the address was turned down before anything was sent.
  EXPECT_EQ(server().requestCount("/core.html"), 1u);

  std::atomic<bool> refused{false};
  controller->asyncNativeAdContext([&](const TVXJSContextRef& c, const tvx::ErrorRef& e) { refused = !c && e; });
  ASSERT_TRUE(runUntil([&] { return refused.load(); }));
  EXPECT_EQ(server().requestCount("/core.html"), 1u);

  setSettings({{TVXSettingsKeyNativeAdHTMLURLString, url}});
  std::atomic<bool> loaded{false};
  controller->asyncNativeAdContext([&](const TVXJSContextRef& c, const tvx::ErrorRef&) { loaded = c != nullptr; });
  ASSERT_TRUE(runUntil([&] { return loaded.load(); }));
  EXPECT_TRUE(controller->nativeAdContext());
}

}  // namespace
