/*
 * Drives the browser against pages from a local test server, with real link clicks, button touches
 * and history moves. The fixture supplies a key window, a root controller and an ad; most cases
 * open a browser through openBrowser() and then check what the web view, the application and the
 * notification bus recorded. Because clicks, page updates and outside opens finish on later turns
 * of the main queue, the tests wait with runUntil() or runUntilIdle() before they compare. One
 * table test covers the navigation rules by themselves, with no browser.
 */
#include "web/TVXBrowserViewController.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "core/TVXApplication.h"
#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXClickProtection.h"
#include "platform/uikit/ActivityViewController.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXPresentation.h"

namespace {

using tvx::testing::kPageHost;

// Records what the SDK bus carries from one sender.
struct BusRecorder {
  // The observer captures `this`, so a recorder has to stay where it was built and must not be
  // copied or moved. Only notifications posted from `sender` after this point are kept, which is
  // why the tests create it before the clicks they check.
  explicit BusRecorder(const tvx::ObjectRef& sender) {
    token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        "", sender, nullptr, [this](const tvx::Notification& n) { posted.push_back(n); });
  }
  // Removes the observer before `posted` goes away, as a later notification would otherwise write
  // into a dead object.
  ~BusRecorder() { TVXNotificationCenter::sharedInstance()->removeEventObserver(token); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& n : posted) out.push_back(n.name);
    return out;
  }
  std::vector<tvx::Notification> posted;
  tvx::NotificationObserverTokenRef token;
};

class BrowserTest : public tvx::testing::ScriptPageTest {
 protected:
  // The base set-up runs first because the pages are then registered on its server. The ad is made
  // anew for each test and held by the fixture, which matters as the browser itself holds it only
  // weakly.
  void SetUp() override {
    ScriptPageTest::SetUp();
    tvx::testing::serveLandingPages(server());
    TVXApplication::sharedInstance();
    auto keyWindow = tvx::testing::makeKeyWindow();
    app = keyWindow.app;
    window = keyWindow.window;
    root = keyWindow.root;
    ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
  }

  // A browser presented from the root controller, showing `path` once it finished loading.
  std::shared_ptr<TVXBrowserViewController> openBrowser(const std::string& path = "/pages/landing.html") {
    // The load is requested before the browser is presented, so the web view has to work without
    // its view on screen.
    auto browser = TVXBrowserViewController::create(ad, tvx::kInterfaceOrientationMaskAll);
    browser->loadURLReferringURL(tvx::URL::parse(pageURL(path)), std::nullopt);
    TVXPresentFromViewControllerWithCompletionHandler(browser, root, ad, nullptr);
    waitForPage(browser, pageURL(path));
    return browser;
  }
  // Waits for both the address and the end of loading, as either one alone can hold while the page
  // is still changing. The idle run afterwards lets queued header and footer updates arrive. A
  // failed ASSERT here leaves only this helper, so the calling test carries on.
  void waitForPage(const std::shared_ptr<TVXBrowserViewController>& browser, const std::string& url) {
    const auto& webView = browser->webViewController()->webView();
    ASSERT_TRUE(runUntil([&] { return webView->URL() == url && !webView->isLoading(); })) << webView->URL();
    runUntilIdle();
  }
  // Clicks through the page's own script, so the navigation takes the same delegate path as a link
  // in use. The trailing `true` gives the script a plain result.
  void clickLink(const std::shared_ptr<TVXBrowserViewController>& browser, const std::string& id) {
    evaluateInWebView(browser->webViewController()->webView(), "document.getElementById('" + id + "').click(); true");
    runUntilIdle();
  }
  std::vector<std::string> openedOutside() const {
    std::vector<std::string> out;
    for (const auto& record : app->openedURLsForTesting()) out.push_back(record.url);
    return out;
  }
  static void press(const std::shared_ptr<tvx::Button>& button) {
    button->sendActionsForControlEvents(tvx::kControlEventTouchUpInside);
  }

  std::shared_ptr<tvx::Application> app;
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
  std::shared_ptr<TVXAdContent> ad;
};

