/*
 * Drives the debug options menu from tap to outcome against a test ad server and a test key
 * window. A test scripts the server's replies, opens the menu over the root controller, taps alert
 * entries by title, and then checks alerts, opened URLs, application state and recorded requests.
 * Presentations and replies come asynchronously, so the fixture's helpers poll for a condition
 * before the next step reads anything. The application, storage, inspector and pasteboard are
 * shared objects, which is why table-driven cases set the state they depend on before opening each
 * menu. A reply must be registered before the tap that asks for it.
 */
#include "TavrixMobileAds/TVXDebugOptionsViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/TVXApplication.h"
#include "diagnostics/TVXDebugDeviceLinking.h"
#include "diagnostics/TVXDebugGestureMonitor.h"
#include "diagnostics/TVXInspector.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Pasteboard.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "web/TVXCloseButton.h"
#include "web/TVXPresentation.h"

namespace {

using tvx::AlertController;
using tvx::adserver::Response;

constexpr char kAdUnit[] = "/12/home/banner";
// Used as an alert title, which alertTitled() compares exactly, so a change of wording in the menu
// shows up here as a wait that times out.
constexpr char kSystemError[] = "In-app preview failed to load because of a system error. Please try again later.";

// The answers flag decides whether the delegate claims to implement the dismissal call, which lets
// one type serve both the asked and the declined case.
struct RecordingDelegate : TVXDebugOptionsViewControllerDelegate {
  explicit RecordingDelegate(bool answers) : answers(answers) {}
  bool respondsToSelector(std::string_view selector) const override {
    return answers && selector == "debugOptionsViewControllerDidDismiss:";
  }
  // Counts whatever answers says, so a menu that called without asking respondsToSelector first
  // would show as 1 where 0 is expected.
  void debugOptionsViewControllerDidDismiss(const std::shared_ptr<TVXDebugOptionsViewController>&) override { ++dismissals; }
  bool answers;
  int dismissals = 0;
};

class DebugOptionsTest : public tvx::testing::AdServerTest {
 protected:
  // The base set-up comes first because the URLs below are built from its server.
  void SetUp() override {
    AdServerTest::SetUp();
    TVXApplication::sharedInstance();
    keyWindow = tvx::testing::makeKeyWindow();
    tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, true);
    // These three endpoints are pointed at the test server so that their requests are recorded.
    // The linking page's URL keeps its default, which is why tests look for that page in
    // openedURLs() and not among the server's requests.
    tvx::setSetting(tvx::settings::DebugSignalStatusURLString, server().urlFor("/qsl/debugSignals"));
    tvx::setSetting(tvx::settings::InAppPreviewStatusURLString, server().urlFor("/qsl/inAppPreview"));
    tvx::setSetting(tvx::settings::BadAdReportingURLString, server().urlFor("/s/reportAd"));
    server().respond("/s/reportAd", Response::text(""));
  }

  // Opens a menu over the root controller, as the debug gesture does, and waits for its entries.
  std::shared_ptr<TVXDebugOptionsViewController> open(std::optional<std::string> debugText = std::string("creative 42")) {
    auto menu = TVXDebugOptionsViewController::create(ad, std::string(kAdUnit), std::move(debugText));
    TVXPresentViewControllerFromViewControllerWithCompletionHandler(menu, keyWindow.root, ad, nullptr);
    // A fatal gtest check needs a void function, so a missing alert is only recorded here and the
    // menu is still returned; the caller's next tap then stops on the null alert.
    EXPECT_TRUE(alertTitled(menu, "Debug Options"));
    return menu;
  }

