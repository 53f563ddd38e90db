// Deep links, universal links and deeplink+ URLs sent by a real creative in a web ad view.
#include "web/TVXOpenDeeplinkMonitor.h"

#include <gtest/gtest.h>

#include "foundation/TVXSettingsKeys.h"
#include "platform/uikit/UserActivity.h"
#include "testing/EventRecorder.h"
#include "web/TVXActionMonitorTest.h"
#include "web/TVXURLOpener.h"

namespace {

using tvx::testing::EventRecorder;
using tvx::testing::kTrackHost;
using tvx::testing::SentNotifications;

std::string encoded(const std::string& text) { return tvx::percentEncode(text, tvx::CharacterSet::unreserved()); }
// Tracking URLs share the /t/ prefix, which is how the tests pick pings out of the server's
// request log.
std::string track(const std::string& path) { return std::string("http://") + kTrackHost + "/t/" + path; }

// An ad that records its own clicks when an action asks for it with "nc".
struct NativeAd : TVXAdContent, TVXInternalNativeAdClickRecording {
  NativeAd() : TVXAdContent(TVXEventContext::rootContext()) {}
};

class OpenDeeplinkMonitorTest : public tvx::testing::ActionMonitorTest {
 protected:
  void SetUp() override {
    ActionMonitorTest::SetUp();
    useMockTime();  // actions spaced past the rate limit
    // Has to follow the base class's SetUp, which provides the ad being watched.
    sent = std::make_unique<SentNotifications>(ad);
  }
  // The view is passed twice, as the ad view and as the message source, so requests from its page
  // reach the monitor and the answers return to the same page. A second call replaces the previous
  // monitor, leaving one to respond.
  void attach(std::shared_ptr<TVXClickProtection> protection = TVXClickProtection::create(), bool nc = false) {
    monitor = TVXOpenDeeplinkMonitor::create(ad, view, view, std::move(protection), nc);
  }
  std::vector<tvx::Application::OpenURLRecord> opened() { return app->openedURLsForTesting(); }

