/*
 * Runs the App Store monitor against a real page in a web ad view and checks what comes back. A
 * test sends an action from the page's script, the view passes it on as the monitor's message
 * source, and the outcome is read in up to four places: the sheet presented on the root
 * controller, the overlay shown in the scene, the events the page has stored, and the
 * notifications posted for the ad. Store and ad-network answers are scripted through the
 * platform's testing hooks. The page must be loaded before the first action, and each test keeps
 * its monitor in a local variable, since a monitor that is gone no longer reacts.
 */
#include "web/TVXInAppStoreMonitor.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "core/TVXApplication.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "testing/ScriptPageTest.h"

namespace {

using ::testing::ElementsAre;
using tvx::StoreProductViewController;

// Text as one value of a URL query.
std::string queryComponent(const std::string& text) {
  // The three removed characters are legal in a query but split it into parameters or may be read
  // as a space, so they have to be encoded inside a value: "a=1&b" becomes "a%3D1%26b".
  return tvx::percentEncode(text, tvx::CharacterSet::urlQueryAllowed().removing("&=+"));
}

// Holds one ad, its view and the window around them for a whole test. The recorded lists and the
// page's event list grow until the test ends, so checks either name the full sequence from the
// start or compare with a count taken earlier.
class InAppStoreTest : public tvx::testing::ScriptPageTest {
 protected:
  // The page is loaded last, when the view is already in the key window, because action() and
  // received() use script that the page defines. A failed load is a fatal assertion here, and the
  // test body is then skipped.
  void SetUp() override {
    ScriptPageTest::SetUp();
    tvx::testing::serveCreatives(server());
    TVXApplication::sharedInstance();
    auto keyWindow = tvx::testing::makeKeyWindow();
    app = keyWindow.app;
    scene = keyWindow.scene;
    window = keyWindow.window;
    root = keyWindow.root;
    ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
    view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), std::make_shared<TVXWebViewConfiguration>(), TVXEventContext::rootContext());
    root->view()->addSubview(view);
    ad->rootViewControllerProvider()->updateView(view);
    bool loaded = false;
    view->loadURL(pageURL("/creatives/event_recorder.html"), [&](const tvx::ErrorRef&) { loaded = true; });
    ASSERT_TRUE(runUntil([&] { return loaded; }));
    // Both observers listen for notifications of this ad alone. Their blocks capture the fixture,
    // so TearDown has to remove them before the fixture goes away.
    interactions = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationAdOverlayDidInteract, ad, nullptr, [this](const tvx::Notification& n) {
          // Type and app identifier are joined with a space, which gives entries such as
          // "skoverlay_triggered 111".
          interactionTypes.push_back(n.userInfo[TVXOverlayInteractionKeyType].stringValue() + " " +
                                     n.userInfo[TVXOverlayInteractionKeyAppID].stringValue());
        });
    clicks = TVXNotificationCenter::sharedInstance()->addObserverForName(TVXNotificationAdDidClick, ad, nullptr,
                                                                         [this](const tvx::Notification& n) {
                                                                           clickedURLs.push_back(n.userInfo["url"].stringValue());
                                                                         });
  }
  void TearDown() override {
    TVXNotificationCenter::sharedInstance()->removeEventObserver(interactions);
    TVXNotificationCenter::sharedInstance()->removeEventObserver(clicks);
    ScriptPageTest::TearDown();
  }

  // The view is passed twice, as the web ad view to answer and as the source of the actions to
  // observe. Monitors made here for the same view therefore all hear the same action, and a test
  // that wants a single one must reset the earlier one first. The final false leaves out the "nc"
  // parameter.
  std::shared_ptr<TVXInAppStoreMonitor> makeMonitor(const tvx::Value& storeKitParameters = tvx::Value::dictionary(),
                                                    std::shared_ptr<TVXClickProtection> protection = TVXClickProtection::create()) {
    return TVXInAppStoreMonitor::create(ad, view, view, protection, storeKitParameters, false);
  }
  // The creative sends the action.
  void action(const std::string& vmsg) {
    // The text is pasted into a single-quoted script string, so it must not contain a single quote
    // or a backslash. The idle run that follows lets the monitor handle the action and its answer
    // reach the page before the caller checks anything.
    evaluateInWebView(view->webViewController()->webView(), "sendVMSG('vmsg://tvx/" + vmsg + "'); true");
    runUntilIdle();
  }
  // What the creative received, in order, with their "error" parameter when they have one.
  std::vector<std::string> received() {
    // The page's list is read whole and is not emptied, so a second call returns the earlier
    // events again. An event with a text error becomes, for example, "onSKOverlayFailedToOpen: No
    // product ID provided."; an error that is not text is left out.
    std::vector<std::string> out;
    tvx::Value all = evaluateInWebView(view->webViewController()->webView(), "window.received");
    for (const auto& event : all.arrayValue()) {
      std::string line = event["name"].stringValue();
      if (event["parameters"]["error"].isString()) line += ": " + event["parameters"]["error"].stringValue();
      out.push_back(line);
    }
    return out;
  }
  // Null when nothing is presented, and also when the presented controller is not a product sheet.
  std::shared_ptr<StoreProductViewController> shownSheet() const {
    return std::dynamic_pointer_cast<StoreProductViewController>(root->presentedViewController());
  }
  // The application's record covers the whole test, so callers that repeat a step compare sizes
  // before and after it.
  std::vector<std::string> openedOutside() const {
    std::vector<std::string> out;
    for (const auto& record : app->openedURLsForTesting()) out.push_back(record.url);
    return out;
  }

  std::shared_ptr<tvx::Application> app;
  std::shared_ptr<tvx::WindowScene> scene;
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
  std::shared_ptr<TVXAdContent> ad;
  std::shared_ptr<TVXWebAdView> view;
  tvx::NotificationObserverTokenRef interactions, clicks;
  std::vector<std::string> interactionTypes, clickedURLs;
};