  // Waits for an alert of that title over the menu.
  std::shared_ptr<AlertController> alertTitled(const std::shared_ptr<TVXDebugOptionsViewController>& menu,
                                               const std::string& title) {
    std::shared_ptr<AlertController> alert;
    // The presented controller is read again on each poll because the menu replaces one alert with
    // another. Waiting for isBeingPresented() to clear keeps a later tap from landing in the
    // middle of the presentation.
    runUntil([&] {
      alert = std::dynamic_pointer_cast<AlertController>(menu->presentedViewController());
      return alert && alert->title() == title && !alert->isBeingPresented();
    });
    EXPECT_TRUE(alert && alert->title() == title) << "no alert \"" << title << "\" over the menu";
    // After a timeout the variable may hold some other alert, so the title is checked once more;
    // returning null makes tap() fail instead of tapping the wrong alert.
    return alert && alert->title() == title ? alert : nullptr;
  }

  // Keeps the order of the actions, so comparisons with an expected list check the order of
  // entries as well as their wording.
  static std::vector<std::string> titles(const std::shared_ptr<AlertController>& alert) {
    std::vector<std::string> titles;
    for (const auto& action : alert->actions()) titles.push_back(action->title());
    return titles;
  }

  // A fatal check leaves only this helper, not the calling test, so callers go on to assert the
  // expected outcome, usually with menuGone().
  static void tap(const std::shared_ptr<AlertController>& alert, const std::string& title) {
    ASSERT_TRUE(alert);
    // The test hook takes a position, so the title is turned into an index; the first entry with
    // that title is the one tapped.
    for (size_t i = 0; i < alert->actions().size(); ++i) {
      if (alert->actions()[i]->title() == title) {
        ASSERT_TRUE(alert->tapActionForTesting(i)) << title;
        return;
      }
    }
    FAIL() << "no entry " << title;
  }

  // Taps the menu's entry and waits for the alert it brings.
  std::shared_ptr<AlertController> choose(const std::shared_ptr<TVXDebugOptionsViewController>& menu, const std::string& entry,
                                          const std::string& alertTitle) {
    // Reads the current alert without waiting, which relies on open() or alertTitled() having
    // already seen it. With no alert there the cast gives null and tap() reports it.
    tap(std::dynamic_pointer_cast<AlertController>(menu->presentedViewController()), entry);
    return alertTitled(menu, alertTitle);
  }

  bool menuGone() {
    // Both conditions matter: the next open() needs a root controller that presents nothing and
    // has also finished its dismissal. A timeout comes back as false for the caller to assert.
    return runUntil([&] { return !keyWindow.root->presentedViewController() && !keyWindow.root->isBeingDismissed(); });
  }

  // The list grows over a test and is not cleared here, so tests note its size before a tap and
  // wait for it to exceed that, rather than testing for a non-empty list.
  std::vector<std::string> openedURLs() {
    std::vector<std::string> urls;
    for (const auto& record : keyWindow.app->openedURLsForTesting()) urls.push_back(record.url);
    return urls;
  }

  tvx::testing::KeyWindow keyWindow;
  std::shared_ptr<TVXAdContent> ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
};

