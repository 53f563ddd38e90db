// The open action monitor driven by a real creative in a web ad view: opening outside the app,
// the App Store patterns with the redirect probe against the local ad server, click pings,
// browser opens, and the text-message and mail sheets.
#include "web/TVXOpenActionMonitor.h"

#include <gtest/gtest.h>

#include "platform/safari/SafariViewController.h"
#include "platform/uikit/MailComposeViewController.h"
#include "platform/uikit/MessageComposeViewController.h"
#include "testing/EventRecorder.h"
#include "web/TVXActionMonitorTest.h"
#include "web/TVXBrowserViewController.h"
#include "web/TVXComposeViewControllerDelegate.h"
#include "web/TVXURLOpener.h"

namespace {

using tvx::testing::EventRecorder;
using tvx::testing::kTrackHost;
using tvx::testing::SentNotifications;

// SetUp routes this host to the local ad server, and the store pattern names it while the tracking
// host does not match, so one server can play both a store and a landing site.
constexpr const char* kStoreHost = "apps.store.example";

// Percent-encodes everything outside the unreserved set, so that the ":", "/", "?" and "&" of a
// URL nested in the "u" parameter are not read as parts of the outer vmsg URL.
std::string encoded(const std::string& text) { return tvx::percentEncode(text, tvx::CharacterSet::unreserved()); }
std::string track(const std::string& path) { return std::string("http://") + kTrackHost + "/t/" + path; }

// An ad that also has the native click-recording interface. Tests pass it to attach() as the
// owner, so its notifications are posted for this object and not for the fixture's own ad.
struct NativeAd : TVXAdContent, TVXInternalNativeAdClickRecording {
  NativeAd() : TVXAdContent(TVXEventContext::rootContext()) {
    rootViewControllerProvider()->updateViewController(nullptr);
  }
};

// Drives one monitor at a time against the base fixture's ad and view. The view is also the
// monitor's message source, which is why store requests are counted on it while clicks are counted
// on the ad. The recorders are made once per test, so their counts run on across repeated attach()
// calls unless a test clears them.
class OpenActionMonitorTest : public tvx::testing::ActionMonitorTest {
 protected:
  // The base SetUp has to run first, because the ad, the view and the app used below come from it.
  // "shop" and "itms-apps" are registered as openable; "nope" is left out so that one case can see
  // an open fail.
  void SetUp() override {
    ActionMonitorTest::SetUp();
    useMockTime();  // actions spaced past the rate limit
    routeHostToServer(kStoreHost);
    sent = std::make_unique<SentNotifications>(ad);
    fromView = std::make_unique<SentNotifications>(view);
    app->installAppForSchemeForTesting("shop");
    app->installAppForSchemeForTesting("itms-apps");
  }
  // Replaces the monitor with one that has its own new click protection, so a touch from an
  // earlier case does not carry over to a case with touched set to false. The monitor and its
  // protection must be given the same ad, hence the owner fallback in both calls.
  void attach(const tvx::Value& storeKit = tvx::Value(), bool touched = true, bool nc = false,
              std::shared_ptr<TVXAdContent> owner = nullptr) {
    auto protection = TVXClickProtection::create(owner ? owner : ad, view, true, std::nullopt);
    // The tap comes after the protection is created, so that the protection is there to see it; a
    // tap made earlier would not open the gate for the actions that follow.
    if (touched) app->tapForTesting(tvx::Point{10, 10});
    monitor = TVXOpenActionMonitor::create(owner ? owner : ad, view, view, protection, storeKit, nc);
  }
  // Counts opens since the start of the test and is not reset by attach(), so table-driven tests
  // compare it with a value taken before the action.
  size_t openCount() { return app->openedURLsForTesting().size(); }
  std::string lastOpened() { return app->openedURLsForTesting().empty() ? "" : app->openedURLsForTesting().back().url; }
  size_t storeRequests() { return fromView->count(TVXNotificationReceivedActionOpenInAppStore); }

