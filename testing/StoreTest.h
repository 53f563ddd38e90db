// Fixture of the key/value store tests, and direct access to a store's SQLite file beside the
// store's own connection. Test thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

struct sqlite3;

namespace tvx::testing {

class SQLiteFile {
 public:
  explicit SQLiteFile(const std::string& path);
  ~SQLiteFile();
  SQLiteFile(const SQLiteFile&) = delete;
  SQLiteFile& operator=(const SQLiteFile&) = delete;

  // Runs the statements; false (with SQLite's message in *error) when one fails.
  bool exec(const std::string& sql, std::string* error = nullptr);
  // The first two columns of each row of the query, as name -> value.
  std::map<std::string, std::string> rows(const std::string& query);
  // The first column of the first row as an integer (0 when there is none).
  long long integer(const std::string& query);

 private:
  sqlite3* db_ = nullptr;
};

// Restores the crash-loop reset decision ("no") after each test.
class StoreTest : public PlatformTest {
 protected:
  void TearDown() override;
  // Records error events once the shared settings, which the event logger reads, have been made
  // (their opening's events are not recorded) and have written the logger's allow-list, so that
  // their writes do not meet the test's own.
  std::unique_ptr<EventRecorder> recordEvents();
  // How many recorded messages begin with the prefix.
  static size_t countStartingWith(const std::vector<std::string>& messages, const std::string& prefix);
};

// The path of a store's file in the sandbox's SDK folder ("Settings", "storage", …).
std::string storeFilePath(const std::string& name);

}  // namespace tvx::testing
