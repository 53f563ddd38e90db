#include "interaction_signals/SignalCounterStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <climits>
#include <thread>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/Digest.h"
#include "testing/PlatformTest.h"

namespace {

class SignalCounterStoreTest : public tvx::testing::PlatformTest {
 protected:
  void TearDown() override {
    gd_wpo(10);
    gd_cd(&handle_);
    PlatformTest::TearDown();
  }

  std::string pathInSandbox(const std::string& name) { return sandboxPath() + "/" + name; }

  // Runs SQL on a file of its own connection; returns the first column of the first row.
  static std::string query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    std::string result = "<error>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        auto* text = sqlite3_column_text(st, 0);
        result = text ? reinterpret_cast<const char*>(text) : "<null>";
      } else if (rc == SQLITE_DONE) {
        result = "";
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
  }

  int32_t resets(int kind) {
    int32_t n = -99;
    EXPECT_TRUE(gd_rcfit(&handle_, kind, &n));
    return n;
  }

  static std::string hashOf(const std::string& s) {
    return tvx::hexString(tvx::digest(tvx::DigestAlgorithm::SHA256, s.data(), s.size()));
  }

  gd_handle handle_;
};

TEST_F(SignalCounterStoreTest, SchemaVersionDecidesWhetherTablesAreMade) {
  // A new file gets both tables and version 1; an existing file at version -1 is moved to 1 and
  // one at 5 stays at 5, both keeping their tables and rows as they are.
  struct Case {
    int initialVersion;
    int expectedVersion;
  } cases[] = {{0, 1}, {-1, 1}, {5, 5}};
  for (const auto& c : cases) {
    std::string path = pathInSandbox("db" + std::to_string(c.initialVersion));
    if (c.initialVersion != 0) {
      query(path, "create table tvx_t1(tvx_t1_f1 text,tvx_t1_f2 integer,tvx_t1_f3 text,extra text);");
      query(path, "create table tvx_t2(tvx_t2_f1 text,tvx_t2_f2 integer,tvx_t2_f3 integer);");
      query(path, "insert into tvx_t1 values ('k', 7, 'old', 'x');");
      query(path, "pragma user_version = " + std::to_string(c.initialVersion));
    }
    gd_handle h;
    ASSERT_TRUE(gd_odb(path, "k", &h)) << c.initialVersion;
    EXPECT_NE(h.db, nullptr);
    if (c.initialVersion != 0) {
      EXPECT_STREQ(h.entries[7].value, "old");
    }
    gd_cd(&h);
    EXPECT_EQ(h.db, nullptr);
    EXPECT_EQ(query(path, "pragma user_version;"), std::to_string(c.expectedVersion));
    EXPECT_EQ(query(path, "select count(*) from sqlite_master where name in ('tvx_t1','tvx_t2');"), "2");
    EXPECT_EQ(query(path, "select count(*) from pragma_table_info('tvx_t1') where name = 'extra';"),
              c.initialVersion != 0 ? "1" : "0");
  }
}

TEST_F(SignalCounterStoreTest, OpenFailuresLeaveTheHandleClosed) {
  // An index already holding a table's name makes the second CREATE fail.
  std::string path = pathInSandbox("clash");
  query(path, "create table other(x);");
  query(path, "create index tvx_t2 on other(x);");
  gd_handle h;
  EXPECT_FALSE(gd_odb(path, "k", &h));
  EXPECT_EQ(h.db, nullptr);
  EXPECT_EQ(h.entries, nullptr);
  // A version above 0 without the tables fails at the purge.
  std::string bare = pathInSandbox("bare");
  query(bare, "pragma user_version = 3");
  EXPECT_FALSE(gd_odb(bare, "k", &h));
  EXPECT_EQ(h.db, nullptr);

  int32_t out = 42;
  EXPECT_FALSE(gd_rcfit(&h, 7, &out));
  EXPECT_EQ(out, 42);
  gd_hi(&h, nullptr, 7);  // closed: nothing happens
  EXPECT_FALSE(gd_ciot(&h, 7));
}

