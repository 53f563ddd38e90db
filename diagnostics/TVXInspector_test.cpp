/*
 * Drives the ad inspector through its real opening, page messages and closing, with a web view
 * that loads the inspector page from the test server. The base fixture points the inspector's URL
 * setting at that server and turns test mode on. Tests then run functions of the page's script and
 * read back the states that native code sent to it. A second fixture adds mock time and simulated
 * motion readings to reach the shake and flick gestures. The inspector, application, settings and
 * storage are shared instances, so a test that needs another mode, link or setting has to set it
 * before the call it checks.
 */
#include "diagnostics/TVXInspector.h"

#include <gtest/gtest.h>

#include <set>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "core/TVXApplication.h"
#include "core/TVXServerActions.h"
#include "diagnostics/TVXInspectorState.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXStartupSeams.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/motion/MotionManager.h"
#include "platform/uikit/AlertController.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"
#include "signals/TVXUserPreferences.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXCloseButton.h"

namespace {

using tvx::Value;

// The same path forms the address in the setting, selects the scripted failure response and keys
// the server's request counter, so these uses have to agree.
constexpr char kInspectorPagePath[] = "/pages/inspector.html";

// The scheme matters: the same host and path over plain HTTP is refused with "Invalid Ad Inspector
// URL."
std::string inspectorPageURL() { return std::string("https://") + tvx::kSettingsInspectorHost + kInspectorPagePath; }

// What one opening's completion received.
struct Completion {
  // Counted rather than flagged, so a completion that ran twice would fail the checks for exactly
  // 1.
  int calls = 0;
  tvx::ErrorRef error;
  // The closure keeps a plain pointer to this object. The Completion therefore has to outlive its
  // opening, so close the inspector and wait for the call before the object leaves scope.
  TVXInspector::CompletionHandler handler() {
    return [this](const tvx::ErrorRef& e) {
      ++calls;
      error = e;
    };
  }
};

// A tester that records what the page asked of it.
class RecordingTester : public TVXInspectorOutOfContextTesting {
 public:
  // A show leaves adType empty and configuration unset; a load leaves configuration unset unless
  // the page gave a usable size.
  struct Call {
    std::string what, adUnitID, adType;
    std::optional<tvx::Dictionary> configuration;
  };
  // Completes before returning, so a load needs no further wait in the test. An empty completion
  // is skipped, since calling an empty std::function throws.
  void loadOutOfContextAd(const std::string& adUnitID, const std::string& adType,
                          const std::optional<tvx::Dictionary>& configuration, std::function<void()> completion) override {
    calls.push_back({"load", adUnitID, adType, configuration});
    if (completion) completion();
  }
  // Marks one fixed request ID as shown, whatever the ad unit. The response info recorded later in
  // the out-of-context test carries the same "shown-request" ID, and that match is what turns its
  // slot to shown.
  void showOutOfContextAdWithAdUnitID(const std::string& adUnitID) override {
    calls.push_back({"show", adUnitID, "", std::nullopt});
    shownIDs.insert("shown-request");
  }
  bool hasShownAdWithServerRequestID(const std::string& id) const override { return shownIDs.count(id) > 0; }
  std::vector<Call> calls;
  std::set<std::string> shownIDs;
};

// Base fixture for the page tests. It opens the inspector from a real key window, and its helpers
// wait by running the loop until a condition holds rather than by sleeping.
class InspectorTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    // The routing and landing pages have to be in place before an opening, because the web view
    // asks this host for the page as soon as the inspector loads it.
    routeHostToServer(tvx::kSettingsInspectorHost);
    tvx::testing::serveLandingPages(server());
    setSettings({{TVXSettingsKeyAdInspectorURLString, inspectorPageURL()}});
    keyWindow = tvx::testing::makeKeyWindow();
    // Test mode alone enables the inspector, so tests start out allowed to open it. Those about
    // refusal or linked devices switch it off first.
    TVXApplication::sharedInstance()->setAppLevelTestMode(true);
  }

  std::shared_ptr<TVXInspector> inspector() { return TVXInspector::sharedInstance(); }
  // Follows the web view controller without a null check, so an opening has to come first.
  const std::shared_ptr<tvx::WebView>& webView() { return inspector()->webViewController()->webView(); }

  // Opens from the root controller and waits until the page has its first state.
  void openAndWaitForPage(Completion& completion, const std::optional<std::string>& action = std::string("API")) {
    inspector()->presentInspectorFromViewControllerOpenActionCompletionHandler(keyWindow.root, action, completion.handler());
    // The address, the end of loading and the presentation are awaited together because they need
    // not finish in a fixed order. A failed ASSERT in this helper returns from the helper alone;
    // the calling test carries on.
    ASSERT_TRUE(runUntil([&] {
      return webView()->URL() == inspectorPageURL() && !webView()->isLoading() &&
             keyWindow.root->presentedViewController() == inspector()->fullScreenViewController();
    }));
    // A loaded page has not necessarily received a state yet, and lastState() needs one.
    ASSERT_TRUE(runUntil([&] { return stateCount() > 0; }));
  }
  // The fallback of -1 stands for a result that is no number, such as before the page script has
  // made its list. Waits for "more than 0" then simply go on.
  int64_t stateCount() { return evaluateInWebView(webView(), "window.states.length").integerValue(-1); }
  // The last state the page received, as native code built it.
  Value lastState() {
    // The state crosses as text, stringified in the page and parsed here. Text that does not parse
    // gives a default Value, so the comparison that follows fails instead of dereferencing
    // nothing.
    Value text = evaluateInWebView(webView(), "JSON.stringify(lastState())");
    return tvx::parseJSON(text.stringValue()).value_or(Value());
  }
  // Ending in true gives the evaluation a plain result whatever the called function returns.
  void pageRuns(const std::string& script) { evaluateInWebView(webView(), script + "; true"); }
  // Waits for the completion first, then lets remaining work run. A second call of the completion
  // would be counted by then, and isOpen() is read only after the closing has settled.
  void waitForClose(const Completion& completion) {
    ASSERT_TRUE(runUntil([&] { return completion.calls > 0; }));
    runUntilIdle();
    EXPECT_FALSE(inspector()->isOpen());
  }

  tvx::testing::KeyWindow keyWindow;
};

