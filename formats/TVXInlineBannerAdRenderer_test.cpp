/*
 * Checks the inline banner renderer with HTML creatives, then the monitors that follow a banner's
 * size. The rendering tests build a configuration around one creative, hand it to a renderer
 * directly or through the pipeline, wait for the answer, and then inspect the delivered ad's view
 * tree, monitors and errors. The fixture holds on to the latest renderer, since a render ends once
 * its renderer is gone. The size monitor tests skip rendering and drive the monitors with
 * notifications, page scripts and layout. Posted notifications are followed by a wait, because
 * their effects may arrive later than the call.
 */
#include "formats/TVXInlineBannerAdRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/TVXRenderPipeline.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "diagnostics/TVXTwoFingersLongPressGestureRecognizer.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXContainerAdView.h"
#include "formats/TVXContentSizeMonitor.h"
#include "formats/TVXFluidContainerAdView.h"
#include "formats/TVXFluidSizedAdView.h"
#include "formats/TVXInterscrollerContainerAdView.h"
#include "formats/TVXMediationSizeChangeMonitor.h"
#include "formats/TVXSizedAdView.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXView.h"
#include "settings/TVXSettings.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXAdLoadMonitor.h"
#include "web/TVXAppEventMonitor.h"
#include "web/TVXWebAdView.h"
#include "web/TVXWebViewConfiguration.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

Value adSizeDictionary(TVXAdSize size) { return TVXDictionaryFromTVXAdSize(size); }

// A banner configuration for the creative's HTML, served from the creatives' folder.
Value bannerConfiguration(const std::string& html, TVXAdSize adSize, TVXAdSize containerSize, Dictionary extra = {}) {
  Dictionary c{{"renderers", Value::array({"FirstPartyRendererBanner"})},
               {"render_timeout_ms", 10000},
               {"ad", Dictionary{{"ad_html", html},
                                 {"ad_base_url", std::string("https://") + tvx::testing::kPageHost + "/creatives/"}}},
               {"ad_sizes", Value::array({adSizeDictionary(adSize)})},
               {"container_sizes", Value::array({adSizeDictionary(containerSize)})}};
  // Extra keys go in last and replace a default of the same name as a whole. Nested dictionaries
  // are not merged, so an extra "ad" would have to bring its own ad_html and ad_base_url.
  for (auto& [key, value] : extra) c[key] = value;
  return Value(std::move(c));
}

// Expects the array that belongs under ad_configs, so a caller with a single configuration wraps
// it first. The common part of the response is left empty, which leaves the configuration as the
// sole source of ad settings.
TVXServerTransactionRef transactionWith(Value configurations) {
  auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/1/banner")));
  auto response = std::make_shared<TVXServerResponse>(Dictionary{{"common", Dictionary{}}, {"ad_configs", configurations}},
                                                      nullptr, tvx::Data());
  return std::make_shared<TVXServerTransaction>(request, response);
}

// Depth-first search that tests the view itself before its subviews and goes through those in
// order, so the outermost match on the first matching branch wins. A null view gives null, which
// lets callers pass an adView() straight in.
template <class T>
std::shared_ptr<T> findView(const tvx::ViewRef& view) {
  if (!view) return nullptr;
  if (auto match = std::dynamic_pointer_cast<T>(view)) return match;
  for (const auto& subview : view->subviews()) {
    if (auto match = findView<T>(subview)) return match;
  }
  return nullptr;
}

// Fixture for renders that need a page host. Each call of render() replaces the held renderer, so
// a test that compares several ads keeps the ads, not the renderers.
class InlineBannerAdRendererTest : public tvx::testing::ScriptPageTest {
 protected:
  // The base set-up comes first because the creatives are registered on the server it provides.
  void SetUp() override {
    ScriptPageTest::SetUp();
    tvx::testing::serveCreatives(server());
  }

  // Collects what the completion handler was given. The count of calls is kept apart from the
  // payload, so a second answer shows up even if it carries the same ads. The fluid height starts
  // as NaN, which equals no number, so a height that was not recorded cannot pass an equality
  // check.
  struct Outcome {
    int calls = 0;
    std::vector<TVXAdContentRef> ads;
    std::vector<tvx::ErrorRef> errors;
    TVXAdRenderingMetadataRef metadata;
    double fluidHeightAtDelivery = std::nan("");
  };