// Checks the two free functions without a page or a monitor, so it does not need the fixture.
TEST(InAppStoreParametersTest, CreativeParametersAreAJSONObjectAndTheNonceAValidUUID) {
  tvx::testing::EventRecorder events;
  struct Case {
    const char* text;  // null: no "app_store_parameters"
    bool parsed;
    bool errorEvent;
  } cases[] = {
      {nullptr, false, false}, {"", false, false},        {R"({"a":1})", true, false},
      {"{bad", false, true},   {"[1,2]", false, true},     {"7", false, true},
  };
  for (const auto& c : cases) {
    tvx::Value parameters = tvx::Value::dictionary();
    if (c.text) parameters.set(TVXActionParamAppStoreParameters, c.text);
    EXPECT_EQ(TVXCreativeAppStoreParameters(parameters).has_value(), c.parsed) << (c.text ? c.text : "(none)");
  }
  events.settle();
  // Three is the number of rows marked with an error event: "{bad", "[1,2]" and "7". A missing or
  // empty value adds none. A new row with an error event must raise this count.
  EXPECT_EQ(events.errorMessages().size(), 3u);

  const char* nonce = tvx::kStoreProductParameterAdNetworkNonce;
  auto cleaned = TVXCleanedProductParameters(
      {{"app_store_unique_id", "u1"}, {nonce, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}, {"id", 5}});
  // The lower-case nonce comes back in upper case, the unique identifier is gone, and the product
  // number passes through unchanged.
  EXPECT_EQ(cleaned, (tvx::Dictionary{{nonce, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}, {"id", 5}}));
  // A nonce that is not a UUID, or not even text, is dropped by itself; the other parameters must
  // survive.
  for (const tvx::Value& bad : {tvx::Value("not-a-uuid"), tvx::Value(int64_t{12})}) {
    EXPECT_EQ(TVXCleanedProductParameters({{nonce, bad}, {"id", 5}}), (tvx::Dictionary{{"id", 5}}));
  }
}

TEST_F(InAppStoreTest, NativeClicksAddNcUnderTheCreativesParameters) {
  // Created directly because makeMonitor() turns native clicks off.
  auto monitor = TVXInAppStoreMonitor::create(ad, view, view, TVXClickProtection::create(), tvx::Value::dictionary(), true);
  auto notification = [](tvx::Value parameters) {
    return tvx::Notification{TVXNotificationReceivedActionOpenSKOverlay, nullptr,
                             tvx::Value::dictionary({{TVXActionUserInfoKeyParameters, std::move(parameters)}})};
  };
  EXPECT_EQ(monitor->actionParametersWithNotification(notification(tvx::Value())), tvx::Value::dictionary({{"nc", true}}));
  // The creative's own "nc" wins over the monitor's: "0" stays "0" and is not replaced by true.
  // With no parameters at all, the call above still yields a dictionary that holds "nc".
  EXPECT_EQ(monitor->actionParametersWithNotification(notification(tvx::Value::dictionary({{"nc", "0"}, {"c", "1"}}))),
            tvx::Value::dictionary({{"nc", "0"}, {"c", "1"}}));
}

