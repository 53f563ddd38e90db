// The unified mediated renderers: which renderer kind each configuration goes to (fake renderers
// under the table's keys record what they were handed), what a repeated render and a cancel
// reach, and banners, interstitials and native ads served from the local ad server through each
// protocol's fake adapter to the app's delegates.
#include <gmock/gmock.h>

#include <optional>

#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXBannerView.h"
#include "TavrixMobileAds/TVXInterstitialAd.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "TavrixMobileAds/TVXNativeAdView.h"
#include "core/TVXApplication.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequestTest.h"
#include "formats/TVXFullScreenAd.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXRefreshMonitor.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "testing/FakeRenderers.h"
#include "testing/BannerOnScreen.h"
#include "testing/KeyWindow.h"
#include "testing/RecordingAdDelegates.h"
#include "testing/TVXFakeLegacyAdapter.h"
#include "testing/TVXFakeMediationAdapter.h"

namespace {

using ::testing::ElementsAre;
using tvx::Dictionary;
using tvx::Value;

// Adapter classes of one family, of both, and a custom event of every format; each says its
// instances answer every operation, so only the family decides.
class LegacyClass : public TVXMAdNetworkAdapterClass {
 public:
  // TVXAdapterClass is a virtual base, so the most derived class has to construct it; the same
  // holds for the three classes below.
  explicit LegacyClass(std::string name) : TVXAdapterClass(std::move(name)) {}
  bool instancesRespondToSelector(std::string_view) const override { return true; }
  std::string legacyAdapterVersion() const override { return "1.0"; }
};
class CurrentClass : public TVXMediationAdapterClass {
 public:
  explicit CurrentClass(std::string name) : TVXAdapterClass(std::move(name)) {}
  bool instancesRespondToSelector(std::string_view) const override { return true; }
  TVXVersionNumber adapterVersion() const override { return {1, 0, 0}; }
  TVXVersionNumber adSDKVersion() const override { return {1, 0, 0}; }
};
// Belongs to both families at once, so the adapter alone does not settle the choice and the
// configuration's preference flag has to.
class BothFamiliesClass : public TVXMAdNetworkAdapterClass, public TVXMediationAdapterClass {
 public:
  explicit BothFamiliesClass(std::string name) : TVXAdapterClass(std::move(name)) {}
  // Joins the two families' answers with OR, so a selector known to either base counts; forwarding
  // to one base alone would hide the class's other family.
  bool respondsToSelector(std::string_view selector) const override {
    return TVXMAdNetworkAdapterClass::respondsToSelector(selector) || TVXMediationAdapterClass::respondsToSelector(selector);
  }
  bool instancesRespondToSelector(std::string_view) const override { return true; }
  std::string legacyAdapterVersion() const override { return "1.0"; }
  TVXVersionNumber adapterVersion() const override { return {1, 0, 0}; }
  TVXVersionNumber adSDKVersion() const override { return {1, 0, 0}; }
  std::string networkExtrasClass() const override { return {}; }
};
// One class covers the three formats, so the same class name can be put in the configuration
// whichever entry of kFormats is under test.
class CustomEventClass : public TVXCustomEventBannerClass,
                         public TVXCustomEventInterstitialClass,
                         public TVXCustomEventNativeAdClass {
 public:
  explicit CustomEventClass(std::string name) : TVXAdapterClass(std::move(name)) {}
};

// Names under which registerTestClasses registers the classes. The cases also use "NoSuchAdapter"
// and "NoSuchCustomEvent", which must stay unregistered to stand for names that resolve to no
// class.
constexpr char kLegacy[] = "UnifiedTestLegacyAdapter";
constexpr char kCurrent[] = "UnifiedTestCurrentAdapter";
constexpr char kBoth[] = "UnifiedTestBothFamiliesAdapter";
constexpr char kCustomEvent[] = "UnifiedTestCustomEvent";

// Only the two classes with the current interface get an instance factory, and it makes plain
// objects: the tests using these classes replace or remove the chosen renderer, so no ad is loaded
// through an instance.
void registerTestClasses() {
  auto instance = [] { return std::make_shared<tvx::Object>(); };
  TVXRegisterAdapterClass(std::make_shared<LegacyClass>(kLegacy));
  TVXRegisterAdapterClass(std::make_shared<CurrentClass>(kCurrent), instance);
  TVXRegisterAdapterClass(std::make_shared<BothFamiliesClass>(kBoth), instance);
  TVXRegisterAdapterClass(std::make_shared<CustomEventClass>(kCustomEvent));
}

// The renderer-table keys of one format: the unified renderer's own key, then the three keys it
// can hand a render to. The table below fills them by position, so the order of the fields
// matters.
struct Format {
  const char* unifiedKey;
  const char* customEventKey;
  const char* currentKey;
  const char* legacyKey;
};
// The choice test runs through every entry; the repeated-render and missing-class tests use only
// entry 0, the banner.
constexpr Format kFormats[] = {
    {"ThirdPartyUnifiedRendererBanner", "CustomEventRendererBanner", "RtbRendererBanner", "ThirdPartyRendererBanner"},
    {"ThirdPartyUnifiedRendererInterstitial", "CustomEventRendererInterstitial", "RtbRendererInterstitial",
     "ThirdPartyRendererInterstitial"},
    {"ThirdPartyUnifiedRendererNative", "CustomEventRendererNative", "RtbRendererNative", "ThirdPartyRendererNative"},
};

// Scans the table's entries for the key and returns the class name of the first match, or an empty
// string when no entry has the key.
std::string classNameOfKey(const std::string& key) {
  for (const auto& entry : TVXRendererTableEntries()) {
    if (key == entry.key) return entry.className;
  }
  return {};
}

// Fake renderers in place of a format's three chosen renderers, while it lives.
struct ChosenRenderers {
  // Each fake takes over a key together with the class name the table lists for it, so the lookup
  // by key finds the fake in place of the real renderer.
  explicit ChosenRenderers(const Format& format)
      : customEvent(format.customEventKey, classNameOfKey(format.customEventKey)),
        current(format.currentKey, classNameOfKey(format.currentKey)),
        legacy(format.legacyKey, classNameOfKey(format.legacyKey)) {}
  tvx::testing::FakeRendererClass customEvent;
  tvx::testing::FakeRendererClass current;
  tvx::testing::FakeRendererClass legacy;
};

// What a render reported. The vectors hold the latest report only, while calls counts every one,
// so a second report shows up as calls == 2 even if its contents are the same.
struct Completion {
  std::atomic<int> calls{0};
  std::vector<TVXAdContentRef> ads;
  std::vector<tvx::ErrorRef> errors;
};
// The handler shares ownership of the record, so a report arriving after the test body has
// returned still writes to live memory.
TVXAdRenderingCompletionHandler recordInto(const std::shared_ptr<Completion>& completion) {
  return TVXAdRenderingCompletionHandler(
      [completion](const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors, const TVXAdRenderingMetadataRef&) {
        completion->ads = ads;
        completion->errors = errors;
        // Counted last: a test waiting for calls > 0 must find both vectors already filled, and
        // the atomic increment makes them visible to a waiter on another thread.
        completion->calls.fetch_add(1);
      });
}

// Each call builds a new transaction around a new request for a fixed ad unit. Because no two
// calls return the same object, comparing references tells whether a renderer was handed the very
// transaction the test passed in.
TVXServerTransactionRef emptyTransaction() {
  return std::make_shared<TVXServerTransaction>(
      TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/123/unit"))), nullptr);
}

class UnifiedMediationRenderersTest : public tvx::testing::PlatformTest {
 protected:
  // The base fixture is set up first; the classes are registered again for each test, so no test
  // depends on what an earlier one left registered.
  void SetUp() override {
    PlatformTest::SetUp();
    registerTestClasses();
  }
};

// Crosses the 3 formats with the 11 cases, 33 renders in all. Each render looks up the unified
// class from the configuration, as a caller would, and then checks which one of the three fakes
// was reached and with what.
TEST_F(UnifiedMediationRenderersTest, EachConfigurationGoesToTheRendererItsClassesAndFlagsChooseWithTheSameArguments) {
  enum class Chosen { CustomEvent, Current, Legacy };
  // One configuration and the renderer it must reach. An empty optional or a null class name
  // leaves its key out of the configuration, which is a different input from a flag present and
  // false.
  struct Case {
    const char* what;
    std::vector<std::string> adapters;
    const char* customEventClass;
    std::optional<bool> preferCurrent;
    std::optional<bool> customEventResponse;
    Chosen chosen;
  };
  // The rules pinned here: a set response flag goes to the custom event only if the named class is
  // one, and otherwise to the current renderer, even with a legacy adapter listed. Without the
  // flag, names with no class are skipped, the preference counts only for a class of both
  // families, where a missing one means NO, and no class at all means current. For example,
  // {kLegacy} with "NoSuchCustomEvent" and flag YES gives Current, not Legacy.
  const Case cases[] = {
      {"both families, no preference", {kBoth}, nullptr, std::nullopt, std::nullopt, Chosen::Legacy},
      {"both families, preference NO", {kBoth}, nullptr, false, std::nullopt, Chosen::Legacy},
      {"both families, preference YES", {kBoth}, nullptr, true, std::nullopt, Chosen::Current},
      {"current family only, preference NO", {kCurrent}, nullptr, false, std::nullopt, Chosen::Current},
      {"legacy family only, preference YES", {kLegacy}, nullptr, true, std::nullopt, Chosen::Legacy},
      {"an unknown name before a legacy class", {"NoSuchAdapter", kLegacy}, nullptr, std::nullopt, std::nullopt, Chosen::Legacy},
      {"no class at all", {"NoSuchAdapter"}, nullptr, std::nullopt, std::nullopt, Chosen::Current},
      {"custom-event response with its class, whatever the adapters", {kBoth}, kCustomEvent, true, true, Chosen::CustomEvent},
      {"a custom-event class, response flag NO", {kLegacy}, kCustomEvent, std::nullopt, false, Chosen::Legacy},
      {"custom-event response without its class", {kLegacy}, "NoSuchCustomEvent", std::nullopt, true, Chosen::Current},
      {"custom-event response naming an adapter class", {kLegacy}, kLegacy, std::nullopt, true, Chosen::Current},
  };
  for (const Format& format : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format.unifiedKey) + ": " + c.what);
      // Made anew for each case, before the render, so the render counts start at zero; the fakes
      // leave the table again at the end of the iteration.
      ChosenRenderers renderers(format);
      Dictionary configuration{{"renderers", Value::array({format.unifiedKey})}};
      tvx::Array adapters;
      for (const auto& name : c.adapters) adapters.push_back(Value(name));
      configuration["adapters"] = Value(std::move(adapters));
      // Without a custom-event class the configuration has no "data" dictionary at all, not one
      // with an empty name.
      if (c.customEventClass) configuration["data"] = Dictionary{{"class_name", c.customEventClass}};
      if (c.preferCurrent) configuration["prefer_new_protocol"] = *c.preferCurrent;
      if (c.customEventResponse) configuration["custom_event_response"] = *c.customEventResponse;
      const Value adConfiguration(configuration);

      // Found through the configuration's "renderers" list, which names only the unified key; the
      // later tests look the class up by key instead.
      auto unifiedClass = TVXRendererClassFromAdConfiguration(adConfiguration);
      ASSERT_TRUE(unifiedClass);
      auto unified = unifiedClass->createRenderer();
      auto transaction = emptyTransaction();
      auto completion = std::make_shared<Completion>();
      unified->renderWithServerTransaction(transaction, adConfiguration, recordInto(completion));
      // Stops the test if no report comes, so the checks below do not run on an empty record.
      ASSERT_TRUE(runUntil([&] { return completion->calls > 0; }));

      const tvx::testing::FakeRendererClass* expected =
          c.chosen == Chosen::CustomEvent ? &renderers.customEvent : c.chosen == Chosen::Current ? &renderers.current : &renderers.legacy;
      // Checks the two fakes not chosen as well: exactly one render on the expected fake and none
      // on the others, so a render sent to two renderers fails too.
      for (const auto* fake : {&renderers.customEvent, &renderers.current, &renderers.legacy}) {
        EXPECT_EQ(fake->renders().size(), fake == expected ? 1u : 0u) << fake->key();
      }
      auto renders = expected->renders();
      ASSERT_EQ(renders.size(), 1u);
      // The same transaction object and an equal configuration must arrive, not a rebuilt or
      // trimmed one.
      EXPECT_EQ(renders[0]->transaction(), transaction);
      EXPECT_EQ(renders[0]->adConfiguration(), adConfiguration);
      // The chosen renderer's report is the unified renderer's.
      EXPECT_EQ(completion->calls, 1);
      // One ad and no error is what the fake reports here; an error beside the ad would mean the
      // unified renderer had added something of its own.
      EXPECT_EQ(completion->ads.size(), 1u);
      EXPECT_TRUE(completion->errors.empty());
    }
  }
}