  // Renders the configuration with a renderer of its own and waits for the answer.
  Outcome render(const Value& configuration) {
    // Shared with the handler rather than captured by reference: if the wait runs out, this method
    // returns while the handler may still be pending, and a late answer then writes to memory that
    // is still owned.
    auto outcome = std::make_shared<Outcome>();
    // Kept in the fixture so that the renderer outlives this call. Assigning it releases the
    // renderer of the previous render.
    renderer_ = std::make_shared<TVXInlineBannerAdRenderer>();
    renderer_->renderWithServerTransaction(
        transactionWith(Value::array({configuration})), configuration,
        TVXAdRenderingCompletionHandler([outcome](const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
                  const TVXAdRenderingMetadataRef& metadata) {
          ++outcome->calls;
          outcome->ads = ads;
          outcome->errors = errors;
          outcome->metadata = metadata;
          // The height is read inside the handler, since reading it after the wait would also
          // accept a height that arrived later than the ad. Banners without a fluid view leave the
          // NaN in place.
          if (!ads.empty()) {
            auto banner = std::dynamic_pointer_cast<TVXBannerAd>(ads[0]);
            if (auto fluid = banner ? findView<TVXFluidSizedAdView>(banner->adView()) : nullptr) {
              outcome->fluidHeightAtDelivery = fluid->contentHeight();
            }
          }
        }));
    EXPECT_TRUE(runUntil([&] { return outcome->calls > 0; }, 30));
    // Lets work that is still queued run before the outcome is copied, so that a second call of
    // the handler would be counted.
    runUntilIdle();
    return *outcome;
  }

  // Null stands both for a failed render and for a first ad that is not a banner, so tests assert
  // on the result before using it where a failure is plausible.
  static std::shared_ptr<TVXBannerAd> bannerOf(const Outcome& outcome) {
    return outcome.ads.empty() ? nullptr : std::dynamic_pointer_cast<TVXBannerAd>(outcome.ads[0]);
  }

  std::shared_ptr<TVXInlineBannerAdRenderer> renderer_;
};

// Goes through the pipeline instead of calling the renderer, so the configuration's renderer entry
// has to lead to a banner too. The second half follows one message from the creative's script to
// an observer of the ad.
TEST_F(InlineBannerAdRendererTest, RendersACreativeThroughThePipelineAndItsMessagesReachTheAd) {
  Value configuration = bannerConfiguration(tvx::testing::creativeFile("event_recorder.html"), TVXAdSizeBanner, TVXAdSizeBanner,
                                            {{"is_collapsible", true}});
  std::vector<TVXAdContentRef> ads;
  std::vector<tvx::ErrorRef> errors;
  bool done = false;
  TVXRenderServerTransaction(transactionWith(Value::array({configuration})),
                             [&](const std::vector<TVXAdContentRef>& a, const std::vector<tvx::ErrorRef>& e, const TVXResponseInfoRef&) {
                               // The pipeline answers on a global queue; the test reads on the main thread.
                               tvx::DispatchQueue::main()->async([&, a, e] {
                                 ads = a;
                                 errors = e;
                                 // Set after the results and on the thread that polls it, so the
                                 // wait cannot end with ads or errors still unset.
                                 done = true;
                               });
                             });
  ASSERT_TRUE(runUntil([&] { return done; }, 30));
  ASSERT_EQ(ads.size(), 1u);
  EXPECT_TRUE(errors.empty());
  auto banner = std::dynamic_pointer_cast<TVXBannerAd>(ads[0]);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->adFormat(), 0);
  EXPECT_FALSE(banner->isFluid());
  EXPECT_TRUE(banner->isCollapsible());
  ASSERT_TRUE(std::dynamic_pointer_cast<TVXContainerAdView>(banner->adView()));
  auto sized = findView<TVXSizedAdView>(banner->adView());
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->contentSize().width, 320);
  EXPECT_EQ(sized->contentSize().height, 50);
  auto webAdView = findView<TVXWebAdView>(banner->adView());
  ASSERT_TRUE(webAdView);

  // The creative's app event is held until the ad is attached to its format, then reaches the ad.
  std::vector<tvx::Notification> appEvents;
  auto observers = std::make_shared<TVXObserverCollection>();
  // Observes with the banner as the sender, so the event counts only if it is posted on behalf of
  // this ad and not of the web view.
  observers->addObserverForName(TVXMainThreadNotificationAdDidReceiveAppEvent, banner, nullptr,
                                [&](const tvx::Notification& n) { appEvents.push_back(n); });
  // The trailing true fixes the value of the script, whatever sendVMSG returns.
  evaluateInWebView(webAdView->webViewController()->webView(), "sendVMSG('vmsg://tvx/appEvent?name=color&info=red'); true");
  runUntilIdle();
  // Checked after the queues have gone idle, so an empty list means the event is being held back
  // and not merely late.
  EXPECT_TRUE(appEvents.empty());
  // Stands in for the format taking over the ad. This is the signal that releases the held event,
  // and the observer is already registered by then.
  TVXPostNotification(TVXNotificationAdAttachedToFormat, banner);
  ASSERT_TRUE(runUntil([&] { return !appEvents.empty(); }));
  EXPECT_EQ(appEvents[0].userInfo["name"], Value("color"));
  EXPECT_EQ(appEvents[0].userInfo["info"], Value("red"));
}

