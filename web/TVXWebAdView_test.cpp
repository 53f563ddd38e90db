/*
 * Drives a web ad view through loads, navigations, taps and visibility changes, and checks what
 * comes out on each side: the events the page received, the notifications posted on the SDK bus,
 * the error events and the load handler's result. The fixture serves the creatives, and its
 * helpers build a view, load it to the end, put it in a window and read `window.received` back
 * from the page. Tests about click delay or touch age switch to mock time first, then load, start
 * recording, tap and advance the clock. Some navigations are put straight to the delegate methods,
 * others are made by a real page.
 */
#include "web/TVXWebAdView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "include/TavrixMobileAds/TavrixMobileAds.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "signals/TVXDevice.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"

namespace {

using tvx::testing::EventRecorder;

constexpr const char* kGenericAction = "com.tavrix.ad-view.action-url.received.generic-scheme";

// Every notification a sender posts on the SDK bus, by name.
struct SentNotifications {
  // The callback captures `this`, so the object has to stay where it was built; the mutex member
  // already rules out copying and moving it.
  explicit SentNotifications(const tvx::ObjectRef& sender) {
    observers->addObserverForName("", sender, nullptr, [this](const tvx::Notification& n) {
      std::lock_guard lock(mutex);
      received.push_back(n);
    });
  }
  // Builds a copy under the lock, so a caller can compare sizes and names while further
  // notifications come in.
  std::vector<std::string> names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& n : received) out.push_back(n.name);
    return out;
  }
  std::mutex mutex;
  std::vector<tvx::Notification> received;
  // Declared last, so it is destroyed first, while the mutex and the vector its callback uses
  // still exist. Its initializer runs before the constructor body, which needs it.
  std::shared_ptr<TVXObserverCollection> observers = std::make_shared<TVXObserverCollection>();
};

class WebAdViewTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    // Has to be in place before a test loads a page through creativeURL.
    tvx::testing::serveCreatives(server());
  }
  // The view starts outside any window, 320 by 50 points; tests that tap or lay out call
  // showInWindow as well.
  std::shared_ptr<TVXWebAdView> make(const tvx::Dictionary& configuration = {}) {
    return TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), std::make_shared<TVXWebViewConfiguration>(configuration),
                                TVXEventContext::rootContext());
  }
  static std::string creativeURL(const std::string& name) { return pageURL("/creatives/" + name); }
  // Loads the creative by URL and waits for the handler.
  tvx::ErrorRef load(const std::shared_ptr<TVXWebAdView>& view, const std::string& name = "event_recorder.html") {
    // A separate flag, because success is a null error: `result` alone could not tell a finished
    // load from a pending one.
    bool done = false;
    tvx::ErrorRef result;
    view->loadURL(creativeURL(name), [&](const tvx::ErrorRef& e) {
      result = e;
      done = true;
    });
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(runUntil([&] { return done; }));
    return result;
  }
  // Evaluates in the page after everything already sent to it.
  tvx::Value evaluate(const std::shared_ptr<TVXWebAdView>& view, const std::string& script) {
    return evaluateInWebView(view->webViewController()->webView(), script);
  }
  // Reads the page's own record in order of arrival. Events dispatched just before the call are
  // included, because the evaluation queues behind them.
  std::vector<std::string> receivedNames(const std::shared_ptr<TVXWebAdView>& view) {
    std::vector<std::string> names;
    tvx::Value received = evaluate(view, "window.received.map(function(e){return e.name;})");
    for (const auto& name : received.arrayValue()) {
      names.push_back(name.stringValue());
    }
    return names;
  }
  // At the window's origin the view covers (0,0) to (320,50), so taps at (100,20) or (10,10) land
  // on it. Callers keep the returned window in a local for the rest of the test.
  std::shared_ptr<tvx::Window> showInWindow(const std::shared_ptr<TVXWebAdView>& view) {
    auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    window->addSubview(view);
    window->layoutIfNeeded();
    return window;
  }
};

