#include "settings/TVXKeyValueDatabase.h"

#include <sqlite3.h>

#include "diagnostics/TVXEventPosting.h"
#include "platform/foundation/FileManager.h"

namespace tvx {

namespace {

const char* errorText(sqlite3* db) {
  const char* message = db ? sqlite3_errmsg(db) : nullptr;
  return message && *message ? message : "No error info.";
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace

std::unique_ptr<KeyValueDatabase> KeyValueDatabase::open(const Options& options) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(options.path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    TVXPostErrorEvent(nullptr, "Couldn't open database.");
    sqlite3_close(db);
    return nullptr;
  }
  ErrorRef exclusionError;
  if (!FileManager::defaultManager()->setExcludedFromBackup(options.path, true, &exclusionError) || exclusionError) {
    const std::string fileURL = URL::fileURL(options.path).absoluteString();
    if (options.exclusionErrorAsDescription) {
      TVXPostErrorEvent(nullptr, "Couldn't exclude file from backup.\nFile: %@\nError:%@", fileURL,
                        exclusionError ? exclusionError->localizedDescription() : std::string("(null)"));
    } else {
      TVXPostErrorEvent(nullptr, "Couldn't exclude file from backup.\nFile: %@\nError:%@", fileURL, exclusionError);
    }
    sqlite3_close(db);
    return nullptr;
  }
  // Write-ahead logging: a write costs a fraction of the rollback journal's.
  const std::string create = "create table if not exists " + options.table + " (name text primary key, value text);";
  if (sqlite3_exec(db, "pragma journal_mode=wal;", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    TVXPostErrorEvent(nullptr, "Couldn't create table. %s", errorText(db));
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<KeyValueDatabase>(new KeyValueDatabase(db, options.table));
}

KeyValueDatabase::~KeyValueDatabase() { sqlite3_close(db_); }

std::vector<std::pair<std::string, std::string>> KeyValueDatabase::loadRows() {
  std::vector<std::pair<std::string, std::string>> rows;
  const std::string select = "select name, value from " + table_ + ";";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, select.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    TVXPostErrorEvent(nullptr, "Couldn't prepare statement. %s", select);
    sqlite3_finalize(statement);
    return rows;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    if (sqlite3_column_type(statement, 0) == SQLITE_NULL || sqlite3_column_type(statement, 1) == SQLITE_NULL) continue;
    rows.emplace_back(columnText(statement, 0), columnText(statement, 1));
  }
  sqlite3_finalize(statement);
  return rows;
}

bool KeyValueDatabase::insertOrReplace(const std::string& name, const std::string& value,
                                       const char* insertFailedFormat) {
  const std::string insert = "insert or replace into " + table_ + " (name, value) values (?, ?);";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    TVXPostErrorEvent(nullptr, "Couldn't prepare statement. %s", insert);
    sqlite3_finalize(statement);
    return false;
  }
  sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  bool done = sqlite3_step(statement) == SQLITE_DONE;
  if (!done) TVXPostErrorEvent(nullptr, insertFailedFormat, name, value, errorText(db_));
  sqlite3_finalize(statement);
  return done;
}

bool KeyValueDatabase::deleteAllRows() {
  const std::string remove = "delete from " + table_ + ";";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, remove.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    TVXPostErrorEvent(nullptr, "Couldn't prepare statement. %s", remove);
    sqlite3_finalize(statement);
    return false;
  }
  bool done = sqlite3_step(statement) == SQLITE_DONE;
  if (!done) TVXPostErrorEvent(nullptr, "Couldn't execute statement. %s", remove);
  sqlite3_finalize(statement);
  return done;
}

}  // namespace tvx