TEST_F(SignalCounterStoreTest, CountsChangesAcrossARelaunch) {
  ASSERT_TRUE(gd_id("v1", &handle_));
  EXPECT_TRUE(gd_de());
  EXPECT_EQ(gd_path(), tvx::FileManager::defaultManager()->pathForDirectory(tvx::SearchPathDirectory::ApplicationSupport) +
                           "/tvx/tvx_db");
  std::string a = "AAAA-1111", b = "BBBB-2222", c = "CCCC-3333";
  gd_hi(&handle_, &a, 7);  // first value: no change
  gd_hi(&handle_, &a, 7);  // same value: no change
  gd_hi(&handle_, &b, 7);  // change
  gd_hi(&handle_, &c, 8);
  EXPECT_EQ(resets(7), 1);
  EXPECT_EQ(resets(8), 0);
  // Values are kept as digests, never in the clear.
  EXPECT_EQ(query(gd_path(), "select tvx_t1_f3 from tvx_t1 where tvx_t1_f2 = 7;"), hashOf(b));

  // Relaunch: close everything and open the file again.
  gd_cd(&handle_);
  ASSERT_TRUE(gd_id("v1", &handle_));
  EXPECT_EQ(handle_.entries[7].resetCount, 1);
  EXPECT_EQ(std::string(handle_.entries[7].value), hashOf(b));
  gd_hi(&handle_, &b, 7);  // the stored value survived: no change
  EXPECT_EQ(resets(7), 1);
  gd_hi(&handle_, &c, 7);
  EXPECT_EQ(resets(7), 2);

  // Clearing forgets the value; a value after a clear is not counted as a change.
  gd_hi(&handle_, nullptr, 7);
  EXPECT_EQ(handle_.entries[7].value, nullptr);
  EXPECT_EQ(query(gd_path(), "select tvx_t1_f3 from tvx_t1 where tvx_t1_f2 = 7;"), "<null>");
  gd_hi(&handle_, &a, 7);
  EXPECT_EQ(resets(7), 2);
  // Clearing a kind without a row still succeeds.
  EXPECT_TRUE(gd_ciot(&handle_, 3));
  EXPECT_FALSE(gd_ciot(&handle_, 9));

  // Rows are scoped by the key: another version string sees none of them.
  gd_cd(&handle_);
  ASSERT_TRUE(gd_id("v2", &handle_));
  EXPECT_EQ(resets(7), 0);
  EXPECT_EQ(handle_.entries[7].value, nullptr);
}

// The first launch of CountsSurviveAProcessRelaunch, run in a process of its own.
TEST(SignalCounterStoreRelaunch, DISABLED_FirstLaunch) {
  const char* root = std::getenv("TVX_ISIG_RELAUNCH_ROOT");
  ASSERT_NE(root, nullptr);
  tvx::Sandbox::setRoot(root);
  gd_handle h;
  ASSERT_TRUE(gd_id("v1", &h));
  std::string a = "first", b = "second";
  gd_hi(&h, &a, 7);
  gd_hi(&h, &b, 7);
  gd_hi(&h, &a, 8);
  gd_cd(&h);
}

TEST_F(SignalCounterStoreTest, CountsSurviveAProcessRelaunch) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The child runs its one test whatever shard of the binary this process is.
  std::string command = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX TVX_ISIG_RELAUNCH_ROOT='" + sandboxPath() + "' '" + self +
                        "' --gtest_also_run_disabled_tests --gtest_filter=SignalCounterStoreRelaunch.DISABLED_FirstLaunch"
                        " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(gd_id("v1", &handle_));
  EXPECT_EQ(resets(7), 1);
  EXPECT_EQ(resets(8), 0);
  std::string b = "second", c = "third";
  gd_hi(&handle_, &b, 7);  // the value recorded by the first launch
  EXPECT_EQ(resets(7), 1);
  gd_hi(&handle_, &c, 7);
  EXPECT_EQ(resets(7), 2);
}

TEST_F(SignalCounterStoreTest, EventsOutsideTheWindowArePurgedAtOpen) {
  useMockTime();
  ASSERT_TRUE(gd_id("v1", &handle_));
  std::string a = "a", b = "b", c = "c";
  gd_hi(&handle_, &a, 8);
  gd_hi(&handle_, &b, 8);
  advance(20 * 24 * 3600.0);
  gd_hi(&handle_, &c, 8);
  EXPECT_EQ(resets(8), 2);
  advance(11 * 24 * 3600.0);  // the first change is now 31 days old
  gd_cd(&handle_);
  ASSERT_TRUE(gd_id("v1", &handle_));
  EXPECT_EQ(resets(8), 1);
}

TEST_F(SignalCounterStoreTest, DeleteRemovesTheFile) {
  EXPECT_FALSE(gd_dd());
  ASSERT_TRUE(gd_id("v1", &handle_));
  gd_cd(&handle_);
  EXPECT_TRUE(gd_de());
  EXPECT_TRUE(gd_dd());
  EXPECT_FALSE(gd_de());
}

TEST_F(SignalCounterStoreTest, BackgroundOpenPendingAtACloseDoesNothing) {
  for (int round = 0; round < 20; ++round) {
    gd_ida("v1", &handle_);
    gd_cd(&handle_);
    ASSERT_TRUE(gd_wpo(10));
    EXPECT_EQ(handle_.db, nullptr) << round;
  }
  gd_ida("v1", &handle_);
  ASSERT_TRUE(gd_wpo(10));
  EXPECT_NE(handle_.db, nullptr);
}

