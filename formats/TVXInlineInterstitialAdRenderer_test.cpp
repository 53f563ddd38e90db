/*
 * Feeds ad configurations through the render pipeline and checks the content, the screen and the
 * errors that come back. A test takes configuration(), overrides some keys and hands it to
 * render(), which wraps it in a one-entry server response and waits for the completion;
 * renderContent() adds the expectation of no errors and a single ad. From that content,
 * controllerOf() and evaluate() reach the view controller and the page, so a test can act as the
 * creative. The creative's actions are held back until TVXNotificationAdAttachedToFormat is
 * posted, so tests that send them post it first.
 */
#include "formats/TVXInlineInterstitialAdRenderer.h"

#include <gmock/gmock.h>

#include <mutex>

#include "core/TVXApplication.h"
#include "core/TVXRenderPipeline.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "formats/TVXAdCloseMonitor.h"
#include "formats/TVXAdPresenter.h"
#include "formats/TVXFullScreenAd.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXClickProtection.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "settings/TVXSettings.h"
#include "testing/Creatives.h"
#include "testing/KeyWindow.h"
#include "testing/ScriptPageTest.h"
#include "testing/media/MediaFiles.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXOpenActionMonitor.h"
#include "web/TVXVideoActionMonitor.h"
#include "web/TVXWebAdView.h"

namespace {

using ::testing::ElementsAre;
using tvx::Dictionary;
using tvx::Value;

// Writes its four callbacks into one list, so a test can check their order against each other and
// not just that they came.
struct Delegate : TVXFullScreenContentDelegate {
  void adDidRecordClick(const tvx::ObjectRef&) override { events.push_back("click"); }
  void adWillPresentFullScreenContent(const tvx::ObjectRef&) override { events.push_back("willPresent"); }
  void adWillDismissFullScreenContent(const tvx::ObjectRef&) override { events.push_back("willDismiss"); }
  void adDidDismissFullScreenContent(const tvx::ObjectRef&) override { events.push_back("didDismiss"); }
  std::vector<std::string> events;
};

// Every notification of one name, as posted.
struct Posted {
  // The null object leaves the sender open, so posts of this name from different objects are all
  // recorded. The block captures this, so the observer has to go before the members do; the
  // destructor body runs first and removes it.
  explicit Posted(const char* name) {
    token = TVXNotificationCenter::sharedInstance()->addObserverForName(name, nullptr, nullptr, [this](const tvx::Notification& n) {
      std::lock_guard lock(mutex);
      notes.push_back(n);
    });
  }
  ~Posted() { TVXNotificationCenter::sharedInstance()->removeEventObserver(token); }
  std::mutex mutex;
  std::vector<tvx::Notification> notes;
  tvx::NotificationObserverTokenRef token;
};

// Renders ad configurations through the render pipeline, over an app with a key window and a
// root view controller, with the creatives served by the local ad server.
class InlineInterstitialAdRendererTest : public tvx::testing::ScriptPageTest {
 protected:
  // The base set-up has to come first, because its reset would clear the factories installed here.
  void SetUp() override {
    ScriptPageTest::SetUp();
    TVXInstallOpenMonitorFactories();  // the test reset cleared the ones of start-up
    tvx::testing::serveCreatives(server());
    // These are brought up before any ad is rendered. The shared intermission, for one, registers
    // its observers on creation and would miss a presentation that came earlier.
    TVXApplication::sharedInstance();
    TVXApplicationStateEvents::sharedInstance();
    TVXIntermission::sharedInstance();
    auto keyWindow = tvx::testing::makeKeyWindow();
    app = keyWindow.app;
    window = keyWindow.window;
    root = keyWindow.root;
  }
  // A test stopped by a failed assertion can leave its ad on screen. It is dismissed and the
  // pending work is run while the contents are still held; only then are they let go and the base
  // torn down.
  void TearDown() override {
    if (root->presentedViewController()) root->dismissViewControllerAnimated(false, nullptr);
    runUntilIdle();
    ads.clear();
    ScriptPageTest::TearDown();
  }