  std::shared_ptr<TVXOpenActionMonitor> monitor;
  std::unique_ptr<SentNotifications> sent;
  std::unique_ptr<SentNotifications> fromView;
};

// Each row attaches a new monitor, runs one action and checks what it opened, pinged and posted.
// The sent notifications and server requests are cleared per row; the list of opened URLs is not,
// so its size is compared with the earlier one.
TEST_F(OpenActionMonitorTest, OpenApplicationAndClickActions) {
  struct Case {
    const char* name;
    std::string action;   // a vmsg URL, or a navigation when it does not start with "vmsg:"
    bool touched;
    std::string opened;   // the URL opened outside, empty for none
    size_t clicks;
    size_t pings;         // of /t/click
    size_t adapterClicks;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"open.app without u", "vmsg://tvx/open?a=app", true, "", 0, 0, 0, ""},
      {"open.app", "vmsg://tvx/open?a=app&u=" + encoded("shop://item/1"), true, "shop://item/1", 1, 0, 0, ""},
      {"open.app refused before a touch", "vmsg://tvx/open?a=app&u=" + encoded("shop://item/1"), false, "", 0, 0, 0, ""},
      {"open.app with no app for the scheme", "vmsg://tvx/open?a=app&u=" + encoded("nope://x"), true, "nope://x", 1, 0, 0,
       "Failed to open URL using UIApplication. URL nope://x"},
      {"other-scheme navigation without store patterns", "itms-apps://apps.example/app/id42", true,
       "itms-apps://apps.example/app/id42", 1, 0, 0, ""},
      {"click pings without a gate or a click", "vmsg://tvx/click?u=" + encoded(track("click")), false, "", 0, 1, 0, ""},
      {"click with sc and no u", "vmsg://tvx/click?sc=1", true, "", 0, 0, 1, ""},
      {"click with sc=0", "vmsg://tvx/click?sc=0&u=" + encoded(track("click")), true, "", 0, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach(tvx::Value(), c.touched);
    sent->clear();
    server().clearRequests();
    EventRecorder events;
    const size_t before = openCount();
    // A vmsg URL is sent as a message from the creative; the itms-apps row instead goes through a
    // page navigation, which reaches the same open-application path.
    if (c.action.rfind("vmsg:", 0) == 0) {
      send(c.action);
    } else {
      navigate(c.action);
    }
    // A ping crosses the network, so it is awaited first. The exact count after settle() then
    // catches a surplus ping, or one sent by a row that expects none.
    if (c.pings) {
      EXPECT_TRUE(server().waitForRequests("/t/click", c.pings));
    }
    settle();
    EXPECT_EQ(server().requestCount("/t/click"), c.pings);
    EXPECT_EQ(openCount(), before + (c.opened.empty() ? 0 : 1));
    if (!c.opened.empty()) {
      EXPECT_EQ(lastOpened(), c.opened);
      EXPECT_EQ(app->openedURLsForTesting().back().options, tvx::Value(tvx::Dictionary{}));
    }
    EXPECT_EQ(sent->count(TVXNotificationAdDidClick), c.clicks);
    EXPECT_EQ(sent->count(TVXMainThreadNotificationAdWillLeaveApplication), c.opened.empty() ? 0u : 1u);
    EXPECT_EQ(sent->count(TVXNotificationAdShouldCallClickDelegate), c.adapterClicks);
    // A refused open is reported as an auto click. Of the two untouched rows, the refused open.app
    // expects 1, while the click ping expects 0 because pings do not ask the gate.
    EXPECT_EQ(sent->count(TVXNotificationAdDidAutoClick), c.touched ? 0u : (c.pings ? 0u : 1u));
    events.settle();
    // Rows without an expected error start as found and pass whatever is recorded. The others
    // match by prefix, so text after the URL in the message does not matter.
    bool found = c.error.empty();
    for (const auto& e : events.errorMessages()) found |= !c.error.empty() && e.rfind(c.error, 0) == 0;
    EXPECT_TRUE(found) << c.error;
  }
}

// The monitor's flag is a default that the action's own "nc" overrides. The first open has no
// "nc", so it is recorded as a native click only; the second says nc=false and is posted as an
// ordinary click, leaving one of each.
TEST_F(OpenActionMonitorTest, NativeClickFlagIsMergedIntoEveryClick) {
  auto native = std::make_shared<NativeAd>();
  SentNotifications nativeSent(native);
  attach(tvx::Value(), true, true, native);
  send("vmsg://tvx/open?a=app&u=" + encoded("shop://item/1"));
  EXPECT_EQ(nativeSent.count(TVXNotificationNativeAdDidRecordClick), 1u);
  send("vmsg://tvx/open?a=app&nc=false&u=" + encoded("shop://item/2"));
  EXPECT_EQ(nativeSent.count(TVXNotificationNativeAdDidRecordClick), 1u);
  EXPECT_EQ(nativeSent.count(TVXNotificationAdDidClick), 1u);
}

TEST_F(OpenActionMonitorTest, AppStorePatternsAndTheRedirectProbe) {
  const tvx::Value patterns(tvx::Array{"apps\\.store\\.example/t/id", "[unclosed"});
  const std::string store = std::string("http://") + kStoreHost + "/t/id1";
  server().respond("/t/to-store", tvx::adserver::Response::redirect(store));
  // The 0.3 delay holds the probe open long enough for the test to send further actions while it
  // is still running.
  server().respond("/t/to-landing", tvx::adserver::Response::redirect(track("landing")).withDelay(0.3));
  server().respond("/t/to-nowhere", tvx::adserver::Response::redirect("http://apps.unrouted.example/t/id9"));
  auto openApp = [&](const std::string& url) { send("vmsg://tvx/open?a=app&u=" + encoded(url)); };

  // A matching click URL is pinged once and goes to the store monitor, without a click here.
  attach(tvx::Value(tvx::Dictionary{{"tvx_url_patterns", patterns}}));
  openApp(store);
  ASSERT_TRUE(server().waitForRequests("/t/id1", 1));
  settle();
  EXPECT_EQ(storeRequests(), 1u);
  EXPECT_EQ(openCount(), 0u);
  EXPECT_EQ(sent->count(TVXNotificationAdDidClick), 0u);
  const auto request = fromView->named(TVXNotificationReceivedActionOpenInAppStore)[0];
  // "url" carries the action's own vmsg navigation URL, not the store URL that matched.
  EXPECT_EQ(request.userInfo["url"].stringValue().rfind("vmsg://tvx/open?", 0), 0u);
  EXPECT_TRUE(request.userInfo["src_url"].isString());

  // Without the probe a non-matching click URL opens outside at once.
  openApp(track("to-store"));
  EXPECT_EQ(openCount(), 1u);
  EXPECT_EQ(lastOpened().rfind(track("to-store"), 0), 0u) << lastOpened();

  // With the probe, the URL the redirects end at decides.
  attach(tvx::Value(tvx::Dictionary{{"tvx_url_patterns", patterns}, {"tvx_match_redirect", true}}));
  openApp(track("to-store"));
  // The request from the first part of the test is still counted, so the probe's own request
  // brings the total to 2.
  ASSERT_TRUE(runUntil([&] { return storeRequests() == 2; }));
  EXPECT_FALSE(monitor->URLRedirectInProgress());
  EXPECT_EQ(openCount(), 1u);
  EXPECT_EQ(server().requestCount("/t/id1"), 2u) << "the probe itself reached the store URL, no second ping";

  // A second open-application action while the probe runs is dropped; the first then opens
  // the landing page it ended at. Browser-side actions are not held back.
  openApp(track("to-landing"));
  // The flag is already set when send() returns, which guarantees that the next two opens meet a
  // running probe.
  EXPECT_TRUE(monitor->URLRedirectInProgress());
  openApp("shop://item/while-probing");
  navigate("itms-apps://apps.example/while-probing");
  send("vmsg://tvx/click?u=" + encoded(track("click")));
  EXPECT_TRUE(server().waitForRequests("/t/click", 1));
  // One open came from the part without the probe, and the landing page makes 2. Had the shop or
  // itms-apps open been let through, the count would be higher; the check after settle() also
  // catches one that was merely postponed.
  ASSERT_TRUE(runUntil([&] { return openCount() == 2; }));
  EXPECT_EQ(lastOpened(), track("landing"));
  settle();
  EXPECT_EQ(openCount(), 2u);

  // A probe that fails takes the failing URL: here a store URL of a host that cannot be reached.
  const tvx::Value unrouted(tvx::Array{"apps\\.unrouted\\.example/t/id"});
  attach(tvx::Value(tvx::Dictionary{{"tvx_url_patterns", unrouted}, {"tvx_match_redirect", true}}));
  openApp(track("to-nowhere"));
  ASSERT_TRUE(runUntil([&] { return storeRequests() == 3; }, 20));
  EXPECT_FALSE(monitor->URLRedirectInProgress());
  EXPECT_EQ(openCount(), 2u);
}

TEST_F(OpenActionMonitorTest, ConcurrentOpensGoAheadWhenBlockingIsOff) {
  setSettings({{"block_concurrent_open", false}});
  server().respond("/t/slow", tvx::adserver::Response::redirect(track("landing")).withDelay(0.3));
  attach(tvx::Value(tvx::Dictionary{{"tvx_url_patterns", tvx::Array{"never-matches"}}, {"tvx_match_redirect", true}}));
  send("vmsg://tvx/open?a=app&u=" + encoded(track("slow")));
  send("vmsg://tvx/open?a=app&u=" + encoded("shop://item/1"));
  ASSERT_TRUE(runUntil([&] { return openCount() == 2; }));
  EXPECT_EQ(app->openedURLsForTesting()[0].url, "shop://item/1");
  EXPECT_EQ(app->openedURLsForTesting()[1].url, track("landing"));
}

TEST_F(OpenActionMonitorTest, BrowserActions) {
  // Supporting portrait alone is what makes the o=l row fail while the o=p rows go ahead.
  app->setSupportedInterfaceOrientationsForTesting(tvx::kInterfaceOrientationMaskPortrait);
  const std::string landing = servePage("/landing.html", "<p>landing</p>");
  // What the root view controller is expected to present after the action; the two browsers are
  // told apart by their concrete type.
  enum class Shown { Nothing, InAppBrowser, SafariViewController };
  struct Case {
    const char* name;
    tvx::Dictionary settings;
    std::string action;
    bool touched;
    Shown shown;
    std::string opened;  // opened outside the app, empty for none
    size_t clicks;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"in-app browser", {}, "vmsg://tvx/open?a=browser&o=p&u=" + encoded(landing), true, Shown::InAppBrowser, "", 1, ""},
      {"video opens the browser too", {}, "vmsg://tvx/open?a=video&u=" + encoded(landing), true, Shown::InAppBrowser, "", 1, ""},
      {"landscape on a portrait app", {}, "vmsg://tvx/open?a=browser&o=l&u=" + encoded(landing), true, Shown::Nothing, "", 0,
       "Cannot open browser. Application does not support provided orientations. 24"},
      {"browser without u", {}, "vmsg://tvx/open?a=browser", true, Shown::Nothing, "", 0, "Cannot open browser with nil click URL."},
      {"browser refused before a touch", {}, "vmsg://tvx/open?a=browser&u=" + encoded(landing), false, Shown::Nothing, "", 0, ""},
      {"custom browser for https", {{"show_landing_page_in_custom_browser", true}},
       "vmsg://tvx/open?a=browser&u=" + encoded(landing), true, Shown::SafariViewController, "", 1, ""},
      // The browser then sends the scheme it does not load outside the app, a second click.
      {"custom browser of an unsupported scheme uses the in-app browser", {{"show_landing_page_in_custom_browser", true}},
       "vmsg://tvx/open?a=browser&o=p&u=" + encoded("shop://y"), true, Shown::InAppBrowser, "", 2, ""},
      {"inline browser", {}, "vmsg://tvx/open?a=inline_browser&u=" + encoded(landing), true, Shown::SafariViewController, "", 1, ""},
      {"inline browser without u", {}, "vmsg://tvx/open?a=inline_browser", true, Shown::Nothing, "", 0,
       "Cannot open safari with nil click URL."},
      {"inline browser of an unsupported scheme opens outside", {}, "vmsg://tvx/open?a=inline_browser&u=" + encoded("shop://x"),
       true, Shown::Nothing, "shop://x", 1, ""},
      {"inline browser refused before a touch", {}, "vmsg://tvx/open?a=inline_browser&u=" + encoded(landing), false,
       Shown::Nothing, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setSettings(c.settings);
    attach(tvx::Value(), c.touched);
    // A new recorder per row starts its click counts at zero, unlike the fixture's recorder, which
    // runs through the whole test.
    SentNotifications clicks(ad);
    server().clearRequests();
    EventRecorder events;
    const size_t before = openCount();
    send(c.action);
    // Read straight after send() with no wait, so the action must have presented its browser by
    // the time it returns.
    auto shown = root->presentedViewController();
    switch (c.shown) {
      case Shown::Nothing:
        EXPECT_EQ(shown, nullptr);
        break;
      case Shown::InAppBrowser: {
        auto browser = std::dynamic_pointer_cast<TVXBrowserViewController>(shown);
        ASSERT_TRUE(browser);
        if (c.action.find("shop") == std::string::npos) {
          // The landing page loads, with the creative's host as the referrer.
          ASSERT_TRUE(server().waitForRequests("/landing.html", 1));
          auto referer = server().requestsForPath("/landing.html")[0].header("Referer");
          ASSERT_TRUE(referer);
          EXPECT_NE(referer->find(tvx::testing::kPageHost), std::string::npos) << *referer;
          EXPECT_EQ(referer->find("event_recorder"), std::string::npos) << *referer;
        }
        break;
      }
      case Shown::SafariViewController: {
        auto safari = std::dynamic_pointer_cast<tvx::SafariViewController>(shown);
        ASSERT_TRUE(safari);
        EXPECT_EQ(safari->url().absoluteString().rfind(landing, 0), 0u);
        break;
      }
    }
    // The dismissal must finish before the next row, which reads the same presented view
    // controller and may expect null.
    if (shown) {
      bool dismissed = false;
      root->dismissViewControllerAnimated(false, [&] { dismissed = true; });
      ASSERT_TRUE(runUntil([&] { return dismissed; }));
    }
    if (c.shown == Shown::Nothing) {
      EXPECT_EQ(openCount(), before + (c.opened.empty() ? 0 : 1));
      if (!c.opened.empty()) {
        EXPECT_EQ(lastOpened(), c.opened);
      }
    }
    EXPECT_EQ(clicks.count(TVXNotificationAdDidClick), c.clicks);
    EXPECT_EQ(clicks.count(TVXNotificationAdDidAutoClick), c.touched ? 0u : 1u);
    events.settle();
    bool found = c.error.empty();
    for (const auto& e : events.errorMessages()) found |= !c.error.empty() && e == c.error;
    EXPECT_TRUE(found) << c.error;
  }
}

// Sends one text message and one mail through their sheets, then checks two refusals. The click
// count runs through the whole test: 1 after the text message, 2 after the mail, and still 2 after
// both refusals.
TEST_F(OpenActionMonitorTest, TextMessageAndMailSheets) {
  attach();
  tvx::MessageComposeViewController::setCanSendTextForTesting(true);
  tvx::MailComposeViewController::setCanSendMailForTesting(true);

  navigate("sms:+15550001,+15550002?body=Hello%20there&Subject=Hi");
  auto sms = std::dynamic_pointer_cast<tvx::MessageComposeViewController>(root->presentedViewController());
  // The sheet may appear some time after the navigation, so the cast is repeated until it gives a
  // message sheet.
  ASSERT_TRUE(runUntil([&] {
    sms = std::dynamic_pointer_cast<tvx::MessageComposeViewController>(root->presentedViewController());
    return sms != nullptr;
  }));
  EXPECT_EQ(sms->recipients(), (std::vector<std::string>{"+15550001", "+15550002"}));
  EXPECT_EQ(sms->body(), "Hello there");
  EXPECT_EQ(sms->subject(), "Hi");
  EXPECT_EQ(sms->messageComposeDelegate(), TVXComposeViewControllerDelegate::sharedInstance());
  EXPECT_EQ(sent->count(TVXNotificationAdDidClick), 1u);
  // Whatever the user does, the shared delegate closes the sheet.
  sms->finishWithResultForTesting(tvx::MessageComposeResult::Sent);
  // The root must be free again before the mail navigation, which presents its sheet on the same
  // view controller.
  ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));

  navigate("mailto:a@example.com,b@example.com?cc=c@example.com,d@example.com&bcc=e@example.com&subject=S&body=%3Cb%3Ehi%3C%2Fb%3E");
  std::shared_ptr<tvx::MailComposeViewController> mail;
  ASSERT_TRUE(runUntil([&] {
    mail = std::dynamic_pointer_cast<tvx::MailComposeViewController>(root->presentedViewController());
    return mail != nullptr;
  }));
  // The address part of a mailto URL is kept whole as one recipient even with a comma in it,
  // whereas the cc and bcc values are split at commas.
  EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"a@example.com,b@example.com"});
  EXPECT_EQ(mail->ccRecipients(), (std::vector<std::string>{"c@example.com", "d@example.com"}));
  EXPECT_EQ(mail->bccRecipients(), std::vector<std::string>{"e@example.com"});
  EXPECT_EQ(mail->subject(), "S");
  EXPECT_EQ(mail->messageBody(), "<b>hi</b>");
  // The decoded body contains tags but is handed over as plain text, so the user would see
  // "<b>hi</b>" literally.
  EXPECT_FALSE(mail->isBodyHTML());
  EXPECT_EQ(sent->count(TVXNotificationAdDidClick), 2u);
  mail->finishWithResultForTesting(tvx::MailComposeResult::Cancelled);
  ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));

  // A device that cannot send, or a navigation with no touch on the ad (the web ad view refuses
  // it before click protection is asked), shows nothing and records no click.
  tvx::MessageComposeViewController::setCanSendTextForTesting(false);
  navigate("sms:+15550001");
  attach(tvx::Value(), false);
  // The web ad view remembers touches on its own, apart from the new click protection, so the
  // clock must pass its touch window before the navigation counts as untouched.
  advance(TVXWebAdView::kLeaveAppTouchWindowSeconds + 1);
  navigate("mailto:a@example.com", false);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(sent->count(TVXNotificationAdDidClick), 2u);
  // An auto click is reported when click protection refuses an action. None here shows that the
  // mail navigation was stopped before reaching it.
  EXPECT_EQ(sent->count(TVXNotificationAdDidAutoClick), 0u);
}

