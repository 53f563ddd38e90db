/*
 * Runs the signal sources through a real collection and compares the entries they write. Fixed
 * sources are checked in a table; live ones are collected again after the state behind them has
 * changed, to show that they reread it, while the crash-loop source must keep its first values.
 * The forwarding tests cover which user defaults may leave the device and that a change is picked
 * up. Several tests write to process-wide services, storage or user defaults, so the order of
 * setup and collection within a test matters.
 */
#include "signals/TVXSignalSourceFactories.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/TVXApplication.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "signals/TVXForwardedSignalSource.h"
#include "signals/TVXSignals.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

class TVXSignalSourceFactoriesTest : public tvx::testing::SignalsTest {
 protected:
  // The entries one source writes through a real collection.
  Dictionary entries(const std::shared_ptr<TVXSignalSource>& source) {
    Dictionary result = collect("s", source);
    // The collection adds this timestamp itself; it is removed so that a test can compare the
    // whole dictionary with the source's own entries.
    result.erase("start_signals_timestamp");
    return result;
  }
};

TEST_F(TVXSignalSourceFactoriesTest, FixedSourcesWriteTheirEntries) {
  // The frame's origin of 10, 20 must not appear in the result: bounds use the view's own
  // coordinates, so the table expects x 0 and y 0.
  auto view = tvx::View::create(tvx::Rect{10, 20, 300, 50});
  auto nullBoundsView = tvx::View::create(tvx::Rect{10, 20, 300, 50});
  nullBoundsView->setBounds(tvx::Rect::null());
  ASSERT_TRUE(nullBoundsView->bounds().isNull());
  struct Case {
    const char* name;
    std::shared_ptr<TVXSignalSource> source;
    Dictionary expected;
  };
  // All sources are built here, before the first one is collected, so the view's bounds are those
  // set above. The date stands for a value that is neither string nor number and is dropped from
  // the IDs, and "wrong" shows that a parent config that is no dictionary becomes {}.
  const Case cases[] = {
      {"dictionary", TVXSignalSourceWithDictionary({{"k", "v"}}), {{"k", "v"}}},
      {"custom IDs", TVXCustomFormatIDsTypeSignalSource({Value("123"), Value(456), Value("abc"), Value(tvx::Date())}),
       {{"native_custom_templates", "123,456,abc"}}},
      {"no custom IDs", TVXCustomFormatIDsTypeSignalSource({Value(tvx::Date())}), {}},
      {"template names", TVXTemplateNamesSignalSource({"a", "b"}), {{"native_templates", "a,b"}}},
      {"no template names", TVXTemplateNamesSignalSource({}), {}},
      {"parent config", TVXStaticParentAdConfigSignalSource(Value::dictionary({{"c", 1}}), Value(), Value("wrong")),
       {{"parent_common_config", Value::dictionary({{"c", 1}})},
        {"parent_ad_config", Value::dictionary()},
        {"parent_signals", Value::dictionary()}}},
      {"display area", TVXDisplayAreaSignalSource(view),
       {{"ad_bounds", Value::dictionary({{"x", 0.0}, {"y", 0.0}, {"width", 300.0}, {"height", 50.0}})}}},
      {"null display area", TVXDisplayAreaSignalSource(nullptr), {}},
      {"display area with null bounds", TVXDisplayAreaSignalSource(nullBoundsView), {}},
      {"slots", TVXInlineAdaptiveSlotSignalSource(), {{"inline_adaptive_slot", true}}},
      {"interscroller", TVXInterscrollerSlotSignalSource(), {{"interscroller_slot", true}}},
      {"rewarded", TVXRewardedAdSignalSource(), {{"is_rewarded_ad", true}}},
      {"multi scene", TVXSupportsMultipleScenesSignalSource(), {{"multi_scene", false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Value(entries(c.source)), Value(c.expected)) << c.name;
  }
}

TEST_F(TVXSignalSourceFactoriesTest, ConsentFormIsLiveAndCrashLoopValuesAreThoseOfTheFirstCall) {
  auto consentForm = TVXConsentFormSignalSource();
  EXPECT_EQ(Value(entries(consentForm)), Value::dictionary({{"consent_form_action_identifier", 0}}));
  // The same source object is collected again below, so 42 can only come from a fresh read.
  TVXApplication::sharedInstance()->setConsentFormActionIdentifier(42);
  EXPECT_EQ(Value(entries(consentForm)), Value::dictionary({{"consent_form_action_identifier", 42}}));

  auto storage = TVXSQLStorage::sharedInstance();
  // The storage takes text, and the source reads it back as an integer: "3" must come out as the
  // number 3.
  storage->setSynchronousStringForKey("3", TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates);
  storage->setSynchronousStringForKey("2", TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle);
  // The storage values and this count must be in place before the next call, because the
  // crash-loop source reads them once and keeps them.
  tvx::updateStartupServices([](tvx::StartupServices& s) { s.consecutiveCrashCount = [] { return 1L; }; });
  auto loop = TVXCrashLoopDetectionSignalSource();
  const Dictionary expected{{"sessions_without_flags", 3},
                            {"closes_without_flags", 2},
                            {"crashes_without_flags", 1},
                            {"did_reset", TVXApplication::shouldResetPersistentStateWithSettings(TVXSettings::sharedInstance())}};
  EXPECT_EQ(Value(entries(loop)), Value(expected));
  // The stored value is now 9: the shared source still has to answer 3, and only a newly made
  // internal source sees the change.
  storage->setSynchronousStringForKey("9", TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates);
  EXPECT_EQ(TVXCrashLoopDetectionSignalSource(), loop);  // one per process, values fixed
  EXPECT_EQ(Value(entries(loop)), Value(expected));
  EXPECT_EQ(entries(TVXCrashLoopDetectionSignalSourceInternal())["sessions_without_flags"], Value(9));
  // The services outlive this test, so the count is taken out again and later readers fall back to
  // 0.
  tvx::updateStartupServices([](tvx::StartupServices& s) { s.consecutiveCrashCount = nullptr; });
}

TEST_F(TVXSignalSourceFactoriesTest, CustomFormatIDsWarnAboutOddEntries) {
  // Drops earlier output, so the searches below see only the lines of this call.
  clearConsoleOutput();
  auto ids = TVXFilteredCustomFormatIDs({Value("123"), Value(456), Value("abc"), Value(tvx::Date())});
  EXPECT_EQ(ids, (std::vector<std::string>{"123", "456", "abc"}));
  auto console = consoleOutput();
  EXPECT_NE(console.find("non-numeric custom template ID. The template ID may be invalid: abc"), std::string::npos);
  EXPECT_NE(console.find("Received non-string custom template ID"), std::string::npos);
  // A numeric string must pass without a warning; the search includes the ID because the line
  // about "abc" has the same wording.
  EXPECT_EQ(console.find("invalid: 123"), std::string::npos);
}

TEST_F(TVXSignalSourceFactoriesTest, RequestIdentifierIsFixedPerSourceAndDiffersBetweenSources) {
  auto first = TVXRequestIdentifierSignalSource();
  auto id = entries(first)["request_id"];
  ASSERT_TRUE(id.isString());
  EXPECT_EQ(entries(first)["request_id"], id);
  std::set<std::string> ids;
  // Asking for more than one distinct value, not eight, tolerates a chance collision. Eight equal
  // 32-bit draws would have a probability of about 1 in 2 to the power 224.
  for (int i = 0; i < 8; i++) ids.insert(entries(TVXRequestIdentifierSignalSource())["request_id"].stringValue());
  EXPECT_GT(ids.size(), 1u);
  // The round trip through a number fails on leading zeros, signs or spaces, so the text must be
  // plain decimal.
  EXPECT_EQ(std::to_string(std::stoull(id.stringValue())), id.stringValue());
  EXPECT_LE(std::stoull(id.stringValue()), 0xffffffffull);
}

TEST_F(TVXSignalSourceFactoriesTest, ForwardedUserDefaultsPassOnlyConsentKeysAndPlainValues) {
  auto defaults = tvx::UserDefaults::standard();
  defaults->setObject(Value("CPxyz"), "IABTCF_TCString");
  defaults->setInteger(1, "IABTCF_gdprApplies");
  defaults->setObject(Value("1YNN"), "IABUSPrivacy_String");
  defaults->setObject(Value("secret"), "session_token");
  // One character over the limit: the key is a consent key, so only the length can keep it out.
  defaults->setObject(Value(std::string(kTVXForwardedValueMaxLength + 1, 'x')), "IABGPP_HDR_GppString");
  // Also a consent key, but its value is a dictionary and not a plain value, so it must be left
  // out.
  defaults->setObject(Value::dictionary({{"a", 1}}), "IABTCF_PurposeConsents");
  defaults->setObject(Value("7"), "IABTCF_Custom");
  // Whatever the server names, only consent keys with plain values go out.
  tvx::setSetting(tvx::settings::ForwardedUserDefaults,
                  tvx::Array{Value("IABTCF_TCString"), Value("IABTCF_gdprApplies"), Value("IABUSPrivacy_String"),
                             Value("session_token"), Value("IABGPP_HDR_GppString"), Value("IABTCF_PurposeConsents"),
                             Value("IABTCF_Custom"), Value("IABTCF_"), Value(5), Value("tvx_rdp")});
  // Four of the ten names remain. The numeric 1 keeps its type, and session_token stays out
  // although the setting names it and it has a value.
  EXPECT_EQ(Value(TVXForwardableUserDefaults()),
            Value::dictionary({{"IABTCF_TCString", "CPxyz"},
                               {"IABTCF_gdprApplies", 1},
                               {"IABUSPrivacy_String", "1YNN"},
                               {"IABTCF_Custom", "7"}}));
}

TEST_F(TVXSignalSourceFactoriesTest, ForwardedSourceRereadsAfterAUserDefaultsChange) {
  auto defaults = tvx::UserDefaults::standard();
  defaults->setObject(Value("one"), "IABTCF_TCString");
  // Lets work queued by the change finish first, so that it cannot interfere with the reads that
  // follow.
  ASSERT_TRUE(runUntilIdle());
  auto source = TVXForwardedSignalSource::create();
  EXPECT_EQ(entries(source)["fwd_info"], Value::dictionary({{"IABTCF_TCString", "one"}}));
  // A second collection without a change must give the same entries as the first.
  EXPECT_EQ(entries(source)["fwd_info"], Value::dictionary({{"IABTCF_TCString", "one"}}));
  defaults->setObject(Value("two"), "IABTCF_TCString");
  // The change has to be processed before the existing source is collected again; it must then
  // answer "two" without being made anew.
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(entries(source)["fwd_info"], Value::dictionary({{"IABTCF_TCString", "two"}}));
  EXPECT_EQ(entries(TVXForwardedSignalSource::create())["fwd_info"], Value::dictionary({{"IABTCF_TCString", "two"}}));
}

TEST_F(TVXSignalSourceFactoriesTest, SceneSourcesReadTheRequestsSceneOrTheMainWindow) {
  auto scene = tvx::Application::sharedApplication()->connectSceneForTesting();
  std::weak_ptr<tvx::WindowScene> weakScene = scene;
  // The provider holds the scene weakly, so a source that lives on does not keep the scene alive
  // and simply finds none once it is gone.
  TVXSceneProvider provider = [weakScene] { return weakScene.lock(); };
  auto sceneSize = TVXSceneSizeSignalSource(provider);
  auto safeArea = TVXSafeAreaDimensionsSignalSource(provider);
  auto bounds = scene->coordinateSpaceBounds();
  EXPECT_EQ(entries(sceneSize)["scene_size"],
            Value::dictionary({{"x", bounds.origin.x}, {"y", bounds.origin.y}, {"width", bounds.size.width},
                               {"height", bounds.size.height}}));
  // The scene has no window yet: no safe-area entries.
  EXPECT_EQ(Value(entries(safeArea)), Value::dictionary());

  auto window = tvx::Window::createWithWindowScene(scene);
  window->setFrame({0, 0, 390, 844});
  window->setRootViewController(tvx::ViewController::create());
  window->makeKeyAndVisible();
  // The insets are given as top, left, bottom, right, so 47 is expected in sam_t and 34 in sam_b.
  window->setSafeAreaInsetsForTesting({47, 0, 34, 0});
  auto d = entries(safeArea);
  EXPECT_EQ(d["sam_t"], Value(47.0));
  EXPECT_EQ(d["sam_b"], Value(34.0));
  EXPECT_EQ(d["sam_l"], Value(0.0));
  // Only the type is checked for the layout frame, so the test does not depend on how the root
  // view is laid out.
  EXPECT_TRUE(d["sa_w"].isDouble());
  EXPECT_TRUE(d["sa_h"].isDouble());

  // The request is gone: the scene reads as none.
  TVXSceneProvider none = [] { return std::shared_ptr<tvx::WindowScene>(); };
  EXPECT_EQ(Value(entries(TVXSceneSizeSignalSource(none))), Value::dictionary());
  // The window made key above serves as the main window, so its top inset of 47 shows that the
  // fallback was taken.
  EXPECT_EQ(entries(TVXSafeAreaDimensionsSignalSource(none))["sam_t"], Value(47.0));  // the main window
  // With no scene given, the bounds come from that same window, through its top controller's view.
  EXPECT_TRUE(entries(TVXFullScreenDisplayAreaSignalSource(nullptr)).contains("ad_bounds"));
}

}  // namespace
