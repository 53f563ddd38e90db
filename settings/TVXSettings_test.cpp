/*
 * Exercises the settings store from built-in defaults through pushed values to rows in its
 * database file, and runs the damage and backup tests on the two sibling stores as well. A
 * relaunch is played by creating a second instance, which finds earlier pushes in the file. Writes
 * and events finish in the background, so tests call waitForPendingWrites before they look at rows
 * and settle before they count messages. Several tests open the same file through SQLiteFile to
 * plant rows, triggers or damage.
 */
#include "settings/TVXSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXAdapterSettings.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettingsValueConversion.h"
#include "settings/TVXApplicationHooks.h"
#include "testing/StoreTest.h"

namespace {

using tvx::testing::SQLiteFile;
using tvx::testing::storeFilePath;

class TVXSettingsTest : public tvx::testing::StoreTest {};

TEST_F(TVXSettingsTest, FreshStoreAnswersTheBuiltInDefaults) {
  auto settings = TVXSettings::create();
  EXPECT_TRUE(settings->boolForKey(TVXSettingsKeyDeeplinkPlusEnabled));
  EXPECT_EQ(settings->stringForKey(TVXSettingsKeyDeeplinkPlusEnabled), "1");
  EXPECT_EQ(settings->stringForKey(TVXSettingsKeyBlockStackedAppOpenAds), "0");
  // The default is 0.15, which an integer read truncates to 0; the next line reads the same key as
  // a double.
  EXPECT_EQ(settings->integerForKey(TVXSettingsKeyForceLoadInWebViewDelay), 0);
  EXPECT_DOUBLE_EQ(settings->doubleForKey(TVXSettingsKeyForceLoadInWebViewDelay), 0.15);
  EXPECT_EQ(settings->integerForKey(TVXSettingsKeySafeBrowsingReportMaxResourceBodySize), 1048576);
  // This default is held as text, yet the integer read below still gives 1: the kind of the stored
  // value and the type of the read are independent.
  EXPECT_TRUE(settings->objectForKey(TVXSettingsKeyDroppedFrameInterval).isString());
  EXPECT_EQ(settings->integerForKey(TVXSettingsKeyDroppedFrameInterval), 1);
  EXPECT_TRUE(settings->objectForKey(TVXSettingsKeyMaxSecsToWaitForCLDBeforeAdRequests).isDouble());
  EXPECT_EQ(settings->arrayForKey(TVXSettingsKeyExperimentIDs), tvx::Array());
  EXPECT_EQ(settings->dictionaryForKey(TVXSettingsKeyAdInspectorWebViewConfiguration), tvx::Dictionary());
  auto browser = settings->dictionaryForKey(TVXSettingsKeyBrowserWebViewConfiguration);
  EXPECT_EQ(tvx::Value(browser), tvx::Value::dictionary({{"media_types_action", -1}, {"data_detector_types", -1}}));
  // An unknown key still gets an entry, with empty text, so at() does not throw for it.
  auto strings = settings->stringsForKeys({TVXSettingsKeyJavaScriptTimeoutInterval, "no_such_key"});
  EXPECT_EQ(strings.at(TVXSettingsKeyJavaScriptTimeoutInterval), "10");
  EXPECT_EQ(strings.at("no_such_key"), "");
}

// Reads that cannot succeed must answer null, empty, zero or false and report the reason, with one
// message for each failed read.
TEST_F(TVXSettingsTest, MissingKeysAndWrongJSONGiveNeutralValues) {
  auto settings = TVXSettings::create();
  auto recorder = recordEvents();
  EXPECT_TRUE(settings->objectForKey("no_such_key").isNull());
  EXPECT_EQ(settings->stringForKey("no_such_key"), "");
  EXPECT_EQ(settings->integerForKey("no_such_key"), 0);
  EXPECT_FALSE(settings->boolForKey("no_such_key"));
  EXPECT_TRUE(settings->arrayForKey("no_such_key").empty());
  // A dictionary's text read as an array, and text that is no JSON.
  EXPECT_TRUE(settings->arrayForKey(TVXSettingsKeyBrowserWebViewConfiguration).empty());
  EXPECT_TRUE(settings->dictionaryForKey(TVXSettingsKeyBrowserDoneButtonTitle).empty());
  recorder->settle();
  const auto messages = recorder->errorMessages();
  // Five reads of the unknown key were made above: object, string, integer, boolean and array. A
  // typed read that reported both its lookup and its conversion would push the count past five.
  EXPECT_EQ(countStartingWith(messages, "Settings key must have a default value. Key: no_such_key"), 5u);
  EXPECT_EQ(countStartingWith(messages, "Error deserializing JSON object.\nkey: browser_wv_config\nvalue: {"), 1u);
  EXPECT_EQ(countStartingWith(messages, "Error deserializing JSON object.\nkey: browser_done_button_title\nvalue: Done\nerror: "),
            1u);
}

// Changes the text under one key again and again, and reads it as a collection after each change.
// A parsed result kept from an earlier text, from the other collection kind or from another store
// would show up as a wrong answer here.
TEST_F(TVXSettingsTest, CollectionReadsFollowEachChangeOfTheirText) {
  auto settings = TVXSettings::create();
  auto recorder = recordEvents();
  auto experiments = [&] { return tvx::Value(settings->arrayForKey(TVXSettingsKeyExperimentIDs)); };
  EXPECT_EQ(experiments(), tvx::Value::array({}));
  settings->addEntriesFromDictionary({{TVXSettingsKeyExperimentIDs, "[\"a\"]"}});
  EXPECT_EQ(experiments(), tvx::Value::array({"a"}));
  // The repeated read of unchanged text must give the same array as the first.
  EXPECT_EQ(experiments(), tvx::Value::array({"a"}));
  settings->addEntriesFromDictionary({{TVXSettingsKeyExperimentIDs, "[\"b\", 2]"}});
  EXPECT_EQ(experiments(), tvx::Value::array({"b", 2}));
  // The same text read as the other kind fails, and a text that fails does so at every read.
  EXPECT_TRUE(settings->dictionaryForKey(TVXSettingsKeyExperimentIDs).empty());
  settings->addEntriesFromDictionary({{TVXSettingsKeyExperimentIDs, "[\"c\""}});
  EXPECT_EQ(experiments(), tvx::Value::array({}));
  EXPECT_EQ(experiments(), tvx::Value::array({}));
  settings->addEntriesFromDictionary({{TVXSettingsKeyExperimentIDs, "[\"a\"]"}});
  EXPECT_EQ(experiments(), tvx::Value::array({"a"}));
  // Another store with other text under the same key reads its own.
  auto other = TVXSettings::create();
  // Both stores are alive and hold different text under the same key, so a result shared by key
  // alone would leak from one to the other.
  other->addEntriesFromDictionary({{TVXSettingsKeyExperimentIDs, "[\"z\"]"}});
  EXPECT_EQ(tvx::Value(other->arrayForKey(TVXSettingsKeyExperimentIDs)), tvx::Value::array({"z"}));
  EXPECT_EQ(experiments(), tvx::Value::array({"a"}));
  recorder->settle();
  // The three are the dictionary read of an array's text and the two reads of the unclosed
  // "[\"c\"". The second of those reports again, so a failure is not swallowed after its first
  // report.
  EXPECT_EQ(countStartingWith(recorder->errorMessages(), "Error deserializing JSON object.\nkey: experiment_ids"), 3u);
}

TEST_F(TVXSettingsTest, PushedValuesReplaceDefaultsAsText) {
  auto settings = TVXSettings::create();
  // Pushes one value of each kind. Whatever its kind, a scalar comes back from objectForKey as
  // text: 5 as "5", 2.5 as "2.5" and true as "1".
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
  // The reset drops pushed values altogether, so a key with a built-in default returns to it and
  // new_key, which has none, becomes null.
  settings->resetToDefaults();
  EXPECT_TRUE(settings->boolForKey(TVXSettingsKeyDeeplinkPlusEnabled));
  EXPECT_TRUE(settings->objectForKey("new_key").isNull());
}

// The strict integer rule as the store applies it: a value that is a number as a whole is
// truncated or clamped, and anything else gives the built-in default and one error.
TEST_F(TVXSettingsTest, IntegerReadsTakeTheWholeNumberOrTheDefault) {
  auto settings = TVXSettings::create();
  auto recorder = recordEvents();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    tvx::Value pushed;
    long long read;
    bool refused;
  };
  // close_button_color has the built-in default 3.
  const Case cases[] = {
      {"1e18", 1000000000000000000LL, false}, {"1e300", kMax, false}, {"-1e300", -kMax - 1, false},
      {" 42 ", 42, false}, {"+7", 7, false}, {"2.9", 2, false}, {"1e-400", 0, false},
      {"99999999999999999999", kMax, false}, {tvx::Value(1e300), kMax, false}, {tvx::Value(true), 1, false},
      {"12abc", 3, true}, {"NaN", 3, true}, {"inf", 3, true}, {"", 3, true}, {"0x10", 3, true}, {"1e", 3, true},
  };
  for (const auto& c : cases) {
    // Each push replaces the one before it under the same key. A refused push must therefore read
    // 3, the built-in default, and not the number accepted in an earlier round.
    settings->addEntriesFromDictionary({{TVXSettingsKeyCloseButtonColor, c.pushed}});
    EXPECT_EQ(settings->longLongForKey(TVXSettingsKeyCloseButtonColor), c.read) << tvx::settingsDescription(c.pushed);
  }
  recorder->settle();
  // The six rows marked refused give one message each; clamped values such as "1e300" give none.
  EXPECT_EQ(countStartingWith(recorder->errorMessages(), "Settings value is not a number. Key: close_button_color"), 6u);
}

