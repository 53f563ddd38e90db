/*
 * Drives the monitors that link a creative to its ad: load and close delays, metadata, app and
 * analytics events, and the presentation, orientation and volume reports to the page. Most tests
 * post an action from a plain source object and check what the ad, a logger or a notification
 * shows; others load a real page and read back what its script recorded. Monitors may do their
 * work on the main queue, so the tests run the loop before they look. Delay tests use mock time
 * and step the clock themselves.
 */
#include <gtest/gtest.h>

#include "platform/analytics/AppAnalytics.h"

#include <atomic>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "formats/TVXFullScreenAdContent.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXAdLoadMonitor.h"
#include "web/TVXAdMetadataMonitor.h"
#include "web/TVXAnalyticsEventMonitor.h"
#include "web/TVXAppEventMonitor.h"
#include "web/TVXApplicationVolumeMonitor.h"
#include "web/TVXDelayPageCloseMonitor.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXOrientationMonitor.h"
#include "web/TVXPresentation.h"
#include "web/TVXPresentationMonitor.h"
#include "web/TVXWebAdView.h"

namespace {

using tvx::testing::EventRecorder;

// A monitor stand-in that records on which thread it ended.
struct EndProbe : tvx::Object {
  explicit EndProbe(std::atomic<int>* endedOnMain) : endedOnMain(endedOnMain) {}
  // The flag starts at -1 in the test, so 0 and 1 also tell that the probe has ended. The flag
  // must outlive the probe.
  ~EndProbe() override { endedOnMain->store(tvx::isMainThread() ? 1 : 0); }
  std::atomic<int>* endedOnMain;
};

// Every notification of one name, as posted.
struct Recorded {
  explicit Recorded(const char* name) {
    // Any sender, on the posting thread. The list has no lock, so the recorded name has to be
    // posted on the thread that reads the notes.
    token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        name, nullptr, nullptr, [this](const tvx::Notification& n) { notes.push_back(n); });
  }
  ~Recorded() { TVXNotificationCenter::sharedInstance()->removeEventObserver(token); }
  std::vector<tvx::Notification> notes;
  tvx::NotificationObserverTokenRef token;
};

class AdStateMonitorsTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    tvx::testing::serveCreatives(server());
  }
  // Posts an action with its parameters, as the action URL handler does.
  static void postAction(const char* name, const tvx::ObjectRef& source, tvx::Dictionary parameters) {
    TVXPostNotification(name, source, tvx::Value::dictionary({{"parameters", std::move(parameters)}}));
  }
  std::shared_ptr<TVXWebAdView> makeView() {
    return TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), TVXEventContext::rootContext());
  }
  // Returns only after the load callback has run, because that callback writes to the local flag.
  // The caller's onLoad runs before the flag is set, so its effects are in place when this
  // returns.
  void load(const std::shared_ptr<TVXWebAdView>& view, const std::string& name,
            std::function<void(const tvx::ErrorRef&)> onLoad = nullptr) {
    bool done = false;
    view->loadURL(pageURL("/creatives/" + name), [&, onLoad](const tvx::ErrorRef& e) {
      EXPECT_EQ(e, nullptr);
      if (onLoad) onLoad(e);
      done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
  }
  // Evaluates in the page after everything already sent to it.
  tvx::Value evaluate(const std::shared_ptr<TVXWebAdView>& view, const std::string& script) {
    return evaluateInWebView(view->webViewController()->webView(), script);
  }
  // The array in which the creative's script collects the events sent to it.
  tvx::Value received(const std::shared_ptr<TVXWebAdView>& view) { return evaluate(view, "window.received"); }
};

TEST_F(AdStateMonitorsTest, LoadDelayCompletesOnce) {
  useMockTime();
  const auto source = std::make_shared<tvx::Object>();
  const tvx::ErrorRef pageError = TVXErrorWithRequestCodeAndDescription(2);
  // Each step is an action's parameter, "assets" (the page loaded) or "failed" (it failed);
  // `calls` is the number of completions after it.
  struct Step {
    const char* what;
    int calls;
  };
  // In the first case the count goes 1, 2, 1, the page load finds one delay open, and the next
  // stop brings 0 and completes; what follows is ignored. In "stop below zero" the two early stops
  // leave the count at 0, so the later start still holds the load back. A cancel or a page error
  // completes at once with delays open, and the later stops and page load add no call.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    long code;  // of the one completion; 0 for nil
  } cases[] = {
      {"two starts, one stop", {{"start", 0}, {"start", 0}, {"stop", 0}, {"assets", 0}, {"stop", 1}, {"stop", 1}, {"cancel", 1}}, 0},
      {"no delay", {{"assets", 1}, {"start", 1}, {"assets", 1}}, 0},
      {"stop below zero", {{"stop", 0}, {"stop", 0}, {"start", 0}, {"assets", 0}, {"stop", 1}}, 0},
      {"cancel with starts open", {{"start", 0}, {"start", 0}, {"cancel", 1}, {"stop", 1}, {"stop", 1}, {"assets", 1}}, 7},
      {"page error", {{"start", 0}, {"failed", 1}, {"stop", 1}, {"assets", 1}}, 2},
  };
  for (const auto& c : cases) {
    // Declared before the monitor, whose completion refers to them, so they outlive it. The
    // monitor ends with each round, so the next case's actions on the shared source reach only its
    // own monitor.
    int calls = 0;
    tvx::ErrorRef result;
    auto monitor = TVXAdLoadMonitor::create(source, [&](const tvx::ErrorRef& e) {
      ++calls;
      result = e;
    });
    for (const auto& step : c.steps) {
      const std::string what = step.what;
      if (what == "assets") {
        monitor->assetsDidFinishLoadWithError(nullptr);
      } else if (what == "failed") {
        monitor->assetsDidFinishLoadWithError(pageError);
      } else {
        postAction(TVXNotificationReceivedActionDelayPageLoad, source, {{what, "1"}});
      }
      advance(60);  // no delay ends by itself
      EXPECT_EQ(calls, step.calls) << c.name << " after " << what;
    }
    // 0 stands for a nil error.
    EXPECT_EQ(result ? result->code() : 0, c.code) << c.name;
  }
  // The cancel's own error.
  tvx::ErrorRef cancelled;
  auto monitor = TVXAdLoadMonitor::create(source, [&](const tvx::ErrorRef& e) { cancelled = e; });
  // The value is empty on purpose: the key alone cancels.
  postAction(TVXNotificationReceivedActionDelayPageLoad, source, {{"cancel", ""}});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->domain(), TVXErrorDomainInternal);
  EXPECT_EQ(cancelled->localizedDescription(), "Creative cancelled delay page load request.");
}

TEST_F(AdStateMonitorsTest, CreativeHoldsBackItsLoad) {
  auto view = makeView();
  int calls = 0;
  // Starts as an error, so the nil expected at the end can only come from the completion.
  tvx::ErrorRef result = TVXErrorWithRequestCodeAndDescription(0);
  auto monitor = TVXAdLoadMonitor::create(view, [&](const tvx::ErrorRef& e) {
    ++calls;
    result = e;
  });
  // The page's end is passed to the monitor from the load callback, so it is already known when
  // load() returns, and the creative's open delay is what holds the completion back.
  load(view, "delay_load.html", [monitor](const tvx::ErrorRef& e) { monitor->assetsDidFinishLoadWithError(e); });
  runUntilIdle();
  EXPECT_EQ(monitor->unmatchedStartDelayCount(), 1u);
  EXPECT_EQ(calls, 0);
  // The second call finds no delay open and must not complete again.
  evaluate(view, "finish(); finish();");
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  runUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, nullptr);
}