  // The event recorder creative, rendered by the first-party interstitial renderer.
  static Dictionary configuration(Dictionary extra = {}) {
    Dictionary c{{"renderers", Value::array({"FirstPartyRendererInterstitial"})},
                 {"render_timeout_ms", 10000},
                 {"ad_type", "interstitial"},
                 {"ad", Dictionary{{"ad_html", tvx::testing::creativeFile("event_recorder.html")},
                                   {"ad_base_url", pageURL("/creatives/")}}}};
    // Keys are replaced whole, not merged: an override of "ad" loses both the HTML and the base
    // URL, so tests that change one set both.
    for (auto& [key, value] : extra) c[key] = value;
    return c;
  }

  // done tells a completion with nothing to report from one that has not come yet.
  struct Outcome {
    bool done = false;
    std::vector<TVXAdContentRef> ads;
    std::vector<tvx::ErrorRef> errors;
  };
  // Renders one configuration to its end, whether that is an ad or an error, and returns a copy of
  // what the completion received.
  Outcome render(const Dictionary& adConfiguration) {
    auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/1/unit")));
    auto response = std::make_shared<TVXServerResponse>(
        Dictionary{{"common", Dictionary{}}, {"ad_configs", Value::array({Value(adConfiguration)})}}, nullptr, tvx::Data());
    // Shared with the completion rather than kept on the stack, so that one arriving after the
    // wait below has given up still writes to live memory.
    auto outcome = std::make_shared<Outcome>();
    auto mutex = std::make_shared<std::mutex>();
    TVXRenderServerTransaction(std::make_shared<TVXServerTransaction>(request, response),
                               [outcome, mutex](const std::vector<TVXAdContentRef>& rendered, const std::vector<tvx::ErrorRef>& errors,
                                                const TVXResponseInfoRef&) {
                                 std::lock_guard lock(*mutex);
                                 outcome->ads = rendered;
                                 outcome->errors = errors;
                                 outcome->done = true;
                               });
    // The lock is taken anew for each poll and released between them, so the completion can get
    // in.
    EXPECT_TRUE(runUntil([&] {
      std::lock_guard lock(*mutex);
      return outcome->done;
    }));
    // Lets work queued behind the completion finish before the result is read.
    runUntilIdle();
    std::lock_guard lock(*mutex);
    return *outcome;
  }
  // Returns null, with the expectation on errors already recorded, unless exactly one ad came
  // back; callers assert on the result before using it.
  std::shared_ptr<TVXFullScreenAdContent> renderContent(const Dictionary& adConfiguration) {
    Outcome outcome = render(adConfiguration);
    EXPECT_TRUE(outcome.errors.empty());
    if (outcome.ads.size() != 1) return nullptr;
    auto content = std::dynamic_pointer_cast<TVXFullScreenAdContent>(outcome.ads[0]);
    // Keeps the content alive after the test body has dropped its own reference, until TearDown.
    ads.push_back(content);
    return content;
  }
  // Goes from the content to its presenter object and from there to the view controller. A link of
  // another type gives null.
  static std::shared_ptr<TVXFullScreenAdViewController> controllerOf(const std::shared_ptr<TVXFullScreenAdContent>& content) {
    auto presenter = std::dynamic_pointer_cast<TVXAdPresenter>(content->adController());
    return presenter ? std::dynamic_pointer_cast<TVXFullScreenAdViewController>(presenter->presenter()) : nullptr;
  }
  // The content must have a controller showing a web ad view, since neither cast is checked here.
  tvx::Value evaluate(const std::shared_ptr<TVXFullScreenAdContent>& content, const std::string& script) {
    auto view = std::dynamic_pointer_cast<TVXWebAdView>(controllerOf(content)->adView());
    return evaluateInWebView(view->webViewController()->webView(), script);
  }