TEST_F(WebAdViewTest, EventsWaitForTheLoadInOrderAndOverflowIsDropped) {
  EventRecorder events;
  auto view = make();
  bool loaded = false;
  view->loadURL(creativeURL("event_recorder.html"), [&](const tvx::ErrorRef& e) {
    EXPECT_FALSE(e);
    loaded = true;
  });
  // Supplies both keys that the view would add itself, to show that the caller's values win.
  view->dispatchSDKEvent("e0", tvx::Dictionary{{"version", "mine"}, {"device", "phone"}});
  // With e0 this makes 21 events before the load is done. The first 20 (e0 to e19) wait; e20 finds
  // the queue full and is dropped.
  for (int i = 1; i <= 20; ++i) view->dispatchSDKEvent("e" + std::to_string(i), tvx::Dictionary{{"i", i}});
  events.settle();
  ASSERT_EQ(events.errorMessages().size(), 1u);
  EXPECT_EQ(events.errorMessages()[0], "Event queue is full. Dropping the event.\nname: e20\nparameters: {i = 20}");

  ASSERT_TRUE(runUntil([&] { return loaded; }));
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back("e" + std::to_string(i));
  EXPECT_EQ(receivedNames(view), expected);
  tvx::Value received = evaluate(view, "window.received");
  // Compares the whole dictionary, so it also shows that nothing else was added to e0's
  // parameters.
  EXPECT_EQ(received[0]["parameters"], tvx::Value(tvx::Dictionary{{"version", "mine"}, {"device", "phone"}}));
  EXPECT_EQ(received[1]["parameters"],
            tvx::Value(tvx::Dictionary{
                {"version", TVXSDKVersionString}, {"device", TVXDevice::sharedInstance()->deviceSubmodel()}, {"i", 1}}));

  // Once loaded, events go at once and without limit.
  for (int i = 0; i < 25; ++i) view->dispatchSDKEvent("late", std::nullopt);
  // 20 events that waited for the load plus 25 sent after it.
  EXPECT_EQ(receivedNames(view).size(), 45u);
  events.settle();
  // Still just the error for e20: the 25 late events exceed the limit of 20 but it no longer
  // applies.
  EXPECT_EQ(events.errorMessages().size(), 1u);
}

TEST_F(WebAdViewTest, NewLoadCancelsWaitingEvents) {
  auto view = make();
  // Held although no load has begun; the first loadURL cancels it.
  view->dispatchSDKEvent("stale", std::nullopt);
  bool firstDone = false;
  tvx::ErrorRef first;
  view->loadURL(creativeURL("event_recorder.html"), [&](const tvx::ErrorRef& e) {
    first = e;
    firstDone = true;
  });
  // Waits on the first load, and is cancelled when load() below replaces that one.
  view->dispatchSDKEvent("also-stale", std::nullopt);
  ASSERT_EQ(load(view), nullptr);
  // The replaced load's handler still runs, with the cancellation.
  ASSERT_TRUE(firstDone);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code(), 22);
  EXPECT_EQ(first->localizedDescription(), "Load cancelled.");
  view->dispatchSDKEvent("fresh", std::nullopt);
  // The list holds one name, so neither stale event was delivered late.
  EXPECT_EQ(receivedNames(view), std::vector<std::string>{"fresh"});
}