// Runs on mock time, so advance() takes the place of the polling helpers and the alert can be read
// directly after it.
TEST_F(DebugOptionsTest, TheDebugGestureOpensTheMenuAboutItsAdOverTheTopController) {
  useMockTime();
  // The view covers y from 100 to 150 across the full 320 points, so the touches at (10, 110) and
  // (60, 110) both fall inside it.
  auto adView = tvx::View::create(tvx::Rect(0, 100, 320, 50));
  keyWindow.root->view()->addSubview(adView);
  TVXDebugGestureMonitor::addMonitorToAd(
      ad, tvx::Value::dictionary({{"initial_ad_unit_id", kAdUnit}, {"debug_dialog_string", "creative 42"}}), adView);
  // Two fingers are down at once, stay still for 2.0 seconds of mock time and lift where they
  // landed; together this makes up the gesture.
  long one = keyWindow.app->touchDownForTesting({10, 110});
  long two = keyWindow.app->touchDownForTesting({60, 110});
  advance(2.0);
  keyWindow.app->touchUpForTesting(one, {10, 110});
  keyWindow.app->touchUpForTesting(two, {60, 110});
  advance(0.1);
  auto menu = std::dynamic_pointer_cast<TVXDebugOptionsViewController>(keyWindow.root->presentedViewController());
  ASSERT_TRUE(menu);
  // The two values come from initial_ad_unit_id and debug_dialog_string in the dictionary given to
  // the monitor, so these checks cover the hand-over from gesture to menu.
  EXPECT_EQ(menu->adUnitID(), std::optional<std::string>(kAdUnit));
  EXPECT_EQ(menu->adDebugDialogString(), std::optional<std::string>("creative 42"));
  EXPECT_EQ(menu->modalPresentationStyle(), tvx::ModalPresentationStyle::FullScreen);
  ASSERT_TRUE(menu->closeButton());
  EXPECT_EQ(menu->closeButton()->accessibilityLabel(), "Close Debug Options");
  auto alert = std::dynamic_pointer_cast<AlertController>(menu->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Debug Options");

  // Its Dismiss entry ends it, and so does its close button.
  tap(alert, "Dismiss");
  advance(0.1);
  EXPECT_FALSE(keyWindow.root->presentedViewController());
  // Built without ad unit or debug text, which also shows that closing depends on neither.
  menu = TVXDebugOptionsViewController::create(ad, std::nullopt, std::nullopt);
  TVXPresentViewControllerFromViewControllerWithCompletionHandler(menu, keyWindow.root, ad, nullptr);
  advance(0.1);
  ASSERT_EQ(keyWindow.root->presentedViewController(), menu);
  // The event goes straight to the button's actions without a hit test, so an alert lying over the
  // button does not get in the way.
  menu->closeButton()->sendActionsForControlEvents(tvx::kControlEventTouchUpInside);
  advance(0.1);
  EXPECT_FALSE(keyWindow.root->presentedViewController());
}

// Each case sets all four inputs, because the application object outlives a round and would
// otherwise carry the previous case's modes into the next menu.
TEST_F(DebugOptionsTest, TheMenuSaysWhichModesAreOnAndListsItsEntries) {
  const std::vector<std::string> all = {"Ad Information",    "Creative Preview",      "Troubleshooting",
                                        "Open ad inspector", "Ad inspector settings", "Dismiss"};
  struct Case {
    const char* name;
    bool troubleshooting, preview, linked, inspectorControls;
    // The whole expected message: one sentence for each mode that is on, joined by newlines in the
    // order troubleshooting, preview, linked. With only linked true, just the third sentence
    // remains and no newline is left over.
    std::string message;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"no mode", false, false, false, true, "", all},
      {"every mode", true, true, true, true,
       "Troubleshooting mode is enabled.\nCreative preview is enabled.\nDebug device is linked to Varnel.", all},
      {"linked only, no inspector controls", false, false, true, false, "Debug device is linked to Varnel.",
       {"Ad Information", "Creative Preview", "Troubleshooting", "Dismiss"}},
  };
  auto application = TVXApplication::sharedInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    application->setTroubleShootingEnabled(c.troubleshooting);
    application->setInAppPreviewCreativeToken(c.preview ? "token" : "");
    application->setDebugDeviceIsLinked(c.linked);
    // Switching the controls off takes away the two inspector entries, so the six titles shrink to
    // four while the order of the rest stays the same.
    tvx::setSetting(tvx::settings::EnableAdInspectorControlsOnDebugMenu, c.inspectorControls);
    auto menu = open();
    auto alert = std::dynamic_pointer_cast<AlertController>(menu->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), c.message);
    EXPECT_EQ(titles(alert), c.entries);
    // Dismiss closes both expected lists, so the last action is the one that must carry the cancel
    // style.
    EXPECT_EQ(alert->actions().back()->style(), tvx::AlertAction::Style::Cancel);
    tap(alert, "Dismiss");
    ASSERT_TRUE(menuGone());
  }
}