// A second render makes a new renderer; a cancel reaches only the one of the latest render.
TEST_F(UnifiedMediationRenderersTest, ARepeatedRenderReplacesTheChosenRendererAndACancelReachesTheLatest) {
  // Only the legacy fake is examined, since the one adapter listed below is of the legacy family.
  ChosenRenderers renderers(kFormats[0]);
  const Value configuration(Dictionary{{"adapters", Value::array({kLegacy})}, {"fake_result", "wait"}});
  auto unified = TVXRendererClassForKey(kFormats[0].unifiedKey)->createRenderer();
  unified->renderWithServerTransaction(emptyTransaction(), configuration, TVXAdRenderingCompletionHandler().allowDropping());
  unified->renderWithServerTransaction(emptyTransaction(), configuration, TVXAdRenderingCompletionHandler().allowDropping());
  // Taken in render order: index 0 is the renderer of the first call and index 1 the one that
  // replaced it. Two entries show that the second call did not reuse the first renderer.
  auto renders = renderers.legacy.renders();
  ASSERT_EQ(renders.size(), 2u);
  unified->invalidateAndCancel();
  // Being replaced does not cancel a renderer, and the later cancel does not reach back to it, so
  // the first one stays uncancelled.
  EXPECT_FALSE(renders[0]->cancelled());
  EXPECT_TRUE(renders[1]->cancelled());
}

