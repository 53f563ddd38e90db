/*
 * Opens a SQLite file as a checked name/value table and serves it through one connection. open
 * runs openOnce, which connects, sets the journal mode, creates the table and checks the pages;
 * when that attempt blames the contents, moveAside clears the path and openOnce runs again.
 * loadRows, insertOrReplace and deleteAllRows then share the connection, and the insert statement
 * lives until the destructor. An opening step that fails posts its event, closes the connection
 * and yields null.
 */
#include "settings/TVXKeyValueDatabase.h"

#include <sqlite3.h>

#include "foundation/TVXReporting.h"
#include "platform/foundation/FileManager.h"

namespace tvx {

namespace {

constexpr int kBusyTimeoutMilliseconds = 5000;

const char* errorText(sqlite3* db) {
  const char* message = db ? sqlite3_errmsg(db) : nullptr;
  return message && *message ? message : "No error info.";
}

// The text is fetched before its size, since sqlite3_column_bytes counts the bytes of the form
// last converted to. Pointer and length together keep zero bytes inside a value. REQUIRES: the
// column is not NULL.
std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace

namespace {

// The write-ahead journal's side files, which live and go with the database.
constexpr const char* kSideFileSuffixes[] = {"-wal", "-shm"};

bool isUnreadableFile(int code) {
  // The low byte is the primary result code: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff gives 11,
  // SQLITE_CORRUPT. Unmasked, the extended code openOnce passes in could miss both comparisons.
  code &= 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// Posts the exclusion failure as the store's options word it.
void postExclusionError(const KeyValueDatabase::Options& options, const std::string& path, const ErrorRef& error) {
  const std::string fileURL = URL::fileURL(path).absoluteString();
  if (options.exclusionErrorAsDescription) {
    TVXPostErrorEvent(nullptr, "Couldn't exclude file from backup.\nFile: %@\nError:%@", fileURL,
                      error ? error->localizedDescription() : std::string("(null)"));
  } else {
    TVXPostErrorEvent(nullptr, "Couldn't exclude file from backup.\nFile: %@\nError:%@", fileURL, error);
  }
}

bool excludeFromBackup(const KeyValueDatabase::Options& options, const std::string& path) {
  ErrorRef error;
  if (FileManager::defaultManager()->setExcludedFromBackup(path, true, &error) && !error) return true;
  postExclusionError(options, path, error);
  return false;
}

// Moves the file and its side files to "<name>.unreadable…", replacing an earlier such copy.
bool moveAside(const std::string& path) {
  auto fileManager = FileManager::defaultManager();
  // The empty suffix is the database file itself. "/d/a.db-wal" becomes "/d/a.db.unreadable-wal",
  // so the copies stay paired by the names SQLite looks for.
  std::vector<std::string> suffixes = {""};
  suffixes.insert(suffixes.end(), std::begin(kSideFileSuffixes), std::end(kSideFileSuffixes));
  for (const auto& suffix : suffixes) {
    const std::string from = path + suffix;
    const std::string to = path + ".unreadable" + suffix;
    ErrorRef error;
    // Removed before the check for a source, so that a side file of an earlier copy cannot end up
    // beside a newer database.
    if (fileManager->fileExistsAtPath(to)) fileManager->removeItemAtPath(to);
    if (!fileManager->fileExistsAtPath(from)) continue;
    if (!fileManager->moveItemAtPath(from, to, &error)) {
      TVXPostErrorEvent(nullptr, "Couldn't move unreadable database aside. %@", error);
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<KeyValueDatabase> KeyValueDatabase::open(const Options& options) {
  bool unreadable = false;
  auto database = openOnce(options, &unreadable);
  // A file that is no database or a damaged one would stay unusable at every launch: it goes
  // aside and a fresh file takes its place, once.
  if (!database && unreadable && moveAside(options.path)) database = openOnce(options, &unreadable);
  return database;
}

// *unreadable stays false for failures that say nothing about the contents, such as a failed
// backup exclusion; open then leaves the file in place.
std::unique_ptr<KeyValueDatabase> KeyValueDatabase::openOnce(const Options& options, bool* unreadable) {
  *unreadable = false;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(options.path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    TVXPostErrorEvent(nullptr, "Couldn't open database.");
    sqlite3_close(db);
    return nullptr;
  }
  // Another connection to the file (a second store instance) may hold its lock for a moment.
  sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
  if (!excludeFromBackup(options, options.path)) {
    sqlite3_close(db);
    return nullptr;
  }
  // Write-ahead logging: a write costs a fraction of the rollback journal's.
  const std::string create = "create table if not exists " + options.table + " (name text primary key, value text);";
  // sqlite3_open_v2 does not read the file yet, so one that is no database is first noticed here.
  if (sqlite3_exec(db, "pragma journal_mode=wal;", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    TVXPostErrorEvent(nullptr, "Couldn't create table. %s", errorText(db));
    *unreadable = isUnreadableFile(sqlite3_extended_errcode(db));
    sqlite3_close(db);
    return nullptr;
  }
  // A damaged page shows only when it is read: check every page now (the stores are small).
  std::string check;
  const int checked = sqlite3_exec(
      db, "pragma quick_check;",
      [](void* out, int, char** values, char**) {
        auto& text = *static_cast<std::string*>(out);
        // quick_check gives one row "ok" or a row per problem. Only the first is kept; returning 0
        // lets the statement run on, where another result would abort it.
        if (text.empty() && values[0]) text = values[0];
        return 0;
      },
      &check, nullptr);
  if (checked != SQLITE_OK || check != "ok") {
    TVXPostErrorEvent(nullptr, "Couldn't read database. %s", checked != SQLITE_OK ? errorText(db) : check.c_str());
    *unreadable = true;
    sqlite3_close(db);
    return nullptr;
  }
  // Side files appear only once the database is used in write-ahead mode, so they are excluded
  // last and a missing one is skipped.
  for (const char* suffix : kSideFileSuffixes) {
    const std::string side = options.path + suffix;
    if (FileManager::defaultManager()->fileExistsAtPath(side) && !excludeFromBackup(options, side)) {
      sqlite3_close(db);
      return nullptr;
    }
  }
  return std::unique_ptr<KeyValueDatabase>(new KeyValueDatabase(db, options.table));
}

KeyValueDatabase::~KeyValueDatabase() {
  // First the statement: sqlite3_close refuses a connection that still has unfinalised ones.
  // Finalising null does nothing.
  sqlite3_finalize(insert_);
  sqlite3_close(db_);
}

// A prepared statement, finalised when it goes; empty after the prepare-failure event.
struct KeyValueDatabase::Statement {
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      TVXPostErrorEvent(nullptr, "Couldn't prepare statement. %s", sql);
      sqlite3_finalize(statement);
      statement = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement); }
  sqlite3_stmt* statement = nullptr;
};

std::vector<std::pair<std::string, std::string>> KeyValueDatabase::loadRows() {
  std::vector<std::pair<std::string, std::string>> rows;
  Statement select(db_, "select name, value from " + table_ + ";");
  if (!select.statement) return rows;
  while (sqlite3_step(select.statement) == SQLITE_ROW) {
    // A text primary key does not rule out NULL in SQLite, so both columns are checked before
    // columnText reads them.
    if (sqlite3_column_type(select.statement, 0) == SQLITE_NULL || sqlite3_column_type(select.statement, 1) == SQLITE_NULL)
      continue;
    rows.emplace_back(columnText(select.statement, 0), columnText(select.statement, 1));
  }
  return rows;
}

std::vector<std::string> KeyValueDatabase::insertOrReplace(const StringKeyMap<std::string>& rows,
                                                          const char* insertFailedFormat) {
  std::vector<std::string> failed;
  if (rows.empty()) return failed;
  // For a transaction that failed as a whole. It clears first so that no name is listed twice:
  // three rows with one failed insert and a failed commit give three names, not four.
  auto allFailed = [&] {
    failed.clear();
    for (const auto& row : rows) failed.push_back(row.first);
    return failed;
  };
  if (!insert_) {
    const std::string sql = "insert or replace into " + table_ + " (name, value) values (?, ?);";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
      TVXPostErrorEvent(nullptr, "Couldn't prepare statement. %s", sql);
      sqlite3_finalize(insert_);
      insert_ = nullptr;
      return allFailed();
    }
  }
  // Takes the write lock at once, so that waiting for another connection happens here and not
  // midway through the rows.
  if (sqlite3_exec(db_, "begin immediate;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    TVXPostErrorEvent(nullptr, "Couldn't execute statement. %s", std::string("begin immediate;"));
    return allFailed();
  }
  for (const auto& [name, value] : rows) {
    // SQLITE_STATIC binds the map's bytes without a copy; they outlive their use because the
    // bindings are cleared before the next row.
    sqlite3_bind_text(insert_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    // A failed row (a constraint, an aborting trigger) undoes only itself.
    if (sqlite3_step(insert_) != SQLITE_DONE) {
      TVXPostErrorEvent(nullptr, insertFailedFormat, name, value, errorText(db_));
      failed.push_back(name);
    }
    // A stepped statement takes no new bindings until it is reset, after a failed row as well.
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
  }
  if (sqlite3_exec(db_, "commit;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    TVXPostErrorEvent(nullptr, "Couldn't execute statement. %s", std::string("commit;"));
    // A failed commit can leave the transaction open, and the next begin would fail inside it.
    sqlite3_exec(db_, "rollback;", nullptr, nullptr, nullptr);
    return allFailed();
  }
  return failed;
}

bool KeyValueDatabase::deleteAllRows() {
  const std::string sql = "delete from " + table_ + ";";
  Statement remove(db_, sql);
  if (!remove.statement) return false;
  if (sqlite3_step(remove.statement) == SQLITE_DONE) return true;
  TVXPostErrorEvent(nullptr, "Couldn't execute statement. %s", sql);
  return false;
}

}  // namespace tvx
