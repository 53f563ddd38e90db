/*
 * Builds targetings from app requests, signal requests and ad strings, and checks the request
 * parameters they write and the values they expose. A large table drives most parameter checks: a
 * case makes its targeting, the fixture writes the entries into a fresh dictionary, and one key is
 * compared. Other tests send the same entries through the signal registry, look up network extras
 * for adapter classes, and try the create functions of the formats. The request configuration,
 * application state, settings, store and targeting services are shared by the cases, so a change
 * made for one case has to be put back before the next.
 */
#include "core/TVXTargeting.h"

#include <gtest/gtest.h>

#include <atomic>

#include "TavrixMobileAds/TVPRequest.h"
#include "TavrixMobileAds/TVXExtras.h"
#include "TavrixMobileAds/TVXMobileAds.h"
#include "core/TVXApplication.h"
#include "foundation/TVXFormat.h"
#include "mediation/TVXMediationAdapter.h"
#include "platform/foundation/Clock.h"
#include "platform/uikit/ViewController.h"
#include "settings/TVXAdUnitIDSettings.h"
#include "settings/TVXCLDCache.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsValueConversion.h"
#include "signals/TVXRequestParameters.h"
#include "signals/TVXSignalSourceFactories.h"
#include "signals/TVXSignals.h"
#include "testing/StoreTest.h"

namespace {

using tvx::Value;
using TargetingRef = std::shared_ptr<TVXTargeting>;

// An ad option that contributes a request parameter. Its case puts it second, after a plain
// option, so the targeting has to go past the first option to find the 3.
class OptionWithParameters : public TVXAdLoaderOptions {
 public:
  std::optional<tvx::Dictionary> requestParameters() const override { return tvx::Dictionary{{"max_num_ads", 3}}; }
};

// Extras that are not a TVXExtras: they must stay out of the extra parameters, yet be found by
// class name and listed as third-party extras.
class OtherExtras : public TVXAdNetworkExtras {};

// An adapter class whose extras class name is chosen per instance, so one type serves both the
// successful lookup and the lookup with no name.
class ExtrasAdapterClass : public TVXMediationAdapterClass {
 public:
  // TVXAdapterClass is a virtual base, so this most derived constructor must initialise it itself;
  // a name passed by the class in between would be ignored.
  explicit ExtrasAdapterClass(std::string extrasClass) : TVXAdapterClass("ExtrasAdapter"), extras_(std::move(extrasClass)) {}
  TVXVersionNumber adapterVersion() const override { return {1, 0, 0}; }
  TVXVersionNumber adSDKVersion() const override { return {1, 0, 0}; }
  // The targeting looks up registered extras by this text, so it has to equal the className() of
  // the extras object exactly.
  std::string networkExtrasClass() const override { return extras_; }

