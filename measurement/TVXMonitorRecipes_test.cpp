/*
 * Checks which monitors each recipe adds, in which order and with which arguments, and that the
 * real ones work together on a web ad view in a window. Recording owners keep what they are given,
 * and kindOf turns each monitor into a short name, so a test compares a whole recipe with one
 * list. Monitors of other subsystems are replaced by MadeMonitor objects from recording factories,
 * while those of measurement are real. Time is mocked by the fixture, so sampling and the
 * performance stall move on when a test advances the clock.
 */
#include "measurement/TVXMonitorRecipes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "diagnostics/TVXAnalytics.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXAdExposureMonitor.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXAdVisibilityMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXImpressionMonitor.h"
#include "measurement/TVXManualImpressionMonitor.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "measurement/TVXOnePixelImpressionMonitor.h"
#include "measurement/TVXPaidEventMonitor.h"
#include "measurement/TVXScrollMonitor.h"
#include "measurement/TVXViewVisibilityChangeMonitor.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "platform/foundation/Clock.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXAnalyticsEventMonitor.h"
#include "web/TVXWebAdView.h"

namespace {

using Kinds = std::vector<std::string>;

// A monitor made by an installed factory: its name and what it was given, in argument order
// (by identity only: a real monitor holds its ad and views weakly).
using Identities = std::vector<const tvx::Object*>;
// Stands for a monitor of another subsystem. The pointers in `objects` own nothing and serve only
// for comparison, so the record does not keep an ad or view alive.
struct MadeMonitor : tvx::Object {
  std::string name;
  Identities objects;
  tvx::Value storeKitParameters;
  bool flag = false;
};

// A MadeMonitor answers with its own name; the others are told apart by type. Null or an unlisted
// type gives "?", which then shows up as a mismatch in the expected list.
std::string kindOf(const tvx::ObjectRef& monitor) {
  auto* m = monitor.get();
  if (auto* made = dynamic_cast<MadeMonitor*>(m)) return made->name;
  if (dynamic_cast<TVXAdLifecycleEventPingMonitor*>(m)) return "lifecycle";
  if (dynamic_cast<TVXImpressionMonitor*>(m)) return "impression";
  if (dynamic_cast<TVXAdExposureMonitor*>(m)) return "exposure";
  if (dynamic_cast<TVXPaidEventMonitor*>(m)) return "paid";
  if (dynamic_cast<TVXAdPerformanceMonitor*>(m)) return "performance";
  if (dynamic_cast<TVXAnalyticsEventMonitor*>(m)) return "analytics";
  if (dynamic_cast<TVXViewVisibilityMonitor*>(m)) return "view-visibility";
  if (dynamic_cast<TVXAdVisibilityMonitor*>(m)) return "ad-visibility";
  if (dynamic_cast<TVXOnePixelImpressionMonitor*>(m)) return "one-pixel";
  if (dynamic_cast<TVXManualImpressionMonitor*>(m)) return "manual";
  if (dynamic_cast<TVXScrollMonitor*>(m)) return "scroll";
  if (dynamic_cast<TVXViewVisibilityChangeMonitor*>(m)) return "visibility-change";
  return "?";
}

// A rendered ad that remembers what it was given, in order.
class RecordingAd : public TVXAdContent {
 public:
  RecordingAd() : TVXAdContent(TVXEventContext::createWithParent(TVXEventContext::rootContext(), "ad")) {}
  // Nulls are left out of the record, so a step that made no monitor leaves no gap in kinds(). The
  // base class still receives each call, as with a real ad.
  void addMonitor(const tvx::ObjectRef& monitor) override {
    if (monitor) added.push_back(monitor);
    TVXAdContent::addMonitor(monitor);
  }
  Kinds kinds() const {
    Kinds out;
    for (auto& m : added) out.push_back(kindOf(m));
    return out;
  }
  std::vector<tvx::ObjectRef> added;
};

// A plain owner (the two-part expand's view controller, a media content).
struct RecordingOwner : TVXMonitorOwner {
  // Holds the monitors itself, as there is no ad behind this owner; they live as long as it does.
  void addMonitor(const tvx::ObjectRef& monitor) override {
    if (monitor) added.push_back(monitor);
  }
  Kinds kinds() const {
    Kinds out;
    for (auto& m : added) out.push_back(kindOf(m));
    return out;
  }
  std::vector<tvx::ObjectRef> added;
};

std::shared_ptr<MadeMonitor> made(std::string name, const std::vector<tvx::ObjectRef>& objects, bool flag = false,
                                  tvx::Value storeKit = tvx::Value()) {
  auto m = std::make_shared<MadeMonitor>();
  m->name = std::move(name);
  // Null arguments are stored too, so positions match the factory's parameters; the mraid check
  // below expects a nullptr in fourth place.
  for (const auto& object : objects) m->objects.push_back(object.get());
  m->flag = flag;
  m->storeKitParameters = std::move(storeKit);
  return m;
}

// The subsystems that provide these monitors install their factories at start-up; here each
// records what it was given.
void installRecordingFactories() {
  // The video factory stays unset here, as no recipe under test creates that monitor.
  TVXRecipeMonitorFactories f;
  f.refreshMonitor = [](const tvx::ObjectRef& ad, const tvx::ObjectRef& source) { return made("refresh", {ad, source}); };
  f.openActionMonitor = [](const tvx::ObjectRef& ad, const tvx::ObjectRef& source, const tvx::ViewRef& view,
                           const std::shared_ptr<TVXClickProtection>& protection, const tvx::Value& storeKit, bool flag) {
    return made("open-action", {ad, source, view, protection}, flag, storeKit);
  };
  f.inAppStoreMonitor = [](const tvx::ObjectRef& ad, const tvx::ViewRef& view, const tvx::ObjectRef& source,
                           const std::shared_ptr<TVXClickProtection>& protection, const tvx::Value& storeKit, bool flag) {
    return made("app-store", {ad, view, source, protection}, flag, storeKit);
  };
  f.openDeeplinkMonitor = [](const tvx::ObjectRef& ad, const tvx::ViewRef& view, const tvx::ObjectRef& source,
                             const std::shared_ptr<TVXClickProtection>& protection, bool flag) {
    return made("deeplink", {ad, view, source, protection}, flag);
  };
  f.signalsMonitor = [](const tvx::ObjectRef& context, const tvx::ObjectRef& ad, const tvx::ViewRef& view) {
    return made("signals", {context, ad, view});
  };
  f.MRAIDActionMonitor = [](const tvx::ObjectRef& ad, const tvx::ObjectRef& source, const tvx::ViewRef& view,
                            const tvx::ObjectRef& configuration) { return made("mraid", {ad, source, view, configuration}); };
  TVXInstallRecipeMonitorFactories(f);
}

tvx::Value fullConfiguration(bool scrollAware) {
  // Carries what the optional monitors look for: an ad unit ID for exposure, an ad value for paid
  // events and a URL list for manual impressions. Only scroll awareness varies between tests.
  return tvx::Value::dictionary({{"impression_type", 1},
                                 {"initial_ad_unit_id", "/12/home/banner"},
                                 {"ad_event_value", tvx::Value::dictionary({{"value", 1200}, {"currency", "EUR"}, {"precision", "PRECISE"},
                                                                            {"event_name", "impression"}})},
                                 {"manual_tracking_urls", tvx::Value(tvx::Array{tvx::Value("https://ads.tavrix.example/manual")})},
                                 {"analytics_event_name_to_parameters_map", tvx::Value::dictionary({{"e", tvx::Value::dictionary({})}})},
                                 {"is_scroll_aware", scrollAware}});
}

class TVXMonitorRecipesTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    useMockTime();
    tvx::Application::sharedApplication()->finishLaunchingForTesting();
    window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    // Made before any test body runs, because webAdView() takes its context from this ad.
    ad = std::make_shared<RecordingAd>();
  }
  void TearDown() override {
    // The registration is global, so it is undone after each test; otherwise the next one would
    // start with a bridge it did not ask for.
    tvx::analytics::unregisterAppAnalytics();
    ScriptPageTest::TearDown();
  }
  std::shared_ptr<TVXWebAdView> webAdView() {
    auto view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), ad->context());
    bool done = false;
    // The handler ignores its error, so the wait below proves only that loading ended, not that it
    // succeeded.
    view->loadHTMLString("<html><body><div style='height:50px'>ad</div></body></html>", pageURL("/creative.html"),
                         [&](const tvx::ErrorRef&) { done = true; });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return view;
  }

  tvx::WindowRef window;
  std::shared_ptr<RecordingAd> ad;
};