// A read through a typed key has the key's type; asking for another type does not compile.
template <class T, class Key>
concept ReadsAs = requires(const Key& key) { tvx::setting<T>(key); };
// The concept turns a call that does not compile into false, so the wrong types can be asserted
// here without breaking the build.
static_assert(ReadsAs<double, decltype(tvx::settings::APILoggingRatio)>);
static_assert(!ReadsAs<bool, decltype(tvx::settings::APILoggingRatio)>);
static_assert(!ReadsAs<int64_t, decltype(tvx::settings::APILoggingRatio)>);
static_assert(ReadsAs<tvx::Array, decltype(tvx::settings::ExperimentIDs)>);
static_assert(!ReadsAs<std::string, decltype(tvx::settings::ExperimentIDs)>);

// Reads defaults through typed keys, changes some of them, and reads them again. The typed
// functions work on the shared store, which is why a push made through them is visible to
// sharedInstance below.
TEST_F(TVXSettingsTest, TypedKeysReadTheSharedStoreInTheirTypes) {
  EXPECT_EQ(tvx::settings::DeeplinkPlusEnabled.name, std::string_view(TVXSettingsKeyDeeplinkPlusEnabled));
  EXPECT_TRUE(tvx::setting(tvx::settings::DeeplinkPlusEnabled));
  EXPECT_EQ(tvx::setting(tvx::settings::JavaScriptTimeoutInterval), 10.0);
  EXPECT_EQ(tvx::setting(tvx::settings::CloseButtonColor), 3);
  EXPECT_EQ(tvx::setting(tvx::settings::BrowserDoneButtonTitle), "Done");
  EXPECT_EQ(tvx::Value(tvx::setting(tvx::settings::BrowserWebViewConfiguration)),
            tvx::Value::dictionary({{"media_types_action", -1}, {"data_detector_types", -1}}));
  tvx::setSetting(tvx::settings::DeeplinkPlusEnabled, false);
  tvx::setSetting(tvx::settings::APILoggingRatio, 0.25);
  tvx::setSetting(tvx::settings::ExperimentIDs, tvx::Array{"a"});
  tvx::setSettingValueForKey(tvx::settings::CloseButtonColor, "7");  // as a server sends it
  EXPECT_FALSE(tvx::setting(tvx::settings::DeeplinkPlusEnabled));
  EXPECT_EQ(tvx::setting(tvx::settings::APILoggingRatio), 0.25);
  EXPECT_EQ(tvx::setting(tvx::settings::ExperimentIDs), tvx::Array{"a"});
  EXPECT_EQ(tvx::setting(tvx::settings::CloseButtonColor), 7);
  EXPECT_FALSE(TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyDeeplinkPlusEnabled));  // the same store
  tvx::setSettingValueForKey(tvx::settings::DeeplinkPlusEnabled, tvx::Value());  // back to the default
  EXPECT_TRUE(tvx::setting(tvx::settings::DeeplinkPlusEnabled));
}