  std::shared_ptr<tvx::Application> app;
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
  std::vector<std::shared_ptr<TVXFullScreenAdContent>> ads;
};

// Takes one ad through its whole life: rendered, presented, clicked and closed from within its own
// page.
TEST_F(InlineInterstitialAdRendererTest, RenderedShownClickedAndClosedByTheCreative) {
  // Checked first, so that a missing renderer registration shows up as such and not as a failed
  // render.
  ASSERT_NE(TVXRendererClassForKey("FirstPartyRendererInterstitial"), nullptr);
  auto content = renderContent(configuration());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->adFormat(), TVXAdFormatInterstitial);
  EXPECT_FALSE(content->isConsentForm());
  // Without "rewards" the content still has the default reward.
  ASSERT_NE(content->reward(), nullptr);
  EXPECT_EQ(content->reward()->type(), "");
  EXPECT_EQ(content->reward()->amount().stringValue(), "1");

  auto ad = TVXFullScreenAd::create(content, "unit-1", nullptr);
  auto delegate = std::make_shared<Delegate>();
  ad->setFullScreenContentDelegate(delegate);
  // As a load does once the content has its public ad: the creative's held-back actions go on.
  TVXPostNotification(TVXNotificationAdAttachedToFormat, content);
  ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, nullptr);
  runUntilIdle();
  auto controller = controllerOf(content);
  ASSERT_EQ(root->presentedViewController(), controller);

  // A click of the creative opens its URL through the app.
  app->installAppForSchemeForTesting("shop");
  evaluate(content, "go('vmsg://tvx/open?a=app&u=shop%3A%2F%2Fitem%2F1')");
  ASSERT_TRUE(runUntil([&] { return !app->openedURLsForTesting().empty(); }));
  EXPECT_EQ(app->openedURLsForTesting().back().url, "shop://item/1");

  // Starts recording before the creative asks to close, so the notification cannot slip by.
  Posted closes(TVXNotificationAdWillClose);
  evaluate(content, "go('vmsg://tvx/close')");
  ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));
  // The controller can be gone before the last delegate call is delivered; this lets it arrive.
  runUntilIdle();
  // The click falls between the two presentation phases, and the matcher also fails on a repeated
  // or extra callback.
  EXPECT_THAT(delegate->events, ElementsAre("willPresent", "click", "willDismiss", "didDismiss"));
  ASSERT_EQ(closes.notes.size(), 1u);
  EXPECT_EQ(closes.notes[0].userInfo[TVXAdCloseUserInfoKeyReason].stringValue(), "custom_close");
}

// The creative's video actions reach a native player beneath its web content.
TEST_F(InlineInterstitialAdRendererTest, TheCreativesVideoGetsAPlayerBeneathItsContent) {
  TVXInstallVideoActionMonitorFactory();  // the test reset cleared the one of start-up
  auto content = renderContent(configuration());
  ASSERT_NE(content, nullptr);
  TVXPostNotification(TVXNotificationAdAttachedToFormat, content);  // the held-back actions go on
  auto view = std::dynamic_pointer_cast<TVXWebAdView>(controllerOf(content)->adView());
  server().respond("/clip.mp4", tvx::adserver::Response::text(tvx::testing::mediaFile("clip.mp4"), 200, "video/mp4"));
  // Taken before the script runs, so the wait below looks for exactly one added view, whatever the
  // ad view already holds.
  size_t before = view->subviews().size();
  // Two messages: the first creates a player with a 100 by 50 frame at the origin, the second
  // gives it its source. The clip's URL is encoded so that its own punctuation does not break the
  // query, and the closing true gives the script a plain value to return.
  evaluate(content, "var post = function (q) { window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/video?' + q); };"
                    "post('action=new&x=0&y=0&w=100&h=50');"
                    "post('action=src&src=' + encodeURIComponent('" + pageURL("/clip.mp4") + "')); true");
  ASSERT_TRUE(runUntil([&] { return view->subviews().size() == before + 1; }));
  // Subviews are ordered from back to front, so the first one lies beneath the web content.
  EXPECT_NE(std::dynamic_pointer_cast<TVXVideoPlayerView>(view->subviews().front()), nullptr);
}