// The inline banner renderer's calls, in its order, on a web ad view in its container.
TEST_F(TVXMonitorRecipesTest, InlineBannerGetsEveryMonitorInOrderAndTheChainMeasuresIt) {
  // Without this, the open-action, app-store, deeplink, signals, mraid and refresh steps would add
  // nothing.
  installRecordingFactories();
  tvx::analytics::AppAnalytics framework;
  // Registered before the recipes run, so that the exposure monitor finds a bridge to report to.
  tvx::analytics::registerAppAnalytics(framework);
  auto container = tvx::View::create(tvx::Rect(0, 100, 320, 50));
  auto view = webAdView();
  container->addSubview(view);
  auto protection = TVXClickProtection::create();
  tvx::Value storeKit = tvx::Value::dictionary({{"id", "1"}});
  tvx::Value configuration = fullConfiguration(true);

  TVXAttachOpenMonitors(*ad, ad, view, view, protection, storeKit, false);
  TVXAttachMRAIDAndVisibilityChangeMonitors(*ad, ad, ad, view, nullptr, nullptr);
  TVXAttachCommonMonitors(ad, view, TVXAdTypeBanner, configuration, view);
  TVXAttachCommonBannerMonitors(ad, view, container, configuration);
  // Seventeen entries, numbered 0 to 16; the index checks below rely on these places.
  // "performance" is absent because its create() gave nil, and the recording ad skips nulls.
  EXPECT_EQ(ad->kinds(), (Kinds{"open-action", "app-store", "deeplink", "signals", "mraid", "visibility-change", "lifecycle",
                                "impression", "exposure", "paid", "analytics", "view-visibility", "ad-visibility",
                                "one-pixel", "manual", "refresh", "scroll"}));
  // Arguments as each monitor takes them: the open action monitor the source before the view.
  auto args = [&](size_t i) { return std::static_pointer_cast<MadeMonitor>(ad->added[i]); };
  // Plain pointers, to compare with the identities that made() stored.
  const tvx::Object *a = ad.get(), *v = view.get(), *p = protection.get();
  // The web ad view was passed both as message source and as ad view, so it appears twice.
  EXPECT_EQ(args(0)->objects, (Identities{a, v, v, p}));
  EXPECT_EQ(args(0)->storeKitParameters, storeKit);
  EXPECT_EQ(args(1)->objects, (Identities{a, v, v, p}));
  // For signals the message source comes first and the ad second, unlike the other factories.
  EXPECT_EQ(args(3)->objects, (Identities{v, a, v}));
  // The ad is its own visibility message source here, and an inline banner has no expand
  // configuration, hence the null.
  EXPECT_EQ(args(4)->objects, (Identities{a, a, v, nullptr}));
  EXPECT_EQ(args(15)->objects, (Identities{a, v}));
  // Entry 5 is a real monitor, so it is cast to its own type and not read through args, which is
  // valid only for factory-made entries.
  EXPECT_FALSE(std::static_pointer_cast<TVXViewVisibilityChangeMonitor>(ad->added[5])->usesPresenter());

  // On screen: the container's samples lead to the ad's impression and its exposure.
  tvx::testing::BusRecorder impressions({TVXNotificationAdDidImpression}, ad);
  // The container spans y 100 to 150 and x 0 to 320, wholly inside the 390 by 844 window. The
  // recorder is already listening, so an impression caused by this step is not missed.
  window->addSubview(container);
  // Lets 0.2 s of mocked time pass for the samplers; runUntilIdle then handles the work this made
  // due.
  advance(0.2);
  runUntilIdle();
  EXPECT_EQ(impressions.count(TVXNotificationAdDidImpression), 1u);
  // The text after "begin:" is the initial_ad_unit_id of the configuration, and the single entry
  // shows that exposure began once and has not ended.
  EXPECT_EQ(framework.adExposureReporter->calls(), Kinds{"begin:/12/home/banner"});
}