// Tells a cached sheet from a new one by two counters, sheets created and product loads. Both stay
// at 1 through two fetches and the first open, and both reach 2 at the second open, because the
// first open took the sheet out of the cache.
TEST_F(InAppStoreTest, AFetchedSheetOpensOnceFromTheCache) {
  auto monitor = makeMonitor();
  action("fetchAppStore?product_id=123");
  ASSERT_EQ(monitor->cachedProductSheetCount(), 1u);
  ASSERT_EQ(StoreProductViewController::createdCountForTesting(), 1u);
  // The identifier arrives as the text "123" and must reach the store as the number 123.
  EXPECT_EQ(StoreProductViewController::loadedParametersForTesting()[0], (tvx::Dictionary{{"id", 123}}));
  // A second fetch of the same product uses the waiting sheet.
  action("fetchAppStore?product_id=123");
  EXPECT_EQ(StoreProductViewController::createdCountForTesting(), 1u);

  action("open?a=in_app_store&product_id=123");
  ASSERT_NE(shownSheet(), nullptr);
  EXPECT_EQ(StoreProductViewController::createdCountForTesting(), 1u);
  EXPECT_EQ(StoreProductViewController::loadedParametersForTesting().size(), 1u);
  EXPECT_EQ(monitor->cachedProductSheetCount(), 0u);
  // The action gave no URL, so the click is recorded under one built from the product identifier.
  EXPECT_THAT(clickedURLs, ElementsAre("iTunesApp:123"));
  shownSheet()->finishForTesting();
  // The close is not immediate. The wait, and the idle run after it, let the sheet leave the
  // screen and the close event reach the page before the events are compared.
  ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));
  runUntilIdle();
  EXPECT_THAT(received(), ElementsAre("onAppStoreOpen", "onAppStoreClose"));

  // The next open loads a new sheet.
  action("open?a=in_app_store&product_id=123");
  ASSERT_NE(shownSheet(), nullptr);
  EXPECT_EQ(StoreProductViewController::createdCountForTesting(), 2u);
  EXPECT_EQ(StoreProductViewController::loadedParametersForTesting().size(), 2u);
}

TEST_F(InAppStoreTest, FetchedSheetsAreKeptUpToTheLimitAndFailedOnesNotAtAll) {
  auto monitor = makeMonitor();
  StoreProductViewController::setLoadAnswerForTesting([](const tvx::Dictionary& p) {
    return StoreProductViewController::LoadAnswer{
        p.at("id").integerValue() == 999 ? tvx::Error::withDescription("SKErrorDomain", 5, "Unknown product") : nullptr};
  });
  // The failing product is fetched while the cache is still empty, so a count of 0 shows that its
  // sheet was not kept.
  action("fetchAppStore?product_id=999");
  EXPECT_EQ(monitor->cachedProductSheetCount(), 0u);
  // Ten fetches against a limit of 8 push out products 1 and 2 and leave 3 to 10.
  for (int i = 1; i <= 10; ++i) action("fetchAppStore?product_id=" + std::to_string(i));
  EXPECT_EQ(monitor->cachedProductSheetCount(), TVXInAppStoreMaximumCachedProductSheets);
  // The oldest went first: product 1 loads again, product 10 does not.
  const size_t loads = StoreProductViewController::loadedParametersForTesting().size();
  action("open?a=in_app_store&product_id=10");
  EXPECT_EQ(StoreProductViewController::loadedParametersForTesting().size(), loads);
  // The root controller must be free again before the next open can present its sheet there.
  shownSheet()->finishForTesting();
  ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));
  action("open?a=in_app_store&product_id=1");
  EXPECT_EQ(StoreProductViewController::loadedParametersForTesting().size(), loads + 1);
}