TEST(ComposeFields, FromURLs) {
  struct SMSCase {
    const char* url;
    std::vector<std::string> recipients;
    std::string body;
  };
  // Splitting keeps empty entries between commas, so "1,,2" gives three recipients, but an empty
  // address part gives no recipients and not one empty string. The scheme is matched in any case.
  for (const SMSCase& c : std::vector<SMSCase>{
           {"sms:+1,+2?body=x", {"+1", "+2"}, "x"},
           {"SMS:123", {"123"}, ""},
           {"sms:?body=only", {}, "only"},
           {"sms:1,,2", {"1", "", "2"}, ""},
       }) {
    SCOPED_TRACE(c.url);
    auto fields = TVXSMSComposeFieldsFromURL(*tvx::URL::parse(c.url));
    EXPECT_EQ(fields.recipients, c.recipients);
    EXPECT_EQ(fields.body, c.body);
  }
  // Query names are matched in any case too, and a field that is absent, here bcc, comes back as
  // an empty list.
  auto mail = TVXMailComposeFieldsFromURL(*tvx::URL::parse("MAILTO:x@example.com?CC=a,b&Body=b"));
  EXPECT_EQ(mail.to, std::vector<std::string>{"x@example.com"});
  EXPECT_EQ(mail.cc, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(mail.bcc.empty());
  EXPECT_EQ(mail.body, "b");
}

}  // namespace