// The recipes compare ad types by text; every name must read as its value in every file that
// uses it (a name defined twice with two types is merged by the linker into garbage).
TEST(TVXMonitorRecipeAdTypes, NamesReadAsTheirValues) {
  EXPECT_STREQ(TVXAdTypeBanner, "banner");
  EXPECT_STREQ(TVXAdTypeInterstitial, "interstitial");
  EXPECT_STREQ(TVXAdTypeNative, "native");
  // This name and the next are aliases from the recipes' header. Mind that app open reads
  // "app_open_ad", not "app_open".
  EXPECT_STREQ(TVXAdTypeRewarded, "rewarded");
  EXPECT_STREQ(TVXAdTypeAppOpen, "app_open_ad");
}

TEST_F(TVXMonitorRecipesTest, CommonRecipeMeasuresExposureByVisibilityOnlyForBannersAndNativeAds) {
  tvx::analytics::AppAnalytics framework;
  tvx::analytics::registerAppAnalytics(framework);
  // byIntermission is the reverse of the flag the recipe computes: false for banner and native,
  // true for the three full-screen types.
  struct Case {
    const char* adType;
    bool byIntermission;
  } cases[] = {{TVXAdTypeBanner, false}, {TVXAdTypeNative, false}, {TVXAdTypeInterstitial, true},
               {TVXAdTypeRewarded, true}, {TVXAdTypeAppOpen, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adType);
    // A fresh ad for each case, so its list starts empty and the notification below has a sender
    // of its own.
    auto typed = std::make_shared<RecordingAd>();
    // Mediated ads: no view, no message source.
    TVXAttachCommonMonitors(typed, nullptr, c.adType, fullConfiguration(false), nullptr);
    EXPECT_EQ(typed->kinds(), (Kinds{"lifecycle", "impression", "exposure", "paid", "analytics"}));
    runUntilIdle();  // what the monitors do as they start is not the intermission's
    // The reporter is shared by the five cases and its calls add up, so each case counts from its
    // own starting point.
    size_t before = framework.adExposureReporter->calls().size();
    TVXPostNotification(TVXNotificationIntermissionWillBegin, typed);
    runUntilIdle();
    // An ad measured by intermission adds exactly one call. For a banner or native ad the count
    // must stay as it was, as the notification means nothing to its exposure monitor.
    EXPECT_EQ(framework.adExposureReporter->calls().size(), before + (c.byIntermission ? 1 : 0));
  }

  // A bare configuration: the two monitors that are always made, and the analytics monitor.
  auto bare = std::make_shared<RecordingAd>();
  TVXAttachCommonMonitors(bare, nullptr, TVXAdTypeInterstitial, tvx::Value::dictionary({}), nullptr);
  // Compared with the list above, exposure and paid are gone: an empty dictionary holds no ad unit
  // ID or ad value for them. The analytics monitor is made from an empty map.
  EXPECT_EQ(bare->kinds(), (Kinds{"lifecycle", "impression", "analytics"}));
}