TEST_F(DebugOptionsTest, ThePublicCallMakesAMenuWithoutAdWhoseDelegateHearsOfItsDismissal) {
  struct UsageLog : tvx::EventReporter {
    void postErrorEvent(const TVXEventContextRef&, std::string) override {}
    void postGeneralEvent(const TVXEventContextRef&, std::string) override {}
    void logPublicAPIUsage(const std::string& name, const TVXEventContextRef&) override {
      // Reports may come from another thread, so the test takes the same lock when it reads the
      // names.
      std::lock_guard lock(mutex);
      names.push_back(name);
    }
    bool loggingEnabled() override { return true; }
    std::mutex mutex;
    std::vector<std::string> names;
  };
  auto usage = std::make_shared<UsageLog>();
  // The logging reporter is in place only around the factory call, so the names hold what that
  // call reported and later steps add nothing.
  auto previousReporter = tvx::setEventReporter(usage);
  auto menu = TVXDebugOptionsViewController::debugOptionsViewControllerWithAdUnitID(std::string(kAdUnit));
  tvx::setEventReporter(previousReporter);
  EXPECT_TRUE(TVXApplication::sharedInstance()->publisherInitiatedEarlyActivitiesCalled());
  EXPECT_EQ(menu->adUnitID(), std::optional<std::string>(kAdUnit));
  EXPECT_EQ(menu->adDebugDialogString(), std::nullopt);
  {
    std::lock_guard lock(usage->mutex);
    // Compares the complete list, so a usage logged twice fails just as a missing one does.
    EXPECT_EQ(usage->names, (std::vector<std::string>{"+[TVXDebugOptionsViewController debugOptionsViewControllerWithAdUnitID:]"}));
  }

  // Presented by the app itself; a delegate hears only when it says it implements the call.
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers);
    // The first round presents the menu made above; the second needs a fresh one and also covers
    // the public call without an ad unit.
    if (!answers) menu = TVXDebugOptionsViewController::debugOptionsViewControllerWithAdUnitID(std::nullopt);
    // The local reference keeps the delegate alive until its count is read, whether or not the
    // menu owns it.
    auto delegate = std::make_shared<RecordingDelegate>(answers);
    menu->setDelegate(delegate);
    keyWindow.root->presentViewController(menu, true);
    // This menu was not opened through open(), so the wait for its first alert has to happen here
    // before choose() reads it.
    auto alert = alertTitled(menu, "Debug Options");
    tap(choose(menu, "Ad Information", "Debug Ad Information"), "OK");
    ASSERT_TRUE(menuGone());
    EXPECT_EQ(delegate->dismissals, answers ? 1 : 0);
  }
}

TEST_F(DebugOptionsTest, AdInformationCopiesOrReportsTheCreativesDebugText) {
  auto menu = open();
  auto info = choose(menu, "Ad Information", "Debug Ad Information");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->message(), "creative 42");
  EXPECT_EQ(titles(info), (std::vector<std::string>{"Copy", "Report", "OK"}));
  tap(info, "Copy");
  ASSERT_TRUE(menuGone());
  EXPECT_EQ(tvx::Pasteboard::generalPasteboard()->string(), std::optional<std::string>("creative 42"));

  menu = open();
  tap(choose(menu, "Ad Information", "Debug Ad Information"), "Report");
  ASSERT_TRUE(menuGone());
  // The menu can be gone before the report reaches the server, so the request is awaited
  // separately.
  ASSERT_TRUE(runUntil([&] { return !server().requestsForPath("/s/reportAd").empty(); }));
  EXPECT_EQ(server().requestsForPath("/s/reportAd")[0].body, R"({"debugHeader":"creative 42"})");

  // Without debug text: nothing to copy or report.
  tvx::Pasteboard::generalPasteboard()->setString(std::string("kept"));
  menu = open(std::nullopt);
  info = choose(menu, "Ad Information", "Debug Ad Information");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->message(), "Creative information is not available");
  tap(info, "Copy");
  ASSERT_TRUE(menuGone());
  menu = open(std::nullopt);
  tap(choose(menu, "Ad Information", "Debug Ad Information"), "Report");
  ASSERT_TRUE(menuGone());
  // There is no event to wait for when nothing should happen, so pending work is run out before
  // the checks below.
  EXPECT_TRUE(runUntilIdle());
  EXPECT_EQ(tvx::Pasteboard::generalPasteboard()->string(), std::optional<std::string>("kept"));
  // The single request is the one from the earlier menu with debug text; a second would mean that
  // a report without text was sent.
  EXPECT_EQ(server().requestsForPath("/s/reportAd").size(), 1u);
}

