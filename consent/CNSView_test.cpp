/*
 * Drives a consent view through a form page and checks what crosses between page and native code:
 * how a load ends, where the web view is parked, which frames may act, and what the page's actions
 * change. A test usually makes its view with load(), waits for `loads` to fill, then runs script
 * in the page through evaluate. Calls into the page are read back from its cnsCalls array. For
 * actions sent by the page, tests wait until cnsQueue is empty or for a visible result, and drain
 * the main queue before checking that nothing more happened.
 */
#include "consent/CNSView.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "TavrixMobileAds/CNSConsentInformation.h"
#include "consent/CNSMainWindowView.h"
#include "platform/uikit/Window.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "testing/ConsentTest.h"

namespace {

using tvx::Value;
using tvx::adserver::ConsentEndpoint;

// Gives the test page its origin. The data: pages used below do not share it, which is what the
// origin test relies on.
constexpr const char* kFormBase = "https://form.tavrix.example/consent/";

class CNSViewTest : public tvx::testing::ConsentTest {
 protected:
  // A view loading `html`; its load results land in `loads`.
  std::shared_ptr<CNSView> load(const std::string& html, const std::string& base = kFormBase) {
    auto view = CNSView::create(tvx::Rect(0, 0, 390, 844));
    view->loadHTMLFormBaseURLCompletionHandler(html, tvx::URL::parse(base),
                                               [this](const tvx::ErrorRef& error) { loads.push_back(error); });
    return view;
  }
  // Returns the arguments of the page's recorded calls of `fn`, in call order. The page is asked
  // afresh each time, so this can be polled in runUntil. `fn` is pasted into a quoted script
  // string and must not contain a quote.
  Value calls(const std::shared_ptr<CNSView>& view, const std::string& fn) {
    return evaluate(view->webView(), "cnsCalls.filter(c => c.fn === '" + fn + "').map(c => c.arg)");
  }
  // One entry per finished load; a null entry is a load that succeeded, so tests check the size
  // before the entry.
  std::vector<tvx::ErrorRef> loads;
};

TEST_F(CNSViewTest, LoadCompleteStatusEndsTheLoadOnce) {
  struct Case {
    const char* status;
    const char* error;  // null: no error
  } cases[] = {{"ok", nullptr}, {"", "No information."}, {"Error: broke", "Error: broke"}, {"ERROR", "ERROR"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The wait below ends as soon as `loads` is non-empty, so a result left from the previous case
    // would end it too early.
    loads.clear();
    auto view = load(ConsentEndpoint::formPage(std::string(c.status)));
    ASSERT_TRUE(runUntil([&] { return !loads.empty(); }));
    if (c.error) {
      ASSERT_TRUE(loads[0]);
      EXPECT_EQ(loads[0]->code(), 5);
      // For "Error: broke" the prefix matches in any case, so the whole text becomes the
      // description; the empty status gets the fixed text instead.
      EXPECT_EQ(loads[0]->localizedDescription(), c.error);
    } else {
      EXPECT_FALSE(loads[0]);
    }
    // A report without a status would count as an error, so if the handler were still set, a
    // second entry would show up in `loads`.
    evaluate(view->webView(), "cnsSend('load_complete')");  // no args: no status
    ASSERT_TRUE(runUntil([&] { return evaluate(view->webView(), "cnsQueue.length") == Value(0); }));
    // The load handler is called through the main queue; counting before the drain could miss a
    // second call.
    drainMainQueue();
    EXPECT_EQ(loads.size(), 1u);
  }
}

TEST_F(CNSViewTest, APageThatNeverReportsTimesOutAfterSixtySeconds) {
  // Set before the load, so that the load's timeout runs on the clock that advance() moves.
  useMockTime();
  auto view = load(ConsentEndpoint::formPage(std::nullopt));
  // 59.9 s must not end the load and 0.1 s more must, which pins the limit at 60 s.
  advance(59.9);
  EXPECT_TRUE(loads.empty());
  advance(0.1);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0]->code(), 8);
  EXPECT_EQ(loads[0]->localizedDescription(), "Consent form load timed out.");
  // A report that comes after the timeout finds the load already ended and must not add a second
  // result.
  evaluate(view->webView(), "cnsSend('load_complete', {status: 'ok'})");
  advance(0.1);
  EXPECT_EQ(loads.size(), 1u);
}

TEST_F(CNSViewTest, AnEndedContentProcessEndsAPendingLoadWithAnError) {
  auto view = load(ConsentEndpoint::formPage(std::nullopt));
  // This page never reports a status, so the end of its process is what ends the load here.
  view->webView()->terminateWebContentProcessForTesting();
  ASSERT_TRUE(runUntil([&] { return !loads.empty(); }));
  ASSERT_TRUE(loads[0]);
  EXPECT_EQ(loads[0]->domain(), "com.tavrix.lorvel");
  EXPECT_EQ(loads[0]->code(), 5);
}