// The same 320 by 50 creative goes through three pairings of ad and container size, and the
// outermost view and the sized view inside it show which rule was applied.
TEST_F(InlineBannerAdRendererTest, ViewStackFollowsTheSizes) {
  const std::string html = tvx::testing::creativeFile("event_recorder.html");
  TVXAdSize fluidContainer = TVXFluidAdSizeFromCGSize({320, 0});
  {
    SCOPED_TRACE("fixed ad in a fluid container: open width, the ad's height");
    auto outcome = render(bannerConfiguration(html, TVXAdSizeBanner, fluidContainer));
    auto banner = bannerOf(outcome);
    ASSERT_TRUE(banner);
    EXPECT_TRUE(std::dynamic_pointer_cast<TVXFluidContainerAdView>(banner->adView()));
    auto sized = findView<TVXSizedAdView>(banner->adView());
    ASSERT_TRUE(sized);
    // The width has no fixed value, leaving it to the container, while the height stays at the
    // ad's 50. The container's own height of 0 is not taken over.
    EXPECT_EQ(sized->contentSize().width, tvx::kViewNoIntrinsicMetric);
    EXPECT_EQ(sized->contentSize().height, 50);
  }
  {
    SCOPED_TRACE("fixed ad in a larger fixed container: the container's size");
    auto outcome = render(bannerConfiguration(html, TVXAdSizeBanner, TVXAdSizeMediumRectangle));
    auto sized = findView<TVXSizedAdView>(bannerOf(outcome)->adView());
    ASSERT_TRUE(sized);
    // Both numbers come from the container: 300 by 250 replaces the ad's 320 by 50.
    EXPECT_EQ(sized->contentSize().width, 300);
    EXPECT_EQ(sized->contentSize().height, 250);
  }
  {
    SCOPED_TRACE("interscroller wins over a fluid container");
    auto outcome = render(bannerConfiguration(html, TVXAdSizeBanner, fluidContainer, {{"is_interscroller", true}}));
    // Both flags ask for a different outer view here, so the cast to the interscroller container
    // settles which one has priority. The sized view must sit directly inside it, hence no tree
    // search.
    auto container = std::dynamic_pointer_cast<TVXInterscrollerContainerAdView>(bannerOf(outcome)->adView());
    ASSERT_TRUE(container);
    EXPECT_TRUE(std::dynamic_pointer_cast<TVXSizedAdView>(container->adView()));
  }
  // The load monitor is still held after the ad has been delivered, not released by the answer.
  EXPECT_EQ(renderer_->adLoadMonitor() != nullptr, true);
}

// The developer tools' monitors join the rendered ad: the safe-browsing monitor when the
// configuration names a report URL, and the debug gesture on the ad's view.
TEST_F(InlineBannerAdRendererTest, TheSafeBrowsingMonitorAndTheDebugGestureJoinTheAd) {
  const std::string html = tvx::testing::creativeFile("event_recorder.html");
  // The plain banner is the baseline. Comparing against its monitor count keeps the test valid
  // when the set of monitors that go on an ordinary banner changes.
  auto plain = bannerOf(render(bannerConfiguration(html, TVXAdSizeBanner, TVXAdSizeBanner)));
  auto reported = bannerOf(render(bannerConfiguration(
      html, TVXAdSizeBanner, TVXAdSizeBanner, {{"safe_browsing", Dictionary{{"report_url", "https://sb.tavrix.example/report"}}}})));
  // Open Measurement, when enabled, adds its verification monitor.
  auto measured = bannerOf(render(bannerConfiguration(
      html, TVXAdSizeBanner, TVXAdSizeBanner,
      {{"enable_omid", true}, {"omid_settings", Dictionary{{"media_type", 1}}}, {"content_url", "https://content.example/"}})));
  ASSERT_TRUE(plain && reported && measured);
  // Exactly one more than the baseline, so a monitor that is attached twice fails as well as one
  // that is missing.
  EXPECT_EQ(reported->monitorCount(), plain->monitorCount() + 1);
  EXPECT_EQ(measured->monitorCount(), plain->monitorCount() + 1);
  for (const auto& banner : {plain, reported}) {
    // Counts the recognizers of this type instead of looking for one, because a gesture attached
    // twice would answer each press twice.
    const auto recognizers = banner->adView()->gestureRecognizers();
    EXPECT_EQ(std::count_if(recognizers.begin(), recognizers.end(),
                            [](const auto& r) { return std::dynamic_pointer_cast<TVXTwoFingersLongPressGestureRecognizer>(r) != nullptr; }),
              1);
  }
}