TEST_F(InAppStoreTest, ARequestWithoutParametersOpensTheSectionsProduct) {
  tvx::testing::EventRecorder events;
  // Neither the action nor the store-kit parameters name a product here, so the open ends in an
  // error event and no sheet.
  auto bare = makeMonitor();
  action("open?a=in_app_store");
  events.settle();
  EXPECT_THAT(events.errorMessages(), ::testing::Contains("Cannot open app store with an empty product ID."));
  EXPECT_EQ(shownSheet(), nullptr);

  // Without this reset the first monitor would hear the next open as well and add its own error to
  // it.
  bare.reset();
  auto monitor = makeMonitor(tvx::Value::dictionary(
      {{"fullscreen_params", tvx::Value::dictionary({{"id", "987"}, {"adNetworkId", "net.example"}})}}));
  action("open?a=in_app_store&app_store_parameters=" + queryComponent(R"({"adNetworkCampaignId":4})"));
  ASSERT_NE(shownSheet(), nullptr);
  auto loads = StoreProductViewController::loadedParametersForTesting();
  ASSERT_EQ(loads.size(), 1u);
  // The result merges both sources: the identifier and network from the section, with "987" turned
  // into a number, and the campaign from the creative's JSON.
  EXPECT_EQ(loads[0], (tvx::Dictionary{{"id", 987}, {"adNetworkId", "net.example"}, {"adNetworkCampaignId", 4}}));
}

TEST_F(InAppStoreTest, AProductThatFailsToLoadFallsBackOnlyAsTheSettingSays) {
  // The failure is delayed so that the check right after the action still finds the sheet loading.
  StoreProductViewController::setLoadAnswerForTesting([](const tvx::Dictionary&) {
    return StoreProductViewController::LoadAnswer{tvx::Error::withDescription("SKErrorDomain", 5, "Unknown product"), 0.3};
  });
  // Covers all four combinations. Waiting decides whether a sheet appears before the failure,
  // while the setting alone decides whether the fallback URL is opened.
  struct Case {
    bool waitForFetch;
    bool fallbackIfDismissed;
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const auto& c : cases) {
    setSettings({{TVXSettingsKeyUseFallbackURLIfInAppStoreWasDismissed, c.fallbackIfDismissed}});
    // A new recorder for each round keeps an error from the round before from ending the wait
    // below too early.
    tvx::testing::EventRecorder events;
    auto monitor = makeMonitor();
    const size_t opened = openedOutside().size();
    action(std::string("open?a=in_app_store&product_id=5&u=https%3A%2F%2Fapps.tavrix.example%2Fapp5") +
           (c.waitForFetch ? "&wait_for_fetch=1" : ""));
    // Without waiting the sheet is on screen while it loads, and closes when the load fails.
    EXPECT_EQ(shownSheet() != nullptr, !c.waitForFetch);
    ASSERT_TRUE(runUntil([&] {
      events.settle();
      auto m = events.errorMessages();
      // Searching backwards from position 0 can match only at the start, so this tests the prefix
      // and leaves the rest of the message open.
      return std::any_of(m.begin(), m.end(), [](const std::string& s) { return s.rfind("SKStoreProductViewController failed", 0) == 0; });
    }));
    ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));
    runUntilIdle();
    EXPECT_EQ(openedOutside().size() - opened, c.fallbackIfDismissed ? 1u : 0u) << c.waitForFetch;
  }
}

// Walks three overlays through three endings: 111 is replaced by 222, 222 is dismissed by the
// user, and 333 is closed by the creative. Replacement counts as a programmatic dismissal and is
// reported before the new overlay's trigger.
TEST_F(InAppStoreTest, OverlaysShowReplaceAndCloseWithTheirInteractions) {
  auto monitor = makeMonitor(tvx::Value::dictionary({{"overlay_params", tvx::Value::dictionary({{"ppid", "page-7"}, {"x", 1}})}}));
  action("presentStoreOverlay?product_id=111&sk_pos=1&dis=1");
  auto first = tvx::StoreOverlay::shownInSceneForTesting(scene);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->configuration().appIdentifier, "111");
  EXPECT_EQ(first->configuration().position, tvx::StoreOverlayPosition::BottomRaised);
  // The page identifier is lifted out of the section into its own field, so just "x" remains among
  // the additional values.
  EXPECT_EQ(first->configuration().customProductPageIdentifier, "page-7");
  EXPECT_EQ(first->configuration().additionalValues, (tvx::Dictionary{{"x", 1}}));
  EXPECT_TRUE(first->configuration().userDismissible);

  action("presentStoreOverlay?product_id=222");
  auto second = tvx::StoreOverlay::shownInSceneForTesting(scene);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  second->userDismissForTesting();
  runUntilIdle();
  action("presentStoreOverlay?product_id=333");
  action("closeStoreOverlay");
  EXPECT_EQ(tvx::StoreOverlay::shownInSceneForTesting(scene), nullptr);
  EXPECT_THAT(interactionTypes, ElementsAre("skoverlay_triggered 111", "skoverlay_dismissed_prg 111", "skoverlay_triggered 222",
                                            "skoverlay_dismissed_user 222", "skoverlay_triggered 333",
                                            "skoverlay_dismissed_prg 333"));
  EXPECT_THAT(received(), ElementsAre("onSKOverlayOpen", "onSKOverlayClose", "onSKOverlayOpen", "onSKOverlayClose",
                                      "onSKOverlayOpen", "onSKOverlayClose"));
  // None of these requests carried "c=1", so showing an overlay must not count as a click.
  EXPECT_TRUE(clickedURLs.empty());
}

