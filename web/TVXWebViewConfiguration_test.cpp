/*
 * Pins down how a configuration is resolved from dictionary, settings and built-in defaults, and
 * that copies do not affect their source. Each test builds configurations and reads them back
 * through the getters, with no web view involved. Since settings are read in the constructor, a
 * test must add its entries before it builds the object that should see them.
 */
#include "web/TVXWebViewConfiguration.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/TVXJSON.h"
#include "settings/TVXSettings.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

class WebViewConfigurationTest : public tvx::testing::PlatformTest {};

// Three rounds in a fixed order: built-in defaults, then changed settings, then a dictionary laid
// over those same settings. The last round relies on the entries added in the second.
TEST_F(WebViewConfigurationTest, AbsentKeysFollowTheSettings) {
  TVXWebViewConfiguration defaults;
  EXPECT_EQ(defaults.mediaTypesRequiringUserAction(), 0u);
  EXPECT_FALSE(defaults.loadOnIframeScriptEnabled());
  EXPECT_FALSE(defaults.mediaVisibilityControlsEnabled());
  EXPECT_TRUE(defaults.resizeScriptEnabled());
  EXPECT_EQ(defaults.preferredContentMode(), 0);
  EXPECT_FALSE(defaults.customUserAgent().has_value());
  EXPECT_TRUE(defaults.suppressIncrementalRendering());
  EXPECT_TRUE(defaults.scriptConfigurations().empty());
  EXPECT_EQ(defaults.inactiveSchedulingPolicy(), -1);
  EXPECT_EQ(defaults.dataDetectorType(), 0u);

  // The settings have other names than the dictionary keys they stand behind: wk_iframe_load, for
  // example, is the fallback of enable_iframe_script.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"wk_iframe_load", true},
                                                           {"media_vis_control", true},
                                                           {"enable_wv_resize_script", false},
                                                           {"preferred_content_mode", 2},
                                                           {"custom_user_agent", "UA/1"},
                                                           {"suppress_incremental_rendering", false}});
  TVXWebViewConfiguration fromSettings;
  EXPECT_TRUE(fromSettings.loadOnIframeScriptEnabled());
  EXPECT_TRUE(fromSettings.mediaVisibilityControlsEnabled());
  EXPECT_FALSE(fromSettings.resizeScriptEnabled());
  EXPECT_EQ(fromSettings.preferredContentMode(), 2);
  EXPECT_EQ(fromSettings.customUserAgent().value_or(""), "UA/1");
  EXPECT_FALSE(fromSettings.suppressIncrementalRendering());

  // Present keys win over the settings, an empty user agent falls back.
  TVXWebViewConfiguration present(Dictionary{{"enable_iframe_script", false},
                                             {"enable_resize_script", true},
                                             {"preferred_content_mode", 1},
                                             {"user_agent", ""},
                                             {"suppress_incremental_rendering", true}});
  // The setting is true at this point, so a false here can only come from the dictionary.
  EXPECT_FALSE(present.loadOnIframeScriptEnabled());
  EXPECT_TRUE(present.resizeScriptEnabled());
  EXPECT_EQ(present.preferredContentMode(), 1);
  EXPECT_EQ(present.customUserAgent().value_or(""), "UA/1");
  EXPECT_TRUE(present.suppressIncrementalRendering());
  // A non-empty agent in the dictionary beats the "UA/1" still held by the settings.
  EXPECT_EQ(TVXWebViewConfiguration(Dictionary{{"user_agent", "Own"}}).customUserAgent().value_or(""), "Own");
}