TEST_F(AdStateMonitorsTest, PageCloseDelayKeepsTheAdAlive) {
  useMockTime();
  const auto source = std::make_shared<tvx::Object>();
  // Tenths of a second at which "start" and "stop" arrive, and when the released ad ends.
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> actions;
    // In ticks of 0.1 s: a lone start ends at tick 100, which is 10 s, and a stop at tick 30 ends
    // it at 3 s. A second start at tick 50 still ends at 100, not at 150. With no delay running
    // the ad ends at tick 0.
    int endsAt;
  } cases[] = {
      {"time-out", {{0, "start"}}, 100},
      {"stop after 3 s", {{0, "start"}, {30, "stop"}}, 30},
      {"second start does not extend", {{0, "start"}, {50, "start"}}, 100},
      {"stop without a delay", {{0, "stop"}}, 0},
  };
  for (const auto& c : cases) {
    auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
    ad->addMonitor(TVXDelayPageCloseMonitor::create(ad, source));
    std::weak_ptr<TVXAdContent> weakAd = ad;
    int endedAt = -1;
    // Runs up to tick 150, so a delay wrongly extended by the start at tick 50 would show as 150.
    for (int tick = 0; tick <= 150 && endedAt < 0; ++tick) {
      for (const auto& [at, what] : c.actions) {
        if (at == tick) postAction(TVXNotificationReceivedActionDelayPageClose, source, {{what, true}});
      }
      // Must follow the actions of tick 0: the start needs a living ad to hold on to. On later
      // ticks the pointer is already empty and this does nothing.
      ad.reset();  // the app lets go after the first actions; only a running delay holds it
      // Lets work queued on the main queue finish first, so that a release made there counts for
      // this tick.
      drainMainQueue();
      if (weakAd.expired()) endedAt = tick;
      // Moves the clock after the check, so tick N is looked at when N tenths of a second have
      // passed.
      advance(0.1);
    }
    EXPECT_EQ(endedAt, c.endsAt) << c.name;
  }
}

TEST_F(AdStateMonitorsTest, MonitorsReleasedByAnAdEndOnTheMainThread) {
  auto source = std::make_shared<tvx::Object>();
  // What a worker thread does to the ad, whose delayed page close holds the last reference to
  // the monitors when `closed` is set (the ad has let go of its own list).
  struct Case {
    const char* name;
    bool closed;
    std::function<void(const std::shared_ptr<TVXAdContent>&)> onWorker;
  } cases[] = {
      {"a replayed stop", true,
       [&](const std::shared_ptr<TVXAdContent>&) {
         postAction(TVXNotificationReceivedActionDelayPageClose, source, {{"stop", "1"}});
       }},
      {"the end of the delay", true, [](const std::shared_ptr<TVXAdContent>& ad) { ad->endDelayPageClose(); }},
      {"the ad closing", false, [](const std::shared_ptr<TVXAdContent>& ad) { ad->nilOutMonitors(); }},
  };
  for (const auto& c : cases) {
    // -1 means not ended yet, which the wait below tells apart from an end on a worker thread (0).
    std::atomic<int> endedOnMain{-1};
    auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
    ad->addMonitor(std::make_shared<EndProbe>(&endedOnMain));
    if (c.closed) {
      ad->addMonitor(TVXDelayPageCloseMonitor::create(ad, source));
      // The delay has to start before the ad lets go of its monitors, or nothing would be left to
      // receive the action. After nilOutMonitors the running delay alone keeps the probe alive.
      postAction(TVXNotificationReceivedActionDelayPageClose, source, {{"start", "1"}});
      ad->nilOutMonitors();
    }
    std::atomic<bool> done{false};
    // The local pointer keeps the ad itself alive throughout, so it is the release of the monitors
    // that ends the probe.
    tvx::DispatchQueue::global()->async([&] {
      c.onWorker(ad);
      done = true;
    });
    // The loop keeps the main thread working, so a release handed over to it can happen. Waiting
    // for the worker's flag as well keeps the captured locals alive until the worker is through
    // with them.
    ASSERT_TRUE(runUntil([&] { return done && endedOnMain.load() != -1; })) << c.name;
    EXPECT_EQ(endedOnMain.load(), 1) << c.name;
  }
}