  std::shared_ptr<TVXOpenDeeplinkMonitor> monitor;
  std::unique_ptr<SentNotifications> sent;
};

// Runs each request from the page to the system opener and back, checking the answer together with
// its side effects: open attempts, click notifications and error events.
TEST_F(OpenDeeplinkMonitorTest, OpenDeepLinkAnswersTheCreative) {
  app->installAppForSchemeForTesting("shop");
  app->registerUniversalLinkHostForTesting("links.example");
  struct Case {
    const char* name;
    std::string query;
    bool touched;        // the user has touched the ad (protection is on)
    std::string key;     // the answer's URL key
    bool result;
    std::string eventID;
    int openAttempts;    // calls of the system opener
    bool universalOnly;  // the open asked for universal links only
    size_t clicks;
    std::string error;   // the start of the error event, empty for none
  };
  const std::vector<Case> cases = {
      {"installed app", "u=shop%3A%2F%2Fitem%2F1&event_id=e1", true, "shop://item/1", true, "e1", 1, false, 1, ""},
      {"query characters keep the exact key", "u=" + encoded("shop://item?a=1&b=%20") + "&event_id=e2", true,
       "shop://item?a=1&b=%20", true, "e2", 1, false, 1, ""},
      {"no app for the scheme", "u=nope%3A%2F%2Fx&event_id=e3", true, "nope://x", false, "e3", 1, false, 0,
       "Failed to open URL using UIApplication. URL nope://x"},
      {"https that no app claims opens no browser", "u=" + encoded("https://landing.example/a") + "&event_id=e4", true,
       "https://landing.example/a", false, "e4", 1, true, 0, "Failed to open URL using UIApplication."},
      {"universal link", "u=" + encoded("https://links.example/p") + "&event_id=e5", true, "https://links.example/p", true, "e5",
       1, true, 1, ""},
      {"about is not opened", "u=about%3Ablank&event_id=e6", true, "about:blank", false, "e6", 0, false, 0, ""},
      {"file is not opened", "u=" + encoded("FILE:///etc/hosts") + "&event_id=e7", true, "FILE:///etc/hosts", false, "e7", 0,
       false, 0, ""},
      {"no event_id", "u=shop%3A%2F%2Fitem%2F1", true, "shop://item/1", false, "", 0, false, 0,
       "Cannot open deeplink. Invalid URL or event ID provided in parameters: URL: shop://item/1, EventID: (null)"},
      {"no u", "event_id=e8", true, "invalid_url", false, "e8", 0, false, 0,
       "Cannot open deeplink. Invalid URL or event ID provided in parameters: URL: (null), EventID: e8"},
      {"event_id of the wrong type is missing", "u=shop%3A%2F%2Fx&event_id", true, "shop://x", false, "", 0, false, 0,
       "Cannot open deeplink."},
      {"gate refuses before a touch", "u=shop%3A%2F%2Fitem%2F1&event_id=e9", false, "shop://item/1", false, "e9", 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own protection, made before the tap so that the tap falls within its
    // lifetime. The last case depends on this: the taps of earlier cases must not count for it.
    auto protection = TVXClickProtection::create(ad, view, true, std::nullopt);
    if (c.touched) app->tapForTesting(tvx::Point{10, 10});
    attach(protection);
    sent->clear();
    EventRecorder events;
    // The records of opens and answers grow through the whole loop, so each case compares against
    // the counts taken here.
    const size_t attemptsBefore = opened().size();
    const size_t answersBefore = received(TVXOpenAppLinkURLEvent).size();
    send("vmsg://tvx/open?a=deep_link&" + c.query);
    // The answer arrives asynchronously, so the run loop has to turn until one more is there. The
    // checks below rely on it, because the click is reported before the answer is sent.
    ASSERT_TRUE(runUntil([&] { return received(TVXOpenAppLinkURLEvent).size() == answersBefore + 1; }));
    const tvx::Value answer = received(TVXOpenAppLinkURLEvent).back();
    EXPECT_EQ(answer, tvx::Value(tvx::Dictionary{{c.key, c.result}, {"event_id", c.eventID}}));
    ASSERT_EQ(opened().size(), attemptsBefore + c.openAttempts);
    // Without an attempt, back() would show an earlier case's record, or nothing at all in an
    // empty list.
    if (c.openAttempts) {
      EXPECT_EQ(opened().back().options[tvx::kApplicationOpenURLOptionUniversalLinksOnly].boolValue(), c.universalOnly);
      EXPECT_EQ(opened().back().opened, c.result);
    }
    EXPECT_EQ(sent->count(TVXNotificationAdDidClick), c.clicks);
    // An untouched ad yields one auto-click notification in place of a click, which shows that the
    // refusal came from click protection.
    EXPECT_EQ(sent->count(TVXNotificationAdDidAutoClick), c.touched ? 0u : 1u);
    EXPECT_EQ(sent->count(TVXMainThreadNotificationAdWillLeaveApplication), static_cast<size_t>(c.openAttempts));
    // Lets pending events arrive before they are counted, since an early look could miss an
    // unexpected error.
    events.settle();
    const auto errors = events.errorMessages();
    if (c.error.empty()) {
      // The streamed errors[0] is evaluated only when the check fails, so an empty list is never
      // indexed.
      EXPECT_TRUE(errors.empty()) << errors[0];
    } else {
      ASSERT_EQ(errors.size(), 1u);
      // rfind with position 0 can match only at the start, which makes this a prefix test; the
      // table can leave out the rest of a long message.
      EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
    }
  }
}

// With the monitor's flag on, a successful open is recorded as a native click unless the request
// carries its own "nc". Both requests use the same monitor, so only the query differs.
TEST_F(OpenDeeplinkMonitorTest, NativeClickFlagIsMergedUnlessTheCreativeSetsIt) {
  auto native = std::make_shared<NativeAd>();
  // The fixture's recorder watches the fixture's own ad, so this one needs a separate recorder.
  SentNotifications nativeSent(native);
  app->installAppForSchemeForTesting("shop");
  monitor = TVXOpenDeeplinkMonitor::create(native, view, view, TVXClickProtection::create(), true);
  send("vmsg://tvx/open?a=deep_link&u=shop%3A%2F%2F1&event_id=a");
  ASSERT_TRUE(runUntil([&] { return received(TVXOpenAppLinkURLEvent).size() == 1; }));
  EXPECT_EQ(nativeSent.count(TVXNotificationNativeAdDidRecordClick), 1u);
  EXPECT_EQ(nativeSent.count(TVXNotificationAdDidClick), 0u);
  // The creative's own "nc" wins.
  send("vmsg://tvx/open?a=deep_link&u=shop%3A%2F%2F2&event_id=b&nc=0");
  ASSERT_TRUE(runUntil([&] { return received(TVXOpenAppLinkURLEvent).size() == 2; }));
  // The native count staying at 1 while the ordinary one rises from 0 to 1 shows that "nc=0" moved
  // the second click, not that it added to both.
  EXPECT_EQ(nativeSent.count(TVXNotificationNativeAdDidRecordClick), 1u);
  EXPECT_EQ(nativeSent.count(TVXNotificationAdDidClick), 1u);
}

// Checks that the choice between primary and fallback governs both the URL opened and the tracking
// list pinged, and that the two lists are never mixed.
TEST_F(OpenDeeplinkMonitorTest, DeeplinkPlusOpensThePrimaryOrTheFallback) {
  attach();
  // Only "shop" is declared although "undeclared" is installed as well. That separates having the
  // app from being allowed to ask about it, and the undeclared one must end in the fallback.
  setInfoPlistValue("LSApplicationQueriesSchemes", tvx::Value(tvx::Array{"shop"}));
  app->installAppForSchemeForTesting("shop");
  app->installAppForSchemeForTesting("undeclared");
  const std::string primaryTracking = "&primaryTrackingUrl=" + encoded(track("p1")) + "&primaryTrackingUrl=" + encoded(track("p2"));
  const std::string fallbackTracking = "&fallbackTrackingUrl=" + encoded(track("f1")) + "&fallbackTrackingUrl=" + encoded(track("f2"));
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> pings;  // paths under /t/
    std::string opened;              // the URL opened, empty for none
    std::string error;
  };
  // Pings and opens are listed separately because one can happen without the other: a dropped file
  // fallback opens nothing but still pings f1 and f2. A foreign host or an invalid primary stops
  // before both.
  const std::vector<Case> cases = {
      {"installed primary", "deeplink+://navigate?primaryUrl=" + encoded("shop://item/9") + primaryTracking +
                                "&fallbackUrl=" + encoded("https://landing.example/f") + fallbackTracking,
       {"p1", "p2"}, "shop://item/9", ""},
      {"primary not installed", "deeplink+://navigate?primaryUrl=" + encoded("absent://x") + primaryTracking + "&fallbackUrl=" +
                                    encoded("https://landing.example/f") + fallbackTracking,
       {"f1", "f2"}, "https://landing.example/f", ""},
      {"primary not installed, no fallback", "deeplink+://navigate?primaryUrl=" + encoded("absent://x") + fallbackTracking,
       {"f1", "f2"}, "", ""},
      {"primary scheme missing from the queried schemes",
       "deeplink+://navigate?primaryUrl=" + encoded("undeclared://x") + "&fallbackUrl=" + encoded("https://landing.example/u"),
       {}, "https://landing.example/u", ""},
      {"file fallback is not opened",
       "deeplink+://navigate?primaryUrl=" + encoded("absent://x") + "&fallbackUrl=" + encoded("file:///etc/passwd") + fallbackTracking,
       {"f1", "f2"}, "", ""},
      {"about fallback is not opened", "deeplink+://navigate?primaryUrl=" + encoded("absent://x") + "&fallbackUrl=about%3Ablank",
       {}, "", ""},
      {"only http and https tracking is pinged",
       "deeplink+://navigate?primaryUrl=" + encoded("absent://x") + "&fallbackTrackingUrl=" + encoded("ftp://" + std::string(kTrackHost) + "/t/x") +
           "&fallbackTrackingUrl=" + encoded(track("f1")),
       {"f1"}, "", ""},
      {"host other than navigate", "deeplink+://go?primaryUrl=" + encoded("shop://item/9") + primaryTracking, {}, "", ""},
      {"invalid primary", "deeplink+://navigate?primaryUrl=" + encoded("::") + primaryTracking, {}, "",
       "Deeplink+ URL received with invalid primary URL: deeplink+://navigate/?primaryUrl=%3A%3A&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with an empty log, because the same paths, such as f1, are pinged in
    // several cases.
    server().clearRequests();
    sent->clear();
    EventRecorder events;
    const size_t before = opened().size();
    navigate(c.url);
    // Waiting covers the expected pings only; the count below is what catches unwanted ones, such
    // as p1 arriving in a fallback case.
    for (const auto& path : c.pings) EXPECT_TRUE(server().waitForRequests("/t/" + path, 1));
    settle();
    size_t pings = 0;
    // The sentinel request also lies under /t/ but belongs to no case, so it is left out. The
    // comparison adds 1 or 0 for each request.
    for (const auto& request : server().requests()) pings += request.path.rfind("/t/", 0) == 0 && request.path != "/t/sentinel";
    EXPECT_EQ(pings, c.pings.size());
    if (c.opened.empty()) {
      EXPECT_EQ(opened().size(), before);
      EXPECT_EQ(sent->count(TVXNotificationAdDidClick), 0u);
    } else {
      ASSERT_EQ(opened().size(), before + 1);
      EXPECT_EQ(opened().back().url, c.opened);
      EXPECT_EQ(sent->count(TVXNotificationAdDidClick), 1u);
    }
    events.settle();
    // Starts true when no error is expected, so such cases do not look at the messages; otherwise
    // one message with the right beginning is enough.
    bool found = c.error.empty();
    for (const auto& e : events.errorMessages()) found |= !c.error.empty() && e.rfind(c.error, 0) == 0;
    EXPECT_TRUE(found) << c.error;
  }
  // Switched off, nothing happens.
  setSettings({{"deeplinkplus_enabled", false}});
  // The primary used here is the one that opened in the first case, so an unchanged count comes
  // from the setting and not from a missing app.
  const size_t before = opened().size();
  navigate("deeplink+://navigate?primaryUrl=" + encoded("shop://item/9"));
  EXPECT_EQ(opened().size(), before);
}

struct SceneDelegate : tvx::SceneDelegate {
  // Claims this one selector, because the monitor asks before it calls; answering false would send
  // the activity on to the application delegate.
  bool respondsToSelector(std::string_view selector) const override { return selector == "scene:continueUserActivity:"; }
  void sceneContinueUserActivity(const std::shared_ptr<tvx::Scene>&, const tvx::UserActivityRef& activity) override {
    activities.push_back(activity);
  }
  std::vector<tvx::UserActivityRef> activities;
};

struct AppDelegate : tvx::ApplicationDelegate {
  // The fixed answer stands for the app's verdict, so a refusing and an accepting app can share
  // one type.
  explicit AppDelegate(bool answer) : answer(answer) {}
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "application:continueUserActivity:restorationHandler:";
  }
  bool applicationContinueUserActivityRestorationHandler(tvx::Application&, const std::shared_ptr<tvx::UserActivity>& activity,
                                                         std::function<void(const std::vector<tvx::ObjectRef>&)>) override {
    activities.push_back(activity);
    return answer;
  }
  bool answer;
  std::vector<tvx::UserActivityRef> activities;
};

// Checks who receives the activity and what the page is told about it, in an order where each case
// builds on the delegates set before it.
TEST_F(OpenDeeplinkMonitorTest, UniversalLinksGoToTheScenesOrTheAppsDelegate) {
  attach();
  auto sceneDelegate = std::make_shared<SceneDelegate>();
  auto refusing = std::make_shared<AppDelegate>(false);
  auto accepting = std::make_shared<AppDelegate>(true);
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string query;
    tvx::Dictionary answer;
    size_t clicks;
    bool error;
  };
  const std::string link = "u=" + encoded("https://links.example/p?x=1");
  // Delegates stay installed from case to case. "u4" therefore runs with an accepting application
  // delegate still in place, which proves that the scene is asked first. The last three run with
  // both in place and still expect "none", which proves that bad input is turned away before any
  // delegate is asked.
  const std::vector<Case> cases = {
      {"no delegate answers", [&] {}, link + "&event_id=u1", {{"success", false}, {"event_id", "u1"}, {"handler", "none"}}, 0, false},
      {"app delegate that refuses", [&] { app->setDelegate(refusing); }, link + "&event_id=u2",
       {{"success", false}, {"event_id", "u2"}, {"handler", "application"}}, 0, false},
      {"app delegate that continues", [&] { app->setDelegate(accepting); }, link + "&event_id=u3",
       {{"success", true}, {"event_id", "u3"}, {"handler", "application"}}, 1, false},
      {"scene delegate comes first", [&] { scene->setDelegate(sceneDelegate); }, link + "&event_id=u4",
       {{"success", true}, {"event_id", "u4"}, {"handler", "scene"}}, 1, false},
      {"only web pages become activities", [&] {}, "u=" + encoded("shop://item") + "&event_id=u5",
       {{"success", false}, {"event_id", "u5"}, {"handler", "none"}}, 0, false},
      {"no event_id", [&] {}, link, {{"success", false}, {"event_id", ""}, {"handler", "none"}}, 0, true},
      {"no u", [&] {}, "event_id=u6", {{"success", false}, {"event_id", "u6"}, {"handler", "none"}}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    sent->clear();
    EventRecorder events;
    const size_t before = received(TVXOpenInAppUniversalLinkEvent).size();
    send("vmsg://tvx/open?a=in_app_universal_link&" + c.query);
    ASSERT_TRUE(runUntil([&] { return received(TVXOpenInAppUniversalLinkEvent).size() == before + 1; }));
    // The handler name matters as much as the flag: "u1" and "u2" both fail, but only "u2" had a
    // delegate to refuse it.
    EXPECT_EQ(received(TVXOpenInAppUniversalLinkEvent).back(), tvx::Value(c.answer));
    EXPECT_EQ(sent->count(TVXNotificationAdDidClick), c.clicks);
    events.settle();
    // A non-web URL expects no error event, unlike a missing URL or event ID, which expects one.
    EXPECT_EQ(events.errorMessages().size(), c.error ? 1u : 0u);
  }
  // The activity is a browsing one with the link as its web page; nothing is opened.
  ASSERT_EQ(sceneDelegate->activities.size(), 1u);
  EXPECT_EQ(sceneDelegate->activities[0]->activityType(), tvx::kUserActivityTypeBrowsingWeb);
  EXPECT_EQ(sceneDelegate->activities[0]->webpageURL()->absoluteString(), "https://links.example/p?x=1");
  // One activity, from "u3", means that "u4" went to the scene alone and was not offered to the
  // application as well.
  EXPECT_EQ(accepting->activities.size(), 1u);
  EXPECT_TRUE(opened().empty());
}

}  // namespace
