#include "settings/TVXSettings.h"

#include <gtest/gtest.h>

#include "testing/PlatformTest.h"

namespace {

class TVXSettingsTest : public tvx::testing::PlatformTest {};

TEST_F(TVXSettingsTest, FreshStoreAnswersTheBuiltInDefaults) {
  auto settings = TVXSettings::create();
  EXPECT_TRUE(settings->boolForKey(TVXSettingsKeyDeeplinkPlusEnabled));
  EXPECT_EQ(settings->stringForKey(TVXSettingsKeyDeeplinkPlusEnabled), "1");
  EXPECT_EQ(settings->stringForKey(TVXSettingsKeyBlockStackedAppOpenAds), "0");
  EXPECT_EQ(settings->integerForKey(TVXSettingsKeyForceLoadInWebViewDelay), 0);
  EXPECT_DOUBLE_EQ(settings->doubleForKey(TVXSettingsKeyForceLoadInWebViewDelay), 0.15);
  EXPECT_EQ(settings->integerForKey(TVXSettingsKeySafeBrowsingReportMaxResourceBodySize), 1048576);
  EXPECT_TRUE(settings->objectForKey(TVXSettingsKeyDroppedFrameInterval).isString());
  EXPECT_EQ(settings->integerForKey(TVXSettingsKeyDroppedFrameInterval), 1);
  EXPECT_TRUE(settings->objectForKey(TVXSettingsKeyMaxSecsToWaitForCLDBeforeAdRequests).isDouble());
  EXPECT_EQ(settings->arrayForKey(TVXSettingsKeyExperimentIDs), tvx::Array());
  EXPECT_EQ(settings->dictionaryForKey(TVXSettingsKeyAdInspectorWebViewConfiguration), tvx::Dictionary());
  auto browser = settings->dictionaryForKey(TVXSettingsKeyBrowserWebViewConfiguration);
  EXPECT_EQ(tvx::Value(browser), tvx::Value::dictionary({{"media_types_action", -1}, {"data_detector_types", -1}}));
  auto strings = settings->stringsForKeys({TVXSettingsKeyJavaScriptTimeoutInterval, "no_such_key"});
  EXPECT_EQ(strings.at(TVXSettingsKeyJavaScriptTimeoutInterval), "10");
  EXPECT_EQ(strings.at("no_such_key"), "");
}

TEST_F(TVXSettingsTest, MissingKeysAndWrongJSONGiveNeutralValues) {
  auto settings = TVXSettings::create();
  EXPECT_TRUE(settings->objectForKey("no_such_key").isNull());
  EXPECT_EQ(settings->stringForKey("no_such_key"), "");
  EXPECT_EQ(settings->integerForKey("no_such_key"), 0);
  EXPECT_FALSE(settings->boolForKey("no_such_key"));
  EXPECT_TRUE(settings->arrayForKey("no_such_key").empty());
  // A dictionary's text read as an array, and text that is no JSON.
  EXPECT_TRUE(settings->arrayForKey(TVXSettingsKeyBrowserWebViewConfiguration).empty());
  EXPECT_TRUE(settings->dictionaryForKey(TVXSettingsKeyBrowserDoneButtonTitle).empty());
}

TEST_F(TVXSettingsTest, PushedValuesReplaceDefaultsAsText) {
  auto settings = TVXSettings::create();
  settings->addEntriesFromDictionary({{TVXSettingsKeyDeeplinkPlusEnabled, "false"},
                                      {TVXSettingsKeyJavaScriptTimeoutInterval, 5},
                                      {TVXSettingsKeyForceLoadInWebViewDelay, 2.5},
                                      {TVXSettingsKeyWebViewInspectable, true},
                                      {TVXSettingsKeyExperimentIDs, tvx::Value::array({"a", "b"})},
                                      {"new_key", "7"}});
  EXPECT_FALSE(settings->boolForKey(TVXSettingsKeyDeeplinkPlusEnabled));
  EXPECT_EQ(settings->objectForKey(TVXSettingsKeyJavaScriptTimeoutInterval), tvx::Value("5"));
  EXPECT_EQ(settings->objectForKey(TVXSettingsKeyForceLoadInWebViewDelay), tvx::Value("2.5"));
  EXPECT_EQ(settings->objectForKey(TVXSettingsKeyWebViewInspectable), tvx::Value("1"));
  EXPECT_EQ(tvx::Value(settings->arrayForKey(TVXSettingsKeyExperimentIDs)), tvx::Value::array({"a", "b"}));
  EXPECT_EQ(settings->integerForKey("new_key"), 7);
  settings->resetToDefaults();
  EXPECT_TRUE(settings->boolForKey(TVXSettingsKeyDeeplinkPlusEnabled));
  EXPECT_TRUE(settings->objectForKey("new_key").isNull());
}

}  // namespace