namespace {

using SafariSchemesTest = tvx::testing::ScriptPageTest;

// By default https is accepted and shop is not, and a missing URL is refused. The setting replaces
// the default list and does not add to it, so https is refused once only "SHOP" is listed.
TEST_F(SafariSchemesTest, SchemesComeFromTheSettingInAnyCase) {
  EXPECT_TRUE(TVXSFSafariViewControllerClass(tvx::URL::parse("https://a.example/")));
  EXPECT_FALSE(TVXSFSafariViewControllerClass(tvx::URL::parse("shop://x")));
  EXPECT_FALSE(TVXSFSafariViewControllerClass(std::nullopt));
  // The number 1 is not a usable scheme: it is reported as an error and skipped, while the entry
  // after it still takes effect.
  setSettings({{"tvxs:safariviewcontroller_supported_schemes", tvx::Array{1, "SHOP"}}});
  EventRecorder events;
  EXPECT_TRUE(TVXSFSafariViewControllerClass(tvx::URL::parse("shop://x")));
  EXPECT_FALSE(TVXSFSafariViewControllerClass(tvx::URL::parse("https://a.example/")));
  events.settle();
  // Stops the test on an empty list, since the next line reads its first element.
  ASSERT_FALSE(events.errorMessages().empty());
  EXPECT_EQ(events.errorMessages()[0], "Invalid scheme in TVXSettingsKeySafariViewControllerSupportedSchemes 1");
}

}  // namespace