// Both requests claim a physical click. The first comes without a touch and still shows its
// overlay, but no click is recorded; the second follows a real tap on the ad and is recorded.
TEST_F(InAppStoreTest, AnOverlayClickIsRecordedOnlyWhenClickProtectionAllows) {
  auto protection = TVXClickProtection::create(ad, view, true, std::nullopt);
  auto monitor = makeMonitor(tvx::Value::dictionary(), protection);
  action("presentStoreOverlay?product_id=111&c=1");
  EXPECT_NE(tvx::StoreOverlay::shownInSceneForTesting(scene), nullptr);
  EXPECT_TRUE(clickedURLs.empty());
  // The point lies inside the 320 by 50 ad and is converted out of the view's own coordinates, so
  // the tap lands on the ad.
  app->tapForTesting(view->convertPointToView(tvx::Point{10, 10}, nullptr));
  action("presentStoreOverlay?product_id=222&c=1");
  EXPECT_EQ(tvx::StoreOverlay::shownInSceneForTesting(scene)->configuration().appIdentifier, "222");
  EXPECT_THAT(clickedURLs, ElementsAre("iTunesApp:222"));
}

// Goes through the refusals in turn: no product, an error from the store, an ad that is ending,
// and a view outside any window.
TEST_F(InAppStoreTest, OverlayRequestsThatCannotShowTellTheCreative) {
  tvx::testing::EventRecorder events;
  auto monitor = makeMonitor(tvx::Value::dictionary({{"block_overlay_after_dismiss", true}}));
  action("presentStoreOverlay");
  // Applies to the next presentation alone, so it has to be set right before the request it should
  // fail.
  tvx::StoreOverlay::failNextPresentationForTesting(tvx::Error::withDescription("SKErrorDomain", 1, "Overlay unavailable"));
  action("presentStoreOverlay?product_id=111");
  // With "block_overlay_after_dismiss" set, this notification makes the monitor refuse later
  // overlays.
  TVXPostNotification(TVXNotificationIntermissionWillEnd, ad);
  runUntilIdle();
  action("presentStoreOverlay?product_id=111");
  EXPECT_EQ(tvx::StoreOverlay::shownInSceneForTesting(scene), nullptr);
  EXPECT_THAT(received(), ElementsAre("onSKOverlayFailedToOpen: No product ID provided.",
                                      "onSKOverlayFailedToOpen: Overlay unavailable",
                                      "onSKOverlayFailedToOpen: Ad is already being dismissed."));
  // Just the overlay that the store refused leaves an interaction. The other two requests were
  // turned down before one was presented.
  EXPECT_THAT(interactionTypes, ElementsAre("skoverlay_failed 111"));
  events.settle();
  EXPECT_THAT(events.errorMessages(), ::testing::IsSupersetOf({"SKOverlay failed to open because there was no product ID",
                                                               "SKOverlay failed to open because the ad is already being dismissed"}));

  // An ad out of any window has no scene to show in.
  auto offscreen = makeMonitor();
  view->removeFromSuperview();
  action("presentStoreOverlay?product_id=111");
  EXPECT_EQ(received().back(), "onSKOverlayFailedToOpen: Ad is not in a window scene.");
}