TEST_F(TVXMonitorRecipesTest, BannerRecipeWithoutScrollAwarenessOrInstalledFactories) {
  auto container = tvx::View::create(tvx::Rect(0, 0, 320, 50));
  TVXAttachCommonBannerMonitors(ad, nullptr, container, tvx::Value::dictionary({}));
  // Three of the six steps drop out: manual without tracking URLs, refresh without a factory, and
  // scroll because a missing "is_scroll_aware" reads as false.
  EXPECT_EQ(ad->kinds(), (Kinds{"view-visibility", "ad-visibility", "one-pixel"}));

  // The two-part expand: the owner is not the ad, and the creative's monitors end with it.
  RecordingOwner controller;
  auto view = webAdView();
  auto presenter = std::make_shared<tvx::Object>();
  // Set before the monitor is created. Together with the presenter passed below it gives the
  // opposite case to the inline banner, which had no presenter.
  setSettings({{TVXSettingsKeyUsePresentationBasedFullScreenAdVisibilityReporting, true}});
  TVXAttachOpenMonitors(controller, ad, view, view, TVXClickProtection::create(), tvx::Value(), false);
  TVXAttachMRAIDAndVisibilityChangeMonitors(controller, ad, ad, view, nullptr, presenter);
  // With no factories installed, the four open-action steps and the MRAID step add nothing; the
  // visibility change monitor is created directly and remains.
  EXPECT_EQ(controller.kinds(), Kinds{"visibility-change"});
  EXPECT_TRUE(std::static_pointer_cast<TVXViewVisibilityChangeMonitor>(controller.added[0])->usesPresenter());
  // Still the three from the banner recipe: being passed as the ad does not make it the owner.
  EXPECT_EQ(ad->kinds().size(), 3u);
}