TEST_F(WebAdViewTest, NavigationPolicy) {
  // The policy compares seconds since the load and since the touch, so the clock must move only as
  // far as the test says.
  useMockTime();
  auto fresh = make();
  auto controller = fresh->webViewController();
  // Before the first load completes, the page may go anywhere on the web.
  EXPECT_TRUE(fresh->webViewControllerShouldStartLoadWithRequest(controller, tvx::WebRequest("https://landing.example/"),
                                                                  tvx::NavigationType::LinkActivated));

  auto view = make();
  auto window = showInWindow(view);
  ASSERT_EQ(load(view), nullptr);
  // Created after the load, so that nothing posted during it is counted.
  SentNotifications sent(view);
  const std::string page = creativeURL("event_recorder.html");

  // One navigation and its expected result. An empty mainDocumentURL stands for a main frame
  // navigation; the sub-frame case names the creative's page there instead.
  struct Case {
    const char* name;
    std::string url;
    tvx::NavigationType type;
    std::string mainDocumentURL;
    bool allowed;
    const char* action;  // nullptr: none
  };
  auto check = [&](const char* phase, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      tvx::WebRequest request(c.url);
      request.mainDocumentURL = c.mainDocumentURL.empty() ? c.url : c.mainDocumentURL;
      // `sent` keeps growing across cases, so each case is judged by the difference: one more
      // notification when an action is expected, none otherwise.
      size_t before = sent.names().size();
      EXPECT_EQ(view->webViewControllerShouldStartLoadWithRequest(view->webViewController(), request, c.type), c.allowed)
          << phase << ": " << c.name;
      auto names = sent.names();
      if (c.action) {
        // Fatal here ends the lambda, not the test: the remaining cases of this phase are skipped
        // and the next phase still runs.
        ASSERT_EQ(names.size(), before + 1) << phase << ": " << c.name;
        EXPECT_EQ(names.back(), c.action) << phase << ": " << c.name;
      } else {
        EXPECT_EQ(names.size(), before) << phase << ": " << c.name;
      }
    }
  };
  const auto link = tvx::NavigationType::LinkActivated, other = tvx::NavigationType::Other;
  // Past the default click delay of 0.15 s, so in the next phase only the missing touch keeps an
  // http link from being an action.
  advance(0.2);
  // Without a touch, the two schemes outside http(s) are refused and post nothing, even the
  // allow-listed one. `vmsg` is exempt from that check and still posts its action.
  check("untouched", {
                         {"about", "about:blank", other, "", true, nullptr},
                         {"no URL", "", link, "", false, nullptr},
                         {"fragment only", page + "#more", link, "", false, nullptr},
                         {"http without a touch", "https://landing.example/", link, "", true, nullptr},
                         {"vmsg", "vmsg://tvx/click?x=1", other, "", false, "com.tavrix.ad.action.received.click"},
                         {"custom scheme", "myapp://open", link, "", false, nullptr},
                         {"allow-listed scheme", "sms:5551234", link, "", false, nullptr},
                     });
  advance(TVXActionURLHandler::kLeaveAdActionWindowSeconds);  // the actions below stay under the rate limit

  // Touched through hit testing: the tap reaches the web view, and the ad view's recognizer.
  tvx::Application::sharedApplication()->tapForTesting(tvx::Point{100, 20});
  drainMainQueue();

  // A second view is needed because the first one's load is already older than the click delay.
  auto freshTouched = make();
  auto otherWindow = showInWindow(freshTouched);
  bool done = false;
  freshTouched->loadURL(page, [&](const tvx::ErrorRef&) { done = true; });
  ASSERT_TRUE(runUntil([&] { return done; }));
  tvx::Application::sharedApplication()->tapForTesting(tvx::Point{100, 20});
  // 0.1 s is below the 0.15 s delay, so even a link activated after a tap is allowed as part of
  // the page's loading.
  advance(0.1);
  EXPECT_TRUE(freshTouched->webViewControllerShouldStartLoadWithRequest(
      freshTouched->webViewController(), tvx::WebRequest("https://landing.example/"), link))
      << "0.1 s after the load a touched view's navigation is still the page's own";

  // The first three cases show that neither the link type nor the scheme's letter case matters for
  // a click. Back-forward, reload and sub-frame navigations go on in the page despite the touch,
  // and a fragment change is still cancelled.
  check("touched, 0.2 s after the load",
        {
            {"http click", "https://landing.example/", link, "", false, kGenericAction},
            {"script navigation", "http://landing.example/a", other, "", false, kGenericAction},
            {"upper-case scheme", "HTTPS://landing.example/b", other, "", false, kGenericAction},
            {"back-forward", "https://landing.example/", tvx::NavigationType::BackForward, "", true, nullptr},
            {"reload", "https://landing.example/", tvx::NavigationType::Reload, "", true, nullptr},
            {"sub-frame", "https://frame.example/", other, page, true, nullptr},
            {"fragment only", page + "#again", link, "", false, nullptr},
        });

  // New windows always become actions.
  size_t before = sent.names().size();
  // Gets through the touch check because this view was tapped earlier in the test, within the 5 s
  // window.
  view->webViewControllerOpenNewTabWithRequest(view->webViewController(), tvx::WebRequest("https://landing.example/tab"));
  ASSERT_EQ(sent.names().size(), before + 1);
  EXPECT_EQ(sent.names().back(), kGenericAction);
}

