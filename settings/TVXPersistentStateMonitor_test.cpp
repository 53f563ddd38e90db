/*
 * Posts the script actions to a monitor and compares what comes out at each end: the monitor's
 * savedState(), the text in SQL storage, the constants handler, the user preferences and the error
 * events. Most cases use a bare object as the message source and post the notifications
 * themselves; the last one lets real script pages send them. Saving happens on the main queue, so
 * the tests run the loop until idle before they look. The saved state belongs to the process, so a
 * case that needs a fresh load runs the reset hooks before it creates the next monitor.
 */
#include "settings/TVXPersistentStateMonitor.h"

#include <gtest/gtest.h>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/ResetHooks.h"
#include "settings/TVXSQLStorage.h"
#include "signals/TVXUserPreferences.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"
#include "testing/adserver/ScriptPages.h"
#include "web/TVXJSContext.h"

namespace {

using tvx::testing::EventRecorder;

// Compared as a whole string, so a new wording in the monitor has to be repeated here.
constexpr const char* kSaveFailed = "Failed to save SDKCore state. Key or state type is empty or invalid.";

// Stands in for a script context's message source. It needs no content, because actions are told
// apart by which object sent them.
struct Sender : tvx::Object {};

// Wraps the value under "parameters", where the handlers look for it. It takes any value, not just
// a dictionary, so that the cases can also send malformed parameters.
void postAction(const char* name, const tvx::ObjectRef& sender, tvx::Value parameters) {
  TVXPostNotification(name, sender, tvx::Value::dictionary({{"parameters", std::move(parameters)}}));
}

// Reads the stored text directly instead of asking a monitor, so that a save which changed memory
// but never reached storage would show.
tvx::Dictionary storedState() {
  return TVXJSONDeserializeDictionary(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeySDKCore)).dictionaryValue();
}

class PersistentStateMonitorTest : public tvx::testing::PlatformTest {};

TEST_F(PersistentStateMonitorTest, SavesKeyByKeyAndRefusesWhatIsNotText) {
  EventRecorder events;
  auto sender = std::make_shared<Sender>();
  auto monitor = TVXPersistentStateMonitor::create(sender, nullptr);
  // The version entry exists in memory from the start, while the check below shows that creating a
  // monitor stores nothing by itself.
  EXPECT_EQ(monitor->savedState(), (tvx::Dictionary{{"version", 1}}));
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeySDKCore), "");  // nothing stored yet

  postAction(TVXNotificationReceivedActionSaveState, sender, tvx::Value::dictionary({{"key", "a"}, {"state", "one"}}));
  // An empty string is still text, so this pair is accepted and appears as {"", ""} in the
  // expected state.
  postAction(TVXNotificationReceivedActionSaveState, sender, tvx::Value::dictionary({{"key", ""}, {"state", ""}}));
  // Refused with the error event: a number, a missing member; without parameters: ignored.
  postAction(TVXNotificationReceivedActionSaveState, sender, tvx::Value::dictionary({{"key", "b"}, {"state", 2}}));
  postAction(TVXNotificationReceivedActionSaveState, sender, tvx::Value::dictionary({{"state", "x"}}));
  postAction(TVXNotificationReceivedActionSaveState, sender, tvx::Value("not a dictionary"));
  // The posts above only queue their saves; without this run the state would still be {"version":
  // 1} at the checks.
  ASSERT_TRUE(runUntilIdle());
  events.settle();
  // Five posts: two are saved, two are refused with one event each, and the last is dropped
  // without an event, which leaves exactly two messages.
  EXPECT_EQ(events.errorMessages(), (std::vector<std::string>{kSaveFailed, kSaveFailed}));
  const tvx::Dictionary expected{{"version", 1}, {"a", "one"}, {"", ""}};
  EXPECT_EQ(monitor->savedState(), expected);
  EXPECT_EQ(storedState(), expected);

  // A later save of the same key replaces its value; the snapshot handed out earlier stays.
  tvx::Dictionary snapshot = monitor->savedState();
  postAction(TVXNotificationReceivedActionSaveState, sender, tvx::Value::dictionary({{"key", "a"}, {"state", "two"}}));
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(snapshot.at("a"), tvx::Value("one"));
  EXPECT_EQ(monitor->savedState().at("a"), tvx::Value("two"));

  // The next launch starts from what was stored.
  monitor.reset();
  // Storage writes are scheduled, not immediate. They must be finished before the hooks end this
  // "launch", or the next one could load a text without "two".
  TVXSQLStorage::sharedInstance()->waitForPendingWrites();
  tvx::runResetHooks();
  auto next = TVXPersistentStateMonitor::create(sender, nullptr);
  EXPECT_EQ(next->savedState(), (tvx::Dictionary{{"version", 1}, {"a", "two"}, {"", ""}}));
}