// Renders the base configuration with a few keys changed per case and compares format, consent
// flag, close button and reward. Cases without "rewards" expect the default reward, an empty type
// and an amount of 1.
TEST_F(InlineInterstitialAdRendererTest, ConfigurationShapesTheContent) {
  struct Case {
    const char* name;
    Dictionary extra;
    int64_t format;
    bool consent;
    bool closeButtonHidden;
    std::string rewardType;
    std::string rewardAmount;
  };
  const Dictionary rewards{{"rewards", Value::array({Value(Dictionary{{"rb_type", "gems"}, {"rb_amount", 5}})})}};
  const std::vector<Case> cases = {
      {"rewarded with its reward", [&] {
         // Starts from the shared rewards and adds the ad type, so the expected "gems" and "5"
         // come from the "rewards" entry alone.
         Dictionary d = rewards;
         d["ad_type"] = "rewarded";
         return d;
       }(), TVXAdFormatRewarded, false, false, "gems", "5"},
      {"a consent form whatever the ad type", {{"ad_type", "rewarded"}, {"is_consent", true}, {"consent_form_action_identifier", 4}},
       TVXAdFormatInterstitial, true, false, "", "1"},
      {"closable area disabled", {{"is_closable_area_disabled", true}}, TVXAdFormatInterstitial, false, true, "", "1"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message. A failed assertion below ends the test, so later cases
    // are then not run.
    SCOPED_TRACE(c.name);
    auto content = renderContent(configuration(c.extra));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->adFormat(), c.format);
    EXPECT_EQ(content->isConsentForm(), c.consent);
    EXPECT_EQ(controllerOf(content)->closeButton()->isHidden(), c.closeButtonHidden);
    ASSERT_NE(content->reward(), nullptr);
    EXPECT_EQ(content->reward()->type(), c.rewardType);
    EXPECT_EQ(content->reward()->amount().stringValue(), c.rewardAmount);
  }
}

TEST_F(InlineInterstitialAdRendererTest, ACreativeThatCancelsItsLoadYieldsItsErrorAndNoAd) {
  Dictionary c = configuration();
  // The page cancels from an inline script, while it is still loading.
  c["ad"] = Dictionary{{"ad_html", "<html><body><script>window.webkit.messageHandlers.tvxVMSGHandler.postMessage("
                                   "'vmsg://tvx/delayPageLoaded?cancel=1');</script></body></html>"},
                       {"ad_base_url", pageURL("/creatives/")}};
  Outcome outcome = render(c);
  EXPECT_TRUE(outcome.ads.empty());
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0]->code(), 7);
  EXPECT_EQ(outcome.errors[0]->localizedDescription(), "Creative cancelled delay page load request.");
}

TEST_F(InlineInterstitialAdRendererTest, HTMLOverTheSizeCapFailsTheRender) {
  Dictionary c = configuration();
  std::string html = "<html><body>" + std::string(2048, 'x') + "</body></html>";
  c["ad"] = Dictionary{{"ad_html", html}, {"ad_base_url", pageURL("/creatives/")}};
  // The markup around the 2048 letters is 12 and 14 bytes, so the HTML has 2074 bytes and the cap
  // is 2073: a single byte over is enough to fail.
  setSettings({{TVXSettingsKeyMaxCreativeHTMLBytes, static_cast<int64_t>(html.size()) - 1}});
  Outcome outcome = render(c);
  EXPECT_TRUE(outcome.ads.empty());
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0]->code(), 11);
}

TEST_F(InlineInterstitialAdRendererTest, ACreativeThatNeverFinishesLoadingTimesOutQuietly) {
  int dropped = 0;
  // Counts completion callbacks destroyed without having been called. It is installed before the
  // render, so that one lost on the timeout path is seen.
  tvx::setOnceCallbackDropHandler([&](const tvx::SourceLocation&) { ++dropped; });
  Dictionary c = configuration({{"render_timeout_ms", 500}});
  c["ad"] = Dictionary{{"ad_html", tvx::testing::creativeFile("delay_load.html")}, {"ad_base_url", pageURL("/creatives/")}};
  Outcome outcome = render(c);
  EXPECT_TRUE(outcome.ads.empty());
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0]->code(), 17);
  // Gives the timed-out render the chance to release what it still holds, so a dropped callback
  // would be counted before the check.
  runUntilIdle();
  EXPECT_EQ(dropped, 0);  // counted in builds with the once-callback checks
}

}  // namespace