TEST_F(AdStateMonitorsTest, MetadataReachesTheAd) {
  auto ad = std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), 1, nullptr);
  auto source = std::make_shared<tvx::Object>();
  auto monitor = TVXAdMetadataMonitor::create(ad, source);
  Recorded changes(TVXMainThreadNotificationAdMetadataDidChange);
  // A missing and an empty "info" give the same error. "[1, 2]" is valid JSON but no object, so it
  // fails like text that does not parse.
  struct Case {
    tvx::Dictionary parameters;
    const char* error;  // the start of the error event, or null
  } cases[] = {
      {{{"name", "m"}}, "Ad metadata received without a \"info\" value."},
      {{{"info", ""}}, "Ad metadata received without a \"info\" value."},
      {{{"info", "not json"}}, "Failed to deserialize JSON object from string. Error: "},
      {{{"info", "[1, 2]"}}, "Failed to deserialize JSON object from string. Error: "},
  };
  for (const auto& c : cases) {
    // A new recorder for each case, so exactly one error can be expected every time.
    EventRecorder events;
    postAction(TVXNotificationReceivedActionAdMetadata, source, c.parameters);
    // The monitor handles the action on the main queue, so nothing has happened yet when the post
    // returns.
    runUntilIdle();
    events.settle();
    ASSERT_EQ(events.errorMessages().size(), 1u) << c.error;
    EXPECT_EQ(events.errorMessages()[0].rfind(c.error, 0), 0u) << events.errorMessages()[0];
  }
  // Checked after all four bad actions: none of them stored or announced anything.
  EXPECT_TRUE(ad->adMetadata().isNull());
  EXPECT_TRUE(changes.notes.empty());

  // "info" travels as JSON text and comes out parsed, so "n" is compared as the number 2.
  postAction(TVXNotificationReceivedActionAdMetadata, source, {{"name", "m"}, {"info", R"({"ad_id": "x", "n": 2})"}});
  runUntilIdle();
  const tvx::Value metadata(tvx::Dictionary{{"ad_id", "x"}, {"n", 2}});
  EXPECT_EQ(ad->adMetadata(), metadata);
  ASSERT_EQ(changes.notes.size(), 1u);
  EXPECT_EQ(changes.notes[0].object, ad);
  EXPECT_EQ(changes.notes[0].userInfo["name"], tvx::Value("m"));
  EXPECT_EQ(changes.notes[0].userInfo["info"], metadata);
}

TEST_F(AdStateMonitorsTest, AppEventsNeedAName) {
  auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
  auto source = std::make_shared<tvx::Object>();
  auto monitor = TVXAppEventMonitor::create(ad, source);
  Recorded appEvents(TVXMainThreadNotificationAdDidReceiveAppEvent);
  // Has no name, so it is dropped, and the two notes expected below belong to the later posts.
  postAction(TVXNotificationReceivedActionAppEvent, source, {{"info", "lonely"}});
  postAction(TVXNotificationReceivedActionAppEvent, source, {{"name", "level"}, {"info", "3"}});
  postAction(TVXNotificationReceivedActionAppEvent, source, {{"name", "plain"}});
  runUntilIdle();
  ASSERT_EQ(appEvents.notes.size(), 2u);
  EXPECT_EQ(appEvents.notes[0].object, ad);
  EXPECT_EQ(appEvents.notes[0].userInfo["name"], tvx::Value("level"));
  EXPECT_EQ(appEvents.notes[0].userInfo["info"], tvx::Value("3"));
  EXPECT_EQ(appEvents.notes[1].userInfo["name"], tvx::Value("plain"));
  // A missing "info" leaves the key out of the user info, which is why the key is counted and not
  // its value read.
  EXPECT_FALSE(appEvents.notes[1].userInfo.dictionaryValue().count("info"));
}

