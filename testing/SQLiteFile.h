// Direct access to a SQLite file for tests of the stores: run statements and read rows beside the
// store's own connection. Test thread only.
#pragma once

#include <map>
#include <string>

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

// The path of a store's file in the sandbox's SDK folder ("Settings", "storage", …).
std::string storeFilePath(const std::string& name);

}  // namespace tvx::testing
