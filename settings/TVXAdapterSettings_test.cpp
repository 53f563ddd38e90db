/*
 * Checks the adapter store both through its getters and by reading its database file directly.
 * Writes happen in the background, so the tests wait for pending writes before they look at rows.
 * Relaunches are imitated by creating a second store on the same file, and the shared store is
 * checked with a reset decision that says yes.
 */
#include "settings/TVXAdapterSettings.h"

#include <gtest/gtest.h>

#include "settings/TVXApplicationHooks.h"
#include "testing/StoreTest.h"

namespace {

using tvx::testing::SQLiteFile;
using tvx::testing::storeFilePath;

class TVXAdapterSettingsTest : public tvx::testing::StoreTest {
 protected:
  // Counts through its own connection to the file, so it sees what was really written and not what
  // the store holds in memory.
  long long rowCount() { return SQLiteFile(storeFilePath("AdapterSettings")).integer("select count(*) from adapter_settings;"); }
};

TEST_F(TVXAdapterSettingsTest, GettersAnswerTheCallersDefaultOnlyForMissingKeys) {
  auto store = TVXAdapterSettings::create();
  EXPECT_EQ(store->stringForKeyWithDefault("adapter:name", "fallback"), "fallback");
  EXPECT_EQ(store->integerForKeyWithDefault("adapter:count", 7), 7);
  EXPECT_TRUE(store->boolForKeyWithDefault("adapter:on", true));
  // The values are chosen to differ from the defaults asked for below: a text that is no number, a
  // JSON object where an array is wanted, a fraction, a false and a nested dictionary.
  store->addEntriesFromDictionary({{"adapter:count", "abc"},
                                   {"adapter:list", "{}"},
                                   {"adapter:rate", 0.25},
                                   {"adapter:on", false},
                                   {"adapter:map", tvx::Value::dictionary({{"a", 1}})}});
  // The key is present, so the unreadable "abc" becomes 0 and the default 7 is not used.
  EXPECT_EQ(store->integerForKeyWithDefault("adapter:count", 7), 0);
  EXPECT_EQ(store->arrayForKeyWithDefault("adapter:list", {1, 2}), tvx::Array());
  EXPECT_DOUBLE_EQ(store->doubleForKeyWithDefault("adapter:rate", 9), 0.25);
  EXPECT_FALSE(store->boolForKeyWithDefault("adapter:on", true));
  EXPECT_EQ(tvx::Value(store->dictionaryForKeyWithDefault("adapter:map", {})), tvx::Value::dictionary({{"a", 1}}));
  // Keys are matched whole: "adapter:count" is stored, but "count" alone finds nothing.
  EXPECT_EQ(store->stringForKeyWithDefault("count", "only with the prefix"), "only with the prefix");
  // The first five inserts must be on disk before the trigger exists, or it would count them too.
  store->waitForPendingWrites();
  // The same values again, after the first write: nothing more is written.
  SQLiteFile file(storeFilePath("AdapterSettings"));
  // The trigger logs each insert into a second table. Rewriting a row with the same value would
  // leave adapter_settings looking unchanged, so only such a log can show that no write took
  // place.
  ASSERT_TRUE(file.exec("create table inserts (name text);"
                        "create trigger count_inserts after insert on adapter_settings begin insert into inserts values (new.name); end;"));
  store->addEntriesFromDictionary({{"adapter:rate", 0.25}, {"adapter:on", false}});
  store->waitForPendingWrites();
  EXPECT_EQ(file.integer("select count(*) from inserts;"), 0);
  // Letting go of the first store means the values read next come from the file.
  store.reset();
  auto relaunched = TVXAdapterSettings::create();
  EXPECT_EQ(relaunched->stringForKeyWithDefault("adapter:rate", ""), "0.25");
  // One row for each of the five keys merged at the start; the repeated merge added none.
  EXPECT_EQ(rowCount(), 5);
}

TEST_F(TVXAdapterSettingsTest, ResetDeletesTheRowsEvenWhenNoneWereLoaded) {
  struct Case {
    const char* name;
    const char* rows;
  };
  // The second case leaves the store with nothing in memory while the file still has a row, so a
  // clearing that looked only at loaded values would miss it.
  const Case cases[] = {
      {"rows loaded into memory", "insert into adapter_settings values ('adapter:a', '1');"},
      {"rows without a value, so nothing loaded", "insert into adapter_settings values ('adapter:b', NULL);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SQLiteFile file(storeFilePath("AdapterSettings"));
    // Both rounds use the same file, so the table may already exist and is emptied before the row
    // of this case goes in.
    ASSERT_TRUE(file.exec(std::string("create table if not exists adapter_settings (name text primary key, value text);"
                                      "delete from adapter_settings;") + c.rows));
    auto store = TVXAdapterSettings::create();
    store->clearDatabaseValues();
    EXPECT_EQ(store->stringForKeyWithDefault("adapter:a", "gone"), "gone");
    store->waitForPendingWrites();
    // This is the check that matters for the second case, where "adapter:a" was never stored and
    // its default proves little.
    EXPECT_EQ(rowCount(), 0);
  }
}

TEST_F(TVXAdapterSettingsTest, SharedStoreClearsOnTheResetDecision) {
  // The row must be in the file before the first request for the shared store, which loads and
  // clears in one go.
  ASSERT_TRUE(SQLiteFile(storeFilePath("AdapterSettings"))
                  .exec("create table adapter_settings (name text primary key, value text);"
                        "insert into adapter_settings values ('adapter:a', '1');"));
  std::vector<std::shared_ptr<TVXSettings>> asked;
  tvx::setPersistentStateResetDecision([&](const std::shared_ptr<TVXSettings>& settings) {
    asked.push_back(settings);
    return true;
  });
  auto shared = TVXAdapterSettings::sharedInstance();
  ASSERT_FALSE(asked.empty());
  // Looks at the last question only, so the test does not depend on how often the decision was
  // asked.
  EXPECT_EQ(asked.back(), TVXSettings::sharedInstance());
  EXPECT_EQ(shared->integerForKeyWithDefault("adapter:a", -1), -1);
  shared->addEntriesFromDictionary({{"adapter:c", "3"}});  // lands after the clearing
  shared->waitForPendingWrites();
  // Only the new row is left: the old one was deleted, and the deletion did not take the later
  // write with it.
  EXPECT_EQ(SQLiteFile(storeFilePath("AdapterSettings")).rows("select name, value from adapter_settings;"),
            (std::map<std::string, std::string>{{"adapter:c", "3"}}));
}

}  // namespace