TEST_F(AdStateMonitorsTest, AnalyticsEventsFromTheAdAndTheCreative) {
  constexpr const char* kAdEvent = "com.tavrix.ad.analytics-event";
  struct Logged {
    std::string name;
    std::optional<std::string> id;
    std::optional<tvx::Dictionary> parameters;
  };
  std::vector<Logged> logged;
  TVXSetAnalyticsEventLogger([&](const std::string& name, const std::optional<std::string>& id,
                                 const std::optional<tvx::Dictionary>& parameters) {
    logged.push_back({name, id, parameters});
  });
  auto ad = std::make_shared<tvx::Object>();
  auto source = std::make_shared<tvx::Object>();
  // The last argument maps an event name to the parameters logged with it: "_ai" gets k = v, and
  // "other", which is not in the map, is logged with none.
  auto monitor = TVXAnalyticsEventMonitor::create(ad, source, {{"_ai", tvx::Dictionary{{"k", "v"}}}});
  EventRecorder events;
  // An event from the ad has "name" and "id" directly in its user info, while one from the
  // creative has "eventName" and "eventId" inside "parameters". Of the four posts, the third has
  // no name and the fourth an empty one, so two are logged and two give an error.
  TVXPostNotification(kAdEvent, ad, tvx::Dictionary{{"name", "_ai"}, {"id", "e1"}});
  postAction(TVXNotificationReceivedActionLogHaldenEvent, source, {{"eventName", "other"}});
  postAction(TVXNotificationReceivedActionLogHaldenEvent, source, {{"eventId", "e3"}});
  TVXPostNotification(kAdEvent, ad, tvx::Dictionary{{"name", ""}});
  runUntilIdle();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].name, "_ai");
  EXPECT_EQ(logged[0].id, "e1");
  EXPECT_EQ(logged[0].parameters, (tvx::Dictionary{{"k", "v"}}));
  EXPECT_EQ(logged[1].name, "other");
  EXPECT_EQ(logged[1].id, std::nullopt);
  EXPECT_EQ(logged[1].parameters, std::nullopt);
  events.settle();
  EXPECT_EQ(events.errorMessages(), std::vector<std::string>(2, "Attempted to post a Nimbra event with no name."));

  // Without an ad or a message source nothing is observed.
  monitor = TVXAnalyticsEventMonitor::create(nullptr, nullptr, {{"_ai", tvx::Dictionary{}}});
  // The assignment released the first monitor, which would have logged this event. The new one
  // knows the name but has nothing to observe, so the count stays at 2.
  TVXPostNotification(kAdEvent, ad, tvx::Dictionary{{"name", "_ai"}});
  postAction(TVXNotificationReceivedActionLogHaldenEvent, source, {{"eventName", "_ai"}});
  runUntilIdle();
  EXPECT_EQ(logged.size(), 2u);
}

// Without a logger of their own, the events reach the analytics framework the host app links.
TEST_F(AdStateMonitorsTest, AnalyticsEventsReachTheLinkedFramework) {
  tvx::analytics::AppAnalytics framework;
  framework.identifiers->setValuesForTesting({std::nullopt, "1:analytics", "instance-7", "event-42", "manual"});
  tvx::analytics::registerAppAnalytics(framework);
  auto ad = std::make_shared<tvx::Object>();
  // With no message source, the monitor still observes the events of the ad.
  auto monitor = TVXAnalyticsEventMonitor::create(ad, nullptr, {{"_ai", tvx::Dictionary{{"k", "v"}}}});
  TVXPostNotification("com.tavrix.ad.analytics-event", ad, tvx::Dictionary{{"name", "_ai"}, {"id", "e1"}});
  runUntilIdle();
  // Read and unregistered before the first assertion, since a failing ASSERT returns at once and
  // would leave the framework registered for later tests.
  auto logged = framework.analytics->loggedEvents();
  tvx::analytics::unregisterAppAnalytics();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].name, "_ai");
  // The event's id becomes a parameter of its own, next to those from the map.
  EXPECT_EQ(logged[0].parameters["_aeid"], tvx::Value("e1"));
  EXPECT_EQ(logged[0].parameters["k"], tvx::Value("v"));
}