TEST_F(WebAdViewTest, LeavingTheAppNeedsARecentTouch) {
  useMockTime();
  auto view = make();
  auto window = showInWindow(view);
  ASSERT_EQ(load(view, "frame_host.html"), nullptr);
  SentNotifications sent(view);
  EventRecorder recorder;
  auto controller = view->webViewController();
  // Returns how many of three attempts posted a notification. The `vmsg` message counts every
  // time, the custom scheme and the new window only after a recent touch, so the result is 1 when
  // leaving is refused and 3 when it is permitted.
  auto tryToLeave = [&](const char* phase) {
    size_t before = sent.names().size();
    view->webViewControllerShouldStartLoadWithRequest(controller, tvx::WebRequest("myapp://open"), tvx::NavigationType::Other);
    view->webViewControllerOpenNewTabWithRequest(controller, tvx::WebRequest("https://landing.example/tab"));
    // The SDK's own messages need no touch.
    view->webViewControllerShouldStartLoadWithRequest(controller, tvx::WebRequest("vmsg://tvx/log"), tvx::NavigationType::Other);
    SCOPED_TRACE(phase);
    return sent.names().size() - before;
  };
  advance(0.2);
  // The creative itself, at load, with no touch: neither a new window nor another scheme.
  evaluate(view, "window.open('https://landing.example/popup'); location.href = 'myapp://launch'; true");
  runUntilIdle();
  EXPECT_TRUE(sent.names().empty());
  EXPECT_EQ(tryToLeave("untouched"), 1u);

  tvx::Application::sharedApplication()->tapForTesting(tvx::Point{10, 10});
  drainMainQueue();
  // Exactly 5 s after the tap: the limit is inclusive, and one millisecond more, below, is too
  // late.
  advance(TVXWebAdView::kLeaveAppTouchWindowSeconds);
  EXPECT_EQ(tryToLeave("at the end of the window"), 3u);
  advance(0.001);
  EXPECT_EQ(tryToLeave("past the window"), 1u);
  // Lets the error events arrive before they are counted.
  recorder.settle();
  auto messages = recorder.errorMessages();
  // Two refusals each from the page's own attempts, the untouched phase and the phase past the
  // window; the phase inside the window adds none.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("without a recent touch on the ad") != std::string::npos; }),
            6);
}

TEST_F(WebAdViewTest, ClickInTheCreativeBecomesAnAction) {
  useMockTime();
  auto view = make();
  auto window = showInWindow(view);
  ASSERT_EQ(load(view, "frame_host.html"), nullptr);
  SentNotifications sent(view);
  tvx::Application::sharedApplication()->tapForTesting(tvx::Point{10, 10});
  // Moves beyond the 0.15 s click delay; sooner, the page would have been allowed to navigate
  // itself.
  advance(0.2);
  evaluate(view, "go('https://landing.example/offer'); true");
  ASSERT_TRUE(runUntil([&] { return !sent.names().empty(); }));
  EXPECT_EQ(sent.names(), std::vector<std::string>{kGenericAction});
  EXPECT_EQ(sent.received[0].userInfo["url"], tvx::Value("https://landing.example/offer"));
  // The click was cancelled as a navigation, so the creative is still on screen while the action
  // carries the landing URL.
  EXPECT_EQ(view->webViewController()->webView()->URL(), creativeURL("frame_host.html"));
}