TEST_F(TVXSettingsTest, SeamReadsPushedNumbersAsTheNumbersTheyAre) {
  // Integer defaults with fractional pushes, and a double default with a whole one.
  struct Case {
    const char* key;
    tvx::Value pushed;
    tvx::Value read;
  };
  // The ratio must come back as 0.5, where a read cut to an integer would give 0. Text that is no
  // number reads 0 under the delay key, not its built-in 0.15.
  const Case cases[] = {
      {TVXSettingsKeyAPILoggingRatio, 0.5, 0.5},
      {TVXSettingsKeyAPILoggingRatio, "0.999", 0.999},
      {TVXSettingsKeyAPILoggingRatio, 1e300, 1e300},
      {TVXSettingsKeyJavaScriptTimeoutInterval, 12, 12},
      {TVXSettingsKeyForceLoadInWebViewDelay, 2, 2},
      {TVXSettingsKeyForceLoadInWebViewDelay, "abc", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    tvx::setSettingValueForKey(c.key, c.pushed);
    EXPECT_EQ(tvx::settingValueForKey(c.key), c.read);
  }
  // A boolean default keeps its kind on this path and does not arrive as the number 1.
  EXPECT_TRUE(tvx::settingValueForKey(TVXSettingsKeyDeeplinkPlusEnabled).isBool());
}

TEST_F(TVXSettingsTest, APushAfterAResetReachesTheStoreThatIsReadNext) {
  // The store installs itself in the seam when made (here, as by work still running while a reset
  // runs); dropping it must uninstall it, or pushes go to the dropped store.
  TVXSettings::sharedInstance();
  tvx::runResetHooks();
  // Taken after the reset and before the push, while sharedInstance is asked only afterwards.
  // Equality then shows that the seam led to the same store as the later read. The pointer is used
  // as an address and not dereferenced.
  const tvx::SettingsSource* pushedTo = tvx::settingsSource();
  tvx::setSettingValueForKey(TVXSettingsKeyDefaultRefreshInterval, 77);
  auto next = TVXSettings::sharedInstance();
  EXPECT_EQ(pushedTo, next.get());
  EXPECT_EQ(next->integerForKey(TVXSettingsKeyDefaultRefreshInterval), 77);
}

// One thread pushes 1 to 300 while four read without pause. The numbers only rise, so a read below
// the last published one proves that a finished push was missed.
TEST_F(TVXSettingsTest, AReadAfterAPushOnAnotherThreadSeesThePush) {
  auto settings = TVXSettings::create();
  constexpr int kPushes = 300;
  // Holds the last push that has returned. The release store after the push pairs with the acquire
  // load in the readers, so a reader that sees 120 must also see the effects of push 120.
  std::atomic<int> pushed{0};
  std::atomic<int> stale{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      for (int seen = 0; seen < kPushes;) {
        seen = pushed.load(std::memory_order_acquire);
        // The push returned before `seen` was published, so the read must see it (or a later one).
        if (settings->integerForKey(TVXSettingsKeyDefaultRefreshInterval) < seen) ++stale;
      }
    });
  }
  std::thread pusher([&] {
    for (int i = 1; i <= kPushes; ++i) {
      settings->addEntriesFromDictionary({{TVXSettingsKeyDefaultRefreshInterval, i}});
      pushed.store(i, std::memory_order_release);
    }
  });
  pusher.join();
  // The threads hold references to locals of this test, so all of them must end before stale is
  // read and the locals go away.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(stale.load(), 0);
  settings->waitForPendingWrites();
  // A second instance reads the file, which must have ended with the last push even if writes in
  // between were merged.
  EXPECT_EQ(TVXSettings::create()->integerForKey(TVXSettingsKeyDefaultRefreshInterval), kPushes);
}