// With no framework linked there is no bridge, and the events are dropped.
TEST_F(AdStateMonitorsTest, AnalyticsEventsWithoutALinkedFrameworkAreDropped) {
  auto ad = std::make_shared<tvx::Object>();
  auto monitor = TVXAnalyticsEventMonitor::create(ad, nullptr, {{"_ai", tvx::Dictionary{}}});
  EventRecorder events;
  TVXPostNotification("com.tavrix.ad.analytics-event", ad, tvx::Dictionary{{"name", "_ai"}, {"id", "e1"}});
  runUntilIdle();
  events.settle();
  // The drop is silent: a missing framework is not reported as an error.
  EXPECT_TRUE(events.errorMessages().empty());
}

// A creative in a web ad view shown by a full-screen controller over a root view controller.
class ShownCreativeTest : public AdStateMonitorsTest {
 protected:
  void SetUp() override {
    AdStateMonitorsTest::SetUp();
    auto keyWindow = tvx::testing::makeKeyWindow();
    app = keyWindow.app;
    window = keyWindow.window;
    root = keyWindow.root;
    view = makeView();
    load(view, "event_recorder.html");
    controller = TVXFullScreenAdViewController::create(view, TVXEventContext::create());
    // Allows every orientation, so that the controller can follow when the app rotates.
    controller->setAdOrientations(tvx::kInterfaceOrientationMaskAll);
  }
  // The creative leaves the screen, so its page ends with the test.
  void TearDown() override {
    // A test may have dismissed the controller itself, so this depends on its state. The loop then
    // runs until the dismissal is done, before the base class takes down what it set up.
    if (controller->presented()) TVXDismissPresenter(controller);
    runUntilIdle();
    AdStateMonitorsTest::TearDown();
  }
  void present() {
    TVXPresentFromViewControllerWithCompletionHandler(controller, root, nullptr, nullptr);
    // Returns once the presentation has settled, so the tests can look at its events straight
    // away.
    runUntilIdle();
  }
  std::vector<std::string> receivedNames() {
    std::vector<std::string> names;
    const tvx::Value events = received(view);
    for (const auto& e : events.arrayValue()) names.push_back(e["name"].stringValue());
    return names;
  }

  std::shared_ptr<tvx::Application> app;
  std::shared_ptr<tvx::Window> window;
  tvx::ViewControllerRef root;
  std::shared_ptr<TVXWebAdView> view;
  std::shared_ptr<TVXFullScreenAdViewController> controller;
};

TEST_F(ShownCreativeTest, ShowAndHideEvents) {
  // Made before the presentation, since it has to be observing when the controller appears.
  auto monitor = TVXPresentationMonitor::create(view, TVXPresenterObject(controller));
  present();
  EXPECT_EQ(receivedNames(), std::vector<std::string>{"onshow"});
  TVXDismissPresenter(controller);
  runUntilIdle();
  // The page's list only grows, so the second check also shows that "onshow" was not sent again.
  EXPECT_EQ(receivedNames(), (std::vector<std::string>{"onshow", "onhide"}));
}