TEST_F(InspectorTest, EnabledInTestModeOrForALinkedDeviceWhileTheDebugMenuMayOpenIt) {
  // The expected rule is testMode || (debugMenuSetting && linked).
  struct Case {
    bool testMode, debugMenuSetting, linked, enabled;
  };
  // The fourth and fifth rows each leave out one half of the linked-device route: linked with the
  // setting off, and the setting on without a link. Neither is enough without test mode.
  const Case cases[] = {
      {true, false, false, true}, {true, true, true, true},    {false, true, true, true},
      {false, false, true, false}, {false, true, false, false}, {false, false, false, false},
  };
  auto app = TVXApplication::sharedInstance();
  for (const auto& c : cases) {
    app->setAppLevelTestMode(c.testMode);
    app->setDebugDeviceIsLinked(c.linked);
    setSettings({{TVXSettingsKeyInspectorEnabledFromDebugMenu, c.debugMenuSetting}});
    EXPECT_EQ(TVXAdInspectorIsEnabled(), c.enabled) << c.testMode << c.debugMenuSetting << c.linked;
    // This form takes test mode as an argument instead of reading the application. Given the same
    // value, both have to agree.
    EXPECT_EQ(TVXAdInspectorIsEnabledWithTestMode(c.testMode), c.enabled);
  }
}

TEST_F(InspectorTest, ThePublicEntryOpensInTestModeAndOtherwiseFailsWithInternalError22) {
  auto app = TVXApplication::sharedInstance();
  app->setAppLevelTestMode(false);
  int calls = 0;
  tvx::ErrorRef error;
  TVXMobileAds::sharedInstance()->presentAdInspectorFromViewControllerCompletionHandler(keyWindow.root, [&](const tvx::ErrorRef& e) {
    ++calls;
    error = e;
  });
  ASSERT_EQ(calls, 1);  // at once, on the calling thread
  ASSERT_TRUE(error);
  // The expected domain comes from an error built with the same code, so the test does not repeat
  // the domain's text.
  EXPECT_EQ(error->domain(), TVXErrorWithInternalCodeAndDescription(22)->domain());
  EXPECT_EQ(error->code(), 22);
  EXPECT_NE(error->localizedDescription().find("test mode"), std::string::npos);
  EXPECT_NE(error->localizedDescription().find("testDeviceIdentifiers"), std::string::npos);
  EXPECT_EQ(keyWindow.root->presentedViewController(), nullptr);

  app->setAppLevelTestMode(true);
  // Both variables are reused by the second opening, so a leftover call or error from the refusal
  // would spoil its checks.
  calls = 0;
  error = nullptr;
  TVXMobileAds::sharedInstance()->presentAdInspectorFromViewControllerCompletionHandler(keyWindow.root, [&](const tvx::ErrorRef& e) {
    ++calls;
    error = e;
  });
  // Either condition can come true first, and the checks below need both the page's state and the
  // presentation.
  ASSERT_TRUE(runUntil([&] { return stateCount() > 0 && keyWindow.root->presentedViewController() != nullptr; }));
  // The completion reports the end of an opening, not its success, so it stays uncalled while the
  // inspector is open.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(lastState()["openAction"], Value("API"));
  EXPECT_EQ(webView()->URL(), inspectorPageURL());

  // An ad's close button does not close it; its own ends the opening without an error.
  auto adsButton = TVXCloseButton::create(TVXEventContext::create());
  // The notification is posted with a button that does not belong to the inspector, so only the
  // sender tells the two presses apart.
  TVXPostNotification(TVXNotificationCloseButtonDidPress, adsButton);
  runUntilIdle();
  EXPECT_TRUE(inspector()->isOpen());
  inspector()->closeButton()->sendActionsForControlEvents(tvx::kControlEventTouchUpInside);
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(error);
  EXPECT_EQ(keyWindow.root->presentedViewController(), nullptr);
  EXPECT_EQ(inspector()->closeButton()->accessibilityLabel(), "Close Ad Inspector");
}