TEST_F(TVXSettingsTest, ForwardedUserDefaultsKeepTheirKinds) {
  auto defaults = tvx::UserDefaults::standard();
  defaults->setObject("CPabc", "IABTCF_TCString");
  defaults->setObject(1, "IABTCF_gdprApplies");
  defaults->setObject(tvx::Value::array({"x"}), "not_forwarded");
  // Without a pushed list the two IABTCF_ entries are forwarded, the text as text and the number
  // as a number, and the other key is left out.
  EXPECT_EQ(tvx::Value(TVXForwardedUserDefaults()),
            tvx::Value::dictionary({{"IABTCF_TCString", "CPabc"}, {"IABTCF_gdprApplies", 1}}));
  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{TVXSettingsKeyForwardedUserDefaults, tvx::Value::array({"not_forwarded", "absent"})}});
  // The pushed list replaces the built-in choice instead of adding to it, and a listed key without
  // a value is left out, not sent as null.
  EXPECT_EQ(tvx::Value(TVXForwardedUserDefaults()), tvx::Value::dictionary({{"not_forwarded", tvx::Value::array({"x"})}}));
  EXPECT_TRUE(TVXSettingsExperimentIDs().empty());
}

TEST_F(TVXSettingsTest, DefaultStoredRowAndPushedValueLayerAcrossLaunches) {
  {
    // The inner scope drops this instance after its writes have finished, so the next one can know
    // the pushed values from the file alone.
    auto first = TVXSettings::create();
    first->addEntriesFromDictionary({{TVXSettingsKeyDefaultRefreshInterval, 30}, {"server_only_key", "abc"}});
    first->waitForPendingWrites();
  }
  // Exactly the two pushed values have rows. Built-in defaults are not written, so a later change
  // of a default still reaches keys that were not pushed.
  EXPECT_EQ(SQLiteFile(storeFilePath("Settings")).rows("select name, value from settings;"),
            (std::map<std::string, std::string>{{"refresh_interval", "30"}, {"server_only_key", "abc"}}));
  auto second = TVXSettings::create();
  // A value loaded from a row is text, just as it was right after the push.
  EXPECT_EQ(second->objectForKey(TVXSettingsKeyDefaultRefreshInterval), tvx::Value("30"));
  EXPECT_EQ(second->stringForKey("server_only_key"), "abc");
  EXPECT_EQ(second->integerForKey(TVXSettingsKeyJavaScriptTimeoutInterval), 10);  // still the default
  second->addEntriesFromDictionary({{TVXSettingsKeyDefaultRefreshInterval, "45"}});
  EXPECT_EQ(second->integerForKey(TVXSettingsKeyDefaultRefreshInterval), 45);
  second->waitForPendingWrites();
  // Drops the second instance too, so the final read goes through the file once more and finds the
  // replaced row.
  second.reset();
  EXPECT_EQ(TVXSettings::create()->integerForKey(TVXSettingsKeyDefaultRefreshInterval), 45);
}