TEST_F(CNSViewTest, TheParkingViewFollowsTheKeyWindowAndTakesNoTouches) {
  auto view = load(ConsentEndpoint::formPage());
  auto placeholder = CNSPlaceholderView();
  EXPECT_FALSE(placeholder->window());  // no window yet
  EXPECT_EQ(view->webView()->superview(), std::static_pointer_cast<tvx::View>(placeholder));

  auto first = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  // With a subview already in the window, the front() check below proves that the parking view is
  // inserted beneath the content and not appended above it.
  first->addSubview(tvx::View::create(tvx::Rect(0, 0, 10, 10)));
  first->makeKeyAndVisible();
  EXPECT_EQ(placeholder->window(), first);
  EXPECT_EQ(first->subviews().front(), std::static_pointer_cast<tvx::View>(placeholder));
  auto second = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  second->makeKeyAndVisible();
  EXPECT_EQ(placeholder->window(), second);
  EXPECT_EQ(placeholder->alpha(), 0.01);
  // Even a point inside the parking view hits nothing, so touches go on to the window's own
  // content.
  EXPECT_FALSE(placeholder->hitTest(tvx::Point{0, 0}, nullptr));
  // Taken out of its window, it goes back at once.
  placeholder->removeFromSuperview();
  // Checked without draining the main queue, so the return has to happen within the removal
  // itself.
  EXPECT_EQ(placeholder->window(), second);
}

TEST_F(CNSViewTest, OnlyTheFormsMainFrameDrivesTheSDKAndTheBrowserOpensWebPagesOnly) {
  // Pages of other origins (data: URLs here, as the web view fetches nothing else in tests).
  auto dataURL = [](const std::string& script) {
    std::string text = "<html><body><script>" + script + "</script></body></html>";
    // Base64 keeps the script's quotes and angle brackets out of the iframe's src attribute and
    // out of the quoted script string used further down.
    return "data:text/html;base64," + tvx::base64Encode(text.data(), text.size());
  };
  // Yields a script expression, not a finished URL: the page itself encodes the arguments. For the
  // key IABTCF_top they are {"IABTCF_top":1}.
  auto write = [](const std::string& key) {
    return "'consent://form?action=write&args=' + encodeURIComponent('{\"" + key + "\":1}')";
  };
  // Iframes that navigate themselves, the top frame, and the top frame from a promise job.
  auto view = load(ConsentEndpoint::formPage() + "<iframe src=\"" +
                   dataURL("location = " + write("IABTCF_iframe") + ";") + "\"></iframe><iframe src=\"" +
                   dataURL("top.location = " + write("IABTCF_top") + ";") + "\"></iframe><iframe src=\"" +
                   dataURL("Promise.resolve().then(() => { top.location = " + write("IABTCF_job") + "; });") +
                   "\"></iframe>");
  ASSERT_TRUE(runUntil([&] { return !loads.empty(); }));
  // The record of opened URLs belongs to the shared application, so only entries added after this
  // count are compared.
  size_t openedBefore = tvx::Application::sharedApplication()->openedURLsForTesting().size();
  // The write from the form's own main frame is the counterpart to the iframes' attempts: the same
  // action must store its key here. Of the browser requests only the http and https strings may
  // open; the other schemes and the number 7 must be dropped.
  evaluate(view->webView(), R"(
      cnsSend('write', {IABTCF_main: 1});
      cnsSend('browser', {url: 'https://www.tavrix.example/privacy'});
      cnsSend('browser', {url: 'javascript:alert(1)'});
      cnsSend('browser', {url: 'tel:123'});
      cnsSend('browser', {url: 'file:///etc/passwd'});
      cnsSend('browser', {url: 7});
      cnsSend('browser', {url: 'http://www.tavrix.example/x'});)");
  ASSERT_TRUE(runUntil([&] { return evaluate(view->webView(), "cnsQueue.length") == Value(0); }));
  drainMainQueue();
  auto defaults = tvx::UserDefaults::standard();
  EXPECT_EQ(defaults->objectForKey("IABTCF_main"), Value(1));
  EXPECT_FALSE(defaults->objectForKey("IABTCF_iframe"));
  EXPECT_FALSE(defaults->objectForKey("IABTCF_top"));
  EXPECT_FALSE(defaults->objectForKey("IABTCF_job"));
  std::vector<std::string> opened;
  const auto& records = tvx::Application::sharedApplication()->openedURLsForTesting();
  for (size_t i = openedBefore; i < records.size(); ++i) opened.push_back(records[i].url);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://www.tavrix.example/privacy", "http://www.tavrix.example/x"}));

  // A link away from the form loads inside the web view; that page cannot write keys.
  std::string other = dataURL("location = " + write("IABTCF_foreign") + ";");
  // This time the main frame itself leaves the form, so being the main frame is not enough: the
  // page's origin must also be the form's.
  evaluate(view->webView(), "window.location = '" + other + "'");
  ASSERT_TRUE(runUntil([&] { return view->webView()->URL() == other; }));
  drainMainQueue();
  EXPECT_FALSE(defaults->objectForKey("IABTCF_foreign"));
}

