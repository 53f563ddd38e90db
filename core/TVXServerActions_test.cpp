/*
 * Checks server actions from JSON text through to the state they change. Each test parses a list,
 * hands it to the planner or the handler, lets queued work finish with runUntilIdle, then reads
 * back the settings, test mode, privacy configuration or recorded hook calls. Hooks are installed
 * as lambdas that append to local vectors, so the fixture has to remove them after each test.
 */
#include "core/TVXServerActions.h"

#include <gtest/gtest.h>

#include "core/TVXApplication.h"
#include "foundation/TVXSettingsSeam.h"
#include "settings/TVXSettings.h"
#include "signals/TVXUserPreferences.h"
#include "testing/PlatformTest.h"

namespace {

class ServerActionsTest : public tvx::testing::PlatformTest {
 protected:
  // The hooks are process-wide and capture a test's local vectors by reference. Left installed,
  // they would write to destroyed objects when a later test handled an inspector action.
  void TearDown() override {
    TVXSetServerActionInspectorHooks({});
    PlatformTest::TearDown();
  }
};

// Bad JSON is recorded as a failure but does not stop the test: the null value returned here
// yields an empty plan, so later expectations may fail as well.
tvx::Value actionsFromJSON(const char* text) {
  auto parsed = tvx::parseJSON(text);
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : tvx::Value();
}

// Mixes broken entries with good ones in a single list, so an early stop at a bad entry would show
// as missing results from the entries after it.
TEST_F(ServerActionsTest, MalformedEntriesAreSkippedAndTheOthersApply) {
  const tvx::Value actions = actionsFromJSON(R"([
    "not an action", 7, null, {"name": 5, "info": {}},
    {"name": "setTestMode"}, {"name": "setAppMeasurementConsentConfig", "info": "not a dictionary"},
    {"name": "storeSetting", "info": {"key": 7, "value": "x"}},
    {"name": "storeSetting", "info": {"value": "no key"}},
    {"name": "storeSetting", "info": {"key": "s_text", "value": "abc"}},
    {"name": "storeSetting", "info": {"key": "s_int", "value": 5}},
    {"name": "storeSetting", "info": {"key": "s_double", "value": 1.5}},
    {"name": "storeSetting", "info": {"key": "s_true", "value": true}},
    {"name": "storeSetting", "info": {"key": "s_array", "value": [1, "a/b"]}},
    {"name": "storeSetting", "info": {"key": "s_dict", "value": {"a": 1}}},
    {"name": "storeSetting", "info": {"key": "s_null", "value": null}},
    {"name": "storeSetting", "info": {"key": "s_twice", "value": "first"}},
    {"name": "storeSetting", "info": {"key": "s_twice", "value": "second"}},
    {"name": "StoreSetting", "info": {"key": "s_case", "value": "x"}},
    {"name": "setTestMode", "info": {"test_mode_enabled": true}},
    {"name": "setAppMeasurementConsentConfig", "info": {"cfg": "server"}},
    {"name": "setInspectorGesture", "info": {"gesture": 3}},
    {"name": "setInspectorGesture", "info": {"gesture": "swipe"}},
    {"name": "setInspectorServerData", "info": {"d": 1}}
  ])");
  std::vector<std::optional<std::string>> gestures;
  std::vector<tvx::Dictionary> serverData;
  // Records what a hook can read of "s_text", whose storeSetting action stands earlier in the list
  // than the inspector action.
  std::vector<std::string> textSeenByInspector;
  TVXSetServerActionInspectorHooks({
      [&](const std::optional<std::string>& gesture) { gestures.push_back(gesture); },
      [&](const tvx::Dictionary& data) {
        serverData.push_back(data);
        // The settings are pushed after every other action.
        textSeenByInspector.push_back(tvx::settingValueForKey("s_text").stringValue());
      },
  });
  // Test mode has to start off, or finding it on at the end would prove nothing.
  ASSERT_FALSE(TVXApplication::sharedInstance()->testMode().enabled);
  TVXHandleServerActions(actions, 12.5);
  ASSERT_TRUE(runUntilIdle());