// A chosen key without a class (its renderer not linked) fails the render as the table does.
TEST_F(UnifiedMediationRenderersTest, AChosenKeyWithoutAClassFailsWithFailedToCreateRenderer) {
  const char* key = kFormats[0].currentKey;
  // Kept so that the key can be restored below; the table is shared by the whole process, and a
  // key left empty would break later tests that render through it.
  auto registered = TVXRendererClassForKey(key);
  TVXUnregisterRendererKey(key);
  auto completion = std::make_shared<Completion>();
  TVXRendererClassForKey(kFormats[0].unifiedKey)
      ->createRenderer()
      ->renderWithServerTransaction(emptyTransaction(), Value(Dictionary{{"adapters", Value::array({kCurrent})}}),
                                    recordInto(completion));
  // Restored before the first ASSERT, because a failing ASSERT returns from the test at once and
  // would skip it. If the key had no class to begin with, it is left that way.
  if (registered) TVXRegisterRendererClassForKey(key, registered);
  // There is no wait before this check, so the failure has to be reported before the render call
  // returns.
  ASSERT_EQ(completion->calls, 1);
  // A failed render reports an empty ad list and exactly one error, so a caller can tell the
  // outcome from either vector.
  EXPECT_TRUE(completion->ads.empty());
  ASSERT_EQ(completion->errors.size(), 1u);
  EXPECT_EQ(completion->errors[0]->domain(), std::string(TVXErrorDomain));
  EXPECT_EQ(completion->errors[0]->code(), 11);
  EXPECT_EQ(completion->errors[0]->localizedDescription(), "Failed to create renderer.");
}

