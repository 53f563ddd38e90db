/*
 * Supports tests of persistent stores: it settles background work around each test and reads or
 * writes a store's SQLite file through a second connection. Teardown and recordEvents both wait
 * until the default global queue is idle, so work left by one step does not spill into the next.
 * The SQLite helpers report a failed query as an empty or zero result, so a test that must see the
 * error text uses exec.
 */
#include "testing/StoreTest.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "platform/foundation/Sandbox.h"
#include "settings/TVXApplicationHooks.h"
#include "settings/TVXSettings.h"

namespace tvx::testing {

void StoreTest::TearDown() {
  // Let the stores' background work (writes, notifications) end before the next test or exit.
  DispatchQueue::global(QoS::Default)->waitUntilIdle();
  // Reset only after the queue is idle, so that background work of this test does not see the
  // decision change halfway.
  setPersistentStateResetDecision(nullptr);
  PlatformTest::TearDown();
}

std::unique_ptr<EventRecorder> StoreTest::recordEvents() {
  // The shared settings are made first, so that the events of their opening are not recorded.
  TVXSettings::sharedInstance();
  DispatchQueue::global(QoS::Default)->waitUntilIdle();
  // From here events are recorded, so the wait above has to come first.
  auto recorder = std::make_unique<EventRecorder>();
  TVXSettings::sharedInstance()->waitForPendingWrites();
  return recorder;
}

size_t StoreTest::countStartingWith(const std::vector<std::string>& messages, const std::string& prefix) {
  // rfind with position 0 can match only at the start of the message. An empty prefix counts every
  // message.
  return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                           [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }));
}

SQLiteFile::SQLiteFile(const std::string& path) {
  sqlite3_open(path.c_str(), &db_);
  sqlite3_busy_timeout(db_, 5000);  // a store closing its connection holds the file for a moment
}

SQLiteFile::~SQLiteFile() { sqlite3_close(db_); }

bool SQLiteFile::exec(const std::string& sql, std::string* error) {
  char* message = nullptr;
  bool ok = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
  // On success message stays null, so *error is set to an empty string and an old text does not
  // survive. The copy is made before SQLite's buffer is freed.
  if (error) *error = message ? message : "";
  sqlite3_free(message);
  return ok;
}

std::map<std::string, std::string> SQLiteFile::rows(const std::string& query) {
  std::map<std::string, std::string> result;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      auto text = [&](int i) {
        const unsigned char* t = sqlite3_column_text(statement, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
      };
      // A NULL column becomes an empty string, and when two rows share a name the later one wins.
      result[text(0)] = text(1);
    }
  }
  sqlite3_finalize(statement);
  return result;
}

long long SQLiteFile::integer(const std::string& query) {
  long long value = 0;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    value = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return value;
}

std::string storeFilePath(const std::string& name) {
  std::filesystem::path folder = std::filesystem::path(Sandbox::applicationSupportPath()) / "TavrixMobileAds";
  // Makes the folder when it is absent, so a test can create the file before any store has opened.
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

}  // namespace tvx::testing