// One value is put under a boolean, an option-set and a signed key at once, which shows where the
// three readers differ. Containers and null give each key's default (false, 0 and -1).
TEST_F(WebViewConfigurationTest, WrongTypesReadAsTheTableDefaults) {
  struct Case {
    Value value;
    bool iframe;
    uint64_t detectors;
    long policy;
  };
  // The string "no" is the odd row: a string counts as readable, so the policy becomes 0 and not
  // the default -1, whereas "1" reads as 1 everywhere.
  const Case cases[] = {
      {Value::array({1}), false, 0, -1},
      {Value::dictionary({{"a", 1}}), false, 0, -1},
      {Value("1"), true, 1, 1},
      {Value("no"), false, 0, 0},
      {Value(true), true, 1, 1},
      {Value(3), true, 3, 3},
      {Value(), false, 0, -1},
  };
  for (const auto& c : cases) {
    // Names the kind of the value in a failure message, since all rows share the same three
    // checks.
    SCOPED_TRACE(c.value.kindName());
    TVXWebViewConfiguration configuration(Dictionary{{"enable_iframe_script", c.value},
                                                     {"data_detector_types", c.value},
                                                     {"inactive_scheduling_policy", c.value}});
    EXPECT_EQ(configuration.loadOnIframeScriptEnabled(), c.iframe);
    EXPECT_EQ(configuration.dataDetectorType(), c.detectors);
    EXPECT_EQ(configuration.inactiveSchedulingPolicy(), c.policy);
  }
}

TEST_F(WebViewConfigurationTest, BrowserDefaultKeepsEveryBit) {
  auto browser = TVXWebViewConfiguration::fromSetting(TVXSettingsKeyBrowserWebViewConfiguration);
  // All 64 bits must survive the way from the setting through the signed integer reader.
  EXPECT_EQ(browser->mediaTypesRequiringUserAction(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(browser->dataDetectorType(), std::numeric_limits<uint64_t>::max());
  // The same written as the unsigned number, which JSON text carries past the signed range.
  Value parsed = TVXJSONDeserializeDictionary(R"({"media_types_action":18446744073709551615,"data_detector_types":9223372036854775807})");
  TVXWebViewConfiguration written(parsed.dictionaryValue());
  // 18446744073709551615 is too large for a signed integer, arrives as a double rounded to 2^64
  // and saturates to all ones.
  EXPECT_EQ(written.mediaTypesRequiringUserAction(), std::numeric_limits<uint64_t>::max());
  // This number is the largest signed value, so it stays an integer and exact; as a double it
  // would have been rounded up to end in 808.
  EXPECT_EQ(written.dataDetectorType(), 9223372036854775807ull);
}

TEST_F(WebViewConfigurationTest, ScriptListKeepsOnlyUsableEntries) {
  // Four entries, one usable: a bare string, a dictionary without a script, one with an empty
  // script, and a complete one.
  Value list = Value::array({Value("x"), Value::dictionary({{"injection_time", 1}}),
                             Value::dictionary({{"script", ""}}),
                             Value::dictionary({{"script", "a()"}, {"injection_time", 1}, {"for_main_frame_only", true}})});
  TVXWebViewConfiguration configuration(Dictionary{{"script_configuration_array", list}});
  ASSERT_EQ(configuration.scriptConfigurations().size(), 1u);
  EXPECT_EQ(configuration.scriptConfigurations()[0]->script(), "a()");
  EXPECT_EQ(configuration.scriptConfigurations()[0]->injectionTime(), 1);
  EXPECT_TRUE(configuration.scriptConfigurations()[0]->forMainFrameOnly());
  // A plain string in place of the list is not taken as a single script; it gives no scripts.
  EXPECT_TRUE(TVXWebViewConfiguration(Dictionary{{"script_configuration_array", "a()"}}).scriptConfigurations().empty());
}

TEST_F(WebViewConfigurationTest, CopyIsIndependent) {
  TVXWebViewConfiguration source(Dictionary{{"enable_resize_script", false}});
  source.setMRAIDURLString("https://ads.example/mraid.js");
  source.setScrollEnabled(true);
  auto copy = source.copy();
  // False is not the built-in default here, so this shows that the value was copied and not read
  // afresh.
  EXPECT_FALSE(copy->resizeScriptEnabled());
  EXPECT_EQ(copy->MRAIDURLString().value_or(""), "https://ads.example/mraid.js");
  EXPECT_TRUE(copy->scrollEnabled());
  // The null element is skipped, which is why the size below is 1 and not 2.
  copy->addScriptConfigurations({std::make_shared<TVXWKScriptConfiguration>("b()", 0, false), nullptr});
  copy->setMRAIDURLString(std::nullopt);
  EXPECT_EQ(copy->scriptConfigurations().size(), 1u);
  // Changes to the copy's list and URL must leave the source as it was.
  EXPECT_TRUE(source.scriptConfigurations().empty());
  EXPECT_TRUE(source.MRAIDURLString().has_value());
}

}  // namespace