// The route a served ad takes from the configuration to a fake. Each served test loops over all
// three and expects the app to see the same events whichever was used.
enum class Protocol { Legacy, Current, CustomEvent };
const char* nameOf(Protocol protocol) {
  return protocol == Protocol::Legacy ? "legacy" : protocol == Protocol::Current ? "current" : "custom event";
}

// Serves both as the adapter name in the configuration and as the network name expected in the
// response info, so the two cannot drift apart.
constexpr char kServedCurrent[] = "TVXFakeUnifiedCurrentAdapter";

// A unified configuration of the key for the protocol's fake. A custom-event response also lists
// the legacy fake in "adapters", which it must not go to.
Value servedConfiguration(const std::string& key, Protocol protocol, const std::string& customEventClass = "") {
  Dictionary data{{"pubid", "pub-1"}, {"placement", "p1"}};
  // Shared by the three formats, so interstitial and native configurations carry the banner sizes
  // too.
  Dictionary c{{"renderers", Value::array({key})},
               {"render_timeout_ms", 10000},
               {"impression_type", 1},
               {"ad_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
               {"container_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}};
  switch (protocol) {
    case Protocol::Legacy:
      c["adapters"] = Value::array({tvx::testing::kFakeLegacyAdapter});
      break;
    case Protocol::Current:
      c["adapters"] = Value::array({kServedCurrent});
      break;
    case Protocol::CustomEvent:
      c["adapters"] = Value::array({tvx::testing::kFakeLegacyAdapter});
      c["custom_event_response"] = true;
      // The class goes inside "data" and the flag beside it at the top level; the choice needs
      // both, as the cases above show.
      data["class_name"] = customEventClass;
      break;
  }
  // Set after the switch because the custom-event branch still adds "class_name" to data; storing
  // the dictionary earlier would lose that entry.
  c["data"] = data;
  return Value(std::move(c));
}

// Runs the whole path: serve queues a configuration on the local server, the app's public API
// requests it, the chosen renderer asks the protocol's fake, and a recording delegate collects
// what the app hears. The tests then make the fake report events and compare the delegate's list.
class UnifiedMediationServedAdsTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    TVXInstallRefreshMonitorFactory();
    TVXApplication::sharedInstance();
    TVXIntermission::sharedInstance();
    // Sends requests for the ad server's host to the local server, and so must come before any
    // load.
    routeHostToServer(tvx::kSettingsAdServerHost);
    keyWindow_ = tvx::testing::makeKeyWindow();
    networkQueue_ = tvx::DispatchQueue::create("fake-network");
  }
  // A controller still presented, as after an assertion that ended a test early, is dismissed
  // first; the work this causes is then drained while the server fixture is still up.
  void TearDown() override {
    if (keyWindow_.root && keyWindow_.root->presentedViewController()) {
      keyWindow_.root->dismissViewControllerAnimated(false, nullptr);
    }
    runUntilIdle();
    ServerRequestTest::TearDown();
  }
  // Queues one response whose ad list holds just this configuration, so each load needs its own
  // serve call beforehand. A configuration that cannot be written as JSON becomes "{}", giving the
  // list "[{}]".
  void serve(const Value& configuration) {
    endpoint().enqueueResponse(tvx::adserver::Response::json(
        tvx::adserver::AdEndpoint::responseJSON("{}", "[" + tvx::writeJSON(configuration).value_or("{}") + "]")));
  }
  // The fakes of the three protocols, registered afresh: the legacy adapter and the custom event
  // of the format answer on the network queue; the current adapter off the main thread.
  struct Fakes {
    std::shared_ptr<tvx::testing::FakeLegacyAdapterClass> legacy;
    // The same fake type as the legacy adapter, registered under the custom event's name and with
    // the kind that matches the format.
    std::shared_ptr<tvx::testing::FakeLegacyAdapterClass> customEvent;
    std::shared_ptr<tvx::testing::FakeMediationAdapterState> current;
  };
  // Called once per protocol, so the counters compared at the end of an iteration start at zero
  // and earlier protocols do not add to them.
  Fakes registerFakes(const char* customEventName, tvx::testing::FakeLegacyAdapterClass::Kind customEventKind) {
    tvx::testing::FakeLegacyScript script;
    // The legacy adapter and the custom event share this script, so both answer on the fixture's
    // queue and their reports have to cross to the app's delegate.
    script.callbackQueue = networkQueue_;
    return {tvx::testing::registerFakeLegacyAdapter(tvx::testing::kFakeLegacyAdapter,
                                                    tvx::testing::FakeLegacyAdapterClass::Kind::Adapter, script),
            tvx::testing::registerFakeLegacyAdapter(customEventName, customEventKind, script),
            tvx::testing::registerFakeCurrentAdapter(kServedCurrent, {.offMainThread = true})};
  }
  // Runs the report, then waits for the app's delegate to have heard `count` events in all.
  template <class Events>
  void reportAndWait(const std::function<void()>& report, const Events& events, size_t count) {
    // The count is a running total that includes events heard before this report: after "received"
    // and "impression", the first click is awaited with 3.
    report();
    EXPECT_TRUE(runUntil([&] { return events.size() >= count; }, 10));
    // The wait ends as soon as the count is reached; draining afterwards lets a surplus event
    // arrive, so the exact list comparison that follows can catch it.
    runUntilIdle();
  }

  tvx::testing::KeyWindow keyWindow_;
  // Created in SetUp and handed to the legacy and custom-event fakes as their callback queue.
  tvx::DispatchQueueRef networkQueue_;
};

// For each protocol: load, wait for receipt and impression, check the network name, report two
// clicks, then check that the other two fakes were not asked. The delegate's list is compared in
// full, so missing, repeated or misordered events fail.
TEST_F(UnifiedMediationServedAdsTest, AUnifiedBannerIsServedThroughEachProtocolToTheAppsDelegate) {
  for (Protocol protocol : {Protocol::Legacy, Protocol::Current, Protocol::CustomEvent}) {
    SCOPED_TRACE(nameOf(protocol));
    const Fakes fakes = registerFakes(tvx::testing::kFakeCustomEventBanner, tvx::testing::FakeLegacyAdapterClass::Kind::CustomEventBanner);
    const auto& legacy = fakes.legacy;
    const auto& customEvent = fakes.customEvent;
    const auto& current = fakes.current;
    // The custom event's name is passed for every protocol, but only the custom-event
    // configuration makes use of it.
    serve(servedConfiguration("ThirdPartyUnifiedRendererBanner", protocol, customEvent->className()));

    auto delegate = std::make_shared<tvx::testing::RecordingBannerDelegate>();
    auto banner = tvx::testing::placeBanner(keyWindow_, "/123/banner", delegate);
    banner->loadRequest(nullptr);
    // Received, then the one-pixel impression of the view on screen.
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() >= 2; }, 30)) << ::testing::PrintToString(delegate->events);
    ASSERT_THAT(delegate->events, ElementsAre("received", "impression"));
    // The fake keeps the event delegate on its own thread once its answer returns.
    if (protocol == Protocol::Current) {
      ASSERT_TRUE(runUntil([&] { return current->delegate() != nullptr; }));
    }
    // A custom event is reported under the common custom-event network name, not under the class
    // named in "data"; the other two protocols report their adapter's own class name.
    const std::string expectedNetwork = protocol == Protocol::Legacy    ? legacy->className()
                                        : protocol == Protocol::Current ? std::string(kServedCurrent)
                                                                        : std::string(TVXCustomEventAdNetworkClassName);
    EXPECT_EQ(banner->responseInfo()->loadedAdNetworkResponseInfo()->adNetworkClassName(), expectedNetwork);

    // Two clicks from the network: the app hears each.
    for (size_t i = 0; i < 2; ++i) {
      // The first pass waits for 3 events in all and the second for 4, so the second click is not
      // sent until the first has been heard.
      reportAndWait(
          [&] {
            switch (protocol) {
              case Protocol::Legacy:
                legacy->lastAdapter()->report([](auto& connector, auto* adapter) { connector.adapterDidGetAdClick(adapter); });
                break;
              case Protocol::Current:
                current->delegate()->reportClick();
                break;
              case Protocol::CustomEvent:
                customEvent->lastBanner()->report([](auto& d, auto* event) { d.customEventBannerWasClicked(event); });
                break;
            }
          },
          delegate->events, 3 + i);
    }
    EXPECT_THAT(delegate->events, ElementsAre("received", "impression", "click", "click"));
    // Only the chosen protocol's fake was asked.
    EXPECT_EQ(legacy->calls()->calls().size(), protocol == Protocol::Legacy ? 1u : 0u);
    // For the custom event this also covers the route not taken: its configuration lists the
    // legacy fake as well, whose call count must stay at zero.
    EXPECT_EQ(customEvent->calls()->calls().size(), protocol == Protocol::CustomEvent ? 1u : 0u);
    EXPECT_EQ(current->loads(), protocol == Protocol::Current ? 1 : 0);
    // Takes the banner off the screen and drains its pending work before the next protocol places
    // its own in the same window.
    banner->removeFromSuperview();
    runUntilIdle();
  }
}