 private:
  std::string extras_;
};

// Does not override networkExtrasClass, so a lookup with it must give null and leave a console
// line that carries the name "CustomEvent".
class CustomEventClass : public TVXCustomEventBannerClass {
 public:
  CustomEventClass() : TVXAdapterClass("CustomEvent") {}
};

class TVXTargetingTest : public tvx::testing::StoreTest {
 protected:
  void TearDown() override {
    // The services are installed globally and would outlive the test, so a fake parser or
    // statistics function could answer in the next one.
    tvx::setTargetingServices({});
    StoreTest::TearDown();
  }
  // Calls the writer directly on the test's thread, without the queue and block of the signal
  // source, so the result is complete on return and holds this targeting's entries alone.
  static tvx::Dictionary parameters(const TargetingRef& targeting) {
    tvx::Dictionary d;
    targeting->addSignalEntriesToMutableDictionary(d);
    return d;
  }
  // Fills the request before the targeting is created, because creation copies the fields and
  // later changes to the request would not show. A null adUnitID becomes nullopt, which means no
  // ad unit, rather than an empty string.
  static TargetingRef withRequest(const std::function<void(TVXRequest&)>& fill, const char* adUnitID = nullptr) {
    auto request = TVPRequest::request();
    fill(*request);
    return TVXTargeting::createWithRequest(request, adUnitID ? std::optional<std::string>(adUnitID) : std::nullopt);
  }
  static TargetingRef plain() { return withRequest([](TVXRequest&) {}); }
  // Gives the shared configuration object, not a copy: a setter called on it is seen by targetings
  // in later cases until the value is reset.
  static std::shared_ptr<TVXRequestConfiguration> configuration() {
    return TVXMobileAds::sharedInstance()->requestConfiguration();
  }
  // Puts a remote configuration into the store as if it had just been fetched: creation time, time
  // to live, then the sections themselves.
  static void storeCLD(const tvx::Dictionary& sections) {
    auto storage = TVXSQLStorage::sharedInstance();
    // The creation time is the shared clock's present reading, stored as text. Together with the
    // time to live of 3600 it makes the cached sections count as current; a fixed old time could
    // make them expired.
    storage->setStringForKey(tvx::settingsDescription(tvx::Clock::shared().secondsSinceReferenceDate()),
                             TVXStorageKeyCLDCacheCreation);
    storage->setStringForKey("3600", TVXStorageKeyCLDCacheTTL);
    TVXUpdateCLDCacheWithDictionary(sections);
  }
};

// A null expected value makes the table loop require that the key is missing. It differs from
// Value::dictionary() and Value::array(), which require the key to be present with an empty
// container.
const Value kAbsent;  // the key is not written

// The signal-request counterpart of withRequest. The ad type is set before fill runs, so a case
// may still override it.
TargetingRef fromSignalRequest(const char* adType, const std::function<void(TVXTargetingSignalRequestFields&)>& fill) {
  TVXTargetingSignalRequestFields fields;
  fields.adType = adType;
  fill(fields);
  return TVXTargeting::createWithSignalRequest(fields);
}

// Each request parameter from its source: the request's fields, its extras and options, the
// request configuration and the SDK's state. Every case starts from a fresh configuration.
TEST_F(TVXTargetingTest, RequestParameterTable) {
  // Made outside the table because the case both registers it and expects its content. The lambdas
  // capture it by reference, which holds since they run before this function returns.
  auto extras = std::make_shared<TVXExtras>();
  extras->setAdditionalParameters(tvx::Dictionary{{"a", 1}});
  auto rootViewController = tvx::ViewController::create();
  struct Case {
    const char* name;
    // A function rather than a finished targeting: many cases change shared state first, and that
    // must happen when the case runs, not while the table is being built.
    std::function<TargetingRef()> make;
    const char* key;
    Value expected;
  };
  const Case cases[] = {
      {"always: the pentrel flag", plain, TVXParameterIsPentrel, true},
      {"always: the SDK version", plain, TVXParameterSDKVersion, "zeph-sdk-i-v11.8.0"},
      {"app request: no signal-request flag", plain, TVXParameterIsSCARv2, kAbsent},
      {"content URL trimmed", [] { return withRequest([](TVXRequest& r) { r.setContentURL(" \thttps://c.example/x\n\xC2\xA0"); }); },
       TVXParameterContentURL, "https://c.example/x"},
      {"content URL of spaces only", [] { return withRequest([](TVXRequest& r) { r.setContentURL("   \n"); }); },
       TVXParameterContentURL, kAbsent},
      {"keywords", [] { return withRequest([](TVXRequest& r) { r.setKeywords(std::vector<std::string>{"a", "b"}); }); },
       TVXParameterKeywords, Value::array({"a", "b"})},
      {"request agent", [] { return withRequest([](TVXRequest& r) { r.setRequestAgent("plugin"); }); },
       TVXParameterRequestAgent, "plugin"},
      {"request origin", [] { return withRequest([](TVXRequest& r) { r.setRequestOrigin(TVXRequestOriginRecursive); }); },
       TVXParameterRequestOrigin, "recursive"},
      {"ad types", [] { return withRequest([](TVXRequest& r) { r.setAdTypes(std::vector<std::string>{"banner"}); }); },
       TVXParameterAdRequestTypes, Value::array({"banner"})},
      {"neighbouring content URLs",
       [] { return withRequest([](TVXRequest& r) { r.setNeighboringContentURLStrings(std::vector<std::string>{" u "}); }); },
       TVXParameterNeighboringContentURLStrings, Value::array({" u "})},
      {"custom targeting", [] { return withRequest([](TVXRequest& r) { r.setCustomTargeting(tvx::Dictionary{{"k", "v"}}); }); },
       TVXTVPParameterCustomTargeting, Value::dictionary({{"k", "v"}})},
      {"empty custom targeting", [] { return withRequest([](TVXRequest& r) { r.setCustomTargeting(tvx::Dictionary{}); }); },
       TVXTVPParameterCustomTargeting, kAbsent},
      {"publisher-provided ID trimmed", [] { return withRequest([](TVXRequest& r) { r.setPublisherProvidedID(" id "); }); },
       TVXTVPParameterPublisherProvidedID, "id"},
      {"publisher-provided ID of spaces only", [] { return withRequest([](TVXRequest& r) { r.setPublisherProvidedID("  "); }); },
       TVXTVPParameterPublisherProvidedID, ""},
      {"no publisher-provided ID", plain, TVXTVPParameterPublisherProvidedID, kAbsent},
      {"category exclusions", [] { return withRequest([](TVXRequest& r) { r.setCategoryExclusions(std::vector<std::string>{"c"}); }); },
       TVXTVPParameterCategoryExclusions, Value::array({"c"})},
      {"no extras", plain, TVXParameterExtraParams, Value::dictionary()},
      {"extras of another class only", [] { return withRequest([](TVXRequest& r) { r.registerAdNetworkExtras(std::make_shared<OtherExtras>()); }); },
       TVXParameterExtraParams, Value::dictionary()},
      {"the SDK's extras", [&] { return withRequest([&](TVXRequest& r) { r.registerAdNetworkExtras(extras); }); },
       TVXParameterExtraParams, Value::dictionary({{"a", 1}})},
      {"an ad option's parameters",
       [] { return withRequest([](TVXRequest& r) { r.setAdOptions({std::make_shared<TVXAdLoaderOptions>(), std::make_shared<OptionWithParameters>()}); }); },
       TVXParameterMaximumAdLoaderMultipleAdRequestCount, 3},
      {"banner origin of length 0 keeps the request's",
       [&] {
         // The origin passed here is present but has length 0, which is not the same as nullopt.
         // Both must leave the request's own origin "arr" in place.
         auto request = TVXRequest::request();
         request->setRequestOrigin("arr");
         return TVXTargeting::createWithRequestForBanner(request, "/u", rootViewController, TVXAdSizeBanner, "");
       },
       TVXParameterRequestOrigin, "arr"},
      {"banner origin replaces the request's",
       [&] {
         // Starts from the same "arr" as the case above, so the passed origin alone accounts for
         // the change to "resize".
         auto request = TVXRequest::request();
         request->setRequestOrigin("arr");
         return TVXTargeting::createWithRequestForBanner(request, "/u", rootViewController, TVXAdSizeBanner, TVXRequestOriginResize);
       },
       TVXParameterRequestOrigin, "resize"},
      {"configuration: rating", [] { configuration()->setMaxAdContentRating(TVXMaxAdContentRatingMatureAudience); return plain(); },
       TVXParameterMaxAdContentRating, "MA"},
      {"configuration: no rating", plain, TVXParameterMaxAdContentRating, kAbsent},
      {"configuration: under age, as text", [] { configuration()->setTagForUnderAgeOfConsent(true); return plain(); },
       TVXParameterTagForUnderAgeOfConsent, "1"},
      {"configuration: not under age, as text", [] { configuration()->setTagForUnderAgeOfConsent(false); return plain(); },
       TVXParameterTagForUnderAgeOfConsent, "0"},
      {"configuration: under age not stated", plain, TVXParameterTagForUnderAgeOfConsent, kAbsent},
      {"configuration: child-directed, as a number", [] { configuration()->setTagForChildDirectedTreatment(true); return plain(); },
       TVXParameterTagForChildDirectedTreatment, true},
      {"configuration: child-directed not stated", plain, TVXParameterTagForChildDirectedTreatment, kAbsent},
      {"configuration: personalization state", [] { configuration()->setPublisherPrivacyPersonalizationState(2); return plain(); },
       TVXParameterPublisherPrivacyTreatmentPersonalization, 2},
      {"configuration: personalization state unset", plain, TVXParameterPublisherPrivacyTreatmentPersonalization, 0},
      {"remote configuration wait timed out", [] { auto t = plain(); t->setCLDWaitTime(-5000); return t; }, "_cldwt", "-5000"},
      {"no remote configuration wait", plain, "_cldwt", kAbsent},
      {"ad unit: slot name", [] { return withRequest([](TVXRequest&) {}, "/u/1"); }, TVXParameterAdSlotID, "/u/1"},
      {"ad unit without settings: empty forwarded signals", [] { return withRequest([](TVXRequest&) {}, "/u/1"); },
       TVXParameterForwardedCLDSignals, Value::array()},
      {"no ad unit: no forwarded signals", plain, TVXParameterForwardedCLDSignals, kAbsent},
      {"ad unit: forwarded signals of each ad type with settings",
       [] {
         // Unit /u/1 has its own native settings with {n: 1}. For banner, the pattern ^/u/ matches
         // it and leads to /anc, whose signals are {b: 2}. Interstitial has neither and adds
         // nothing, so the result is [{b: 2}, {n: 1}], banner first although native is stored
         // first. The loop's reset does not remove these settings, so the case expecting none for
         // /u/1 must stay above this one.
         storeCLD({{TVXStorageKeyAdUnitSettings,
                    Value::array({Value::dictionary({{"ad_unit_id", "/u/1"}, {"format", "native"}, {"request_signals", Value::dictionary({{"n", 1}})}}),
                                  Value::dictionary({{"ad_unit_id", "/anc"}, {"format", "banner"}, {"request_signals", Value::dictionary({{"b", 2}})}})})},
                   {TVXStorageKeyAdUnitPatterns,
                    Value::dictionary({{"banner", Value::array({Value::dictionary({{"effective_ad_unit_id", "/anc"}, {"including", Value::array({"^/u/"})}})})}})}});
         // Comes after the cache is written and before the targeting is made, so that the ad unit
         // settings can take up the sections just stored.
         TVXAdUnitIDSettings::sharedInstance()->updateValues();
         return withRequest([](TVXRequest& r) { r.setAdTypes(std::vector<std::string>{"banner", "interstitial", "native"}); }, "/u/1");
       },
       TVXParameterForwardedCLDSignals, Value::array({Value::dictionary({{"b", 2}}), Value::dictionary({{"n", 1}})})},
      {"ad unit: quality signals",
       [] {
         // The fake returns the ID it was called with, so the expected {unit: /u/1} also proves
         // that the targeting passes on its own ad unit ID.
         tvx::TargetingServices services;
         services.adUnitQualitySignals = [](const std::string& id) { return Value::dictionary({{"unit", id}}); };
         tvx::setTargetingServices(services);
         return withRequest([](TVXRequest&) {}, "/u/1");
       },
       TVXParameterAdUnitQualityStatistics, Value::dictionary({{"unit", "/u/1"}})},
      {"stored extra signals", [] { TVXSQLStorage::sharedInstance()->setStringForKey("sig", TVXStorageKeyCLDExtraSignals); return plain(); },
       TVXParameterExtraSignalStorage, "sig"},
      {"no stored extra signals", plain, TVXParameterExtraSignalStorage, kAbsent},
      {"troubleshooting", [] { TVXApplication::sharedInstance()->setTroubleShootingEnabled(true); return plain(); },
       TVXParameterDebugSignalEnabled, "1"},
      {"linked debug device", [] { TVXApplication::sharedInstance()->setDebugDeviceIsLinked(true); return plain(); },
       "linked_device", "1"},
      {"preview creative token", [] { TVXApplication::sharedInstance()->setInAppPreviewCreativeToken("tok"); return plain(); },
       TVXParameterInAppPreviewCreativeToken, "tok"},
      {"measurement version", plain, TVXParameterOMIDVersion, "1.5.2"},
      {"experiment IDs joined",
       [] { TVXSettings::sharedInstance()->addEntriesFromDictionary({{"experiment_ids", R"(["1","2"])"}}); return plain(); },
       TVXParameterExperimentIDs, "1,2"},
      {"no experiment IDs", plain, TVXParameterExperimentIDs, kAbsent},
      {"extra capabilities", plain, TVXParameterExtraCapabilities, "omidEnabled"},
      {"signal request: flag and signal type",
       [] { return fromSignalRequest("banner", [](auto& f) { f.signalType = "requester_type_2"; }); },
       TVXParameterIsSCARv2, true},
      {"signal request: signal type",
       [] { return fromSignalRequest("banner", [](auto& f) { f.signalType = "requester_type_2"; }); },
       "signal_type", "requester_type_2"},
      {"signal request: ad option parameters",
       [] {
         return fromSignalRequest("banner", [](auto& f) { f.adOptionParameters = tvx::Dictionary{{"d_imp_hdr", "1"}}; });
       },
       TVXParameterEnableManualImpressions, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXMobileAds::sharedInstance()->requestConfiguration();
    // Creation and writing happen in the same pass, before the reset below, because the writer
    // reads the shared state at the moment it runs, not when the targeting was created.
    tvx::Dictionary d = parameters(c.make());
    auto it = d.find(c.key);
    if (c.expected.isNull()) {
      // A failure that does not end the test, so the reset below still runs and the other cases
      // are still checked.
      if (it != d.end()) ADD_FAILURE() << "written: " << tvx::describeValue(it->second);
    } else {
      // Fatal on purpose: the next lines dereference the iterator. A missing key therefore ends
      // the whole table, and the cases after it are not run.
      ASSERT_NE(it, d.end());
      EXPECT_EQ(it->second, c.expected);
      EXPECT_EQ(it->second.kind(), c.expected.kind());  // "1" and 1 and true are told apart
    }
    // Back to a fresh configuration and SDK state for the next case.
    auto config = configuration();
    config->setMaxAdContentRating(std::nullopt);
    // Cleared to nullopt, not false: false is a stated answer and is written as "0", while the
    // case for an unstated age expects no key.
    config->setTagForUnderAgeOfConsent(std::nullopt);
    config->setTagForChildDirectedTreatment(std::nullopt);
    // The personalization state has no absent form here. Its unset case expects the number 0 to be
    // written, unlike the other configuration values, which leave their key out.
    config->setPublisherPrivacyPersonalizationState(0);
    auto app = TVXApplication::sharedInstance();
    app->setTroubleShootingEnabled(false);
    app->setDebugDeviceIsLinked(false);
    app->setInAppPreviewCreativeToken("");
    // The case that expects no stored signals comes right after the one that stores "sig", and
    // depends on this overwrite.
    TVXSQLStorage::sharedInstance()->setStringForKey("", TVXStorageKeyCLDExtraSignals);
    // Replaces the list ["1","2"], which was written as "1,2", with an empty list; the following
    // case then expects no experiment ID key.
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{"experiment_ids", "[]"}});
    tvx::setTargetingServices({});
  }
}