TEST_F(SignalCounterStoreTest, ConcurrentRecordingReadingAndReopeningIsSafe) {
  ASSERT_TRUE(gd_id("v1", &handle_));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; !stop; ++k) {
        std::string v = std::to_string(t) + ":" + std::to_string(k);
        gd_hi(&handle_, k % 5 == 0 ? nullptr : &v, 7 + t % 2);
        int32_t n;
        gd_rcfit(&handle_, 7, &n);
      }
    });
  }
  for (int round = 0; round < 50; ++round) {
    gd_cd(&handle_);
    if (round % 2) {
      gd_ida("v1", &handle_);
    } else {
      gd_id("v1", &handle_);
    }
  }
  stop = true;
  for (auto& t : threads) t.join();
  ASSERT_TRUE(gd_wpo(10));
  ASSERT_TRUE(gd_id("v1", &handle_));
  EXPECT_EQ(query(gd_path(), "pragma integrity_check;"), "ok");
}

TEST_F(SignalCounterStoreTest, ADamagedFileIsMovedAsideAndAFreshStoreOpens) {
  // Random bytes, a file cut in half, and one table page overwritten with garbage.
  enum class Damage { RandomBytes, HalfTruncated, GarbagePage };
  for (Damage damage : {Damage::RandomBytes, Damage::HalfTruncated, Damage::GarbagePage}) {
    SCOPED_TRACE(static_cast<int>(damage));
    gd_cd(&handle_);
    gd_dd();
    auto files = tvx::FileManager::defaultManager();
    files->removeItemAtPath(gd_path() + ".corrupt");
    // A store of many pages: one value and a few thousand change events.
    ASSERT_TRUE(gd_id("v1", &handle_));
    std::string a = "first";
    gd_hi(&handle_, &a, 7);
    ASSERT_TRUE(sqlite3_exec(handle_.db,
                             "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                             "insert into tvx_t2 select 'v1', 8, strftime('%s','now') from n;",
                             nullptr, nullptr, nullptr) == SQLITE_OK);
    gd_cd(&handle_);
    std::string rootPage = query(gd_path(), "select rootpage from sqlite_master where name = 'tvx_t2';");
    auto data = files->readData(gd_path());
    ASSERT_TRUE(data);
    std::vector<uint8_t> bytes(data->bytes(), data->bytes() + data->length());
    ASSERT_GT(bytes.size(), 8u * 4096);
    std::srand(7);
    switch (damage) {
      case Damage::RandomBytes:
        for (auto& byte : bytes) byte = static_cast<uint8_t>(std::rand());
        break;
      case Damage::HalfTruncated:
        bytes.resize(bytes.size() / 2);
        break;
      case Damage::GarbagePage: {
        size_t page = static_cast<size_t>(std::stoi(rootPage)) - 1;
        for (size_t i = page * 4096; i < (page + 1) * 4096; ++i) bytes[i] = static_cast<uint8_t>(std::rand());
        break;
      }
    }
    ASSERT_TRUE(files->writeData(tvx::Data(std::move(bytes)), gd_path(), false));
    for (const char* side : {"-wal", "-shm"}) {
      ASSERT_TRUE(files->writeData(tvx::Data::fromString("stale"), gd_path() + side, false));
    }

    ASSERT_TRUE(gd_id("v1", &handle_));
    EXPECT_TRUE(files->fileExistsAtPath(gd_path() + ".corrupt"));
    // No side file of the damaged store is left beside the fresh one (SQLite may drop them itself).
    for (const char* side : {"-wal", "-shm"}) EXPECT_FALSE(files->fileExistsAtPath(gd_path() + side)) << side;
    EXPECT_EQ(handle_.entries[7].value, nullptr);
    EXPECT_EQ(resets(8), 0);
    // Persistence is back: a change survives a relaunch.
    std::string b = "second", c = "third";
    gd_hi(&handle_, &b, 7);
    gd_hi(&handle_, &c, 7);
    gd_cd(&handle_);
    ASSERT_TRUE(gd_id("v1", &handle_));
    EXPECT_EQ(resets(7), 1);
    EXPECT_EQ(query(gd_path(), "pragma integrity_check;"), "ok");
  }
}

TEST_F(SignalCounterStoreTest, AFileThatCannotBeOpenedIsLeftAlone) {
  // Not damage: a folder where the file should be. Nothing is moved.
  auto files = tvx::FileManager::defaultManager();
  ASSERT_TRUE(files->createDirectoryAtPath(gd_path(), true));
  EXPECT_FALSE(gd_id("v1", &handle_));
  EXPECT_FALSE(files->fileExistsAtPath(gd_path() + ".corrupt"));
  EXPECT_TRUE(files->fileExistsAtPath(gd_path()));
}

}  // namespace