// As the debug menu's entry opens it for a linked device outside test mode: from the menu's
// presenting controller, or from nil once the menu is gone, with no completion.
TEST_F(InspectorTest, TheDebugMenuEntryOpensItForALinkedDeviceFromTheTopController) {
  auto app = TVXApplication::sharedInstance();
  app->setAppLevelTestMode(false);
  app->setDebugDeviceIsLinked(true);
  ASSERT_TRUE(TVXAdInspectorIsEnabled());
  // With no controller passed, the inspector has to find one itself. Nothing else is presented
  // here, so that is the key window's root.
  inspector()->presentInspectorFromViewControllerOpenActionCompletionHandler(nullptr, std::string(TVXInspectorOpenActionDebugMenu),
                                                                             nullptr);
  ASSERT_TRUE(runUntil([&] {
    return stateCount() > 0 && keyWindow.root->presentedViewController() == inspector()->fullScreenViewController();
  }));
  const Value state = lastState();
  EXPECT_EQ(state["openAction"], Value("DEBUG_MENU"));
  // True here with test mode off, so the linked device alone accounts for it.
  EXPECT_EQ(state["isTvpRegisteredTestDevice"], Value(true));
  pageRuns("closeInspector()");
  // There is no completion to wait for on this route, so the open flag is polled instead.
  ASSERT_TRUE(runUntil([&] { return !inspector()->isOpen(); }));
  EXPECT_EQ(keyWindow.root->presentedViewController(), nullptr);
}

TEST_F(InspectorTest, ASecondOpeningOrAControllerWithoutViewIsRefusedAndTheFirstStaysPending) {
  Completion first;
  openAndWaitForPage(first);
  Completion second;
  inspector()->presentInspectorFromViewControllerOpenActionCompletionHandler(keyWindow.root, std::string("API"), second.handler());
  // The refusal arrives before the call returns, so no loop runs in between. The first opening's
  // completion must stay untouched by it.
  ASSERT_EQ(second.calls, 1);
  EXPECT_EQ(second.error->code(), 17);
  EXPECT_EQ(second.error->localizedDescription(), "Ad Inspector cannot be opened because it is already open.");
  EXPECT_EQ(first.calls, 0);

  // The first opening has to end before the next refusal can be checked, because an open inspector
  // refuses with its own message.
  pageRuns("closeInspector()");
  waitForClose(first);
  EXPECT_EQ(first.calls, 1);
  EXPECT_FALSE(first.error);

  Completion unloaded;
  // A freshly created controller has not loaded its view. Refusal comes at once and must leave the
  // inspector closed, or later openings would be turned away as already open.
  inspector()->presentInspectorFromViewControllerOpenActionCompletionHandler(tvx::ViewController::create(), std::nullopt,
                                                                             unloaded.handler());
  ASSERT_EQ(unloaded.calls, 1);
  EXPECT_EQ(unloaded.error->localizedDescription(),
            "Ad Inspector cannot be opened because the passed view controller is not loaded yet.");
  EXPECT_FALSE(inspector()->isOpen());
}

