// One SQLite file holding a two-column table (name text primary key, value text), as the three
// key/value stores keep it: opened and read on the creating thread, then used only on the
// owner's write queue. Statements bind their values; a write of many rows is one transaction.
// Failures are posted as error events. Not synchronised: one queue at a time.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "settings/TVXStringKeyMap.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tvx {

class KeyValueDatabase {
 public:
  struct Options {
    std::string path;   // the database file
    std::string table;  // one of the stores' own table names
    // Error text after "Error:" when the file cannot be excluded from backup: the error's
    // description (true) or the error object (false).
    bool exclusionErrorAsDescription = false;
  };

  // The usable database, or null after the failure's error event. A file that SQLite finds is no
  // database or damaged (every page is checked) is moved aside with its side files ("-wal",
  // "-shm") to "<path>.unreadable…" after the error event, and a fresh file is opened once.
  // The file and its side files are excluded from backup.
  static std::unique_ptr<KeyValueDatabase> open(const Options& options);
  ~KeyValueDatabase();
  KeyValueDatabase(const KeyValueDatabase&) = delete;
  KeyValueDatabase& operator=(const KeyValueDatabase&) = delete;

  // Every row whose name and value are both set.
  std::vector<std::pair<std::string, std::string>> loadRows();
  // Inserts or replaces the rows in one transaction through one prepared statement (kept for
  // the next call). Returns the names whose insert failed, after an error event each that uses
  // `insertFailedFormat` (a literal with %@ key, %@ value and %s SQLite's message); every name
  // when the transaction could not be committed.
  std::vector<std::string> insertOrReplace(const StringKeyMap<std::string>& rows, const char* insertFailedFormat);
  // Deletes every row.
  bool deleteAllRows();

 private:
  struct Statement;
  // One attempt; *unreadable tells whether it failed on the file's contents.
  static std::unique_ptr<KeyValueDatabase> openOnce(const Options& options, bool* unreadable);
  KeyValueDatabase(sqlite3* db, std::string table) : db_(db), table_(std::move(table)) {}
  sqlite3* db_;
  std::string table_;
  sqlite3_stmt* insert_ = nullptr;  // prepared at the first insert
};

}  // namespace tvx