TEST_F(WebAdViewTest, LoadOutcomes) {
  {
    auto view = make();
    // With no handler to signal the end, the test watches the timestamp, which stays 0 until a
    // load completes.
    view->loadHTMLString(tvx::testing::creativeFile("event_recorder.html"), pageURL("/creatives/"), nullptr);
    ASSERT_TRUE(runUntil([&] { return view->loadCompletedTimestamp() > 0; }));
  }
  {
    auto view = make();
    bool done = false;
    tvx::ErrorRef error;
    view->loadURL("https://unrouted.tavrix.example/", [&](const tvx::ErrorRef& e) {
      error = e;
      done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }, 30));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), TVXErrorDomain);
    EXPECT_EQ(error->code(), 2);
  }

  {
    // A view released while it loads still ends its load.
    tvx::ErrorRef error;
    auto view = make();
    view->loadURL(creativeURL("event_recorder.html"), [&](const tvx::ErrorRef& e) { error = e; });
    // Drops the last reference. The handler must run during destruction, since the error is
    // checked with no wait in between.
    view.reset();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Load cancelled.");
  }

  // Refused before networking is allowed: both kinds of load complete with request error 2.
  setSettings({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, false}});
  for (bool html : {true, false}) {
    auto view = make();
    tvx::ErrorRef error;
    auto handler = [&](const tvx::ErrorRef& e) { error = e; };
    if (html) {
      view->loadHTMLString("<p>ad</p>", pageURL("/"), handler);
    } else {
      view->loadURL(creativeURL("event_recorder.html"), handler);
    }
    // Nothing has been waited for, so the refusal must reach the handler before the load call
    // returns.
    ASSERT_TRUE(error) << html;
    EXPECT_EQ(error->domain(), TVXErrorDomain);
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->localizedDescription(), "SDK tried to perform a networking task before being initialized.");
  }
}

TEST_F(WebAdViewTest, CancelledNavigationsFailOnlyWhenTheSettingSaysSo) {
  for (bool respect : {false, true}) {
    setSettings({{TVXSettingsKeyRespectWebViewURLCancelledErrors, respect}});
    auto view = make();
    int calls = 0;
    tvx::ErrorRef error;
    view->loadHTMLString("<p>ad</p>", pageURL("/"), [&](const tvx::ErrorRef& e) {
      // Counts calls instead of setting a flag, to tell an ignored cancellation (0) from a
      // reported one (1).
      ++calls;
      error = e;
    });
    // Reported by hand right after the load began, while its handler is still pending.
    view->webViewControllerDidFailLoadWithError(view->webViewController(),
                                                std::make_shared<tvx::Error>(tvx::kURLErrorDomain, tvx::kURLErrorCancelled));
    EXPECT_EQ(calls, respect ? 1 : 0);
    if (respect) {
      EXPECT_EQ(error->code(), 2);
    }
    // With the setting off, the real load finishes and makes the one call. With it on, the count
    // is already 1.
    ASSERT_TRUE(runUntil([&] { return calls == 1; }));
  }
}

// The same through a real web view: the creative's page leaves itself while it still loads.
TEST_F(WebAdViewTest, APageThatCancelsItsOwnLoadFailsOnlyWhenTheSettingSaysSo) {
  servePage("/next.html", "<p>next</p>");
  // The delayed image keeps the first page from finishing, so the script's navigation cancels a
  // load that is still under way.
  server().respond("/slow.png", tvx::adserver::Response::text("", 200, "image/png").withDelay(30));
  for (bool respect : {false, true}) {
    setSettings({{TVXSettingsKeyRespectWebViewURLCancelledErrors, respect}});
    auto view = make();
    bool done = false;
    tvx::ErrorRef error;
    view->loadHTMLString("<img src='/slow.png'><script>location.href = '/next.html';</script>", pageURL("/"),
                         [&](const tvx::ErrorRef& e) {
                           done = true;
                           error = e;
                         });
    ASSERT_TRUE(runUntil([&] { return done; })) << respect;
    if (respect) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code(), 2);
    } else {
      EXPECT_FALSE(error);  // the page it went to finished the load
    }
  }
}