TEST_F(InspectorTest, ThePageMessagesStoreExtrasAndUIStateOpenLinksAndClose) {
  Completion completion;
  openAndWaitForPage(completion);
  auto storage = TVXSQLStorage::sharedInstance();

  // Date.now() counts milliseconds, so dividing by 1000 gives the seconds that the expiry is kept
  // in. Adding 3600 puts it an hour ahead; an expiry in the past would make TVXInspectorExtras
  // return nothing.
  pageRuns("setNetworkExtras(Date.now() / 1000 + 3600, '{\"k\":\"v\"}')");
  ASSERT_TRUE(runUntil([&] { return !storage->stringForKey(TVXStorageKeyInspectorExtras).empty(); }));
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyInspectorExtras), "{\"k\":\"v\"}");
  EXPECT_EQ(TVXInspectorExtras(true), std::optional<std::string>("{\"k\":\"v\"}"));

  // Read before the message is sent, so the wait below ends on a state built after the save and
  // not on an older one.
  int64_t before = stateCount();
  pageRuns("saveUIState({tab: 'slots'})");
  ASSERT_TRUE(runUntil([&] { return stateCount() > before; }));
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyInspectorUIStorage), "{\"tab\":\"slots\"}");
  Value state = lastState();
  // The UI state is stored as JSON text but returns to the page as a dictionary, while the network
  // extras return as the string they were sent as.
  EXPECT_EQ(state["uiStorage"], Value::dictionary({{"tab", "slots"}}));
  EXPECT_EQ(state["networkExtras"], Value("{\"k\":\"v\"}"));

  // Through a frame navigation as well as the bridge.
  pageRuns("openBrowser('https://docs.tavrix.example/inspector')");
  pageRuns("sendByFrame('open', {a: 'browser', u: 'https://docs.tavrix.example/second'})");
  ASSERT_TRUE(runUntil([&] { return keyWindow.app->openedURLsForTesting().size() >= 2; }));
  // The order of the two entries shows that the bridge message, sent first, was also handled
  // first.
  EXPECT_EQ(keyWindow.app->openedURLsForTesting()[0].url, "https://docs.tavrix.example/inspector");
  EXPECT_EQ(keyWindow.app->openedURLsForTesting()[1].url, "https://docs.tavrix.example/second");

  // Messages with missing or non-string parameters change nothing.
  pageRuns("send('inspectorNetworkExtras', {extras: 'only'}); send('inspectorStorage', {}); send('open', {a: 'browser'})");
  // Something that must not happen cannot be waited for, so pending work is run out before
  // checking that nothing changed.
  runUntilIdle();
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyInspectorExtras), "{\"k\":\"v\"}");
  EXPECT_EQ(keyWindow.app->openedURLsForTesting().size(), 2u);

  pageRuns("closeInspector()");
  waitForClose(completion);
  EXPECT_FALSE(completion.error);
}

TEST_F(InspectorTest, MessagesFromAnotherOriginAreIgnoredAndAPlainHTTPPageIsNotOpened) {
  // The frame's page comes from a second host, which makes its origin differ from the inspector
  // page's.
  routeHostToServer(tvx::testing::kPageHost);
  Completion completion;
  openAndWaitForPage(completion);
  auto storage = TVXSQLStorage::sharedInstance();
  pageRuns("var f = document.createElement('iframe'); f.src = '" + pageURL("/pages/foreign_messenger.html") +
           "'; document.body.appendChild(f)");
  ASSERT_TRUE(runUntil([&] { return server().requestCount("/pages/foreign_messenger.html") > 0; }));
  runUntilIdle();
  ASSERT_TRUE(runUntil([&] { return evaluateInWebView(webView(), "document.querySelector('iframe').contentWindow.sent === true").boolValue(); }, 5));
  runUntilIdle();
  // Storage that is still empty means the message was ignored, because the wait above has already
  // seen the frame mark it as sent.
  EXPECT_TRUE(storage->stringForKey(TVXStorageKeyInspectorUIStorage).empty());
  EXPECT_TRUE(inspector()->isOpen());
  EXPECT_EQ(completion.calls, 0);
  pageRuns("closeInspector()");
  waitForClose(completion);

  // The same page over plain HTTP is not opened at all: the page would receive the SDK's state.
  setSettings({{TVXSettingsKeyAdInspectorURLString, std::string("http://") + tvx::kSettingsInspectorHost + kInspectorPagePath}});
  setSettings({{TVXSettingsKeyInspectorErrorAlertTitle, ""}});  // no alert
  // The page was already loaded once in this test, so the count is compared with this value rather
  // than with zero.
  const size_t pageLoads = server().requestCount(kInspectorPagePath);
  Completion plain;
  inspector()->presentInspectorFromViewControllerOpenActionCompletionHandler(keyWindow.root, std::nullopt, plain.handler());
  waitForClose(plain);
  ASSERT_TRUE(plain.error);
  EXPECT_EQ(plain.error->code(), 22);
  EXPECT_EQ(plain.error->localizedDescription(), "Invalid Ad Inspector URL.");
  // An unchanged count shows that the address was refused before any request was made, not after a
  // failed load.
  EXPECT_EQ(server().requestCount(kInspectorPagePath), pageLoads);
  EXPECT_EQ(keyWindow.root->presentedViewController(), nullptr);
}

