// The actions that need little per-ad state, sent by a real creative in a web ad view (and by
// an SDK core page in a script context): pings, console lines, preference actions, signals,
// local storage and closing the presenter.
#include <gtest/gtest.h>

#include "measurement/TVXMeasurementNotifications.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "signals/TVXPAIDManager.h"
#include "testing/EventRecorder.h"
#include "testing/adserver/ScriptPages.h"
#include "web/TVXActionMonitorTest.h"
#include "web/TVXClosePresenterActionMonitor.h"
#include "web/TVXJSContext.h"
#include "web/TVXJSContextController.h"
#include "web/TVXLocalStorageMonitor.h"
#include "web/TVXPresentation.h"
#include "web/TVXSignalsMonitor.h"
#include "web/TVXStatelessActionHandler.h"
#include "web/TVXViewControllerPresenter.h"

namespace {

using tvx::testing::EventRecorder;
using tvx::testing::kTrackHost;

using StatelessActionsTest = tvx::testing::ActionMonitorTest;

TEST_F(StatelessActionsTest, PingsAndConsoleLines) {
  struct Case {
    const char* name;
    std::string url;
    std::string console;  // the line written, empty for none
    size_t pings;         // requests of /p
  };
  // In the httpTrack case "%3Fx%3D1" decodes to "?x=1", which belongs to the tracked URL and not
  // to the action. The server counts by path, so the request still counts as /t/p.
  const std::string track = std::string("http://") + kTrackHost + "/t/p";
  // In the stripping case the line feed, the escape byte, the pair C2 85 and the final DEL go,
  // while the "[31m" after the escape is printable and stays, giving "ab[31mc".
  const std::vector<Case> cases = {
      {"log", "vmsg://tvx/log?string=hello%20there", "<Tavrix> hello there\n", 0},
      {"log strips control characters", "vmsg://tvx/log?string=a%0Ab%1B%5B31m%C2%85c%7F", "<Tavrix> ab[31mc\n", 0},
      {"log without string", "vmsg://tvx/log?text=hello", "", 0},
      {"httpTrack", "vmsg://tvx/httpTrack?u=" + track + "%3Fx%3D1", "", 1},
      {"httpTrack https", "vmsg://tvx/httpTrack?u=https://" + std::string(kTrackHost) + "/t/p", "", 1},
      {"httpTrack without u", "vmsg://tvx/httpTrack?url=" + track, "", 0},
      {"httpTrack of another scheme", "vmsg://tvx/httpTrack?u=ftp://" + std::string(kTrackHost) + "/t/p", "", 0},
      {"httpTrack of a file", "vmsg://tvx/httpTrack?u=file:///etc/passwd", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearConsoleOutput();
    server().clearRequests();
    send(c.url);
    // Waiting makes sense only where a ping is due. The exact count is checked after settle() in
    // every case, so a surplus ping, or one that should have been refused, has had time to show
    // up.
    if (c.pings) {
      EXPECT_TRUE(server().waitForRequests("/t/p", c.pings));
    }
    settle();
    EXPECT_EQ(server().requestCount("/t/p"), c.pings);
    const std::string console = consoleOutput();
    // Other output may share the console, so silence is judged by the absence of the "<Tavrix>"
    // prefix and not by an empty console.
    if (c.console.empty()) {
      EXPECT_EQ(console.find("<Tavrix>"), std::string::npos) << console;
    } else {
      EXPECT_NE(console.find(c.console), std::string::npos) << console;
    }
  }
}

TEST(ConsoleText, ControlCharactersAreRemoved) {
  // The literal is split before "31m" because a hex escape takes in every hex digit that follows,
  // so "\x9b31m" would not mean the byte 9B and then text. The last pair checks the upper bound:
  // C2 A0 lies just past 9F and is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text, ünïcode", "plain text, ünïcode"},
      {"a\r\nb\tc\x1b[2Jd\x7f", "abc[2Jd"},
      {"next\xc2\x85line \xc2\x9b" "31m", "nextline 31m"},
      // A C1 control whose two bytes another control split.
      {std::string("x\xc2\x01\x85y"), "xy"},
      {"\xc2\xa0kept", "\xc2\xa0kept"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(TVXStringByRemovingControlCharacters(input), expected);
}

// A fake SDK core context whose page is a real script context.
struct CoreContext : TVXSDKCoreContextInterface {
  explicit CoreContext(TVXJSContextRef context) : context(std::move(context)) {}
  // This is the object the handler compares with a notification's sender, so actions posted by
  // this script context count as coming from the core page.
  std::shared_ptr<tvx::Object> messageSource() const override { return context; }
  void activate() override {}
  TVXJSContextRef context;
};

TEST_F(StatelessActionsTest, PreferenceActionsOnlyFromTheSDKCorePage) {
  std::string coreURL = servePage("/core.html", tvx::adserver::kScriptContextTestPage);
  auto core = loadedScriptContext(coreURL);
  useSDKCoreContext(std::make_shared<CoreContext>(core));
  // Posts the action from inside the core page, so that the sender is its script context and not
  // the ad view used by send(). It returns after the script has been evaluated and the queued work
  // has run, so the caller can check the result at once.
  auto fromCore = [&](const std::string& url) {
    bool done = false;
    core->webViewController()->asyncEvaluateJavaScriptFromString("post('" + url + "'); true",
                                                               [&](const tvx::Value&, const tvx::ErrorRef&) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    runUntilIdle();
  };

  auto paid = TVXPAIDManager::sharedInstance();
  // The switch has to be on at the start, or the check that a creative cannot turn it off would
  // prove nothing.
  ASSERT_TRUE(paid->PAIDV2UserEnabled());
  const std::string identifier = paid->PAIDV2WithTTL(3600).identifier();

  // A creative can neither switch the identifier off nor reset it.
  send("vmsg://tvx/setPAIDPersonalizationEnabled?enabled=false");
  send("vmsg://tvx/resetPAID");
  EXPECT_TRUE(paid->PAIDV2UserEnabled());
  EXPECT_EQ(paid->PAIDV2WithTTL(3600).identifier(), identifier);

  // The SDK core page can; "enabled" missing reads as false.
  fromCore("vmsg://tvx/setPAIDPersonalizationEnabled?enabled=true");
  EXPECT_TRUE(paid->PAIDV2UserEnabled());
  // The switch is still on from the step before, so the false read next can come only from the
  // missing parameter.
  fromCore("vmsg://tvx/setPAIDPersonalizationEnabled");
  EXPECT_FALSE(paid->PAIDV2UserEnabled());
  fromCore("vmsg://tvx/resetPAID");
  EXPECT_NE(paid->PAIDV2WithTTL(3600).identifier(), identifier);
}

TEST_F(StatelessActionsTest, SignalsAnswerWithTheEventID) {
  // Created without a view, so the four cases below build their signals from a null one. They
  // still expect a string in "ms", which shows that a view is not required for an answer.
  auto monitor = TVXSignalsMonitor::create(view, ad, nullptr);
  struct Case {
    const char* name;
    std::string url;
    const char* event;
    const char* eventID;
  };
  const std::vector<Case> cases = {
      {"view signals before any tracked view", "vmsg://tvx/getViewSignals?event_id=v1", TVXViewSignalsReadyEvent, "v1"},
      {"view signals without event_id", "vmsg://tvx/getViewSignals", TVXViewSignalsReadyEvent, ""},
      {"click signals", "vmsg://tvx/getClickSignals?event_id=c1&click_string=abc", TVXClickSignalsReadyEvent, "c1"},
      {"click signals without click_string", "vmsg://tvx/getClickSignals?event_id=c2", TVXClickSignalsReadyEvent, "c2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers pile up over the cases, and two cases share each event name, so the number is
    // compared with the count just before sending: the first view request takes it from n to n +
    // 1, the second to n + 2.
    size_t before = received(c.event).size();
    send(c.url);
    auto answers = received(c.event);
    // Fatal on purpose, since the next lines read the last answer, which must exist and belong to
    // this request.
    ASSERT_EQ(answers.size(), before + 1);
    EXPECT_EQ(answers.back()["event_id"], tvx::Value(c.eventID));
    EXPECT_TRUE(answers.back()["ms"].isString());
  }
  // The tracked native ad view replaces the view read.
  auto tracked = tvx::View::create(tvx::Rect(0, 0, 10, 10));
  // The ad is the sender because the monitor listens for tracked views from its ad content alone.
  // The local variable keeps the view alive, as the monitor holds it weakly.
  TVXPostNotification(TVXNotificationNativeAdDidTrackView, ad, tvx::Value(tvx::Dictionary{{"view", tvx::Value(tracked)}}));
  EXPECT_EQ(monitor->adView(), tracked);
  // Another sender's request is not answered.
  size_t before = received(TVXViewSignalsReadyEvent).size();
  // The name and the parameters are those of a proper request and only the sender differs, so an
  // answer here would mean that the monitor does not filter by sender.
  TVXPostNotification("com.tavrix.ad.action.received.getViewSignals", std::make_shared<tvx::Object>(),
                      tvx::Value(tvx::Dictionary{{"parameters", tvx::Dictionary{{"event_id", "x"}}}}));
  runUntilIdle();
  EXPECT_EQ(received(TVXViewSignalsReadyEvent).size(), before);
}

TEST_F(StatelessActionsTest, LocalStorageStaysInTheFrameworksOwnSuite) {
  auto monitor = TVXLocalStorageMonitor::create(view);
  auto standard = tvx::UserDefaults::standard();
  // Both names are seeded in the app's defaults and then written by the creative with other
  // values, so a write that reached the wrong store would show as a changed value.
  standard->setObject(tvx::Value("1"), "IABTCF_gdprApplies");
  standard->setObject(tvx::Value("app"), "appKey");
  auto storage = TVXLocalStorageMonitor::creativeStorage();
  EventRecorder events;

  // The JSON is percent-encoded as a whole, since its quotes, braces and commas have to pass
  // through a URL query as one parameter.
  send("vmsg://tvx/writeToLocalStorage?args=" + tvx::percentEncode(R"({"a":1,"b":"x","IABTCF_gdprApplies":"0","appKey":"ad"})",
                                                                       tvx::CharacterSet::unreserved()));
  EXPECT_EQ(storage->objectForKey("a"), tvx::Value(1));
  EXPECT_EQ(storage->objectForKey("b"), tvx::Value("x"));
  EXPECT_EQ(storage->objectForKey("IABTCF_gdprApplies"), tvx::Value("0"));
  EXPECT_EQ(standard->objectForKey("IABTCF_gdprApplies"), tvx::Value("1"));
  EXPECT_EQ(standard->objectForKey("appKey"), tvx::Value("app"));
  EXPECT_TRUE(standard->objectForKey("a").isNull());

  // Text that is no JSON dictionary stores nothing and says why; empty or missing args do nothing.
  send("vmsg://tvx/writeToLocalStorage?args=%7Bnot%20json");
  send("vmsg://tvx/writeToLocalStorage?args=%5B1%5D");
  send("vmsg://tvx/writeToLocalStorage?args=");
  send("vmsg://tvx/clearLocalStorageKeys?args=%7B%7D");
  send("vmsg://tvx/clearLocalStorageKeys");
  events.settle();
  auto errors = events.errorMessages();
  // Three of the five messages report an error: "{not json" and "[1]" when writing, which takes a
  // dictionary, and "{}" when clearing, which takes a list. The count is fatal because the entries
  // are indexed next.
  ASSERT_EQ(errors.size(), 3u);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // parser's own wording open.
  EXPECT_EQ(errors[0].rfind("Error writing K/V pairs to NSUserDefaults. Error: ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("Error writing K/V pairs to NSUserDefaults. Error: ", 0), 0u) << errors[1];
  EXPECT_EQ(errors[2].rfind("Error clearing K/V pairs from NSUserDefaults. Error: ", 0), 0u) << errors[2];
  // The four pairs from the first write are all still there, so none of the bad messages stored or
  // removed anything.
  EXPECT_EQ(storage->dictionaryRepresentation().size(), 4u);

  // Two strings and a number: the two keys go; the app's own key of that name stays.
  send("vmsg://tvx/clearLocalStorageKeys?args=" + tvx::percentEncode(R"(["a","appKey",3])", tvx::CharacterSet::unreserved()));
  EXPECT_TRUE(storage->objectForKey("a").isNull());
  EXPECT_TRUE(storage->objectForKey("appKey").isNull());
  EXPECT_EQ(storage->objectForKey("b"), tvx::Value("x"));
  EXPECT_EQ(standard->objectForKey("appKey"), tvx::Value("app"));
}

// The pairs a creative stores go to the event logs under the names log_fwd_ud gives them; a
// watched value of the app's own defaults keeps its place.
TEST_F(StatelessActionsTest, PairsACreativeStoresAreForwardedToTheLogs) {
  auto monitor = TVXLocalStorageMonitor::create(view);
  // Each entry maps a stored key to the name it gets in the logs: "segment" is logged as "seg",
  // "visits" as "v".
  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{TVXSettingsKeyLogsForwardedUserDefaults,
        tvx::Value::dictionary({{"segment", "seg"}, {"visits", "v"}, {"IABTCF_gdprApplies", "gdpr"}, {"list", "l"}})}});
  TVXSQLStorage::sharedInstance()->setDictionaryForKey({{"IABTCF_gdprApplies", 1}}, TVXStorageKeyCachedUserDefaults);
  // Nothing has been stored by a creative yet, so the one pair comes from the cached app defaults,
  // with the number 1 turned into the text "1".
  EXPECT_EQ(TVXLocalStoragePairsToForwardToLogs(), (tvx::StringKeyMap<std::string>{{"gdpr", "1"}}));

  send("vmsg://tvx/writeToLocalStorage?args=" +
       tvx::percentEncode(R"({"segment":"sports","visits":3,"IABTCF_gdprApplies":"0","list":[1]})", tvx::CharacterSet::unreserved()));
  // Of the four pairs written, "segment" and "visits" come through, the latter as the text "3".
  // The list is left out, and "gdpr" stays "1" from the app's cached value although the creative
  // wrote "0".
  EXPECT_EQ(TVXLocalStoragePairsToForwardToLogs(),
            (tvx::StringKeyMap<std::string>{{"seg", "sports"}, {"v", "3"}, {"gdpr", "1"}}));

  // Clearing "segment" removes just its pair; "v" and the app's "gdpr" are untouched.
  send("vmsg://tvx/clearLocalStorageKeys?args=" + tvx::percentEncode(R"(["segment"])", tvx::CharacterSet::unreserved()));
  EXPECT_EQ(TVXLocalStoragePairsToForwardToLogs(), (tvx::StringKeyMap<std::string>{{"v", "3"}, {"gdpr", "1"}}));
}

TEST_F(StatelessActionsTest, CloseActionsDismissThePresenterWhileItExists) {
  struct Case {
    const char* name;
    std::function<void()> trigger;
  };
  const std::vector<Case> cases = {
      {"close", [&] { send("vmsg://tvx/close"); }},
      {"mraid.unload", [&] { send("vmsg://tvx/mraid?a=unload"); }},
      {"web content death", [&] {
         // No action is sent in this case: the end of the page's process must by itself lead to
         // the same dismissal as a close.
         view->webViewController()->webView()->terminateWebContentProcessForTesting();
         runUntilIdle();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto presented = tvx::ViewController::create();
    bool shown = false;
    // The new controller has no presenter yet, so this call makes one, and the lookup below finds
    // it by the controller.
    TVXPresentViewControllerFromViewControllerWithCompletionHandler(presented, root, ad, [&] { shown = true; });
    ASSERT_TRUE(runUntil([&] { return shown; }));
    ASSERT_EQ(root->presentedViewController(), presented);
    auto presenter = TVXAssociatedViewControllerPresenter(presented);
    ASSERT_TRUE(presenter);
    // Each case gets its own monitor, made only after the screen is up, so the trigger acts on the
    // presenter of this round.
    auto monitor = TVXClosePresenterActionMonitor::create(presenter, view);
    c.trigger();
    ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));
    // Once the presenter is gone, the actions do nothing.
    presented.reset();
    presenter.reset();
    // The monitor is still in scope, so this close is sent while something is there to receive it,
    // and the screen must stay free all the same.
    send("vmsg://tvx/close");
    EXPECT_EQ(root->presentedViewController(), nullptr);
  }
}

}  // namespace