// The window name switches tracking on: with an empty name the same steps leave just the trigger
// entry.
TEST_F(InAppStoreTest, TouchesOfTheOverlayWindowAreReportedWhileTrackingIsOn) {
  for (const char* windowName : {"", "StoreOverlayWindow"}) {
    interactionTypes.clear();
    setSettings({{TVXSettingsKeySKOverlayWindowName, windowName},
                 {TVXSettingsKeySKOverlayTouchToDismissMinTimeInterval, 0.2},
                 {TVXSettingsKeySKOverlayTouchToBackgroundMaxTimeInterval, 60.0}});
    auto monitor = makeMonitor();
    action("presentStoreOverlay?product_id=111");
    auto overlay = tvx::StoreOverlay::shownInSceneForTesting(scene);
    ASSERT_NE(overlay, nullptr);
    overlay->touchForTesting();
    runUntilIdle();
    // Giving key status back to the ad's window is what ends the touch and yields
    // "skoverlay_touch_stop".
    window->makeKeyWindow();
    runUntilIdle();
    // The overlay is still shown once the stay time has passed.
    if (*windowName) {
      // The fourth entry is "skoverlay_click_stay", due 0.2 seconds after the touch. Waiting for
      // it before the scene goes to the background fixes the order of the entries, and the
      // background step still falls well within its 60 seconds.
      ASSERT_TRUE(runUntil([&] { return interactionTypes.size() >= 4; }));
    }
    app->moveSceneToStateForTesting(scene, tvx::SceneActivationState::Background);
    runUntilIdle();
    if (*windowName) {
      EXPECT_THAT(interactionTypes, ElementsAre("skoverlay_triggered 111", "skoverlay_touched 111", "skoverlay_touch_stop 111",
                                                "skoverlay_click_stay 111", "skoverlay_background 111",
                                                "skoverlay_click_background 111"));
    } else {
      EXPECT_THAT(interactionTypes, ElementsAre("skoverlay_triggered 111"));
    }
    // Brings the scene back and removes the overlay so that the next round starts from the same
    // state. The dismissal this records is cleared at the top of the loop.
    app->activateSceneForTesting(scene);
    action("closeStoreOverlay");
    runUntilIdle();
  }
}

// Six actions give six answers, one each. The start that the ad network refuses still occupies the
// monitor, so the start after it is answered as already ongoing.
TEST_F(InAppStoreTest, OneImpressionAtATime) {
  auto monitor = makeMonitor(tvx::Value::dictionary(
      {{"imp_params", tvx::Value::dictionary({{"id", "42"}, {"adNetworkId", "net.example"}, {"adNetworkTimestamp", 1700}})}}));
  action("startSKAdImpression?app_store_parameters=" + queryComponent(R"({"adNetworkCampaignId":3,"tvx_sk_ad_type":"banner"})"));
  action("startSKAdImpression");
  action("endSKAdImpression");
  action("endSKAdImpression");
  tvx::AdNetwork::failNextStartForTesting(tvx::Error::withDescription("SKANErrorDomain", 10, "Impression refused"));
  action("startSKAdImpression");
  action("startSKAdImpression");
  EXPECT_THAT(received(), ElementsAre("onSKAdImpressionStart", "onSKAdImpressionStartError: Another SKAdImpression is already ongoing.",
                                      "onSKAdImpressionEnd", "onSKAdImpressionEndError: No SKAdImpression is ongoing.",
                                      "onSKAdImpressionStartError: Impression refused",
                                      "onSKAdImpressionStartError: Another SKAdImpression is already ongoing."));
  auto started = tvx::AdNetwork::startedForTesting();
  // Two of the four starts reached the ad network, the first and the refused one; the monitor
  // turned down the others itself.
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0]->advertisedAppStoreItemIdentifier, 42);
  EXPECT_EQ(started[0]->adNetworkIdentifier, "net.example");
  EXPECT_EQ(started[0]->timestamp, 1700);
  EXPECT_EQ(started[0]->adCampaignIdentifier, 3);
  EXPECT_EQ(started[0]->adType, "banner");
  EXPECT_EQ(started[0]->sourceAppStoreItemIdentifier, std::nullopt);

  // The ad's visibility drives the impression, and one still under way ends with the monitor.
  monitor.reset();
  auto visible = makeMonitor(tvx::Value::dictionary({{"imp_params", tvx::Value::dictionary({{"id", "7"}})}}));
  TVXPostNotification(TVXNotificationAdVisibilityDidChange, ad, tvx::Value::dictionary({{TVXViewVisibilityKeyVisible, true}}));
  runUntilIdle();
  ASSERT_EQ(tvx::AdNetwork::startedForTesting().size(), 3u);
  // Counted after the earlier monitor is gone, so the one further end below can come only from
  // destroying this one.
  const size_t ended = tvx::AdNetwork::endedForTesting().size();
  visible.reset();
  runUntilIdle();
  EXPECT_EQ(tvx::AdNetwork::endedForTesting().size(), ended + 1);
}

}  // namespace
