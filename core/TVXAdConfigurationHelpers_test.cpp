/*
 * Exercises the functions that turn an ad configuration dictionary into a size, a web ad view or
 * an error. The size tests compare width, height and flags directly. The web view tests build a
 * view through the fixture and read the outcome off its configuration, frame and label, so a test
 * that depends on a setting stores that setting before it builds the view. Where a bad value must
 * also be reported, an event recorder counts the error events.
 */
#include "core/TVXAdConfigurationHelpers.h"

#include <gtest/gtest.h>

#include "foundation/TVXErrors.h"
#include "platform/uikit/View.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"
#include "web/TVXWebAdView.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

// Each view gets a fresh event context and, unless a test says otherwise, the ad type "banner".
// That is why "banner-ua" is the fallback user agent in tests that name no type.
class AdConfigurationHelpersTest : public tvx::testing::PlatformTest {
 protected:
  // Gives each kind of ad a web-view setting of its own, told apart by its user agent.
  void distinguishWebViewSettings() {
    TVXSettings::sharedInstance()->addEntriesFromDictionary(
        {{"banner_wv_config", Dictionary{{"user_agent", "banner-ua"}}},
         {"interstitial_wv_config", Dictionary{{"user_agent", "interstitial-ua"}}}});
  }
  std::shared_ptr<TVXWebAdView> makeView(const Dictionary& configuration, std::string_view adType = "banner") {
    return TVXWebAdViewForAdConfiguration(Value(configuration), adType, TVXEventContext::create());
  }
};

Value sizes(std::initializer_list<Value> items) { return Value::array(items); }
// The flags key is written even when it is 0, so a size built here differs from one with no flags
// key, such as the fluid row below.
Value size(double w, double h, int64_t flags = 0) { return Value::dictionary({{"width", w}, {"height", h}, {"flags", flags}}); }