// Each address is tried with click handling on and off. Mixed-case rows check that schemes compare
// without regard to case, and the last three rows check that a missing scheme or an unparsable
// string is refused either way.
TEST(BrowserNavigationTest, LoadsOnlyWebSchemesAndSendsOthersOutWhenHandlingClicks) {
  using N = TVXBrowserNavigation;
  struct Case {
    const char* url;
    N handling;     // iab_handle_clicks on
    N notHandling;  // off
  } cases[] = {
      {"vmsg://tvx/log", N::Action, N::Action},
      {"VMSG://tvx/log", N::Action, N::Action},
      {"about:blank", N::Load, N::Load},
      {"http://shop.example/", N::Load, N::Load},
      {"HTTPS://shop.example/a?b=c", N::Load, N::Load},
      {"itms-apps://apps.example/app/id1", N::OpenOutside, N::Refuse},
      {"tel:123", N::OpenOutside, N::Refuse},
      {"file:///etc/hosts", N::OpenOutside, N::Refuse},
      {"javascript:alert(1)", N::OpenOutside, N::Refuse},
      {"data:text/html,x", N::OpenOutside, N::Refuse},
      {"details.html", N::Refuse, N::Refuse},
      {"", N::Refuse, N::Refuse},
      {"%%%", N::Refuse, N::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TVXBrowserNavigationForURL(c.url, true), c.handling) << c.url;
    EXPECT_EQ(TVXBrowserNavigationForURL(c.url, false), c.notHandling) << c.url;
  }
}

// Covers two ways out: "store" and "file" are navigations with other schemes, while "window" asks
// for a new window and leaves even though its URL is https. The page's address must not change.
TEST_F(BrowserTest, OtherSchemesLeaveTheAppAsAClickAndThePageStays) {
  auto browser = openBrowser();
  BusRecorder clicks(ad);
  clickLink(browser, "store");
  clickLink(browser, "window");
  clickLink(browser, "file");
  // Opening waits for a later turn of the main queue, so the count is polled before the order is
  // compared.
  ASSERT_TRUE(runUntil([&] { return openedOutside().size() >= 3; }));
  EXPECT_THAT(openedOutside(), ::testing::ElementsAre("itms-apps://apps.tavrix.example/app/id1234567",
                                                      "https://shop.tavrix.example/offer", "file:///etc/hosts"));
  EXPECT_EQ(browser->webViewController()->webView()->URL(), pageURL("/pages/landing.html"));
  std::vector<std::string> clicked;
  for (const auto& n : clicks.posted) {
    if (n.name == TVXNotificationAdDidClick) clicked.push_back(n.userInfo[TVXActionUserInfoKeyNavigationURL].stringValue());
  }
  // Each outside open has to match one click notification from the ad, in the same order.
  EXPECT_EQ(clicked, openedOutside());

}

// Uses its own ad, because the fixture's stays alive for the whole test, and leaves the browser
// unpresented. The expired() check proves that nothing, the browser included, still holds the ad
// before the links are clicked.
TEST_F(BrowserTest, LinksOfAnAdThatIsGoneOpenNothing) {
  auto other = std::make_shared<TVXAdContent>(TVXEventContext::create());
  std::weak_ptr<TVXAdContent> weakOther = other;
  auto browser = TVXBrowserViewController::create(other, tvx::kInterfaceOrientationMaskAll);
  browser->loadURLReferringURL(tvx::URL::parse(pageURL("/pages/landing.html")), std::nullopt);
  waitForPage(browser, pageURL("/pages/landing.html"));
  other.reset();
  ASSERT_TRUE(weakOther.expired());
  clickLink(browser, "store");
  clickLink(browser, "window");
  EXPECT_TRUE(openedOutside().empty());
}