// The creative cancels from its first scripts, while the page itself still loads. One call with
// one error after the queues are idle shows that the page's own end of load does not bring a
// second answer.
TEST_F(InlineBannerAdRendererTest, CreativeThatCancelsItsLoadGivesItsErrorAlone) {
  std::string html = "<script src=\"event_recorder.js\"></script><script>sendVMSG('vmsg://tvx/delayPageLoaded?cancel=1');</script>";
  auto outcome = render(bannerConfiguration(html, TVXAdSizeBanner, TVXAdSizeBanner));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.ads.empty());
  ASSERT_EQ(outcome.errors.size(), 1u);
  // A failed render still hands over metadata, so the network class name is known for errors too.
  ASSERT_TRUE(outcome.metadata);
  EXPECT_EQ(outcome.metadata->adNetworkClassName(), std::optional<std::string>(TVXTavrixAdNetworkClassName));
}

// Renders the same HTML on both sides of the limit. With a creative of 1000 bytes, a cap of 999
// refuses it and a cap of 1000 lets it through, so the cap itself is an allowed size.
TEST_F(InlineBannerAdRendererTest, HTMLOverTheSizeCapFailsTheRender) {
  const std::string html = tvx::testing::creativeFile("event_recorder.html");
  auto size = static_cast<int64_t>(html.size());
  tvx::testing::EventRecorder recorder;
  setSettings({{TVXSettingsKeyMaxCreativeHTMLBytes, size - 1}});
  // The web view's options are not read for a refused creative: no user agent refusal.
  const Dictionary options{{"custom_user_agent", "UA\nX"}, {"is_scroll_enabled", true}};
  auto refused = render(bannerConfiguration(html, TVXAdSizeBanner, TVXAdSizeBanner, options));
  EXPECT_TRUE(refused.ads.empty());
  ASSERT_EQ(refused.errors.size(), 1u);
  EXPECT_EQ(refused.errors[0]->code(), 11);
  recorder.settle();
  // The cap's message has to be the sole error event. The line break in the user agent would add a
  // second one if the options had been read.
  EXPECT_EQ(recorder.errorMessages().size(), 1u);
  auto messages = recorder.errorMessages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("max_creative_html_bytes") != std::string::npos; }),
            1);
  setSettings({{TVXSettingsKeyMaxCreativeHTMLBytes, size}});
  // The same options now serve as the counterpart: the accepted creative does get its options
  // read, so the user agent refusal appears.
  auto banner = bannerOf(render(bannerConfiguration(html, TVXAdSizeBanner, TVXAdSizeBanner, options)));
  ASSERT_TRUE(banner);
  recorder.settle();
  messages = recorder.errorMessages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("user agent refused") != std::string::npos; }),
            1);
  auto webAdView = findView<TVXWebAdView>(banner->adView());
  ASSERT_TRUE(webAdView);
  // A refused user agent does not take the other options with it: scrolling is still applied.
  EXPECT_TRUE(webAdView->configuration()->scrollEnabled());
}