TEST_F(DebugOptionsTest, CreativePreviewFollowsTheStatusReply) {
  // Without an identifier the flow would go to the linking page and never ask the server, so one
  // is made before the replies are tried.
  TVXCreateDebugDeviceIdentifier();
  auto application = TVXApplication::sharedInstance();
  struct Case {
    const char* name;
    Response reply;
    const char* alert;  // nullptr: the linking page opens instead
    // Every case starts from the token "old", so "old" here means that the reply left the stored
    // token alone.
    std::string token;
    bool linked;
  };
  // The replies are chosen to show which field decides. Status "1" alone leads to the linking
  // page, but beside gct "token-7" the token wins: it is stored and the device counts as linked.
  // The number 1 is not accepted for the string "1" and ends in the system error. A 500 reply is
  // an error too, even though its body holds the valid-looking token-8, and so is a body that is
  // an array rather than an object.
  const Case cases[] = {
      {"a creative token, even beside a status", Response::json(R"({"status":"1","gct":"token-7"})"),
       "The device is successfully linked for creative preview.", "token-7", true},
      {"nothing pushed", Response::json(R"({"status":"2"})"), "There was no creative pushed from TVP to the device.", "old",
       false},
      {"a status that is a number", Response::json(R"({"status":1})"), kSystemError, "old", false},
      {"a status of 500", Response::json(R"({"gct":"token-8"})", 500), kSystemError, "old", false},
      {"no JSON object", Response::text("[1]"), kSystemError, "old", false},
      {"the device must be linked", Response::json(R"({"status":"1"})"), nullptr, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    application->setInAppPreviewCreativeToken("old");
    application->setDebugDeviceIsLinked(false);
    server().respond("/qsl/inAppPreview", c.reply);
    size_t opened = openedURLs().size();
    auto menu = open();
    tap(std::dynamic_pointer_cast<AlertController>(menu->presentedViewController()), "Creative Preview");
    if (c.alert) {
      // Waiting on the title also waits for the server's reply, so the state checks after it see
      // the reply's effect.
      tap(alertTitled(menu, c.alert), "Dismiss");
      ASSERT_TRUE(menuGone());
    } else {
      ASSERT_TRUE(menuGone());
      ASSERT_TRUE(runUntil([&] { return openedURLs().size() > opened; }));
    }
    EXPECT_EQ(application->inAppPreviewCreativeToken(), c.token);
    EXPECT_EQ(application->debugDeviceIsLinked(), c.linked);
  }
  auto requests = server().requestsForPath("/qsl/inAppPreview");
  ASSERT_FALSE(requests.empty());
  // The requests are in order of arrival, so this is the first case's; it must name both the
  // device and the ad unit the menu was opened for.
  EXPECT_EQ(requests[0].queryValue("linkedDeviceId"), std::optional<std::string>(TVXDebugDeviceIdentifier()));
  EXPECT_EQ(requests[0].queryValue("adSlotPath"), std::optional<std::string>(kAdUnit));

  // Switched off by the settings, the flow only says so.
  tvx::setSetting(tvx::settings::EnableInAppPreview, false);
  auto menu = open();
  tap(choose(menu, "Creative Preview", "Feature Not Enabled"), "Dismiss");
  ASSERT_TRUE(menuGone());
}

TEST_F(DebugOptionsTest, ASecondPreviewTapWhileOneIsInFlightOnlyDismissesAndALateReplyIsDropped) {
  TVXCreateDebugDeviceIdentifier();
  // Atomic because the handler blocks on a thread other than the test's, while the test goes on to
  // release it.
  std::atomic<int> answered{0};
  // The reply waits until the menu is gone (at most a while, so a failing test still ends).
  std::promise<void> menuReleased;
  // A shared future can be copied into the handler, where a plain one could only be moved, and
  // each copy can wait on it.
  std::shared_future<void> released = menuReleased.get_future().share();
  server().handle("/qsl/inAppPreview", [&answered, released](const tvx::adserver::RecordedRequest&) {
    released.wait_for(std::chrono::seconds(20));
    ++answered;
    return Response::json(R"({"gct":"late"})");
  });
  auto menu = open();
  // Called directly instead of through the entry, so the second call is certain to come while the
  // first reply is still held back.
  menu->linkInAppPreview();
  menu->linkInAppPreview();  // while the first reply is out: the menu only ends
  ASSERT_TRUE(menuGone());
  // The weak pointer is taken before the test gives up its own reference; it can then expire only
  // if nothing else, the pending request included, holds the menu.
  std::weak_ptr<TVXDebugOptionsViewController> weakMenu = menu;
  menu.reset();
  // The status request does not keep the menu; its reply, coming after, is dropped.
  EXPECT_TRUE(weakMenu.expired());
  // Released only after the menu has been seen to expire, so the reply is sure to arrive with no
  // menu left to receive it.
  menuReleased.set_value();
  ASSERT_TRUE(runUntil([&] { return answered.load() > 0; }));
  EXPECT_TRUE(runUntilIdle());
  // Two calls but one request: the second call did not start another exchange.
  EXPECT_EQ(server().requestsForPath("/qsl/inAppPreview").size(), 1u);
  EXPECT_FALSE(keyWindow.root->presentedViewController());
  EXPECT_EQ(TVXApplication::sharedInstance()->inAppPreviewCreativeToken(), "");
}

TEST_F(DebugOptionsTest, ADeviceWithoutIdentifierIsSentToTheHttpsLinkingPageOnly) {
  for (const char* entryTitle : {"Creative Preview", "Troubleshooting"}) {
    SCOPED_TRACE(entryTitle);
    // Overwritten in each round, because the flow leaves a new identifier in storage and the
    // second entry would otherwise find it.
    TVXSQLStorage::sharedInstance()->setStringForKey("", TVXStorageKeyDebugDeviceIdentifier);
    size_t opened = openedURLs().size();
    auto menu = open();
    tap(std::dynamic_pointer_cast<AlertController>(menu->presentedViewController()), entryTitle);
    ASSERT_TRUE(menuGone());
    ASSERT_TRUE(runUntil([&] { return openedURLs().size() > opened; }));
    // Read after the page was opened, so it is the identifier that the flow itself made and must
    // have put into the URL.
    std::string identifier = TVXDebugDeviceIdentifier();
    EXPECT_FALSE(identifier.empty());
    auto url = tvx::URLComponents::parse(openedURLs().back());
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->path(), "/qsl/linkDevice");
    // Only what the linking page is named to receive.
    std::vector<tvx::URLQueryItem> expected = {{"adSlotPath", std::string(kAdUnit)}, {"linkedDeviceId", identifier}};
    auto items = url->queryItems().value_or(std::vector<tvx::URLQueryItem>());
    // The order of query items is not part of the contract, so they are sorted by name to match
    // the expected list. Comparing whole lists means that any additional parameter fails the test.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(items, expected);
  }
  EXPECT_TRUE(server().requestsForPath("/qsl/inAppPreview").empty());
  EXPECT_TRUE(server().requestsForPath("/qsl/debugSignals").empty());

  // A linking page that is not https is not opened; the menu still ends.
  tvx::setSetting(tvx::settings::DebugDeviceLinkingURLString, std::string("http://www.tavrix.example/qsl/linkDevice"));
  TVXSQLStorage::sharedInstance()->setStringForKey("", TVXStorageKeyDebugDeviceIdentifier);
  size_t opened = openedURLs().size();
  auto menu = open();
  tap(std::dynamic_pointer_cast<AlertController>(menu->presentedViewController()), "Troubleshooting");
  ASSERT_TRUE(menuGone());
  // Everything pending has to finish first; otherwise a page opened late would slip past the
  // unchanged count.
  EXPECT_TRUE(runUntilIdle());
  EXPECT_EQ(openedURLs().size(), opened);
}

