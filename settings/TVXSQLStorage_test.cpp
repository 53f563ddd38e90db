/*
 * Checks the SQL key/value storage from two sides: through its getters, which answer from memory,
 * and through a separate read of the database file, which shows what was written. Storing is
 * asynchronous, so a test waits for pending writes, or stores synchronously, before it looks at
 * the file. A relaunch is played by dropping one storage and creating another on the same file.
 * Error events are gathered by a recorder that is settled before its messages are read. The last
 * test goes through the shared storage and shared settings, because the log-forwarding functions
 * take their input from there.
 */
#include "settings/TVXSQLStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testing/StoreTest.h"

namespace {

using tvx::testing::SQLiteFile;
using tvx::testing::storeFilePath;

class TVXSQLStorageTest : public tvx::testing::StoreTest {
 protected:
  // Reads the table afresh at each call, so the result is a snapshot that later writes do not
  // change.
  std::map<std::string, std::string> rows() { return SQLiteFile(storeFilePath("storage")).rows("select name, value from storage;"); }
};

TEST_F(TVXSQLStorageTest, FreshStorageIsEmptyAndCountsLaunches) {
  auto recorder = recordEvents();
  {
    // The inner scope destroys this storage before the next one is created, so the second launch
    // can take its counters only from the file.
    auto storage = TVXSQLStorage::create();
    EXPECT_EQ(storage->stringForKey(TVXStorageKeyPrivacyConfiguration), "");
    EXPECT_EQ(storage->integerForKey(TVXStorageKeyCLDCacheTTL), 0);
    EXPECT_TRUE(storage->arrayForKey(TVXStorageKeyAdUnitSettings).empty());
    EXPECT_TRUE(storage->dictionaryForKey(TVXStorageKeyAdUnitPatterns).empty());
    EXPECT_EQ(storage->integerForKey(TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates), 1);
    EXPECT_EQ(storage->integerForKey(TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle), 1);
    // Puts both counters in the file as 1; the next create reads them and counts up to 2.
    storage->waitForPendingWrites();
  }
  auto relaunched = TVXSQLStorage::create();
  EXPECT_EQ(relaunched->integerForKey(TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates), 2);
  EXPECT_EQ(relaunched->stringForKey(TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle), "2");
  recorder->settle();
  EXPECT_TRUE(recorder->errorMessages().empty());
}

TEST_F(TVXSQLStorageTest, ValuesPersistAndOnlyChangesAreWritten) {
  auto storage = TVXSQLStorage::create();
  // Lets the counter writes made by create finish first, so they neither fire the trigger nor
  // compete with this second connection for the database.
  storage->waitForPendingWrites();
  SQLiteFile file(storeFilePath("storage"));
  // The trigger logs the name of each inserted row, which makes a repeated write visible even when
  // it leaves the stored value the same.
  ASSERT_TRUE(file.exec("create table inserts (name text);"
                        "create trigger count_inserts after insert on storage begin insert into inserts values (new.name); end;"));
  // The second store of the same value follows the first one's write, so they cannot merge.
  storage->setStringForKey("abc", TVXStorageKeyLastRequestedAdUnitID);
  storage->waitForPendingWrites();
  storage->setStringForKey("abc", TVXStorageKeyLastRequestedAdUnitID);
  storage->setStringForKey("ignored", "");
  storage->setStringForKey("12.5", TVXStorageKeyCLDCacheTTL);
  storage->setArrayForKey({1, "a/b"}, TVXStorageKeyAdUnitSettings);
  storage->setDictionaryForKey({{"k", true}}, TVXStorageKeyAdUnitPatterns);
  // These reads run before the wait, so they show that a stored value is visible while its write
  // may still be pending.
  EXPECT_EQ(storage->objectForKeyedSubscript(TVXStorageKeyLastRequestedAdUnitID), "abc");
  EXPECT_DOUBLE_EQ(storage->doubleForKey(TVXStorageKeyCLDCacheTTL), 12.5);
  // Both getters convert the same text: "12.5" is 12.5 as a double and loses its fraction as an
  // integer.
  EXPECT_EQ(storage->integerForKey(TVXStorageKeyCLDCacheTTL), 12);
  storage->waitForPendingWrites();
  EXPECT_EQ(file.integer("select count(*) from inserts where name = 'last_requested_ad_unit_id';"), 1);
  EXPECT_EQ(file.integer("select count(*) from storage where name = '';"), 0);
  // The JSON text escapes the slash; parsing it after the relaunch gives "a/b" again.
  EXPECT_EQ(rows().at("ad_unit_id_settings"), R"([1,"a\/b"])");
  storage.reset();
  auto relaunched = TVXSQLStorage::create();
  EXPECT_EQ(tvx::Value(relaunched->arrayForKey(TVXStorageKeyAdUnitSettings)), tvx::Value::array({1, "a/b"}));
  EXPECT_EQ(tvx::Value(relaunched->dictionaryForKey(TVXStorageKeyAdUnitPatterns)), tvx::Value::dictionary({{"k", true}}));
  EXPECT_EQ(relaunched->stringForKey(TVXStorageKeyLastRequestedAdUnitID), "abc");
}

TEST_F(TVXSQLStorageTest, SynchronousStoreIsInTheFileWhenItReturns) {
  auto storage = TVXSQLStorage::create();
  storage->setStringForKey("pending", TVXStorageKeyDebugDeviceIdentifier);
  // Nothing waits explicitly here: this call must also bring the earlier "pending" value and the
  // launch counter into the file before it returns.
  storage->setSynchronousStringForKey("0", TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle);
  const auto stored = rows();
  EXPECT_EQ(stored.at("app_sessions_unfinished_life_cycle"), "0");
  EXPECT_EQ(stored.at("debug_device_identifier"), "pending");
  EXPECT_EQ(stored.at("app_starts_no_flags"), "1");
}

TEST_F(TVXSQLStorageTest, InvalidJSONIsRefusedAndUnparsableTextGivesEmptyCollections) {
  auto storage = TVXSQLStorage::create();
  auto recorder = recordEvents();
  // A date has no JSON form, so the dictionary is refused when stored and the key stays without a
  // value.
  storage->setDictionaryForKey({{"when", tvx::Date::fromTimeIntervalSince1970(5)}}, TVXStorageKeyInspectorUIStorage);
  // Plain strings are stored unchecked, so bad JSON is reported only when a collection getter
  // parses it, once for each read.
  storage->setStringForKey("{not json", TVXStorageKeySDKCore);
  // Valid JSON of the wrong kind: an array read as a dictionary also gives an empty result and an
  // event.
  storage->setStringForKey("[1]", TVXStorageKeyPrivacyConfiguration);
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyInspectorUIStorage), "");
  EXPECT_TRUE(storage->dictionaryForKey(TVXStorageKeySDKCore).empty());
  EXPECT_TRUE(storage->arrayForKey(TVXStorageKeySDKCore).empty());
  EXPECT_TRUE(storage->dictionaryForKey(TVXStorageKeyPrivacyConfiguration).empty());
  recorder->settle();
  const auto messages = recorder->errorMessages();
  auto count = [&](const std::string& prefix) { return countStartingWith(messages, prefix); };
  EXPECT_EQ(count("Cannot save invalid JSON object to storage. Object: "), 1);
  EXPECT_EQ(count("Error deserializing the dictionary in SQL storage.\nkey: sdk-core-state\nvalue: {not json\nerror: "), 1);
  EXPECT_EQ(count("Error deserializing the array in SQL storage.\nkey: sdk-core-state\nvalue: {not json\nerror: "), 1);
  EXPECT_EQ(count("Error deserializing the dictionary in SQL storage.\nkey: pr_config\nvalue: [1]\nerror: "), 1);
}