TEST_F(ShownCreativeTest, OrientationChangesReachThePage) {
  // Made after the page has loaded and before it is shown. Presenting in portrait must not add a
  // second 0 to the page's list.
  auto monitor = TVXOrientationMonitor::create(view, controller);
  present();
  // The load itself told the page its portrait orientation.
  ASSERT_EQ(evaluate(view, "window.orientations"), tvx::Value(tvx::Array{0}));

  Recorded changes(TVXNotificationPresenterOrientationDidChange);
  app->rotateToOrientationForTesting(tvx::kInterfaceOrientationLandscapeLeft);
  // Waits for the notification first; the script evaluated next runs after whatever the monitor
  // sent to the page in response.
  ASSERT_TRUE(runUntil([&] { return changes.notes.size() == 1; }));
  EXPECT_EQ(evaluate(view, "window.orientations"), tvx::Value(tvx::Array{0, -90}));
  EXPECT_EQ(evaluate(view, "window.orientation"), tvx::Value(-90));

  // Later changes only move the getter.
  app->rotateToOrientationForTesting(tvx::kInterfaceOrientationPortrait);
  ASSERT_TRUE(runUntil([&] { return changes.notes.size() == 2; }));
  // Back in portrait the getter gives 0, but the page's list stays at 0, -90.
  EXPECT_EQ(evaluate(view, "window.orientation"), tvx::Value(0));
  EXPECT_EQ(evaluate(view, "window.orientations"), tvx::Value(tvx::Array{0, -90}));

  // A repeated value sends nothing; a value without a script neither.
  evaluate(view, "window.__defineGetter__('orientation', function(){return 7;})");
  // Portrait repeats the last value sent, and 0 is an orientation with no script. A script sent
  // for either would replace the getter just set up, so reading 7 shows that neither was sent.
  for (int64_t orientation : {tvx::kInterfaceOrientationPortrait, int64_t{0}}) {
    TVXPostNotification(TVXNotificationPresenterOrientationDidChange, controller, tvx::Dictionary{{"orientation", orientation}});
  }
  EXPECT_EQ(evaluate(view, "window.orientation"), tvx::Value(7));
  EXPECT_EQ(evaluate(view, "window.orientations"), tvx::Value(tvx::Array{0, -90}));
}

TEST_F(ShownCreativeTest, VolumeEventsFollowTheApp) {
  auto ads = TVXMobileAds::sharedInstance();
  auto monitor = TVXApplicationVolumeMonitor::create(view);
  // This report is the first of the four events. No presentation monitor is made here, so showing
  // the ad adds none and the counts below are those of volume events alone.
  monitor->reportCurrentAudioState();
  present();
  ads->setApplicationVolume(0.5f);
  // Waits for each event before the next change, so the 0.5 report is taken while the app is still
  // not muted.
  ASSERT_TRUE(runUntil([&] { return received(view).arrayValue().size() == 2; }));
  ads->setApplicationMuted(true);
  ASSERT_TRUE(runUntil([&] { return received(view).arrayValue().size() == 3; }));
  // From a worker thread, the report moves to the main queue.
  std::atomic<bool> reported{false};
  tvx::DispatchQueue::global()->async([&] {
    monitor->reportCurrentAudioState();
    reported = true;
  });
  // The flag is part of the condition because the worker refers to locals of this test and must be
  // through before they go.
  ASSERT_TRUE(runUntil([&] { return reported && received(view).arrayValue().size() == 4; }));

  tvx::Value events = received(view);
  // The full set of values before any change; muted and the other yes-or-no values reach the page
  // as the numbers 0 and 1.
  const tvx::Value first(tvx::Dictionary{{"app_volume", 1.0},
                                         {"app_muted", 0},
                                         {"device_volume", 0.0},
                                         {"port_names", tvx::Array{}},
                                         {"is_other_audio_playing", 0},
                                         {"should_silence_audio", 0}});
  EXPECT_EQ(events[0]["name"], tvx::Value("volume"));
  EXPECT_EQ(events[0]["parameters"], first);
  // 0.5 is exact as a float, so it equals the double here; a value such as 0.3f would not.
  EXPECT_EQ(events[1]["parameters"]["app_volume"], tvx::Value(0.5));
  EXPECT_EQ(events[1]["parameters"]["app_muted"], tvx::Value(0));
  EXPECT_EQ(events[2]["parameters"]["app_muted"], tvx::Value(1));
  // The worker's report follows no change, so it repeats the values of the one before.
  EXPECT_EQ(events[3]["parameters"], events[2]["parameters"]);
}

}  // namespace