TEST_F(InspectorTest, OutOfContextTestMessagesDriveTheTesterAndRefreshTheState) {
  auto tester = std::make_shared<RecordingTester>();
  // The factory hands back this one tester each time, so the test can read the calls that the
  // inspector made on it.
  TVXSetInspectorOutOfContextTesterFactory([tester] { return tester; });
  Completion completion;
  openAndWaitForPage(completion);

  int64_t before = stateCount();
  // Sizes arrive as strings and reach the tester as numbers: '320' becomes 320.0 and '50.5'
  // becomes 50.5.
  pageRuns("outOfContextTest({action: 'load', adUnitId: '/1/banner', format: 'BANNER', width: '320', height: '50.5'})");
  pageRuns("outOfContextTest({action: 'load', adUnitId: '/1/rewarded', format: 'REWARDED_INTERSTITIAL'})");
  // A width without a height makes no configuration at all, rather than one with a single entry.
  pageRuns("outOfContextTest({action: 'load', adUnitId: '/1/banner', format: 'BANNER', width: '320'})");
  // Ignored: no ad unit, a format outside the table, an unknown action.
  pageRuns("outOfContextTest({action: 'load', format: 'NATIVE'})");
  pageRuns("outOfContextTest({action: 'load', adUnitId: '/1/x', format: 'VIDEO'})");
  pageRuns("outOfContextTest({action: 'preload', adUnitId: '/1/x', format: 'NATIVE'})");
  pageRuns("outOfContextTest({action: 'show', adUnitId: '/1/rewarded'})");
  // Seven messages go out and four should get through. Waiting for at least four, running until
  // idle and then asking for exactly four would expose an ignored message that arrived late.
  ASSERT_TRUE(runUntil([&] { return tester->calls.size() >= 4; }));
  runUntilIdle();
  ASSERT_EQ(tester->calls.size(), 4u);
  // The page's upper-case format is turned into the lower-case ad type, as BANNER into banner.
  EXPECT_EQ(tester->calls[0].adType, "banner");
  EXPECT_EQ(tester->calls[0].configuration, (tvx::Dictionary{{"width", Value(320.0)}, {"height", Value(50.5)}}));
  EXPECT_EQ(tester->calls[1].adType, "rewarded_interstitial");
  EXPECT_FALSE(tester->calls[1].configuration);
  EXPECT_FALSE(tester->calls[2].configuration);
  EXPECT_EQ(tester->calls[3].what, "show");
  EXPECT_EQ(tester->calls[3].adUnitID, "/1/rewarded");
  // Three loads and one show each sent the state again.
  EXPECT_TRUE(runUntil([&] { return stateCount() >= before + 4; }));

  // A test load's record shows as out of context, and as shown once the tester showed its ad.
  auto info = std::make_shared<TVXResponseInfo>(std::string("r"), std::string("shown-request"), std::nullopt, std::nullopt,
                                                std::vector<TVXAdNetworkResponseInfoRef>(), nullptr, std::nullopt, std::nullopt);
  // The "inspector_ooct" argument is what the slot's isOutOfContext flag is checked against, and
  // "shown-request" is the ID that the tester reports as shown.
  inspector()->recordResponseInfo(info, "/1/rewarded", std::string("inspector_ooct"), std::nullopt, std::nullopt, std::nullopt,
                                  tvx::Array{Value("rewarded_interstitial")}, tvx::Dictionary(), {});
  runUntilIdle();
  // Taken again after the record has settled, so a state sent on account of the record is not
  // mistaken for the one that the next show triggers.
  before = stateCount();
  pageRuns("outOfContextTest({action: 'show', adUnitId: '/1/rewarded'})");
  ASSERT_TRUE(runUntil([&] { return stateCount() > before; }));
  // Each ad unit maps to an array of slots. The explicit size_t picks the index operator, where a
  // bare 0 could also convert to a null string pointer.
  const Value slot = lastState()["adSlots"]["/1/rewarded"][size_t(0)];
  EXPECT_EQ(slot["isOutOfContext"], Value(true));
  EXPECT_EQ(slot["shown"], Value(true));
  EXPECT_EQ(slot["format"], Value("rewarded_interstitial"));

  pageRuns("closeInspector()");
  waitForClose(completion);
}