// One menu for each kind of reply, in an order that matters: debug_mode "1" switches the mode on,
// which gives the following "0" reply something to switch off.
TEST_F(DebugOptionsTest, TroubleshootingFollowsTheDeviceValidation) {
  TVXCreateDebugDeviceIdentifier();
  auto application = TVXApplication::sharedInstance();
  auto storage = TVXSQLStorage::sharedInstance();

  server().respond("/qsl/debugSignals", Response::json(R"({"debug_mode":"1"})"));
  auto menu = open();
  tap(choose(menu, "Troubleshooting", "The device is successfully linked for troubleshooting."), "Dismiss");
  ASSERT_TRUE(menuGone());
  EXPECT_TRUE(application->troubleShootingEnabled());
  EXPECT_TRUE(application->debugDeviceIsLinked());
  // A successful validation also records which ad unit the device was linked with.
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyLinkedAdUnitID), kAdUnit);

  // Not linked: the linking page; a failed exchange: the error alert. Both switch the mode off.
  server().respond("/qsl/debugSignals", Response::json(R"({"debug_mode":"0"})"));
  size_t opened = openedURLs().size();
  menu = open();
  tap(std::dynamic_pointer_cast<AlertController>(menu->presentedViewController()), "Troubleshooting");
  ASSERT_TRUE(menuGone());
  ASSERT_TRUE(runUntil([&] { return openedURLs().size() > opened; }));
  EXPECT_FALSE(application->troubleShootingEnabled());

  // The previous reply switched the mode off, so it is turned on again to show that a failed
  // exchange clears it too.
  application->setTroubleShootingEnabled(true);
  server().respond("/qsl/debugSignals", Response::text("not json"));
  menu = open();
  tap(choose(menu, "Troubleshooting", kSystemError), "Dismiss");
  ASSERT_TRUE(menuGone());
  EXPECT_FALSE(application->troubleShootingEnabled());
  EXPECT_FALSE(application->debugDeviceIsLinked());
}