// The setting is changed before the browser opens. The last click, on an ordinary link, shows that
// web pages still load and that the page was still answering clicks after the two refused ones.
TEST_F(BrowserTest, WithoutHandlingClicksOtherSchemesNeitherLoadNorLeave) {
  setSettings({{TVXSettingsKeyHandleInAppBrowserClicks, false}});
  auto browser = openBrowser();
  clickLink(browser, "store");
  clickLink(browser, "file");
  clickLink(browser, "next");
  waitForPage(browser, pageURL("/pages/details.html"));
  EXPECT_TRUE(openedOutside().empty());
}

// The first call has a referring URL but no address, so it must send nothing; the single request
// counted below belongs to the second call. Its Referer must lose the path, query and fragment and
// keep just "creatives.tavrix.example".
TEST_F(BrowserTest, SendsTheReferringHostAloneAndLoadsNothingWithoutAURL) {
  auto browser = TVXBrowserViewController::create(ad, tvx::kInterfaceOrientationMaskAll);
  browser->loadURLReferringURL(std::nullopt, tvx::URL::parse("https://creatives.tavrix.example/ad.html"));
  browser->loadURLReferringURL(tvx::URL::parse(pageURL("/pages/landing.html")),
                               tvx::URL::parse("https://creatives.tavrix.example/ads/page.html?click=abc#top"));
  waitForPage(browser, pageURL("/pages/landing.html"));
  auto requests = server().requestsForPath("/pages/landing.html");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Referer").value_or("(none)"), "creatives.tavrix.example");
}

// Walks the history landing, details, back, forward, and checks both buttons after each move. Back
// is on only at the second page and forward only after going back, which also proves that the
// observer updates reach the footer.
TEST_F(BrowserTest, HeaderAndFooterFollowTheHistory) {
  auto browser = openBrowser();
  auto header = browser->browserView()->headerView();
  auto footer = browser->browserView()->footerView();
  const auto& webView = browser->webViewController()->webView();
  EXPECT_EQ(header->titleLabel()->text(), kPageHost);
  EXPECT_EQ(header->rightButton(), header->refreshButton());
  EXPECT_FALSE(footer->backButton()->isEnabled());
  EXPECT_FALSE(footer->forwardButton()->isEnabled());
  EXPECT_TRUE(footer->shareButton()->isEnabled());
  // The bar reaches the end and goes back to empty.
  EXPECT_TRUE(runUntil([&] { return header->progressBarValue() == 0.0f; }));

  // Forward is a no-op without history.
  press(footer->forwardButton());
  runUntilIdle();
  EXPECT_EQ(webView->URL(), pageURL("/pages/landing.html"));

  clickLink(browser, "next");
  waitForPage(browser, pageURL("/pages/details.html"));
  EXPECT_TRUE(footer->backButton()->isEnabled());
  EXPECT_FALSE(footer->forwardButton()->isEnabled());

  press(footer->backButton());
  waitForPage(browser, pageURL("/pages/landing.html"));
  EXPECT_FALSE(footer->backButton()->isEnabled());
  EXPECT_TRUE(footer->forwardButton()->isEnabled());

  press(footer->forwardButton());
  waitForPage(browser, pageURL("/pages/details.html"));
  EXPECT_TRUE(footer->backButton()->isEnabled());
  EXPECT_FALSE(footer->forwardButton()->isEnabled());
}