// Drops the renderer in the middle of a load. The handler must stay uncalled, and its loss must
// not be counted by the drop handler either, which means the renderer has released it from the
// duty to be called.
TEST_F(InlineBannerAdRendererTest, ADroppedRendererIgnoresTheCreativesLateLoad) {
  int dropped = 0;
  tvx::setOnceCallbackDropHandler([&](const tvx::SourceLocation&) { ++dropped; });
  int calls = 0;
  Value configuration = bannerConfiguration(tvx::testing::creativeFile("delay_load.html"), TVXAdSizeBanner, TVXAdSizeBanner);
  auto renderer = std::make_shared<TVXInlineBannerAdRenderer>();
  renderer->renderWithServerTransaction(
      transactionWith(Value::array({configuration})), configuration,
      TVXAdRenderingCompletionHandler([&](const std::vector<TVXAdContentRef>&, const std::vector<tvx::ErrorRef>&,
                                          const TVXAdRenderingMetadataRef&) { ++calls; }));
  // One start delay without its match means the creative has asked to hold its load and has not
  // let go. Dropping the renderer earlier would test a load that had hardly begun.
  ASSERT_TRUE(runUntil([&] { return renderer->adLoadMonitor() && renderer->adLoadMonitor()->unmatchedStartDelayCount() == 1; }));
  renderer.reset();  // the render is cancelled while the creative holds its load back
  runUntilIdle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(dropped, 0);
}

// A fluid ad is delivered only once the page answered its content height. A height the page
// cannot mean (empty, negative, not finite, not a number) is refused with an error event and
// answered as the no-intrinsic-metric value.
TEST_F(InlineBannerAdRendererTest, FluidAdArrivesWithItsContentHeight) {
  auto outcome = render(bannerConfiguration(tvx::testing::creativeFile("fluid_banner.html"), TVXAdSizeFluid, TVXAdSizeFluid));
  auto banner = bannerOf(outcome);
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->isFluid());
  // This value was taken inside the completion handler, so 120 proves that the height was there
  // before the ad was handed over.
  EXPECT_EQ(outcome.fluidHeightAtDelivery, 120);
  auto webAdView = findView<TVXWebAdView>(banner->adView());
  ASSERT_TRUE(webAdView);

  // Three kinds of expectation share the error field: null means no message about a height, an
  // empty text accepts any message that mentions a height, and other text must appear in that
  // message. The answers are JavaScript source, so '64' is a string that still has to yield 64,
  // while '' is an empty string and yields the no-intrinsic-metric value.
  struct Case {
    const char* answer;
    double height;
    const char* error;
  } cases[] = {
      {"80.5", 80.5, nullptr},
      {"'64'", 64, nullptr},
      {"''", tvx::kViewNoIntrinsicMetric, "Could not get content height from ad JavaScript."},
      {"undefined", tvx::kViewNoIntrinsicMetric, "Could not get content height from ad JavaScript."},
      {"-5", tvx::kViewNoIntrinsicMetric, "Not a valid height value:"},
      {"Infinity", tvx::kViewNoIntrinsicMetric, ""},
      {"NaN", tvx::kViewNoIntrinsicMetric, ""},
      {"[1]", tvx::kViewNoIntrinsicMetric, "Not a valid height value:"},
  };
  // A bare object is enough as the ad, since the monitor is asked for heights directly and the
  // answer comes through the callback.
  auto ad = std::make_shared<tvx::Object>();
  auto monitor = TVXContentSizeMonitor::create(webAdView, ad);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // A new recorder for each case keeps messages of earlier answers out of the count.
    tvx::testing::EventRecorder recorder;
    // Redefines the page's function in place, so one loaded page serves the whole table.
    evaluateInWebView(webAdView->webViewController()->webView(),
                      std::string("ZEPH_GetContentHeight = function () { return ") + c.answer + "; }; true");
    // Optional, because the refused answers produce a real value too, and a wait on the number
    // alone could not tell an answer from none.
    std::optional<double> answer;
    monitor->updateContentHeightWithCompletionHandler([&](double height) { answer = height; });
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, c.height);
    recorder.settle();
    auto messages = recorder.errorMessages();
    // With no expected text the second condition is open, so any message about a height sets the
    // flag and the comparison below fails. For "-5" the message needs both "height" and "Not a
    // valid height value:".
    bool reported = std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
      return m.find("height") != std::string::npos && (c.error == nullptr || m.find(c.error) != std::string::npos);
    });
    EXPECT_EQ(reported, c.error != nullptr) << (messages.empty() ? "" : messages.back());
  }
}

// Adds nothing to the fixture and exists to give the size monitor tests a suite name of their own.
class ContentSizeMonitorTest : public InlineBannerAdRendererTest {};