TEST_F(TVXMonitorRecipesTest, PerformanceKnobHoldsMemoryAndStallsTheCallingThread) {
  tvx::testing::EventRecorder events;
  // One row for each way through create(): memory is the setting as text, time the delay in
  // seconds, and the rest the expected outcome. "-5" with -2 gives nil because both count as
  // unset, while 2^62 bytes gives a monitor without a buffer and one error event.
  struct Case {
    tvx::Value memory;
    double time;
    bool exists;
    size_t buffer;
    bool allocationError;
  } cases[] = {
      {tvx::Value("512"), 0, true, 512, false},
      {tvx::Value("0"), 0, false, 0, false},
      {tvx::Value("-5"), -2, false, 0, false},
      {tvx::Value("0"), std::nan(""), false, 0, false},
      {tvx::Value("0"), -INFINITY, false, 0, false},
      {tvx::Value("4611686018427387904"), 0, true, 0, true},  // 2^62 bytes: does not fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memory.stringValue() + " " + std::to_string(c.time));
    setSettings({{TVXSettingsKeyMemoryBufferSizePerAd, c.memory}, {TVXSettingsKeyAdditionalLoadTimePerAd, c.time}});
    // The recorder collects over all rows, so only the increase belongs to this one.
    size_t errorsBefore = events.errorMessages().size();
    auto monitor = TVXAdPerformanceMonitor::create();
    // Stops the test on a mismatch, since the checks below depend on whether a monitor exists.
    ASSERT_EQ(monitor != nullptr, c.exists);
    if (monitor) {
      EXPECT_EQ(monitor->bufferLength(), c.buffer);
      for (size_t i = 0; i < monitor->bufferLength(); i++) ASSERT_EQ(monitor->buffer()[i], 0) << i;
    }
    // Waits for posted events to arrive before they are counted, so that an error cannot slip into
    // the next row.
    events.settle();
    EXPECT_EQ(events.errorMessages().size(), errorsBefore + (c.allocationError ? 1 : 0));
  }

  // Half a second on the platform clock: the creating thread waits exactly that long.
  setSettings({{TVXSettingsKeyMemoryBufferSizePerAd, "0"}, {TVXSettingsKeyAdditionalLoadTimePerAd, 0.5}});
  std::atomic<bool> returned{false};
  std::atomic<uint64_t> startedAt{0}, returnedAt{0};
  std::shared_ptr<TVXAdPerformanceMonitor> slept;
  // The stall has to run on a second thread: create() blocks its caller, and this thread must stay
  // free to advance the mocked clock that ends the wait.
  std::thread renderer([&] {
    startedAt = tvx::Clock::shared().nanosecondsSinceBoot();
    slept = TVXAdPerformanceMonitor::create();
    returnedAt = tvx::Clock::shared().nanosecondsSinceBoot();
    returned = true;
  });
  // At most 200 steps of 0.01 s, so up to 2 s of mocked time for a stall of 0.5 s.
  for (int i = 0; i < 200 && !returned; i++) {
    advance(0.01);
    // Gives the renderer thread a chance to wake and note its time between steps; without it the
    // clock would run far past the end of the stall.
    runUntil([&] { return returned.load(); }, 0.005);
  }
  // `slept` is not atomic, so it may be read only after the join.
  renderer.join();
  double seconds = static_cast<double>(returnedAt - startedAt) / 1e9;
  EXPECT_GE(seconds, 0.5);
  // Leaves room for about ten clock steps between the end of the stall and the moment the thread
  // notes the time.
  EXPECT_LT(seconds, 0.6);
  ASSERT_TRUE(slept);
  // A delay alone is enough for a monitor to exist, but it holds no memory.
  EXPECT_EQ(slept->bufferLength(), 0u);

  // Through the common recipe the knob is the fifth monitor.
  setSettings({{TVXSettingsKeyMemoryBufferSizePerAd, "64"}, {TVXSettingsKeyAdditionalLoadTimePerAd, 0}});
  // The delay setting is 0 again, which matters: this call runs on the thread that advances the
  // clock, so a stall here would have nothing to end it.
  TVXAttachCommonMonitors(ad, nullptr, TVXAdTypeBanner, fullConfiguration(false), nullptr);
  EXPECT_EQ(ad->kinds(), (Kinds{"lifecycle", "impression", "exposure", "paid", "performance", "analytics"}));
}

}  // namespace
