/*
 * Checks the attachers at two levels: which keys they register, and what those sources write when
 * a collection runs. The fixture builds a targeting, applies one attacher to it, takes the
 * resulting map without the targeting's own signal and collects from that map alone. Table-driven
 * cases cover keys and entries. The remaining tests cover timing and lifetime: when native ad
 * settings are captured, how long a targeting lives, and when the payment answer is fixed.
 */
#include "core/TVXSignalSourceAttachers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "core/TVXTargeting.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Device.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/WindowScene.h"
#include "signals/TVXNativeAdSettings.h"
#include "signals/TVXSignalSourceFactories.h"
#include "signals/TVXSignalSourceKeys.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

using Attach = std::function<void(const std::shared_ptr<TVXTargeting>&)>;

const TVXAdSize kInlineAdaptive = TVXPortraitInlineAdaptiveBannerAdSizeWithWidth(320);
const TVXAdSize kInterscroller = TVXPortraitInterscrollerAdSizeWithWidth(320);
// Written out by hand to carry both flags at once, with width 320 and height 0, so one size can
// exercise both slot checks.
const TVXAdSize kBoth{{320, 0}, TVXAdSizeFlagInlineAdaptive | TVXAdSizeFlagInterscroller};

class TVXSignalSourceAttachersTest : public tvx::testing::SignalsTest {
 protected:
  // Each call makes a fresh targeting, so no source is carried over from one case to the next.
  static std::shared_ptr<TVXTargeting> attached(const Attach& attach) {
    auto targeting = TVXTargeting::createWithRequest(TVXRequest::request(), "/unit");
    attach(targeting);
    return targeting;
  }
  // The request's own sources, without the targeting's signal "t".
  static TVXSignalSourceMap requestSources(const std::shared_ptr<TVXTargeting>& targeting) {
    auto sources = targeting->signalSources();
    // The targeting adds itself to the returned copy and writes many entries of its own, such as
    // the SDK version. Leaving it in would spoil the exact comparisons below.
    sources.erase(TVXSignalSourceKeyTargeting);
    return sources;
  }
  // What a collection of those sources alone writes, without the timestamp.
  Dictionary entries(TVXSignalSourceMap sources) {
    std::atomic<bool> done = false;
    Dictionary result;
    auto signals = TVXSignals::create();
    // The callback fills locals captured by reference, so this function has to wait for it before
    // returning. The flag is set after the result is stored; once the wait sees it, the result is
    // complete.
    signals->createSignalDictionaryWithSignalSources(std::move(sources), [&](Dictionary d) {
      result = std::move(d);
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    // The generation time differs between runs and would defeat comparison with a fixed
    // dictionary.
    result.erase(TVXParameterSignalGenerationTimestamp);
    return result;
  }
};

TEST_F(TVXSignalSourceAttachersTest, EachAttacherRegistersItsKeys) {
  struct Case {
    const char* name;
    Attach attach;
    std::set<std::string> keys;
  };
  const Case cases[] = {
      {"ad request", TVXAttachAdRequestSignalSourcesToTargeting, {"rs", "gesture", "skp", "scene_size", "safe_area", "ri"}},
      {"banner slot", [](auto& t) { TVXAttachAdSlotSignalSourcesToTargeting(t, TVXAdSizeBanner); }, {}},
      {"inline adaptive slot", [](auto& t) { TVXAttachAdSlotSignalSourcesToTargeting(t, kInlineAdaptive); }, {"ins"}},
      {"interscroller slot", [](auto& t) { TVXAttachAdSlotSignalSourcesToTargeting(t, kInterscroller); }, {"is"}},
      {"inline adaptive interscroller", [](auto& t) { TVXAttachAdSlotSignalSourcesToTargeting(t, kBoth); }, {"ins", "is"}},
      {"ad size", [](auto& t) { TVXAttachAdSizeSignalSourcesToTargeting(t, TVXAdSizeInvalid); }, {"as"}},
      {"no sizes", [](auto& t) { TVXAttachAdSizesSignalSourcesToTargeting(t, {}); }, {}},
      {"sizes", [](auto& t) { TVXAttachAdSizesSignalSourcesToTargeting(t, {NSValueFromTVXAdSize(TVXAdSizeBanner)}); }, {"vas"}},
      {"no custom IDs", [](auto& t) { TVXAttachCustomFormatIDsSignalSourcesToTargeting(t, {}); }, {}},
      {"unusable custom IDs", [](auto& t) { TVXAttachCustomFormatIDsSignalSourcesToTargeting(t, {Value(tvx::Date())}); }, {"ctid"}},
      {"no template names", [](auto& t) { TVXAttachTemplateNamesSignalSourcesToTargeting(t, {}); }, {"tn"}},
      {"rewarded", TVXAttachRewardedAdSignalSourcesToTargeting, {"rwa"}},
      {"native ad settings", TVXAttachNativeAdSettingsSignalSourcesToTargeting, {"nas"}},
  };
  for (const auto& c : cases) {
    std::set<std::string> keys;
    // Only keys are gathered and nothing is collected, so a source that would write no entry still
    // counts, such as "tn" for no names.
    for (const auto& [key, source] : requestSources(attached(c.attach))) keys.insert(key);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST_F(TVXSignalSourceAttachersTest, SizeAndSlotSourcesWriteTheirEntries) {
  // The expected values come from the library's own conversion. The cases therefore check which
  // sizes are kept and in what order, not how a size is laid out.
  auto banner = TVXDictionaryFromTVXAdSize(TVXAdSizeBanner);
  auto rectangle = TVXDictionaryFromTVXAdSize(TVXAdSizeMediumRectangle);
  struct Case {
    const char* name;
    Attach attach;
    Dictionary expected;
  };
  // An empty expected dictionary means the source is registered but writes nothing. A list with
  // only invalid sizes is different: it still writes its key, with an empty array. The numeric ID
  // 456 comes out as text between the others, and the template names "b" and "a" come out as "a,b"
  // because a std::set keeps them sorted.
  const Case cases[] = {
      {"ad size", [](auto& t) { TVXAttachAdSizeSignalSourcesToTargeting(t, TVXAdSizeBanner); }, {{"rq_sz", banner}}},
      {"invalid ad size", [](auto& t) { TVXAttachAdSizeSignalSourcesToTargeting(t, TVXAdSizeInvalid); }, {}},
      {"valid sizes, invalid and foreign values skipped",
       [](auto& t) {
         // Four values go in. The second is an invalid size and the third a string, so the banner
         // and the rectangle remain, in the order given.
         TVXAttachAdSizesSignalSourcesToTargeting(t, {NSValueFromTVXAdSize(TVXAdSizeBanner), NSValueFromTVXAdSize(TVXAdSizeInvalid),
                                                      Value("320x50"), NSValueFromTVXAdSize(TVXAdSizeMediumRectangle)});
       },
       {{"valid_ad_sizes", Value::array({banner, rectangle})}}},
      {"only invalid sizes", [](auto& t) { TVXAttachAdSizesSignalSourcesToTargeting(t, {NSValueFromTVXAdSize(TVXAdSizeInvalid)}); },
       {{"valid_ad_sizes", Value::array()}}},
      {"inline adaptive interscroller", [](auto& t) { TVXAttachAdSlotSignalSourcesToTargeting(t, kBoth); },
       {{"inline_adaptive_slot", true}, {"interscroller_slot", true}}},
      {"custom IDs", [](auto& t) { TVXAttachCustomFormatIDsSignalSourcesToTargeting(t, {Value("123"), Value(456), Value("abc")}); },
       {{"native_custom_templates", "123,456,abc"}}},
      {"template names", [](auto& t) { TVXAttachTemplateNamesSignalSourcesToTargeting(t, {"b", "a"}); },
       {{"native_templates", "a,b"}}},
      {"no template names", [](auto& t) { TVXAttachTemplateNamesSignalSourcesToTargeting(t, {}); }, {}},
      {"rewarded", TVXAttachRewardedAdSignalSourcesToTargeting, {{"is_rewarded_ad", true}}},
      {"no native ad settings yet", TVXAttachNativeAdSettingsSignalSourcesToTargeting, {}},
  };
  for (const auto& c : cases) {
    // Whole dictionaries are compared, so an unexpected extra entry fails the case just as a
    // missing one does.
    EXPECT_EQ(Value(entries(requestSources(attached(c.attach)))), Value(c.expected)) << c.name;
  }
}

TEST_F(TVXSignalSourceAttachersTest, NativeAdSettingsAreThoseRecordedWhenTheRequestIsBuilt) {
  // Type "6" is recorded before the source is attached and "3" after it, while the collection runs
  // after both. Only "6" may appear, which shows that the source takes its snapshot when it is
  // created.
  TVXNativeAdSettings::sharedInstance()->mediaViewUnavailableToRenderMediaContentForAdType("6");
  auto targeting = attached(TVXAttachNativeAdSettingsSignalSourcesToTargeting);
  TVXNativeAdSettings::sharedInstance()->mediaViewUnavailableToRenderMediaContentForAdType("3");
  Value entry = Value::dictionary({{"template_id", "6"}, {"uses_media_view", 0}});
  EXPECT_EQ(Value(entries(requestSources(targeting))), Value::dictionary({{"native_advanced_settings", Value::array({entry})}}));
}

TEST_F(TVXSignalSourceAttachersTest, AdRequestSourcesFollowTheTargetingsSceneAndDoNotKeepItAlive) {
  auto scene = tvx::Application::sharedApplication()->connectSceneForTesting();
  TVXTargetingSignalRequestFields fields;
  fields.adType = "banner";
  fields.scene = scene;
  auto targeting = TVXTargeting::createWithSignalRequest(fields);
  TVXAttachAdRequestSignalSourcesToTargeting(targeting);
  // This map must not contain the targeting's own signal: that entry is a strong reference and
  // would keep the targeting alive past the reset below.
  auto sources = requestSources(targeting);

  Dictionary first = entries(sources);
  EXPECT_TRUE(first.contains("scene_size"));
  EXPECT_TRUE(first["request_id"].isString());
  EXPECT_FALSE(first.contains("cap_noiap"));  // the setting is off by default
  // Collecting twice from the same sources must give the same identifier, so it belongs to the
  // source and not to the collection.
  EXPECT_EQ(entries(sources)["request_id"], first["request_id"]);  // one identifier per request

  std::weak_ptr<TVXTargeting> weak = targeting;
  // Drops the last strong reference while the copied source map lives on, so the sources now run
  // without their targeting.
  targeting.reset();
  EXPECT_TRUE(weak.expired());  // its sources hold it weakly
  Dictionary after = entries(sources);
  EXPECT_FALSE(after.contains("scene_size"));  // a released request has no scene
  // The identifier does not depend on the targeting and survives its release.
  EXPECT_EQ(after["request_id"], first["request_id"]);
}

TEST_F(TVXSignalSourceAttachersTest, PaymentCapabilityIsSentOnlyWithTheSettingAndAskedOnce) {
  auto source = TVXCanMakePaymentsSignalSource();
  // The device has to answer false before the first collection that asks it, because that answer
  // is kept for the rest of the test.
  tvx::Device::setCanMakePaymentsForTesting(false);
  EXPECT_EQ(Value(entries({{"skp", source}})), Value::dictionary());
  // The same source object wrote nothing a moment ago, so the setting is read at each collection
  // and not when the source is made. With it on, the false answer yields "1".
  tvx::setSetting(tvx::settings::StoreKitCanMakePurchasesEnabled, true);
  EXPECT_EQ(Value(entries({{"skp", source}})), Value::dictionary({{"cap_noiap", "1"}}));
  tvx::Device::setCanMakePaymentsForTesting(true);
  // The first answer stays for the process, also for a new source.
  EXPECT_EQ(Value(entries({{"skp", TVXCanMakePaymentsSignalSource()}})), Value::dictionary({{"cap_noiap", "1"}}));
}

}  // namespace