  auto settings = TVXSettings::sharedInstance();
  // Each value is expected in its stored text form: 5 becomes "5", true becomes "1", and the slash
  // inside the array comes back escaped as "a\/b". "s_twice" keeps the later of its two values.
  const std::pair<const char*, const char*> stored[] = {
      {"s_text", "abc"}, {"s_int", "5"}, {"s_double", "1.5"}, {"s_true", "1"},
      {"s_array", R"([1,"a\/b"])"}, {"s_dict", R"({"a":1})"}, {"s_twice", "second"},
  };
  for (const auto& [key, text] : stored) {
    EXPECT_EQ(settings->objectForKey(key), tvx::Value(text)) << key;
  }
  EXPECT_TRUE(tvx::settingValueForKey("s_null").isNull());
  // "StoreSetting" differs from the known name only in its first letter, and the exact comparison
  // drops it.
  EXPECT_TRUE(tvx::settingValueForKey("s_case").isNull());
  // The bare setTestMode near the top asks for off and the later one for on, so this also shows
  // that effects run in list order.
  EXPECT_TRUE(TVXApplication::sharedInstance()->testMode().enabled);
  EXPECT_EQ(TVXUserPreferences::sharedInstance()->preferencesConfiguration()["cfg"], tvx::Value("server"));
  // The number 3 reaches the hook as nullopt and "swipe" as itself: two calls, in order.
  EXPECT_EQ(gestures, (std::vector<std::optional<std::string>>{std::nullopt, "swipe"}));
  EXPECT_EQ(serverData, (std::vector<tvx::Dictionary>{{{"d", 1}}}));
  // One call, and an empty text: "s_text" was planned as "abc" but not yet pushed when the hook
  // ran.
  EXPECT_EQ(textSeenByInspector, (std::vector<std::string>{""}));

  // The configuration went in with the request's timestamp: an older one is refused after it.
  TVXHandleServerActions(actionsFromJSON(R"([{"name": "setAppMeasurementConsentConfig", "info": {"cfg": "old"}}])"), 3);
  ASSERT_TRUE(runUntilIdle());
  // The second list carried timestamp 3, below the 12.5 already applied, so "old" does not replace
  // "server".
  EXPECT_EQ(TVXUserPreferences::sharedInstance()->preferencesConfiguration()["cfg"], tvx::Value("server"));
}

// Runs setTestMode with booleans, numbers and null. With null, test mode is first switched on and
// must end off, so null counts as false and not as no change.
TEST_F(ServerActionsTest, TestModeTakesTheActionsValue) {
  struct Case {
    const char* value;
    bool enabled;
  };
  // Each starts from the other state, so a value that is ignored shows.
  const Case cases[] = {
      {"true", true}, {"false", false}, {"1", true}, {"0", false}, {"null", false},
  };
  auto application = TVXApplication::sharedInstance();
  for (const auto& c : cases) {
    application->setAppLevelTestMode(!c.enabled);
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(application->testMode().enabled, !c.enabled) << c.value;
    // The value is spliced in unquoted, so it is parsed as a JSON boolean, number or null and not
    // as text.
    const std::string text = std::string(R"([{"name": "setTestMode", "info": {"test_mode_enabled": )") + c.value + "}}]";
    TVXHandleServerActions(actionsFromJSON(text.c_str()), 0);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(application->testMode().enabled, c.enabled) << c.value;
  }
}