// The delayed reply keeps a load open long enough to check the bar in its loading state. Waiting
// for the server to get the request, then draining the main queue, makes sure the load has started
// and the header has been told.
TEST_F(BrowserTest, StopWhileLoadingAndRefreshOnlyWhenIdle) {
  auto browser = openBrowser();
  auto header = browser->browserView()->headerView();
  const auto& webView = browser->webViewController()->webView();
  server().respond("/pages/slow.html", tvx::adserver::Response::html("<p>slow</p>").withDelay(30));
  browser->loadURLReferringURL(tvx::URL::parse(pageURL("/pages/slow.html")), std::nullopt);
  ASSERT_TRUE(server().waitForRequests("/pages/slow.html", 1));
  drainMainQueue();
  ASSERT_TRUE(webView->isLoading());
  EXPECT_EQ(header->rightButton(), header->stopButton());
  EXPECT_GT(header->progressBarValue(), 0.0f);

  // Refresh does nothing during a load; Stop ends it and brings Refresh back.
  press(header->refreshButton());
  press(header->stopButton());
  ASSERT_TRUE(runUntil([&] { return !webView->isLoading(); }));
  runUntilIdle();
  EXPECT_EQ(header->rightButton(), header->refreshButton());
  // The slow page never arrived, so the address is still the landing page's. One request for it
  // shows that the Refresh touch during the load did not start another.
  EXPECT_EQ(webView->URL(), pageURL("/pages/landing.html"));
  EXPECT_EQ(server().requestCount("/pages/slow.html"), 1u);

  // Once idle, Refresh reloads the page.
  const size_t before = server().requestCount("/pages/landing.html");
  press(header->refreshButton());
  ASSERT_TRUE(runUntil([&] { return server().requestCount("/pages/landing.html") == before + 1; }));
  waitForPage(browser, pageURL("/pages/landing.html"));
}

// The harmless log action is clicked last and serves as a marker: the two preference actions were
// clicked before it, so if they had been sent on, their names would be in the exact list compared
// below.
TEST_F(BrowserTest, LandingPageActionsNeverReachThePreferenceActions) {
  tvx::testing::EventRecorder events;
  auto browser = openBrowser();
  BusRecorder fromBrowser(browser);
  clickLink(browser, "personalize");
  clickLink(browser, "reset");
  clickLink(browser, "log");
  ASSERT_TRUE(runUntil([&] { return !fromBrowser.posted.empty(); }));
  runUntilIdle();
  EXPECT_THAT(fromBrowser.names(), ::testing::ElementsAre(TVXNotificationReceivedActionLogMessage));
  EXPECT_EQ(fromBrowser.posted[0].userInfo[TVXActionUserInfoKeySourceURL].stringValue(), pageURL("/pages/landing.html"));
  events.settle();
  auto errors = events.errorMessages();
  // Matches by prefix because the message ends with the URL. Two errors are expected, one for
  // "personalize" and one for "reset".
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& m) { return m.rfind("Landing pages cannot change ad preferences.", 0) == 0; }),
            2);
  EXPECT_EQ(browser->webViewController()->webView()->URL(), pageURL("/pages/landing.html"));
}

// Runs the same check for both ways of closing: a touch on Done, then the loss of the web content
// process. Both rounds share one root controller, so the first browser has to be fully dismissed
// before the second can be presented.
TEST_F(BrowserTest, DoneAndADeadPageCloseTheBrowser) {
  for (bool terminate : {false, true}) {
    auto browser = openBrowser();
    ASSERT_EQ(root->presentedViewController(), browser);
    if (terminate) {
      browser->webViewController()->webView()->terminateWebContentProcessForTesting();
    } else {
      press(browser->browserView()->headerView()->doneButton());
    }
    ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; })) << terminate;
    runUntilIdle();
  }
}

// Checks the foreground rule with nothing presented and again with an alert up. The share sheet is
// dismissed in between, since a controller can present only one other at a time and the alert
// would not appear over it.
TEST_F(BrowserTest, ShareOffersThePageAndAnAlertKeepsTheBrowserOnForeground) {
  auto browser = openBrowser();
  EXPECT_TRUE(browser->shouldDismissOnApplicationEnteringForeground());
  EXPECT_TRUE(browser->prefersStatusBarHidden());
  press(browser->browserView()->footerView()->shareButton());
  runUntilIdle();
  auto sheet = std::dynamic_pointer_cast<tvx::ActivityViewController>(browser->presentedViewController());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->activityItems(), tvx::Array{tvx::Value(pageURL("/pages/landing.html"))});
  sheet->dismissViewControllerAnimated(false);
  runUntilIdle();

  browser->presentViewController(tvx::AlertController::create("Leave?", "", tvx::AlertController::Style::Alert), false);
  runUntilIdle();
  EXPECT_FALSE(browser->shouldDismissOnApplicationEnteringForeground());
}

}  // namespace