TEST_F(PersistentStateMonitorTest, UnusableStoredStateStartsAfreshSilently) {
  // The first text is no JSON at all; the other two are valid JSON but not objects, and they must
  // end the same way.
  for (const char* stored : {"{not json", "[1, 2]", "\"text\""}) {
    // The saved state is loaded once per process, so without a reset the second and third texts
    // would never be read.
    tvx::runResetHooks();
    EventRecorder events;
    // Must come before create(), which is what loads the text.
    TVXSQLStorage::sharedInstance()->setStringForKey(stored, TVXStorageKeySDKCore);
    auto monitor = TVXPersistentStateMonitor::create(std::make_shared<Sender>(), nullptr);
    EXPECT_EQ(monitor->savedState(), (tvx::Dictionary{{"version", 1}})) << stored;
    events.settle();
    EXPECT_TRUE(events.errorMessages().empty()) << stored;
  }
}

TEST_F(PersistentStateMonitorTest, ObservesOnlyItsOwnSenderAndNothingOnceReleased) {
  auto own = std::make_shared<Sender>();
  auto other = std::make_shared<Sender>();
  std::vector<tvx::Dictionary> constants;
  // The handler appends to a local vector, so its size counts the deliveries.
  auto monitor = TVXPersistentStateMonitor::create(own, [&](const tvx::Dictionary& c) { constants.push_back(c); });
  const tvx::Value pushed = tvx::Value::dictionary({{"adapter:x", "1"}, {"n", 5}});
  postAction(TVXNotificationReceivedActionSetSDKCoreConstants, own, pushed);
  // This and the next two posts repeat each action from a foreign sender. One missing sender
  // filter would show as a second vector entry, a saved "k" or a "cfg" preference.
  postAction(TVXNotificationReceivedActionSetSDKCoreConstants, other, tvx::Value::dictionary({{"k", "v"}}));
  postAction(TVXNotificationReceivedActionSaveState, other, tvx::Value::dictionary({{"key", "k"}, {"state", "v"}}));
  postAction(TVXNotificationReceivedActionSetUserPreferences, other,
             tvx::Value::dictionary({{"args", R"({"cfg":"other"})"}, {"start_signals_timestamp", 5}}));
  ASSERT_TRUE(runUntilIdle());
  ASSERT_EQ(constants.size(), 1u);  // the whole parameters dictionary, on the posting thread
  EXPECT_EQ(constants[0], pushed.dictionaryValue());
  EXPECT_EQ(monitor->savedState().count("k"), 0u);
  EXPECT_FALSE(TVXUserPreferences::sharedInstance()->preferencesConfiguration().count("cfg"));

  // Drops the last reference, which must also end the observers: the two posts below come from the
  // right sender and still may change nothing.
  monitor.reset();
  postAction(TVXNotificationReceivedActionSetSDKCoreConstants, own, pushed);
  postAction(TVXNotificationReceivedActionSaveState, own, tvx::Value::dictionary({{"key", "k"}, {"state", "v"}}));
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(constants.size(), 1u);
  // Empty text covers both refused saves, the foreign one made before the release and the own one
  // made after it.
  EXPECT_TRUE(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeySDKCore).empty());
}