TEST_F(TVXSQLStorageTest, UnusableFileKeepsValuesInMemoryForTheLaunch) {
  // The database path itself becomes a non-empty folder, which cannot be opened as a file or
  // deleted by a plain remove.
  std::filesystem::create_directories(storeFilePath("storage") + "/x");  // a folder in the way
  auto recorder = recordEvents();
  auto storage = TVXSQLStorage::create();
  storage->setStringForKey("v", TVXStorageKeyInspectorGesture);
  // Must return even though there is no database to write to.
  storage->setSynchronousStringForKey("w", TVXStorageKeyInspectorExtras);
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyInspectorGesture), "v");
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyInspectorExtras), "w");
  EXPECT_EQ(storage->integerForKey(TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates), 1);
  recorder->settle();
  const auto messages = recorder->errorMessages();
  EXPECT_EQ(countStartingWith(messages, "Database initialization failed. Keeping values in memory only. file://"), 1u);
  storage.reset();
  // The folder is still in place, so the new storage starts with nothing from the previous one's
  // memory.
  EXPECT_EQ(TVXSQLStorage::create()->stringForKey(TVXStorageKeyInspectorGesture), "");
}

TEST_F(TVXSQLStorageTest, ForwardedLogPairsComeFromTheCachedUserDefaults) {
  EXPECT_TRUE(TVXLocalStoragePairsToForwardToLogs().empty());
  // Maps user-defaults keys to log names; "list" and "absent" are there to be dropped, one for its
  // kind and one for having no value.
  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{TVXSettingsKeyLogsForwardedUserDefaults,
        tvx::Value::dictionary({{"IABTCF_TCString", "tc"}, {"IABTCF_gdprApplies", "gdpr"}, {"list", "l"}, {"absent", "a"}})}});
  TVXSQLStorage::sharedInstance()->setDictionaryForKey(
      {{"IABTCF_TCString", "CP"}, {"IABTCF_gdprApplies", 1}, {"list", tvx::Value::array({1})}},
      TVXStorageKeyCachedUserDefaults);
  // The cache keeps all three pairs, so the array under "list" is left out only in the forwarding
  // step.
  EXPECT_EQ(tvx::Value(TVXCachedUserDefaults()).size(), 3u);
  const auto pairs = TVXLocalStoragePairsToForwardToLogs();
  // The number 1 comes out as the text "1" under its log name "gdpr".
  EXPECT_EQ(pairs, (tvx::StringKeyMap<std::string>{{"tc", "CP"}, {"gdpr", "1"}}));
}

}  // namespace