class DebugOptionsInspectorTest : public DebugOptionsTest {
 protected:
  void SetUp() override {
    DebugOptionsTest::SetUp();
    // The inspector keeps its https address with its usual host; routing that host to the test
    // server lets the page load without replacing the host in the URL.
    routeHostToServer(tvx::kSettingsInspectorHost);
    server().respond("/inspector.html", Response::html("<html><body>inspector</body></html>"));
    tvx::setSetting(tvx::settings::AdInspectorURLString, std::string("https://") + tvx::kSettingsInspectorHost + "/inspector.html");
  }
  bool inspectorShownFromRoot() {
    return runUntil([&] {
      auto inspector = TVXInspector::sharedInstance();
      // The controller is tested for null before the comparison, since two null pointers would
      // otherwise match while nothing is shown. Requiring the root to present it directly rules
      // out an inspector opened on top of a menu that is still there.
      return inspector->isOpen() && inspector->fullScreenViewController() &&
             keyWindow.root->presentedViewController() == inspector->fullScreenViewController();
    });
  }
};

TEST_F(DebugOptionsInspectorTest, OpenAdInspectorOpensItOverTheMenusPresenter) {
  // In test mode at once, once the menu is gone.
  TVXApplication::sharedInstance()->setAppLevelTestMode(true);
  auto menu = open();
  tap(std::dynamic_pointer_cast<AlertController>(menu->presentedViewController()), "Open ad inspector");
  ASSERT_TRUE(inspectorShownFromRoot());
  EXPECT_EQ(TVXInspector::sharedInstance()->openAction(), std::optional<std::string>("DEBUG_MENU"));
  // Test mode stands in for the device check, so no validation request may have been sent.
  EXPECT_TRUE(server().requestsForPath("/qsl/debugSignals").empty());
}