TEST_F(InspectorTest, ALoadFailureShowsTheAlertAndPassesTheErrorAfterItsButton) {
  // The server drops the connection for the page itself, so the failure comes from loading and not
  // from a refused address.
  server().respond(kInspectorPagePath, tvx::adserver::Response::reset());
  tvx::testing::EventRecorder events;
  Completion completion;
  inspector()->presentInspectorFromViewControllerOpenActionCompletionHandler(keyWindow.root, std::nullopt, completion.handler());
  std::shared_ptr<tvx::AlertController> alert;
  ASSERT_TRUE(runUntil([&] {
    // The alert may sit on top of the inspector's own controller, so the walk goes down the chain
    // of presented controllers to the topmost one. The cast yields null until that one is an
    // alert.
    auto top = keyWindow.root->presentedViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    alert = std::dynamic_pointer_cast<tvx::AlertController>(top);
    return alert != nullptr;
  }));
  EXPECT_EQ(alert->title(), "Ad Inspector Error");
  // The error is held back while the alert is up and delivered after its button is tapped.
  EXPECT_EQ(completion.calls, 0);
  ASSERT_TRUE(alert->tapActionForTesting(0));
  waitForClose(completion);
  ASSERT_TRUE(completion.error);
  // Events have to settle before they are read, or the message could still be on its way.
  events.settle();
  bool posted = false;
  for (const auto& message : events.errorMessages()) {
    // rfind with position 0 can match only at the start, so this is a prefix test. The domain and
    // what follows it are left open, since they depend on the load error.
    posted = posted || message.rfind("An error occurred when presenting Ad Inspector. Error Domain: ", 0) == 0;
  }
  EXPECT_TRUE(posted);
  EXPECT_EQ(keyWindow.root->presentedViewController(), nullptr);
}

TEST_F(InspectorTest, AnEndedContentProcessClosesWithInternalError22AndAnUnusableAddressIsRefused) {
  setSettings({{TVXSettingsKeyInspectorErrorAlertTitle, ""}});  // no alert
  Completion ended;
  openAndWaitForPage(ended);
  // Ends the page's process while the inspector is open. The inspector has to close by itself,
  // because the page can no longer ask for it.
  webView()->terminateWebContentProcessForTesting();
  waitForClose(ended);
  ASSERT_TRUE(ended.error);
  EXPECT_EQ(ended.error->code(), 22);
  EXPECT_EQ(ended.error->localizedDescription(), "Ad Inspector closed unexpectedly.");
  EXPECT_EQ(keyWindow.root->presentedViewController(), nullptr);

  // An address that is no web URL is refused as it is pushed, so the inspector keeps one.
  setSettings({{TVXSettingsKeyAdInspectorURLString, ""}});
  // After the empty string is pushed, the setting still reads as an https address, so the
  // inspector has something to load.
  EXPECT_EQ(TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyAdInspectorURLString).rfind("https://", 0), 0u);
}

TEST_F(InspectorTest, RequestEntriesCarryTheStoredExtrasInTestMode) {
  // With no linked device, test mode is the one thing that can enable the extras in this test.
  TVXApplication::sharedInstance()->setDebugDeviceIsLinked(false);
  auto storage = TVXSQLStorage::sharedInstance();
  // An expiry ten minutes ahead keeps the extras valid, so only the mode can explain their absence
  // in the first half.
  storage->setStringForKey(std::to_string(tvx::Date::now().timeIntervalSince1970() + 600), TVXStorageKeyInspectorExtrasExpiration);
  storage->setStringForKey("{\"a\":1}", TVXStorageKeyInspectorExtras);
  // Collects the signal's dictionary. The handler may run after the call returns, hence the wait,
  // and a signal that does not arrive fails the test and gives an empty Value.
  auto entries = [this] {
    std::shared_ptr<TVXStaticSignal> signal;
    TVXUserPreferences::sharedInstance()->signalsWithCompletionHandler([&](std::shared_ptr<TVXStaticSignal> s) { signal = s; });
    EXPECT_TRUE(runUntil([&] { return signal != nullptr; }));
    return signal ? tvx::Value(signal->dictionary()) : tvx::Value();
  };
  TVXApplication::sharedInstance()->setAppLevelTestMode(false);
  tvx::Value outOfTestMode = entries();
  EXPECT_FALSE(outOfTestMode.dictionaryValue().contains("inspector_extras")) << tvx::writeJSON(outOfTestMode).value_or("");
  TVXApplication::sharedInstance()->setAppLevelTestMode(true);
  tvx::Value inTestMode = entries();
  // The request entry is the string "1", not a number or a boolean.
  EXPECT_EQ(inTestMode["test_mode"], tvx::Value("1"));
  EXPECT_EQ(inTestMode["inspector_extras"], tvx::Value("{\"a\":1}"));
}