// The first entry wins even when later ones are valid, and malformed input yields an all-zero size
// instead of a failure.
TEST_F(AdConfigurationHelpersTest, SizesComeFromTheFirstElementOnly) {
  struct Case {
    const char* name;
    Value configuration;
    double width, height;
    uint64_t flags;
  };
  // The fluid row has no width, height or flags, so its 0x20 can come only from is_fluid_height.
  // The "not an array" row holds a size that would be valid inside an array, which shows that a
  // bare dictionary is not accepted in its place.
  const Case cases[] = {
      {"two entries", Value::dictionary({{"ad_sizes", sizes({size(320, 50, 1), size(300, 250)})}}), 320, 50, 1},
      {"fluid", Value::dictionary({{"ad_sizes", sizes({Value::dictionary({{"is_fluid_height", true}})})}}), 0, 0, 0x20},
      {"missing", Value::dictionary({}), 0, 0, 0},
      {"empty", Value::dictionary({{"ad_sizes", Value::array()}}), 0, 0, 0},
      {"not an array", Value::dictionary({{"ad_sizes", size(320, 50)}}), 0, 0, 0},
      {"not a dictionary", Value(), 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVXAdSize s = TVXAdSizeForAdConfiguration(c.configuration);
    EXPECT_EQ(s.size.width, c.width);
    EXPECT_EQ(s.size.height, c.height);
    EXPECT_EQ(s.flags, c.flags);
  }

  // Both keys are present with different first entries: a function that read ad_sizes by mistake
  // would return 1x1 here instead of 320x50 with flags 0x80.
  Value containers = Value::dictionary({{"ad_sizes", sizes({size(1, 1)})}, {"container_sizes", sizes({size(320, 50, 0x80), size(1, 1)})}});
  TVXAdSize container = TVXContainerSizeForAdConfiguration(containers);
  EXPECT_EQ(container.size.width, 320);
  EXPECT_EQ(container.size.height, 50);
  EXPECT_EQ(container.flags, 0x80u);
}

// The view is 100x250 and the configured container 320x50, so no dimension matches and each
// expected number shows its source. With the option on, the result is 320x250: the height is the
// view's, while width and flags stay the configuration's.
TEST_F(AdConfigurationHelpersTest, MediatedViewLendsItsHeightOnlyWhenAsked) {
  auto view = tvx::View::create(tvx::Rect(0, 0, 100, 250));
  Value configuration = Value::dictionary({{"container_sizes", sizes({size(320, 50, 0x80)})}});
  TVXAdSize kept = TVXContainerSizeForAdConfigurationWithMediatedView(configuration, view);
  EXPECT_EQ(kept.size.height, 50);

  // The same configuration value is changed in place, so this key is the only difference between
  // the two calls.
  configuration.set("use_third_party_container_height", true);
  TVXAdSize taken = TVXContainerSizeForAdConfigurationWithMediatedView(configuration, view);
  EXPECT_EQ(taken.size.width, 320);
  EXPECT_EQ(taken.size.height, 250);
  EXPECT_EQ(taken.flags, 0x80u);
}

TEST_F(AdConfigurationHelpersTest, WebAdViewTakesTheSettingOfItsAdType) {
  distinguishWebViewSettings();
  struct Case {
    const char* adType;
    const char* userAgent;
    size_t errorEvents;
  };
  // An app open ad shares the banner setting without complaint. An unknown type such as "native"
  // still gets a usable view with the banner setting, but reports one error event.
  const Case cases[] = {
      {"banner", "banner-ua", 0},
      {"interstitial", "interstitial-ua", 0},
      {"app_open_ad", "banner-ua", 0},
      {"native", "banner-ua", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adType);
    // The recorder has to exist before the view is built to catch what the building reports, and
    // settle() comes before the messages are read.
    tvx::testing::EventRecorder events;
    auto view = makeView({}, c.adType);
    events.settle();
    EXPECT_EQ(view->configuration()->customUserAgent().value_or(""), c.userAgent);
    // A fatal check, because the message is indexed just below and an empty list must stop the
    // test first.
    ASSERT_EQ(events.errorMessages().size(), c.errorEvents);
    if (c.errorEvents) {
      EXPECT_EQ(events.errorMessages()[0], "Unsupported ad type. Ad type: native");
    }
  }
}

TEST_F(AdConfigurationHelpersTest, WebAdViewReadsTheCreativeOptions) {
  // The second script entry has an empty script and must be dropped, so of the two entries one
  // survives. The ad size is not fluid, which is why no dynamic content size is expected further
  // down.
  auto view = makeView({{"ad_sizes", sizes({size(320, 50)})},
                        {"mraid_url_string", "https://creatives.example/mraid.js"},
                        {"is_scroll_enabled", true},
                        {"custom_user_agent", "Creative/1"},
                        {"script_configuration_array",
                         Value::array({Value::dictionary({{"script", "window.a = 1;"}, {"injection_time", 1}}),
                                       Value::dictionary({{"script", ""}})})},
                        {"render_test_label", true},
                        {"test_label_text", "Test ad"}});
  auto configuration = view->configuration();
  EXPECT_EQ(view->frame(), tvx::Rect(0, 0, 320, 50));
  EXPECT_EQ(configuration->MRAIDURLString().value_or(""), "https://creatives.example/mraid.js");
  EXPECT_TRUE(configuration->scrollEnabled());
  EXPECT_FALSE(configuration->collectDynamicContentSize());
  EXPECT_EQ(configuration->customUserAgent().value_or(""), "Creative/1");
  // Fatal for the sake of the next line, which reads element 0.
  ASSERT_EQ(configuration->scriptConfigurations().size(), 1u);
  EXPECT_EQ(configuration->scriptConfigurations()[0]->injectionTime(), 1);
  // Open Measurement is not enabled in this configuration, so its creative type stays absent
  // instead of taking a default.
  EXPECT_FALSE(configuration->contentURL().has_value());
  EXPECT_FALSE(configuration->omidCreativeType().has_value());
  EXPECT_TRUE(view->shouldRenderTestAdLabel());
  EXPECT_EQ(view->testAdLabelText().value_or(""), "Test ad");

  // Missing keys: empty frame, no scrolling, no label; the setting switches the label off.
  auto plain = makeView({});
  EXPECT_EQ(plain->frame(), tvx::Rect(0, 0, 0, 0));
  EXPECT_FALSE(plain->configuration()->scrollEnabled());
  EXPECT_FALSE(plain->configuration()->MRAIDURLString().has_value());
  EXPECT_FALSE(plain->shouldRenderTestAdLabel());
  EXPECT_FALSE(plain->testAdLabelText().has_value());
  // The setting overrides the configuration's request for a label, yet the label text is still
  // carried. Code that draws the label must therefore ask shouldRenderTestAdLabel and not infer it
  // from the text.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"tvxs:webviewTestAdLabel:enabled", false}});
  auto unlabelled = makeView({{"render_test_label", true}, {"test_label_text", "Test ad"}});
  EXPECT_FALSE(unlabelled->shouldRenderTestAdLabel());
  EXPECT_EQ(unlabelled->testAdLabelText().value_or(""), "Test ad");
}

TEST_F(AdConfigurationHelpersTest, FluidSizesCollectTheContentSizeAsTheSettingSays) {
  // A height of 0 together with is_fluid_height marks the size as fluid. The first view is built
  // before the setting is touched, so it also pins the default to on.
  Dictionary fluid{{"ad_sizes", sizes({Value::dictionary({{"width", 320}, {"height", 0}, {"is_fluid_height", true}})})}};
  EXPECT_TRUE(makeView(fluid)->configuration()->collectDynamicContentSize());
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"enable_dynamic_content_size", false}});
  EXPECT_FALSE(makeView(fluid)->configuration()->collectDynamicContentSize());
}