// The protocols differ in who starts the presentation events. The legacy and custom-event fakes
// are told to report them after the app has presented, while the current fake reports from its
// ad's present hook; from there on all three must give the app the same five events.
TEST_F(UnifiedMediationServedAdsTest, AUnifiedInterstitialIsServedThroughEachProtocolToTheAppsDelegate) {
  for (Protocol protocol : {Protocol::Legacy, Protocol::Current, Protocol::CustomEvent}) {
    SCOPED_TRACE(nameOf(protocol));
    const Fakes fakes =
        registerFakes(tvx::testing::kFakeCustomEventInterstitial, tvx::testing::FakeLegacyAdapterClass::Kind::CustomEventInterstitial);
    const auto& legacy = fakes.legacy;
    const auto& customEvent = fakes.customEvent;
    const auto& current = fakes.current;
    serve(servedConfiguration("ThirdPartyUnifiedRendererInterstitial", protocol, customEvent->className()));

    std::shared_ptr<TVXInterstitialAd> loaded;
    tvx::ErrorRef loadError;
    // Counts handler calls so that the wait ends on a failure as well as on an ad; the recorded
    // error then explains a failed assertion.
    int loads = 0;
    TVXInterstitialAd::loadWithAdUnitID("/123/interstitial", nullptr,
                                        [&](const std::shared_ptr<TVXInterstitialAd>& ad, const tvx::ErrorRef& error) {
                                          ++loads;
                                          loaded = ad;
                                          loadError = error;
                                        });
    ASSERT_TRUE(runUntil([&] { return loads > 0; }, 30));
    ASSERT_TRUE(loaded) << (loadError ? loadError->localizedDescription() : "");
    auto delegate = std::make_shared<tvx::testing::RecordingContentDelegate>();
    loaded->setFullScreenContentDelegate(delegate);
    if (protocol == Protocol::Current) {
      // The fake keeps the event delegate on its own thread once its answer returns.
      ASSERT_TRUE(runUntil([&] { return current->delegate() != nullptr; }));
      // A current-protocol ad reports its screen as it is presented (weakly: the state holds the
      // ad, which holds this).
      std::weak_ptr<tvx::testing::FakeMediationAdapterState> weakState = current;
      // Installed before the ad is presented, since presenting is what runs it. It accounts for
      // the first two events of this protocol, and the weak reference keeps the state and its ad
      // from owning each other.
      current->lastAd()->onPresent = [weakState] {
        if (auto state = weakState.lock()) {
          state->delegate()->willPresentFullScreenView();
          state->delegate()->reportImpression();
        }
      };
    }

    // The network shows its ad, counts an impression and a click, and closes.
    auto willPresent = [&] {
      switch (protocol) {
        case Protocol::Legacy:
          legacy->lastAdapter()->report([](auto& c, auto* a) { c.adapterWillPresentInterstitial(a); });
          break;
        case Protocol::Current:
          // For this protocol presenting is itself the report, so it happens here and not ahead of
          // the call as for the other two.
          loaded->presentFromRootViewController(keyWindow_.root);
          return;
        case Protocol::CustomEvent:
          // The network reports only that it will present, as the legacy fake does above, yet the
          // app must hear both "willPresent" and "impression".
          customEvent->lastInterstitial()->report([](auto& d, auto* e) { d.customEventInterstitialWillPresent(e); });
          break;
      }
    };
    // The present call is drained first, so that the network's will-present report follows the
    // app's presentation and does not overtake it.
    if (protocol != Protocol::Current) {
      loaded->presentFromRootViewController(keyWindow_.root);
      runUntilIdle();
    }
    auto click = [&] {
      switch (protocol) {
        case Protocol::Legacy:
          legacy->lastAdapter()->report([](auto& c, auto* a) { c.adapterDidGetAdClick(a); });
          break;
        case Protocol::Current:
          current->delegate()->reportClick();
          break;
        case Protocol::CustomEvent:
          customEvent->lastInterstitial()->report([](auto& d, auto* e) { d.customEventInterstitialWasClicked(e); });
          break;
      }
    };
    auto dismiss = [&] {
      switch (protocol) {
        case Protocol::Legacy:
          legacy->lastAdapter()->report([](auto& c, auto* a) {
            // Will-dismiss comes before did-dismiss within a single report, and the app must hear
            // the two in that order.
            c.adapterWillDismissInterstitial(a);
            c.adapterDidDismissInterstitial(a);
          });
          break;
        case Protocol::Current:
          current->delegate()->willDismissFullScreenView();
          current->delegate()->didDismissFullScreenView();
          break;
        case Protocol::CustomEvent:
          customEvent->lastInterstitial()->report([](auto& d, auto* e) {
            d.customEventInterstitialWillDismiss(e);
            d.customEventInterstitialDidDismiss(e);
          });
          break;
      }
    };
    // Running totals: 2 after presenting, 3 after the click and 5 after the two dismissal events.
    // Each step waits for its own events, which fixes the order compared below.
    reportAndWait(willPresent, delegate->events, 2);
    reportAndWait(click, delegate->events, 3);
    reportAndWait(dismiss, delegate->events, 5);
    EXPECT_THAT(delegate->events, ElementsAre("willPresent", "impression", "click", "willDismiss", "didDismiss"));
    // Only the chosen protocol's fake may have been asked to present, and just once; the current
    // fake is checked by its number of loads instead.
    EXPECT_EQ(legacy->calls()->count("present"), protocol == Protocol::Legacy ? 1u : 0u);
    EXPECT_EQ(customEvent->calls()->count("present"), protocol == Protocol::CustomEvent ? 1u : 0u);
    EXPECT_EQ(current->loads(), protocol == Protocol::Current ? 1 : 0);
    // The same root controller is used for each protocol, so anything still presented on it is
    // removed before the next one presents.
    if (keyWindow_.root->presentedViewController()) keyWindow_.root->dismissViewControllerAnimated(false, nullptr);
    runUntilIdle();
  }
}