// A key that holds a URL takes only absolute http or https addresses with a host. Other values
// must not get into memory or stay in the file, and reads fall back to the built-in address.
TEST_F(TVXSettingsTest, URLSettingsThatAreNoWebURLKeepTheBuiltInDefault) {
  const std::string builtIn = TVXSettings::create()->stringForKey(TVXSettingsKeySDKCoreHTMLURLString);
  ASSERT_EQ(builtIn.rfind("https://", 0), 0u);
  auto recorder = recordEvents();
  {
    auto first = TVXSettings::create();
    for (const tvx::Value& refused : {tvx::Value("::"), tvx::Value(""), tvx::Value("ftp://files.example/core.html"),
                                      tvx::Value("https://"), tvx::Value("/relative/core.html"), tvx::Value(7),
                                      tvx::Value("httpsx://core.example/core.html"),
                                      tvx::Value(" https://core.example/core.html")}) {
      first->addEntriesFromDictionary({{TVXSettingsKeySDKCoreHTMLURLString, refused}});
      EXPECT_EQ(first->stringForKey(TVXSettingsKeySDKCoreHTMLURLString), builtIn) << tvx::settingsDescription(refused);
    }
    // The scheme is matched without regard to case, and the text is kept as it was sent, not
    // lowercased.
    for (const char* accepted : {"HTTPS://core.example/page.html", "hTtP://core.example/page.html"}) {
      first->addEntriesFromDictionary({{TVXSettingsKeySDKCoreHTMLURLString, accepted}});
      EXPECT_EQ(first->stringForKey(TVXSettingsKeySDKCoreHTMLURLString), accepted);
    }
    // The last accepted address is in place at this point, so reading the built-in one below shows
    // that a refused push falls back to the default and does not keep the earlier push.
    first->addEntriesFromDictionary({{TVXSettingsKeySDKCoreHTMLURLString, "::"}, {"server_only_key", "::"}});
    EXPECT_EQ(first->stringForKey(TVXSettingsKeySDKCoreHTMLURLString), builtIn);
    EXPECT_EQ(first->stringForKey("server_only_key"), "::");  // not a URL setting
    first->waitForPendingWrites();
  }
  recorder->settle();
  // Eight refusals come from the list and the ninth from the later "::". The count is taken before
  // the second launch, which meets a bad row of its own.
  EXPECT_EQ(countStartingWith(recorder->errorMessages(), "Settings URL value refused. Key: sc_html_url"), 9u);

  // A row written before pushes were checked is replaced at the next launch.
  ASSERT_TRUE(SQLiteFile(storeFilePath("Settings")).exec("insert or replace into settings (name, value) values ('sc_html_url', '::');"));
  auto second = TVXSettings::create();
  EXPECT_EQ(second->stringForKey(TVXSettingsKeySDKCoreHTMLURLString), builtIn);
  second->waitForPendingWrites();
  // Reading the built-in address is not enough; the row itself must have been replaced, or the bad
  // value would come back at each launch.
  EXPECT_EQ(SQLiteFile(storeFilePath("Settings")).rows("select name, value from settings where name = 'sc_html_url';"),
            (std::map<std::string, std::string>{{"sc_html_url", builtIn}}));
}