// Takes the route of a real load: the registry runs the targeting and a per-request source, and
// delivers their entries together through a callback.
TEST_F(TVXTargetingTest, CollectedThroughTheSignalRegistry) {
  auto targeting = withRequest([](TVXRequest& r) { r.setKeywords(std::vector<std::string>{"k"}); }, "/u");
  targeting->setSignalSourceForKey(TVXSignalSourceWithDictionary({{"per_request", "yes"}}), "pr");
  // Recording starts before the two rejected registrations below, so that the error event of both
  // is caught.
  auto recorder = recordEvents();
  targeting->setSignalSourceForKey(nullptr, "none");
  targeting->setSignalSourceForKey(TVXSignalSourceWithDictionary({}), "");
  auto sources = targeting->signalSources();
  // The two are "pr" and the targeting itself. The null source under "none" and the source with
  // the empty key have left no entry.
  EXPECT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources.at(TVXSignalSourceKeyTargeting), targeting);

  std::optional<tvx::Dictionary> result;
  // The callback may run on another thread. It stores the result first and sets this flag last, so
  // once the flag reads true the result can be read without a lock.
  std::atomic<bool> done{false};
  auto registry = TVXSignals::create();
  registry->createSignalDictionaryWithSignalSources(sources, [&](tvx::Dictionary d) {
    result = std::move(d);
    done = true;
  });
  // Fatal, because the lines below dereference the optional, which is still empty if the callback
  // has not come.
  ASSERT_TRUE(runUntil([&] { return done.load(); }));
  EXPECT_EQ((*result)[TVXParameterKeywords], Value::array({"k"}));
  EXPECT_EQ((*result)[TVXParameterAdSlotID], Value("/u"));
  // The registered source's entry stands at the top level beside the targeting's own parameters;
  // the key "pr" only names the source and does not nest its entries.
  EXPECT_EQ((*result)["per_request"], Value("yes"));
  // Lets the recorder settle before its messages are counted, so that an event still on its way is
  // not missed.
  recorder->settle();
  EXPECT_EQ(countStartingWith(recorder->errorMessages(), "Must be non-nil.\nkey:"), 2u);

  // Only the targeting itself when nothing was registered.
  EXPECT_EQ(plain()->signalSources().size(), 1u);
}