TEST_F(InspectorTest, StoredExtrasLapseAtTheirExpiryAndABadExpiryCountsAsLapsed) {
  auto storage = TVXSQLStorage::sharedInstance();
  const double now = tvx::Date::now().timeIntervalSince1970();
  // erased tells whether reading should also clear both stored keys; expected is what the read
  // returns.
  struct Case {
    std::string expiration, extras;
    bool testMode;
    std::optional<std::string> expected;
    bool erased;
  };
  // A padded number still counts, but trailing letters spoil the whole text instead of leaving a
  // usable prefix. "nan" and "1e999" give no finite time and count as lapsed. Empty extras, or a
  // read without test mode, return nothing yet leave the stored expiry alone.
  const Case cases[] = {
      {std::to_string(now + 600), "{\"a\":1}", true, "{\"a\":1}", false},
      {" " + std::to_string(now + 600) + " ", "x", true, "x", false},
      {std::to_string(now - 1), "x", true, std::nullopt, true},
      {"tomorrow", "x", true, std::nullopt, true},
      {std::to_string(now + 600) + "abc", "x", true, std::nullopt, true},
      {"nan", "x", true, std::nullopt, true},
      {"1e999", "x", true, std::nullopt, true},
      {"", "x", true, std::nullopt, true},
      {std::to_string(now + 600), "", true, std::nullopt, false},
      {std::to_string(now + 600), "x", false, std::nullopt, false},  // not enabled without test mode
  };
  TVXApplication::sharedInstance()->setDebugDeviceIsLinked(false);
  for (const auto& c : cases) {
    storage->setStringForKey(c.expiration, TVXStorageKeyInspectorExtrasExpiration);
    storage->setStringForKey(c.extras, TVXStorageKeyInspectorExtras);
    // The read itself does the erasing, so the storage checks have to come after it.
    EXPECT_EQ(TVXInspectorExtras(c.testMode), c.expected) << c.expiration;
    // Emptiness alone does not prove erasure: the row with empty extras started out empty, which
    // the second half of the condition allows for.
    EXPECT_EQ(storage->stringForKey(TVXStorageKeyInspectorExtras).empty(), c.erased || c.extras.empty()) << c.expiration;
    EXPECT_EQ(storage->stringForKey(TVXStorageKeyInspectorExtrasExpiration).empty(), c.erased || c.expiration.empty());
  }
}

// Adds mock time, since the gestures depend on the gaps between movements. Time then stands still
// until a test advances it.
class InspectorGestureTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    useMockTime();
  }
  // A strong movement for one accelerometer tick, then rest.
  void shake() {
    // The reading has to be held while time advances, because a tick samples whatever is set at
    // that moment.
    tvx::MotionManager::setAccelerationForTesting({3, 0, 0});
    advance(0.1);
    // Rest is not zero: a still device reads one unit of gravity.
    tvx::MotionManager::setAccelerationForTesting({0, 0, -1});
  }
  void flick() {
    // Rotation rate is what the gyro delivers, so this drives the flick and leaves the
    // accelerometer value alone.
    tvx::MotionManager::setRotationRateForTesting({0, -20, 0});
    advance(0.1);
    tvx::MotionManager::setRotationRateForTesting({});
  }
  bool opened() { return inspector()->isOpen(); }
};

TEST_F(InspectorGestureTest, TheGestureIsStoredUpperCasedAndAnyOtherWordStopsTheSensors) {
  TVXSetInspectorGesture(std::string("shake"));
  // The gesture takes effect through the main queue, so the queue is drained before storage and
  // sensors are read.
  drainMainQueue();
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyInspectorGesture), "SHAKE");
  EXPECT_EQ(inspector()->gesture(), std::optional<std::string>("SHAKE"));
  EXPECT_EQ(tvx::MotionManager::activeAccelerometerCountForTesting(), 1);

  // Changing the gesture has to stop the old sensor as well as start the new one: the
  // accelerometer count falls to 0 and the gyro count rises to 1.
  TVXSetInspectorGesture(std::string("Flick"));
  drainMainQueue();
  EXPECT_EQ(tvx::MotionManager::activeAccelerometerCountForTesting(), 0);
  EXPECT_EQ(tvx::MotionManager::activeGyroCountForTesting(), 1);

  TVXSetInspectorGesture(std::string("wiggle"));
  drainMainQueue();
  // An unknown word erases the stored gesture rather than keeping the previous FLICK, so a later
  // launch has nothing to listen for.
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyInspectorGesture), "");
  EXPECT_EQ(inspector()->gesture(), std::nullopt);
  EXPECT_EQ(tvx::MotionManager::activeAccelerometerCountForTesting(), 0);
  EXPECT_EQ(tvx::MotionManager::activeGyroCountForTesting(), 0);

  // Not enabled: nothing changes.
  TVXApplication::sharedInstance()->setAppLevelTestMode(false);
  TVXSetInspectorGesture(std::string("shake"));
  drainMainQueue();
  // The gesture was already cleared above, so an ignored call leaves it unset.
  EXPECT_EQ(inspector()->gesture(), std::nullopt);
}