// The SDK counts each network's native ad: its assets read through the public ad, one impression
// once it is on screen in a native ad view, one click for two taps on its headline.
TEST_F(UnifiedMediationServedAdsTest, AUnifiedNativeAdIsServedThroughEachProtocolToTheAppsDelegate) {
  for (Protocol protocol : {Protocol::Legacy, Protocol::Current, Protocol::CustomEvent}) {
    SCOPED_TRACE(nameOf(protocol));
    const Fakes fakes = registerFakes(tvx::testing::kFakeCustomEventNative, tvx::testing::FakeLegacyAdapterClass::Kind::CustomEventNative);
    const auto& legacy = fakes.legacy;
    const auto& customEvent = fakes.customEvent;
    const auto& current = fakes.current;
    Value configuration = servedConfiguration("ThirdPartyUnifiedRendererNative", protocol, customEvent->className());
    // Added here because servedConfiguration is shared with the other formats; the native options
    // limit the load to one ad.
    configuration.set("options", Value::dictionary({{"native", Value::dictionary({{"max_num_ads", 1}})}}));
    serve(configuration);

    auto app = std::make_shared<tvx::testing::RecordingNativeAdDelegate>();
    auto loader = TVXAdLoader::create("/123/native", keyWindow_.root, {TVXAdLoaderAdTypeNative});
    loader->setDelegate(app);
    loader->loadRequest();
    // A failure ends the wait too, so the next assertion can print the error at once without
    // running out the time.
    ASSERT_TRUE(runUntil([&] { return app->ad || app->failure; }, 30));
    ASSERT_TRUE(app->ad) << app->failure->localizedDescription();
    // The legacy adapter and the custom event are the same kind of fake and share one headline,
    // while the current adapter's fake has its own.
    EXPECT_EQ(app->ad->headline(), protocol == Protocol::Current ? std::optional<std::string>("Fake headline")
                                                                 : std::optional<std::string>(tvx::testing::kFakeLegacyNativeHeadline));
    const std::string expectedNetwork = protocol == Protocol::Legacy    ? legacy->className()
                                        : protocol == Protocol::Current ? std::string(kServedCurrent)
                                                                        : std::string(TVXCustomEventAdNetworkClassName);
    EXPECT_EQ(app->ad->responseInfo()->loadedAdNetworkResponseInfo()->adNetworkClassName(), expectedNetwork);

    // One object is both the loader's delegate and the ad's, so the ad and its events end up in
    // the same recorder.
    app->ad->setDelegate(app);
    auto adView = TVXNativeAdView::create(tvx::Rect{{0, 200}, {390, 300}});
    auto headline = tvx::View::create(tvx::Rect{{10, 10}, {370, 40}});
    adView->addSubview(headline);
    adView->setHeadlineView(headline);
    keyWindow_.root->view()->addSubview(adView);
    adView->setNativeAd(app->ad);
    // The impression must be heard before the taps, which is what puts it ahead of the click in
    // the list below.
    ASSERT_TRUE(runUntil([&] { return !app->events.empty(); }, 10));
    // The ad view starts at y 200 and the headline at (10, 10) inside it with size 370 by 40, so
    // in the window the headline spans x 10 to 380 and y 210 to 250. Both taps, at (100, 225),
    // fall within it.
    keyWindow_.app->tapForTesting(tvx::Point{100, 225});
    keyWindow_.app->tapForTesting(tvx::Point{100, 225});
    ASSERT_TRUE(runUntil([&] { return app->events.size() >= 2; }, 10));
    // The wait above ends at the first click; draining gives a click from the second tap the
    // chance to appear, and the exact list would then fail.
    runUntilIdle();
    EXPECT_THAT(app->events, ElementsAre("impression", "click"));
    // Compares only whether a fake was called at all, not how often, unlike the banner test's
    // exact counts.
    EXPECT_EQ(legacy->calls()->calls().empty(), protocol != Protocol::Legacy);
    EXPECT_EQ(customEvent->calls()->calls().empty(), protocol != Protocol::CustomEvent);
    EXPECT_EQ(current->loads(), protocol == Protocol::Current ? 1 : 0);
    adView->removeFromSuperview();
    runUntilIdle();
  }
}

}  // namespace