// Covers two lookups: from an adapter class to its registered extras, and from the ad loader's
// types to the request's ad types.
TEST_F(TVXTargetingTest, ExtrasForAdaptersAndAdLoaderTypes) {
  auto sdkExtras = std::make_shared<TVXExtras>();
  auto other = std::make_shared<OtherExtras>();
  auto targeting = withRequest([&](TVXRequest& r) {
    r.registerAdNetworkExtras(sdkExtras);
    r.registerAdNetworkExtras(other);
  });
  // The name comes from the extras object itself, so the test does not depend on how class names
  // are spelled.
  EXPECT_EQ(targeting->networkExtrasForAdapterClass(std::make_shared<ExtrasAdapterClass>(other->className())), other);
  EXPECT_EQ(targeting->networkExtrasForAdapterClass(std::make_shared<ExtrasAdapterClass>("")), nullptr);
  EXPECT_EQ(targeting->networkExtrasForAdapterClass(std::make_shared<CustomEventClass>()), nullptr);
  // A null adapter class is allowed: the result is null, and the console line checked below names
  // the class "Nil".
  EXPECT_EQ(targeting->networkExtrasForAdapterClass(nullptr), nullptr);
  EXPECT_NE(consoleOutput().find("<Tavrix> Adapter class CustomEvent does not respond to networkExtrasClass. Unable to "
                                 "retrieve network extras."),
            std::string::npos);
  EXPECT_NE(consoleOutput().find("<Tavrix> Adapter class Nil does not respond to networkExtrasClass."), std::string::npos);
  // Both extras were registered, but the SDK's own are left out of the third-party list.
  EXPECT_EQ(targeting->allThirdPartyExtras(), (std::vector<std::shared_ptr<TVXAdNetworkExtras>>{other}));

  struct Case {
    std::set<std::string> adLoaderTypes;
    std::vector<std::string> adTypes;
  };
  // Custom native maps to "native" like the plain native type, and with both kinds present
  // "banner" comes first. An unknown type is skipped, which leaves an empty list.
  const Case cases[] = {
      {{TVXAdLoaderAdTypeCustomNative}, {"native"}},
      {{TVXAdLoaderAdTypeNative, TVXAdLoaderAdTypeTVPBanner}, {"banner", "native"}},
      {{TVXAdLoaderAdTypeTVPBanner}, {"banner"}},
      {{"unknown"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TVXRequestAdTypesFromAdLoaderAdTypes(c.adLoaderTypes), c.adTypes);
    // The ad type is "native" in every pass, yet the set with only the banner type must give
    // {"banner"}: the loader's types replace the ad type and are not added to it.
    auto native = fromSignalRequest("native", [&](auto& f) { f.adLoaderAdTypes = c.adLoaderTypes; });
    // The getter returns an optional, and nullopt never equals a vector. For the unknown type it
    // must therefore hold an empty list rather than no list.
    EXPECT_EQ(native->adTypes(), c.adTypes);  // a non-empty set of loader types decides
  }
}

TEST_F(TVXTargetingTest, FormatsInitialisersAndAdString) {
  // Held here for the whole test because a targeting keeps only a weak reference; without this
  // owner rootViewController() would return null.
  auto controller = tvx::ViewController::create();
  auto request = TVXRequest::request();
  request->setAdTypes(std::vector<std::string>{"native"});
  auto loader = TVXTargeting::createWithRequestForAdLoader(request, "/loader", controller, {TVXAdLoaderAdTypeNative});
  auto banner = TVXTargeting::createWithRequestForBanner(request, "/banner", controller, TVXAdSize{{320, 50}, 2}, std::nullopt);
  EXPECT_EQ(loader->rootViewController(), controller);  // set at once on the main thread
  EXPECT_EQ(loader->nativeAdTypes(), std::set<std::string>{TVXAdLoaderAdTypeNative});
  EXPECT_TRUE(TVXAdSizeEqualToSize(banner->adSize(), TVXAdSize{{320, 50}, 2}));
  // A targeting made without an ad size must report the invalid size, so callers can tell that
  // none was requested.
  EXPECT_TRUE(TVXAdSizeEqualToSize(TVXTargeting::createWithRequest(request, "/x")->adSize(), TVXAdSizeInvalid));

  // Made off the main thread: the controller arrives through the main queue.
  std::shared_ptr<TVXTargeting> background;
  // Set after background is assigned, so the waiting thread knows when it may read that pointer.
  std::atomic<bool> made{false};
  tvx::DispatchQueue::global()->async([&] {
    background = TVXTargeting::createWithRequestForAdLoader(request, "/bg", controller, {});
    made = true;
  });
  // The flag is tested first, so background is not read while the other thread may still be
  // assigning it. The controller needs its own condition, since it can arrive after the create
  // function has returned.
  ASSERT_TRUE(runUntil([&] { return made.load() && background->rootViewController() != nullptr; }));

  // No parser is installed at this point: the string is kept as given, while the parsed object and
  // the ad unit ID stay empty, and creation still succeeds.
  auto unparsed = TVXTargeting::createWithAdResponseString("garbage");
  EXPECT_EQ(unparsed->adString(), "garbage");
  EXPECT_EQ(unparsed->adInfo(), nullptr);
  EXPECT_EQ(unparsed->adUnitID(), std::nullopt);
  tvx::TargetingServices services;
  // Accepts any string, so the values checked below can only come from the query it returns:
  // slotname becomes the ad unit ID and ad_types the ad types.
  services.parseAdString = [](const std::string&) {
    return std::optional<tvx::TargetingServices::ParsedAdString>(
        {std::make_shared<tvx::Object>(), tvx::Dictionary{{"slotname", "/from/string"}, {"ad_types", Value::array({"banner"})}}});
  };
  // Installed before the next targeting is created, because the ad string is parsed during
  // creation; the earlier targeting is not parsed again.
  tvx::setTargetingServices(services);
  auto parsed = TVXTargeting::createWithAdResponseString("ad-string");
  EXPECT_NE(parsed->adInfo(), nullptr);
  EXPECT_EQ(parsed->adUnitID(), "/from/string");
  EXPECT_EQ(parsed->adTypes(), std::vector<std::string>{"banner"});
}

}  // namespace