// Seven actions give two posts and four errors: 90 is posted, 90.0 repeats it and is ignored, the
// missing height counts as 0 and is posted, and the remaining four are refused. The refused ones
// must not change the last height, or the repeated 90.0 would be posted again.
TEST_F(ContentSizeMonitorTest, ActionHeightsArePostedOnceAndInvalidOnesRefused) {
  auto webAdView = TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), TVXEventContext::rootContext());
  auto ad = std::make_shared<tvx::Object>();
  auto monitor = TVXContentSizeMonitor::create(webAdView, ad);
  // The view's first layout asks the empty page for its height; let that answer come first.
  bool asked = false;
  monitor->updateContentHeightWithCompletionHandler([&](double) { asked = true; });
  ASSERT_TRUE(runUntil([&] { return asked; }));
  runUntilIdle();
  std::vector<Value> posted;
  auto observers = std::make_shared<TVXObserverCollection>();
  observers->addObserverForName(TVXNotificationAdSizeDidChange, ad, nullptr,
                                [&](const tvx::Notification& n) { posted.push_back(n.userInfo["height"]); });
  // A null value leaves the key out altogether, which is how the missing height is produced.
  // Waiting inside the helper keeps the actions in order, so each one is compared with the height
  // left by the one before.
  auto send = [&](Value height) {
    Dictionary parameters;
    if (!height.isNull()) parameters["height"] = height;
    TVXPostNotification(TVXNotificationReceivedActionUpdateContentSize, webAdView,
                        Value(Dictionary{{"parameters", parameters}}));
    runUntilIdle();
  };
  tvx::testing::EventRecorder recorder;
  send(Value("90"));
  send(Value("9O"));             // not a number: refused
  send(Value(90.0));             // repeated: nothing
  send(Value(-1.0));             // negative: refused
  send(Value(std::nan("")));     // NaN: refused
  send(Value(INFINITY));         // infinite: refused
  send(Value());                 // missing: 0
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].doubleValue(), 90);
  EXPECT_EQ(posted[1].doubleValue(), 0);
  EXPECT_EQ(monitor->lastObservedContentHeight(), 0);
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages().size(), 4u);

  // Once the ad is gone nothing is posted.
  ad.reset();
  posted.clear();
  // 40 differs from the last height, 0, so the rule against repeats cannot be what keeps the list
  // empty.
  monitor->updateContentHeight(40);
  EXPECT_TRUE(posted.empty());
}

class FakeMediatedBanner : public TVXMediationBannerAd {
 public:
  explicit FakeMediatedBanner(bool answers) : answers_(answers) {}
  // No view is needed, as the test passes the container and the sized view to the monitor itself.
  std::shared_ptr<tvx::View> view() const override { return nullptr; }
  bool respondsToSelector(std::string_view selector) const override { return answers_ && selector == "changeAdSizeTo:"; }
  void changeAdSizeTo(TVXAdSize adSize) override { sizes.push_back(adSize); }
  std::vector<TVXAdSize> sizes;

 private:
  const bool answers_;
};

// Runs the same resize for an adapter that does not support size changes and for one that does.
TEST_F(ContentSizeMonitorTest, MediatedBannerHearsOfContainerSizeChangesOnlyWhenItAsks) {
  auto context = TVXEventContext::rootContext();
  for (bool answers : {false, true}) {
    SCOPED_TRACE(answers);
    auto adapterAd = std::make_shared<FakeMediatedBanner>(answers);
    auto container = TVXContainerAdView::create(tvx::Rect(0, 0, 320, 50), context);
    auto banner = std::make_shared<TVXBannerAd>(context, container, nullptr);
    auto sized = TVXSizedAdView::create(tvx::View::create(tvx::Rect(0, 0, 320, 50)), {320, 50}, context, banner);
    size_t before = banner->monitorCount();
    // Added before the frame changes, since the resize is what the monitor has to notice. For the
    // adapter without support no monitor is added, and the count stays as it was.
    TVXMediationSizeChangeMonitor::addMonitorToAd(*banner, container, sized, adapterAd);
    EXPECT_EQ(banner->monitorCount(), before + (answers ? 1 : 0));
    container->setFrame(tvx::Rect(0, 0, 300, 250));
    container->layoutIfNeeded();
    runUntilIdle();
    if (!answers) {
      EXPECT_TRUE(adapterAd->sizes.empty());
      continue;
    }
    // One layout pass gives one call with 300 by 250, and the sized view is brought to the same
    // size, so adapter and view tree agree.
    ASSERT_EQ(adapterAd->sizes.size(), 1u);
    EXPECT_TRUE(TVXAdSizeEqualToSize(adapterAd->sizes[0], TVXAdSizeMediumRectangle));
    EXPECT_EQ(sized->contentSize().width, 300);
    EXPECT_EQ(sized->contentSize().height, 250);
  }
}

}  // namespace