TEST_F(InspectorGestureTest, ServerActionsAndTheStartUpStageReachTheInspector) {
  TVXHandleServerActions(*tvx::parseJSON(R"([{"name":"setInspectorGesture","info":{"gesture":"flick"}},
      {"name":"setInspectorServerData","info":{"campaign":"c1"}}])"),
                         0);
  drainMainQueue();
  EXPECT_EQ(inspector()->gesture(), std::optional<std::string>("FLICK"));
  // The gesture and the server data both have to show up in the JSON that the page would be given,
  // not just in the inspector's own fields.
  Value state = *tvx::parseJSON(inspector()->inspectorJSONString());
  EXPECT_EQ(state["serverData"], Value::dictionary({{"campaign", "c1"}}));
  EXPECT_EQ(state["gesture"], Value("FLICK"));

  // A later launch: the start-up stage makes the inspector, which listens to the stored gesture.
  tvx::runResetHooks();
  // Test mode is set again after the reset, since the inspector has to be enabled for the gesture
  // to matter.
  TVXApplication::sharedInstance()->setAppLevelTestMode(true);
  ASSERT_TRUE(tvx::startupServices().startInspectorGesture);
  // Zero here shows that nothing is listening yet, so the count of 1 below comes from the start-up
  // stage.
  EXPECT_EQ(tvx::MotionManager::activeGyroCountForTesting(), 0);
  tvx::startupServices().startInspectorGesture();
  drainMainQueue();
  EXPECT_EQ(tvx::MotionManager::activeGyroCountForTesting(), 1);
}

TEST_F(InspectorGestureTest, AThirdShakeInOneSeriesOpensAndAPauseRestartsTheCount) {
  TVXSetInspectorGesture(std::string("SHAKE"));
  drainMainQueue();
  advance(0.2);
  shake();
  advance(0.2);
  shake();  // 0.3 s after the first: two shakes are not enough
  EXPECT_FALSE(opened());
  advance(0.6);  // a pause longer than the timeout: the next shake counts as the first
  // If the pause had not restarted the count, this would be the third shake and would already open
  // the inspector.
  shake();
  advance(0.2);
  shake();
  EXPECT_FALSE(opened());
  advance(0.2);
  // Third of the new series, each starting 0.3 s after the one before: a 0.1 s shake and 0.2 s of
  // rest.
  shake();
  EXPECT_TRUE(opened());
  EXPECT_EQ(inspector()->openAction(), std::optional<std::string>("GESTURE"));

  // Shakes while open reset the count and open nothing again.
  for (int i = 0; i < 3; ++i) {
    shake();
    advance(0.2);
  }
  EXPECT_TRUE(opened());
  inspector()->dismissInspectorAndCallCompletionHandlerWithError(nullptr);
  // Under mock time the closing cannot progress by itself, so each pass moves the clock by 0.01 s.
  ASSERT_TRUE(runUntil([&] {
    advance(0.01);
    return !opened();
  }));
}

TEST_F(InspectorGestureTest, FlicksOpenTooAndADeviceWithoutTheSensorDetectsNothing) {
  TVXSetInspectorGesture(std::string("FLICK"));
  drainMainQueue();
  advance(0.2);
  // Three flicks with the same spacing as the shakes, so both gestures are held to the same count.
  for (int i = 0; i < 3; ++i) {
    flick();
    advance(0.2);
  }
  EXPECT_TRUE(opened());
  inspector()->dismissInspectorAndCallCompletionHandlerWithError(nullptr);
  ASSERT_TRUE(runUntil([&] {
    advance(0.01);
    return !opened();
  }));

  // Both sensors are made unavailable before the gesture is set, so there is nothing for it to
  // start.
  tvx::MotionManager::setSensorsAvailableForTesting(false, false);
  TVXSetInspectorGesture(std::string("SHAKE"));
  drainMainQueue();
  EXPECT_EQ(inspector()->gesture(), std::optional<std::string>("SHAKE"));  // stays stored
  // Four shakes are one more than an opening takes, so a miscount by one cannot explain the closed
  // inspector.
  for (int i = 0; i < 4; ++i) {
    shake();
    advance(0.2);
  }
  EXPECT_FALSE(opened());
}

}  // namespace