TEST_F(PersistentStateMonitorTest, UserPreferencesTakeJSONTextAndTheSignalTimestamp) {
  EventRecorder events;
  auto sender = std::make_shared<Sender>();
  auto monitor = TVXPersistentStateMonitor::create(sender, nullptr);
  auto preferences = TVXUserPreferences::sharedInstance();
  struct Case {
    tvx::Value parameters;
    const char* expectedValue;  // "cfg" afterwards
    bool errorEvent;
  };
  // The rows run in order against the same preferences, so each depends on those before it. The
  // rejected rows carry timestamp 9 and must not leave it behind: the last row's "6.5", given as
  // text and read as a number, is newer than the applied 5 but would be refused after a 9.
  const Case cases[] = {
      {tvx::Value::dictionary({{"args", R"({"cfg":"a"})"}, {"start_signals_timestamp", 5}}), "a", false},
      // Without a timestamp it is 0, older than the 5 applied: refused by the preferences.
      {tvx::Value::dictionary({{"args", R"({"cfg":"b"})"}}), "a", false},
      {tvx::Value::dictionary({{"args", "not json"}, {"start_signals_timestamp", 9}}), "a", true},
      {tvx::Value::dictionary({{"args", "[1]"}, {"start_signals_timestamp", 9}}), "a", true},
      {tvx::Value::dictionary({{"args", 7}, {"start_signals_timestamp", 9}}), "a", false},  // no text: nothing
      {tvx::Value::dictionary({{"args", R"({"cfg":"c"})"}, {"start_signals_timestamp", "6.5"}}), "c", false},
  };
  // A running total, because the recorder keeps the messages of the earlier rows.
  size_t errors = 0;
  for (const auto& c : cases) {
    postAction(TVXNotificationReceivedActionSetUserPreferences, sender, c.parameters);
    ASSERT_TRUE(runUntilIdle());
    events.settle();
    if (c.errorEvent) ++errors;
    EXPECT_EQ(preferences->preferencesConfiguration()["cfg"].stringValue(), c.expectedValue) << TVXJSONSerialize(c.parameters).value_or("");
    ASSERT_EQ(events.errorMessages().size(), errors);
  }
  // rfind from position 0 tests for a prefix; the parser's own wording that follows is left open.
  EXPECT_EQ(events.errorMessages()[0].rfind("Invalid user preferences. Error: ", 0), 0u);
}

// Real script contexts: their pages send the actions through the `vmsg` bridge.
class PersistentStateMonitorPageTest : public tvx::testing::ScriptPageTest {
 protected:
  TVXJSContextRef loadedContext() { return loadedScriptContext(url_); }
  // Key and state go unescaped into a URL inside a quoted script string, so callers must keep to
  // plain letters and digits.
  void save(const TVXJSContextRef& context, const std::string& key, const std::string& state) {
    context->evaluateScript("post('vmsg://tvx/saveState?key=" + key + "&state=" + state + "')");
  }
  void SetUp() override {
    ScriptPageTest::SetUp();
    url_ = servePage("/state.html", tvx::adserver::kScriptContextTestPage);
  }
  std::string url_;
};

TEST_F(PersistentStateMonitorPageTest, OverlappingContextsShareOneSavedState) {
  auto first = loadedContext();
  auto second = loadedContext();
  auto firstMonitor = TVXPersistentStateMonitor::create(first->messageSource(), nullptr);
  // Counts the second context's saves as they arrive. Without it, a missing "early" key could just
  // mean that the message was still on its way.
  int fromSecond = 0;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationReceivedActionSaveState, second, nullptr, [&](const tvx::Notification&) { ++fromSecond; });
  save(second, "early", "ignored");  // no monitor for the second context yet
  save(first, "k1", "v1");
  // Waits for both messages, as two contexts give no common order of arrival.
  ASSERT_TRUE(runUntil([&] { return firstMonitor->savedState().count("k1") == 1 && fromSecond == 1; }));
  ASSERT_TRUE(runUntilIdle());
  // The observer's block refers to a local counter and has to be gone before this function
  // returns.
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  auto secondMonitor = TVXPersistentStateMonitor::create(second->messageSource(), nullptr);
  save(second, "k2", "v2");
  // The first monitor is asked about a key that only the second context sent, which shows that the
  // state is shared and not copied per monitor.
  ASSERT_TRUE(runUntil([&] { return firstMonitor->savedState().count("k2") == 1; }));
  ASSERT_TRUE(runUntilIdle());
  const tvx::Dictionary expected{{"version", 1}, {"k1", "v1"}, {"k2", "v2"}};
  EXPECT_EQ(firstMonitor->savedState(), expected);
  EXPECT_EQ(secondMonitor->savedState(), expected);
  EXPECT_EQ(storedState(), expected);  // the last save holds both contexts' keys
}

}  // namespace