// Covers info that is absent, null, text or an array. State is first set to the opposite of what
// the bare actions should produce, so an action that was skipped would leave the old state
// visible.
TEST_F(ServerActionsTest, ActionsWithoutAnInfoDictionaryRunWithEveryInfoKeyMissing) {
  std::vector<std::optional<std::string>> gestures;
  std::vector<tvx::Dictionary> serverData;
  TVXSetServerActionInspectorHooks({
      [&](const std::optional<std::string>& gesture) { gestures.push_back(gesture); },
      [&](const tvx::Dictionary& data) { serverData.push_back(data); },
  });
  TVXHandleServerActions(actionsFromJSON(R"([
    {"name": "setTestMode", "info": {"test_mode_enabled": true}},
    {"name": "setAppMeasurementConsentConfig", "info": {"cfg": "server"}},
    {"name": "contentUrlOptedOutSetting", "info": {"content_url_opted_out": "false"}}
  ])"), 1);
  ASSERT_TRUE(runUntilIdle());
  ASSERT_TRUE(TVXApplication::sharedInstance()->testMode().enabled);
  ASSERT_TRUE(tvx::setting(tvx::settings::ContentURLEnabled));

  const tvx::Value actions = actionsFromJSON(R"([
    {"name": "setTestMode"}, {"name": "setAppMeasurementConsentConfig", "info": "text"},
    {"name": "contentUrlOptedOutSetting", "info": null}, {"name": "setInspectorGesture", "info": [1]},
    {"name": "setInspectorServerData"}, {"name": "storeSetting"}
  ])");
  const auto plan = TVXServerActionPlanForActions(actions);
  // Six actions give four effects: contentUrlOptedOutSetting goes to the settings instead, and
  // storeSetting without a key adds nothing.
  EXPECT_EQ(plan.effects.size(), 4u);
  EXPECT_EQ(plan.settings, (tvx::Dictionary{{"content_url_enabled", "0"}}));
  // Timestamp 2 is later than the 1 used above; an older one would be refused and the earlier
  // configuration would stay.
  TVXHandleServerActions(actions, 2);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_FALSE(TVXApplication::sharedInstance()->testMode().enabled);
  EXPECT_TRUE(TVXUserPreferences::sharedInstance()->preferencesConfiguration()["cfg"].isNull());  // the server's one is gone
  EXPECT_FALSE(tvx::setting(tvx::settings::ContentURLEnabled));
  EXPECT_EQ(gestures, (std::vector<std::optional<std::string>>{std::nullopt}));
  // Exactly one call, with an empty dictionary in place of the missing info.
  EXPECT_EQ(serverData, std::vector<tvx::Dictionary>(1));
}

// Only the text "false" enables content URLs, so the boolean false in the second case must still
// give "0". The second half passes values that are not arrays.
TEST_F(ServerActionsTest, ContentURLOptOutAndListsThatAreNoList) {
  struct Case {
    const char* info;
    const char* enabled;
  };
  const Case cases[] = {
      {R"({"content_url_opted_out": "false"})", "1"},
      {R"({"content_url_opted_out": false})", "0"},
      {R"({"content_url_opted_out": "true"})", "0"},
      {R"({})", "0"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"([{"name": "contentUrlOptedOutSetting", "info": )") + c.info + "}]";
    const auto plan = TVXServerActionPlanForActions(actionsFromJSON(text.c_str()));
    EXPECT_EQ(plan.settings, (tvx::Dictionary{{"content_url_enabled", c.enabled}})) << c.info;
  }
  // The last value would be a valid action inside an array; on its own it must plan nothing.
  for (const tvx::Value& notAList : {tvx::Value(), tvx::Value("text"), tvx::Value::dictionary({{"name", "setTestMode"}})}) {
    const auto plan = TVXServerActionPlanForActions(notAList);
    EXPECT_TRUE(plan.effects.empty());
    EXPECT_TRUE(plan.settings.empty());
  }
  TVXHandleServerActions(tvx::Value(), 0);  // nothing to apply, and no crash
  // Goes through the handler this time, to show that the planned "1" reaches the typed setting as
  // true.
  TVXHandleServerActions(actionsFromJSON(R"([{"name": "contentUrlOptedOutSetting", "info": {"content_url_opted_out": "false"}}])"), 0);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_TRUE(tvx::setting(tvx::settings::ContentURLEnabled));
}

}  // namespace