// When the decision callback answers true, the shared store starts from its defaults and ignores
// the stored rows, but leaves them in the file.
TEST_F(TVXSettingsTest, CrashLoopResetReadsDefaultsWhileTheRowsSurvive) {
  std::shared_ptr<TVXSettings> asked;
  tvx::setPersistentStateResetDecision([&](const std::shared_ptr<TVXSettings>& s) {
    asked = s;
    return true;
  });
  // Rows of an earlier launch.
  ASSERT_TRUE(SQLiteFile(storeFilePath("Settings"))
                  .exec("create table settings (name text primary key, value text);"
                        "insert into settings values ('refresh_interval', '30');"));
  auto shared = TVXSettings::sharedInstance();
  EXPECT_EQ(asked, shared);
  // A stored row would come back as text, so the integer kind already shows that the built-in 60
  // is being read.
  EXPECT_TRUE(shared->objectForKey(TVXSettingsKeyDefaultRefreshInterval).isInteger());
  EXPECT_EQ(shared->integerForKey(TVXSettingsKeyDefaultRefreshInterval), 60);
  EXPECT_EQ(SQLiteFile(storeFilePath("Settings")).rows("select name, value from settings;").at("refresh_interval"), "30");
  // A later push of the stored value counts as a change again.
  shared->addEntriesFromDictionary({{TVXSettingsKeyDefaultRefreshInterval, "30"}});
  EXPECT_EQ(shared->integerForKey(TVXSettingsKeyDefaultRefreshInterval), 30);
}

// Counts inserts inside the database and notifications outside it, to show that a push with an
// unchanged value causes neither.
TEST_F(TVXSettingsTest, OnlyChangesAreWrittenAndAnnounced) {
  auto settings = TVXSettings::create();
  settings->waitForPendingWrites();
  // A second connection to the same file. The trigger made through it also fires for the store's
  // own inserts, which gives a count the store has no part in.
  SQLiteFile file(storeFilePath("Settings"));
  ASSERT_TRUE(file.exec("create table inserts (name text);"
                        "create trigger count_inserts after insert on settings begin insert into inserts values (new.name); end;"));
  // Atomic because the observer may run on another thread than the test.
  std::atomic<int> updates{0};
  auto bus = TVXNotificationCenter::sharedInstance();
  auto token = bus->addObserverForName(TVXNotificationDidUpdateSettings, nullptr, nullptr,
                                       [&](const tvx::Notification&) { ++updates; });
  // The boolean default YES and the text "1" differ: the first push is a change, the second not.
  // Each push settles before the next, so that they cannot merge into one write.
  auto push = [&](const tvx::Value& value) {
    settings->addEntriesFromDictionary({{TVXSettingsKeyDeeplinkPlusEnabled, value}});
    settings->waitForPendingWrites();
    tvx::DispatchQueue::global(tvx::QoS::Default)->waitUntilIdle();
  };
  push("1");
  EXPECT_EQ(file.integer("select count(*) from inserts;"), 1);
  EXPECT_EQ(updates.load(), 1);
  // The boolean true has the text "1", which is the stored value already, so both counts must stay
  // at 1.
  push(true);
  EXPECT_TRUE(settings->boolForKey(TVXSettingsKeyDeeplinkPlusEnabled));
  EXPECT_EQ(file.integer("select count(*) from inserts;"), 1);
  EXPECT_EQ(updates.load(), 1);
  // The observer holds a reference to updates, so it has to go before that local does.
  bus->removeEventObserver(token);
}

TEST_F(TVXSettingsTest, UnopenableDatabaseLeavesTheStoreWorkingInMemory) {
  auto recorder = recordEvents();
  const std::string path = storeFilePath("Settings");
  // The path must be free of files, or the folder below could not be made there. The inner folder
  // x also keeps it from being empty, so a plain remove cannot clear it.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  std::filesystem::create_directories(path + "/x");  // a folder in the way
  auto settings = TVXSettings::create();
  settings->addEntriesFromDictionary({{TVXSettingsKeyDefaultRefreshInterval, "15"}});
  EXPECT_EQ(settings->integerForKey(TVXSettingsKeyDefaultRefreshInterval), 15);
  EXPECT_TRUE(settings->boolForKey(TVXSettingsKeyDeeplinkPlusEnabled));
  settings->waitForPendingWrites();
  recorder->settle();
  // The failure is reported once, although a push and a wait for its write follow the open. It is
  // counted before the next instance tries the same path.
  EXPECT_EQ(countStartingWith(recorder->errorMessages(), "Couldn't open database."), 1u);
  // The new instance reads the default 60 and not 15, so the pushed value lived in memory alone.
  EXPECT_EQ(TVXSettings::create()->integerForKey(TVXSettingsKeyDefaultRefreshInterval), 60);
}