TEST_F(DebugOptionsInspectorTest, WithoutTestModeTheDeviceIsValidatedFirst) {
  TVXCreateDebugDeviceIdentifier();
  server().respond("/qsl/debugSignals", Response::json(R"({"debug_mode":"1"})"));
  auto menu = open();
  tap(std::dynamic_pointer_cast<AlertController>(menu->presentedViewController()), "Open ad inspector");
  ASSERT_TRUE(inspectorShownFromRoot());
  EXPECT_EQ(TVXInspector::sharedInstance()->openAction(), std::optional<std::string>("DEBUG_MENU"));
  EXPECT_TRUE(TVXApplication::sharedInstance()->debugDeviceIsLinked());
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyLinkedAdUnitID), kAdUnit);
  // Exactly one validation happens before the inspector opens, and its success has the same
  // effects as the Troubleshooting entry: the device is linked and the ad unit stored.
  EXPECT_EQ(server().requestsForPath("/qsl/debugSignals").size(), 1u);
}

TEST_F(DebugOptionsInspectorTest, TheSettingsAlertChoosesTheInspectorsGesture) {
  TVXApplication::sharedInstance()->setAppLevelTestMode(true);
  struct Step {
    const char* choose;
    const char* message;
    std::vector<bool> enabled;  // Shake, Flick, None, Dismiss
    std::optional<std::string> after;
  };
  // The steps form a chain and cannot be reordered: each message names the gesture chosen one step
  // earlier. The entry for the current gesture is the disabled one, so after Shake is chosen the
  // next alert has the flags false, true, true, true.
  const Step steps[] = {
      {"Set gesture: Shake", "Current gesture: None", {true, true, false, true}, "SHAKE"},
      {"Set gesture: Flick", "Current gesture: Shake", {false, true, true, true}, "FLICK"},
      {"Set gesture: None", "Current gesture: Flick", {true, false, true, true}, std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.choose);
    auto menu = open();
    auto alert = choose(menu, "Ad inspector settings", "Ad inspector");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), step.message);
    std::vector<bool> enabled;
    for (const auto& action : alert->actions()) enabled.push_back(action->isEnabled());
    EXPECT_EQ(enabled, step.enabled);
    tap(alert, step.choose);
    ASSERT_TRUE(menuGone());
    // The new gesture may be stored after the menu has gone, so it is awaited instead of read at
    // once. Choosing None is expected to leave no value at all.
    ASSERT_TRUE(runUntil([&] { return TVXInspector::sharedInstance()->gesture() == step.after; }));
  }

  // Without test mode, an unlinked device goes to the linking page and no alert comes.
  TVXApplication::sharedInstance()->setAppLevelTestMode(false);
  TVXCreateDebugDeviceIdentifier();
  server().respond("/qsl/debugSignals", Response::json(R"({"debug_mode":"0"})"));
  size_t opened = openedURLs().size();
  auto menu = open();
  tap(std::dynamic_pointer_cast<AlertController>(menu->presentedViewController()), "Ad inspector settings");
  ASSERT_TRUE(menuGone());
  ASSERT_TRUE(runUntil([&] { return openedURLs().size() > opened; }));
}

TEST_F(DebugOptionsTest, OnAnUnsupportedOSOnlyALabelShows) {
  // Set before the menu is created, so the version applies from its creation onwards.
  tvx::Device::setSystemVersionForTesting("12.4");
  auto menu = TVXDebugOptionsViewController::create(ad, std::string(kAdUnit), std::nullopt);
  // Presented directly, because open() waits for the "Debug Options" alert, which must not appear
  // here.
  keyWindow.root->presentViewController(menu, false);
  EXPECT_TRUE(runUntilIdle());
  EXPECT_FALSE(menu->presentedViewController());
  bool labelled = false;
  for (const auto& view : menu->view()->subviews()) {
    if (auto label = std::dynamic_pointer_cast<tvx::Label>(view)) {
      labelled = label->text() == "This device's OS version is below the minimum supported by QRX SDK.";
    }
  }
  EXPECT_TRUE(labelled);
}

}  // namespace