TEST_F(CNSViewTest, PageActionsReachTheConsentInformationAndTheTransparencyStatus) {
  replyWithForm("CONSENT_SIGNAL_COLLECT_CONSENT");
  // The shared consent information gets its form first, so the checks at the end can see what the
  // page's actions changed.
  ASSERT_FALSE(update());
  auto view = load(ConsentEndpoint::formPage());
  ASSERT_TRUE(runUntil([&] { return !loads.empty(); }));
  std::vector<tvx::ErrorRef> dismissals;
  view->setDismissCompletion([&](const tvx::ErrorRef& error) { dismissals.push_back(error); });

  view->updateFormState();
  ASSERT_TRUE(runUntil([&] { return calls(view, "att").size() == 1; }));
  // Each request is answered on a page timer of its own: one after the other keeps their order.
  evaluate(view->webView(), "cnsSend('request_idfa_consent');");
  ASSERT_TRUE(runUntil([&] { return calls(view, "att").size() == 2; }));
  evaluate(view->webView(), "cnsSend('start_transparency_status_updates');");
  ASSERT_TRUE(runUntil([&] { return calls(view, "att").size() == 3; }));
  tvx::Application::sharedApplication()->finishLaunchingForTesting();
  tvx::Application::sharedApplication()->moveToStateForTesting(tvx::ApplicationState::Background);
  // Only a return from the background counts as coming to the foreground, so the application has
  // to leave the active state first.
  tvx::Application::sharedApplication()->moveToStateForTesting(tvx::ApplicationState::Active);
  ASSERT_TRUE(runUntil([&] { return calls(view, "att").size() == 4; }));
  std::vector<int64_t> reasons;
  Value att = calls(view, "att");
  for (const auto& call : att.arrayValue()) {
    EXPECT_EQ(call["attmas"].integerValue(), 100);
    reasons.push_back(call["reason"].integerValue());
  }
  // In call order: 1 from updateFormState, 1 from request_idfa_consent, 3 from
  // start_transparency_status_updates and 2 from the return to the foreground.
  EXPECT_EQ(reasons, (std::vector<int64_t>{1, 1, 3, 2}));

  // The first dismiss carries a status that does not begin with "error", so the completion gets no
  // error. The second has no status and would give an error, but the completion has been used up
  // by then.
  evaluate(view->webView(), "cnsSend('clear', {keys: ['cns_status']}); cnsSend('mark_form_void'); "
                            "cnsSend('dismiss', {status: 'CONSENT_SIGNAL_PERSONALIZED_ADS'}); cnsSend('dismiss');");
  ASSERT_TRUE(runUntil([&] { return !dismissals.empty(); }));
  // Lets a wrongly queued second completion run before the dismissals are counted.
  drainMainQueue();
  EXPECT_EQ(dismissals.size(), 1u);
  EXPECT_FALSE(dismissals[0]);
  auto info = CNSConsentInformation::sharedInstance();
  EXPECT_EQ(info->formStatus(), 2);
  EXPECT_FALSE(state()->wallHTML());
  // The second dismiss had no status: unknown (applied once its action has been handled).
  EXPECT_TRUE(runUntil([&] { return info->consentStatus() == 0; }));
}

TEST_F(CNSViewTest, AppAssetsCarryNameIconAndStoredConsentStrings) {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  // The icon is looked up beside the Info.plist, so the folder is the plist's path cut at its last
  // slash.
  std::string folder = infoPlistPath().substr(0, infoPlistPath().rfind('/'));
  // The file must exist before anything asks for the icon, as the icon text is computed once and
  // then kept.
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data(png, sizeof png), folder + "/AppIcon60x60.png"));
  // Only the second name has a file, and the list gives it without the ".png" extension.
  setInfoPlistValue("CFBundleIcons", Value::dictionary({{"CFBundlePrimaryIcon",
                                                         Value::dictionary({{"CFBundleIconFiles",
                                                                             Value::array({"AppIcon40x40", "AppIcon60x60"})}})}}));
  tvx::UserDefaults::standard()->setObject("CPstored", "IABTCF_TCString");
  auto view = load(ConsentEndpoint::formPage());
  ASSERT_TRUE(runUntil([&] { return !loads.empty(); }));
  evaluate(view->webView(), "cnsSend('configure_app_assets')");
  ASSERT_TRUE(runUntil([&] { return calls(view, "assets").size() == 1; }));
  auto assets = calls(view, "assets")[0];
  EXPECT_EQ(assets["app_name"], Value("Test App"));
  EXPECT_EQ(assets["app_icon"], Value("data:image/png;base64," + tvx::base64Encode(png, sizeof png)));
  // Compares the whole map, so a stored default that is not a consent string would fail the test
  // if it were sent to the page.
  EXPECT_EQ(assets["stored_infos_map"], Value::dictionary({{"IABTCF_TCString", "CPstored"}}));
}

}  // namespace