// The "disabled" row carries the same URL and settings as the "video" row, so only enable_omid can
// explain why nothing is applied. Without omid_settings the creative type falls back to
// "htmlDisplay" and the session service stays off.
TEST_F(AdConfigurationHelpersTest, OpenMeasurementOptionsApplyOnlyWhenEnabled) {
  struct Case {
    const char* name;
    Dictionary configuration;
    std::optional<std::string> contentURL, creativeType;
    bool sessionService;
  };
  const Value omid = Value::dictionary({{"javascript_session_service_enabled", true}, {"media_type", 1}});
  const Case cases[] = {
      {"video", {{"enable_omid", true}, {"content_url", "https://c.example/"}, {"omid_settings", omid}},
       "https://c.example/", "video", true},
      {"media type 2", {{"enable_omid", true}, {"omid_settings", Value::dictionary({{"media_type", 2}})}},
       std::nullopt, "htmlDisplay", false},
      {"no settings", {{"enable_omid", true}}, std::nullopt, "htmlDisplay", false},
      {"disabled", {{"enable_omid", false}, {"content_url", "https://c.example/"}, {"omid_settings", omid}},
       std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto configuration = makeView(c.configuration)->configuration();
    EXPECT_EQ(configuration->contentURL(), c.contentURL);
    EXPECT_EQ(configuration->omidCreativeType(), c.creativeType);
    EXPECT_EQ(configuration->omidJsSessionServiceEnabled(), c.sessionService);
  }
}

// A user agent travels as an HTTP header value, where a line break would end the header and let
// the rest pass as another one. Such a value is dropped whole, not trimmed: the view gets the
// banner setting's user agent and one error event is posted.
TEST_F(AdConfigurationHelpersTest, UserAgentWithLineBreakOrNulIsRefused) {
  distinguishWebViewSettings();
  // The last string is given its length of 4, since building it from the literal alone would stop
  // at the NUL and leave a harmless "UA".
  for (std::string userAgent : {std::string("UA\r\nX-Injected: 1"), std::string("UA\nX"), std::string("UA\0X", 4)}) {
    tvx::testing::EventRecorder events;
    auto view = makeView({{"custom_user_agent", userAgent}});
    events.settle();
    EXPECT_EQ(view->configuration()->customUserAgent().value_or(""), "banner-ua");
    EXPECT_EQ(events.errorMessages().size(), 1u);
  }
  // A number is not converted to "7"; it counts as no user agent, and the setting applies.
  EXPECT_EQ(makeView({{"custom_user_agent", 7}})->configuration()->customUserAgent().value_or(""), "banner-ua");
}

// An empty public_error dictionary still means an error, with code 11. Only a missing entry or one
// of another type, such as a plain string, gives none.
TEST_F(AdConfigurationHelpersTest, PublicErrorOfTheCommonConfiguration) {
  struct Case {
    const char* name;
    Value common;
    long code;
    std::string description;
  };
  // A row without a description expects the standard text for its code, taken from the same lookup
  // function so that the wording can change without breaking the test.
  const Case cases[] = {
      {"code and text", Value::dictionary({{"public_error", Value::dictionary({{"code", 1}, {"description", "Gone"}})}}), 1, "Gone"},
      {"code only", Value::dictionary({{"public_error", Value::dictionary({{"code", 3}})}}), 3,
       TVXRequestErrorDescriptionForCode(3)},
      {"no code", Value::dictionary({{"public_error", Value::dictionary({})}}), 11, TVXRequestErrorDescriptionForCode(11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tvx::ErrorRef error = TVXErrorForCommonConfiguration(c.common);
    // Fatal, because the error is dereferenced right after.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), TVXErrorDomain);
    EXPECT_EQ(error->code(), c.code);
    EXPECT_EQ(error->localizedDescription(), c.description);
  }
  EXPECT_FALSE(TVXErrorForCommonConfiguration(Value::dictionary({{"public_error", "Gone"}})));
  EXPECT_FALSE(TVXErrorForCommonConfiguration(Value::dictionary({})));
}

}  // namespace