// Each store, with a value written through it and read back by a later instance.
struct StoreKind {
  const char* file;
  std::function<void(const std::string& value)> write;  // a new instance, written and settled
  std::function<std::string()> read;                    // a new instance's value
};

// Lets the damage and backup tests run the same steps on three stores with different interfaces.
// Both functions make a fresh instance on each call, so a read cannot be answered from the memory
// of the instance that wrote.
std::vector<StoreKind> storeKinds() {
  return {
      {"Settings",
       [](const std::string& value) {
         auto store = TVXSettings::create();
         store->addEntriesFromDictionary({{"probe", value}});
         // The filler makes the file larger than four pages of 4096 bytes, so that the damage done
         // to the fourth page and the cut to half length hit stored data.
         for (int i = 0; i < 200; ++i) store->addEntriesFromDictionary({{"filler_" + std::to_string(i), std::string(60, 'f')}});
         store->waitForPendingWrites();
       },
       [] { return TVXSettings::create()->stringForKey("probe"); }},
      {"storage",
       [](const std::string& value) {
         auto store = TVXSQLStorage::create();
         store->setStringForKey(value, TVXStorageKeyInspectorGesture);
         // Same filler as for the settings, written one key at a time through this store's setter.
         for (int i = 0; i < 200; ++i) store->setStringForKey(std::string(60, 'f'), "filler_" + std::to_string(i));
         store->waitForPendingWrites();
       },
       [] {
         auto store = TVXSQLStorage::create();
         store->waitForPendingWrites();  // its launch counters, before the file is touched again
         return store->stringForKey(TVXStorageKeyInspectorGesture);
       }},
      {"AdapterSettings",
       [](const std::string& value) {
         auto store = TVXAdapterSettings::create();
         store->addEntriesFromDictionary({{"adapter:probe", value}});
         for (int i = 0; i < 200; ++i) store->addEntriesFromDictionary({{"adapter:filler_" + std::to_string(i), std::string(60, 'f')}});
         store->waitForPendingWrites();
       },
       [] { return TVXAdapterSettings::create()->stringForKeyWithDefault("adapter:probe", "missing"); }},
  };
}

// Runs each kind of damage on each store, nine rounds in all. A damaged file must be reported once
// and set aside under another name, and a new file must take over within the same launch.
TEST_F(TVXSettingsTest, DamagedStoreFileIsMovedAsideAndPersistenceComesBack) {
  struct Damage {
    const char* name;
    std::function<void(const std::string& path)> apply;
  };
  const Damage damages[] = {
      {"random bytes",
       [](const std::string& path) {
         // The file keeps its size, so it is the content, header included, that makes it
         // unreadable.
         const auto size = std::filesystem::file_size(path);
         std::string bytes(size, '\0');
         tvx::secureRandomBytes(bytes.data(), bytes.size());
         std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
       }},
      {"half truncated", [](const std::string& path) { std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2); }},
      {"a garbage page",
       [](const std::string& path) {
         std::string page(4096, '\0');
         tvx::secureRandomBytes(page.data(), page.size());
         std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
         // Offset 12288 is where the fourth page begins. The first three pages, with the file
         // header, stay intact, so this damage can go unnoticed until the rows are read.
         file.seekp(3 * 4096);
         file.write(page.data(), static_cast<std::streamsize>(page.size()));
       }},
  };
  auto recorder = recordEvents();
  // Damage may show when the table is made or when rows are read, depending on where it lies, so
  // the two messages are added up.
  auto failures = [&] {
    recorder->settle();
    const auto messages = recorder->errorMessages();
    return countStartingWith(messages, "Couldn't create table. ") + countStartingWith(messages, "Couldn't read database. ");
  };
  for (const auto& kind : storeKinds()) {
    for (const auto& damage : damages) {
      SCOPED_TRACE(std::string(kind.file) + ", " + damage.name);
      const std::string path = storeFilePath(kind.file);
      // Clears the files of earlier rounds, including a file set aside before; a leftover would
      // satisfy the check for ".unreadable" without any work by the store.
      for (const char* suffix : {"", "-wal", "-shm", ".unreadable", ".unreadable-wal", ".unreadable-shm"})
        std::filesystem::remove(path + suffix);
      kind.write("before");
      ASSERT_EQ(kind.read(), "before");
      // Every page in the file itself (the shared settings keep a connection open).
      ASSERT_TRUE(SQLiteFile(path).exec("pragma wal_checkpoint(truncate);"));
      ASSERT_GT(std::filesystem::file_size(path), 4u * 4096);
      damage.apply(path);
      const size_t before = failures();
      kind.write("after");  // the damaged file goes aside; the new one takes the value
      // The recorder collects over all rounds, so the count is compared with the one taken just
      // before.
      EXPECT_EQ(failures() - before, 1u);
      EXPECT_TRUE(std::filesystem::exists(path + ".unreadable"));
      // A fresh instance finds the new value, which shows that the replacement file is on disk and
      // usable, not just the store's memory.
      EXPECT_EQ(kind.read(), "after");
    }
  }
}