TEST_F(WebAdViewTest, WebContentDeathIsPostedOnce) {
  auto view = make();
  ASSERT_EQ(load(view), nullptr);
  SentNotifications sent(view);
  view->webViewController()->webView()->terminateWebContentProcessForTesting();
  runUntilIdle();
  EXPECT_EQ(sent.names(), std::vector<std::string>{TVXNotificationAdViewWebContentProcessDidTerminate});

  // A load still waiting (for a slow script) ends with the death.
  server().respond("/slow.js", tvx::adserver::Response::text("var slow = 1;", 200, "application/javascript").withDelay(1));
  std::string url = servePage("/slow.html", "<p>ad</p><script src='/slow.js'></script>");
  tvx::ErrorRef error;
  bool done = false;
  view->loadURL(url, [&](const tvx::ErrorRef& e) {
    error = e;
    done = true;
  });
  // Waits until the web view has moved to the new URL, so that the process ends during this load
  // and not on the previous page.
  ASSERT_TRUE(runUntil([&] { return view->webViewController()->webView()->URL() == url; }));
  view->webViewController()->webView()->terminateWebContentProcessForTesting();
  ASSERT_TRUE(runUntil([&] { return done; }));
  ASSERT_TRUE(error);
  // The internal domain sets this apart from a failed page, which reports code 2 in
  // TVXErrorDomain.
  EXPECT_EQ(error->domain(), TVXErrorDomainInternal);
  EXPECT_EQ(error->code(), 22);
  EXPECT_EQ(error->localizedDescription(), "Web content process terminated.");
  runUntilIdle();
  // One notification for each of the two terminations, whether or not a load was waiting.
  EXPECT_EQ(sent.names().size(), 2u);
}

TEST_F(WebAdViewTest, CreativeReceivesOrientationVisibilityAndVolume) {
  auto app = tvx::Application::sharedApplication();
  // Rotated before the view exists, so the page can only learn of the orientation from the view
  // and not from a later change.
  app->rotateToOrientationForTesting(tvx::kInterfaceOrientationLandscapeRight);
  // Without media visibility controls, visibilityChanged would send its event but leave playback
  // alone.
  auto view = make({{"media_viewability", true}});
  auto window = showInWindow(view);
  ASSERT_EQ(load(view), nullptr);
  EXPECT_EQ(evaluate(view, "window.orientations"), tvx::Value(tvx::Array{90}));
  EXPECT_EQ(evaluate(view, "window.orientation"), tvx::Value(90));

  // Hide, volume, show: the three events must reach the page in this order, and media is suspended
  // only between the first and the last.
  view->visibilityChanged(false);
  EXPECT_TRUE(view->webViewController()->webView()->isMediaPlaybackSuspended());
  view->dispatchSDKEvent("onVolumeChanged", tvx::Dictionary{{"volume", 0.25}});
  view->visibilityChanged(true);
  EXPECT_FALSE(view->webViewController()->webView()->isMediaPlaybackSuspended());
  tvx::Value received = evaluate(view, "window.received");
  ASSERT_EQ(received.arrayValue().size(), 3u);
  EXPECT_EQ(received[0]["name"], tvx::Value("onAdVisibilityChanged"));
  // Visibility arrives as the string "0" or "1", whereas the volume below stays a number.
  EXPECT_EQ(received[0]["parameters"]["visible"], tvx::Value("0"));
  EXPECT_EQ(received[1]["name"], tvx::Value("onVolumeChanged"));
  EXPECT_EQ(received[1]["parameters"]["volume"], tvx::Value(0.25));
  EXPECT_EQ(received[1]["parameters"]["version"], tvx::Value(TVXSDKVersionString));
  EXPECT_EQ(received[2]["parameters"]["visible"], tvx::Value("1"));
}

TEST_F(WebAdViewTest, WebViewFollowsTheWindowAndShowsTheTestAdLabel) {
  auto view = make();
  auto webView = view->webViewController()->webView();
  // Outside a window the web view is parked in the shared placeholder view; it moves into the ad
  // view when that enters a window.
  EXPECT_EQ(webView->superview(), TVXPlaceholderView());
  view->setShouldRenderTestAdLabel(true);
  view->setTestAdLabelText(std::string("Test ad"));
  auto window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  window->setSafeAreaInsetsForTesting(tvx::EdgeInsets{47, 0, 34, 0});
  window->makeKeyAndVisible();
  // Centred in the 390-point window: (390 - 320) / 2 = 35. The 300-point frame further down sits
  // at 45 for the same reason.
  view->setFrame(tvx::Rect(35, 0, 320, 100));
  window->addSubview(view);
  window->layoutIfNeeded();
  EXPECT_EQ(webView->superview(), view);
  EXPECT_EQ(webView->frame(), tvx::Rect(0, 0, 320, 100));

  ASSERT_EQ(load(view), nullptr);
  auto label = view->testAdLabel();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->superview(), webView);
  // The last subview is drawn on top, so the label covers the page content.
  EXPECT_EQ(webView->subviews().back(), label);
  EXPECT_EQ(label->text(), "Test ad");
  window->layoutIfNeeded();
  tvx::Rect frame = label->frame();
  // In the web view's coordinates: half of its width of 320, regardless of the view's offset of 35
  // in the window.
  EXPECT_EQ(frame.midX(), 160);
  EXPECT_EQ(frame.minY(), 47 + 4);  // below the window's safe area top

  // The page's content size, measured once it has loaded.
  ASSERT_TRUE(runUntil([&] { return view->intrinsicContentSize().height > 0; }));
  // The height is the creative's own 50, not the 100 the view was given.
  EXPECT_EQ(view->intrinsicContentSize(), (tvx::Size{320, 50}));
  // The creative's viewport is the view's size as layout makes it.
  EXPECT_EQ(evaluate(view, "[window.innerWidth, window.innerHeight]"), tvx::Value(tvx::Array{320, 100}));
  view->setFrame(tvx::Rect(45, 0, 300, 250));
  window->layoutIfNeeded();
  EXPECT_EQ(evaluate(view, "[window.innerWidth, window.innerHeight]"), tvx::Value(tvx::Array{300, 250}));

  view->removeFromSuperview();
  EXPECT_EQ(webView->superview(), TVXPlaceholderView());
  // Put above the label while the view is out of its window, so that the label has to be raised
  // again on return.
  webView->addSubview(tvx::View::create());
  window->addSubview(view);
  EXPECT_EQ(webView->subviews().back(), label);  // brought to the front again
  EXPECT_EQ(view->testAdLabel(), label);
}

TEST_F(WebAdViewTest, ActionsWaitUntilTheAdIsAttached) {
  auto view = make();
  ASSERT_EQ(load(view), nullptr);
  auto ad = std::make_shared<tvx::Object>();
  // From here the appEvent action is held back for `ad`, while the log action sent with it goes
  // straight through.
  view->bufferNotificationsUntilAdAvailableToDelegate(ad);
  SentNotifications sent(view);
  evaluate(view, "sendVMSG('vmsg://tvx/appEvent?name=x'); sendVMSG('vmsg://tvx/log?m=1'); true");
  runUntilIdle();
  EXPECT_EQ(sent.names(), std::vector<std::string>{"com.tavrix.ad.action.received.log"});
  // The ad is the sender, which is how the view recognises the attachment it waits for; the held
  // action is then posted.
  TVXPostNotification(TVXNotificationAdAttachedToFormat, ad);
  ASSERT_TRUE(runUntil([&] { return sent.names().size() == 2; }));
  EXPECT_EQ(sent.names()[1], "com.tavrix.ad.action.received.appEvent");
}

}  // namespace