TEST_F(TVXSettingsTest, StoreFilesAndTheirJournalsAreExcludedFromBackup) {
  for (const auto& kind : storeKinds()) {
    SCOPED_TRACE(kind.file);
    // Makes sure that the store's file exists before the instances below open it.
    kind.write("v");
    const std::string path = storeFilePath(kind.file);
    // The journal's files exist while a connection is open.
    auto settings = TVXSettings::create();
    // All three stores are held open through the inner loop, because SQLite removes the journal
    // files when the last connection to a database closes.
    auto storage = TVXSQLStorage::create();
    auto adapters = TVXAdapterSettings::create();
    for (const char* suffix : {"", "-wal", "-shm"}) {
      SCOPED_TRACE(suffix);
      ASSERT_TRUE(std::filesystem::exists(path + suffix));
      // Compared with a filled optional, so a missing answer fails the test just as a false one
      // does.
      EXPECT_EQ(tvx::FileManager::defaultManager()->isExcludedFromBackup(path + suffix), std::optional<bool>(true));
    }
  }
}

TEST_F(TVXSettingsTest, SupportFolderThatCannotBeMadeIsReportedOnce) {
  const std::filesystem::path folder = std::filesystem::path(tvx::Sandbox::applicationSupportPath()) / "TavrixMobileAds";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder.parent_path());
  // A plain file now has the folder's name, so creating the folder fails whatever the permissions
  // are.
  std::ofstream(folder.string()) << "a file in the way";
  auto recorder = recordEvents();
  auto storage = TVXSQLStorage::create();
  storage->setSynchronousStringForKey("w", TVXStorageKeyInspectorExtras);
  // The store still answers from memory, although it has no folder to put a file in.
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyInspectorExtras), "w");
  recorder->settle();
  const auto messages = recorder->errorMessages();
  // Creating, writing and reading share one report of the folder and one of the database; a retry
  // at each access would raise these counts.
  EXPECT_EQ(countStartingWith(messages, "Failed to create Tavrix Mobile Ads SDK support directory."), 1u);
  EXPECT_EQ(countStartingWith(messages, "Database initialization failed. Keeping values in memory only. (null)"), 1u);
}

// Two inserts fail in one write, and a later push replaces one of the two values. The other must
// be written with that push, and the replaced one must not come back.
TEST_F(TVXSettingsTest, FailedInsertIsRetriedAtTheNextWriteUnlessANewerValueWaits) {
  auto recorder = recordEvents();
  auto settings = TVXSettings::create();
  // The store has to finish making its table first, as the trigger below is attached to it.
  settings->waitForPendingWrites();
  SQLiteFile file(storeFilePath("Settings"));
  // The trigger aborts inserts for the names listed in armed, so the test can end the failure by
  // deleting those rows and leave the trigger in place. Its text 'injected' is what the store's
  // error message must carry.
  ASSERT_TRUE(file.exec("create table armed (on_key text);"
                        "create trigger fail_insert before insert on settings when new.name in (select on_key from armed)"
                        " begin select raise(abort, 'injected'); end;"
                        "insert into armed values ('refresh_interval'), ('jsti');"));
  settings->addEntriesFromDictionary({{TVXSettingsKeyDefaultRefreshInterval, "31"}, {TVXSettingsKeyJavaScriptTimeoutInterval, "4"}});
  settings->waitForPendingWrites();
  recorder->settle();
  EXPECT_EQ(countStartingWith(recorder->errorMessages(), "Couldn't insert key/string. key: refresh_interval\nstring: 31\nError: injected"), 1u);
  ASSERT_TRUE(file.exec("delete from armed;"));
  // The next write takes the failed refresh_interval along; jsti has a newer value by then.
  settings->addEntriesFromDictionary({{TVXSettingsKeyJavaScriptTimeoutInterval, "5"}});
  settings->waitForPendingWrites();
  const auto rows = file.rows("select name, value from settings;");
  EXPECT_EQ(rows.at("refresh_interval"), "31");
  // Writing the failed "4" after the new "5" would leave "4" here.
  EXPECT_EQ(rows.at("jsti"), "5");
}

}  // namespace
