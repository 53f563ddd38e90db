/*
 * Keeps hashed values and change events in SQLite, scoped by a key text and a kind, with the
 * current hashes mirrored in memory. The opening calls all end in openOnceLocked, which settles
 * the schema, purges old events, loads the rows and only then fills the handle. gd_hi compares a
 * new hash with the mirrored one and writes the database before the mirror, while gd_rcfit counts
 * straight from the database. Functions ending in Locked need the store mutex already held,
 * because std::mutex cannot be taken twice by one thread.
 */
#include "interaction_signals/SignalCounterStore.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/TVXFormat.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/security/Digest.h"

namespace {

// The unique pair of key and kind is what lets "insert or replace" overwrite the previous value
// instead of adding a second row.
constexpr const char* kCreateValues =
    "create table if not exists tvx_t1(tvx_t1_f1 text,tvx_t1_f2 integer,tvx_t1_f3 text,unique (tvx_t1_f1,tvx_t1_f2));";
// No unique constraint here, so each recorded change adds a row, even two changes within the same
// second.
constexpr const char* kCreateEvents = "create table if not exists tvx_t2(tvx_t2_f1 text,tvx_t2_f2 integer,tvx_t2_f3 integer);";
// Counts come only with a row in tvx_t1. Clearing sets the value to NULL and keeps the row, so a
// cleared kind still loads its count.
constexpr const char* kLoad =
    "select tvx_t1_f2,tvx_t1_f3, (select count(*) from tvx_t2 where tvx_t2_f1 = tvx_t1_f1 and tvx_t2_f2 = tvx_t1_f2 ) "
    "reset_counter from tvx_t1 where tvx_t1_f1 = ?;";
constexpr const char* kCount = "select count(*) from tvx_t2 where tvx_t2_f1 = ? and tvx_t2_f2 = ?;";
constexpr const char* kRecordValue = "insert or replace into tvx_t1 values (?,?,?);";
constexpr const char* kRecordEvent = "insert or replace into tvx_t2 values (?,?,?);";
constexpr const char* kClear = "update tvx_t1 set tvx_t1_f3 = NULL where tvx_t1_f1 = ? and tvx_t1_f2 = ?;";
constexpr const char* kPurge = "delete from tvx_t2 where tvx_t2_f3 < ? or tvx_t2_f3 > ?;";
constexpr int64_t kFutureTolerance = 24 * 3600;

std::mutex& storeMutex() {
  // Allocated once and never destroyed, so a background open still running at process exit finds a
  // live mutex.
  static auto* m = new std::mutex();
  return *m;
}

// Bumped by every close, so that a background open begun before it does nothing. Guarded by
// the store mutex.
uint64_t gGeneration = 0;

tvx::DispatchGroup& pendingOpens() {
  static auto* g = new tvx::DispatchGroup();
  return *g;
}

int64_t now() { return static_cast<int64_t>(std::floor(tvx::Clock::shared().secondsSince1970())); }

// Allocates with malloc, so the result must be released with std::free. Null stays null, which
// carries an SQL NULL over as a cleared value.
char* copyText(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s);
  auto* c = static_cast<char*>(std::malloc(n + 1));
  if (c) std::memcpy(c, s, n + 1);
  return c;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool readVersion(sqlite3* db, int* version) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "pragma user_version;", -1, &st, nullptr) != SQLITE_OK) return false;
  bool ok = sqlite3_step(st) == SQLITE_ROW;
  if (ok) *version = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return ok;
}

bool setVersion(sqlite3* db, int version) {
  std::string sql = tvx::formatString("pragma user_version = %d", version);
  return exec(db, sql.c_str());
}

void freeTable(gd_entry* entries) {
  if (!entries) return;
  for (int k = 0; k < gd_kind_count; ++k) std::free(entries[k].value);
  std::free(entries);
}

bool loadRows(sqlite3* db, const char* key, gd_entry* entries) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, kLoad, -1, &st, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(st, 1, key, -1, SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    int64_t kind = sqlite3_column_int64(st, 0);
    // The column can hold any integer, so the kind is checked before it is used as an index.
    if (kind < 0 || kind >= gd_kind_count) continue;
    // A table made without the unique constraint can return a kind twice. The last row wins and
    // the earlier copy is freed.
    std::free(entries[kind].value);
    entries[kind].value = copyText(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    entries[kind].resetCount = sqlite3_column_int(st, 2);
  }
  sqlite3_finalize(st);
  // Tells the normal end of the rows from a read error. After an error the table may be partly
  // filled, and the caller frees it.
  return rc == SQLITE_DONE;
}

// SQLite finds these files by the database's name, so they have to move or go together with it.
constexpr const char* kSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

// Moves a damaged database and its side files to "<path>.corrupt…", replacing an earlier copy.
void moveAside(const std::string& path) {
  auto files = tvx::FileManager::defaultManager();
  auto move = [&](const std::string& from, const std::string& to) {
    if (!files->fileExistsAtPath(from)) return;
    if (files->fileExistsAtPath(to)) files->removeItemAtPath(to);
    // If the move fails the file is deleted, so that its path is free for the fresh store.
    if (!files->moveItemAtPath(from, to)) files->removeItemAtPath(from);
  };
  move(path, path + ".corrupt");
  for (const char* suffix : kSideFileSuffixes) move(path + suffix, path + ".corrupt" + suffix);
}

// REQUIRES: the store mutex. Sets *damaged when SQLite found the file not a database or malformed.
bool openOnceLocked(const std::string& path, const char* key, gd_handle* handle, bool* damaged) {
  if (handle->db) return true;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails, and it must still be closed.
    sqlite3_close(db);
    return false;
  }
  auto fail = [&] {
    // Read before the close, which ends the connection holding the code. The mask reduces an
    // extended code to its primary one: 267 & 0xff is 11, SQLITE_CORRUPT.
    int code = sqlite3_errcode(db) & 0xff;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) *damaged = true;
    sqlite3_close(db);
    return false;
  };
  int version = 0;
  // SQLite reads the file lazily, so a file that is no database usually shows up here and not at
  // the open above.
  if (!readVersion(db, &version)) return fail();
  // A new file reports version 0. The version is set last, so a creation that stopped halfway runs
  // again at the next open, and "if not exists" skips the tables already there.
  if (version == 0) {
    if (!exec(db, kCreateValues) || !exec(db, kCreateEvents) || !setVersion(db, 1)) return fail();
  } else if (version < 0) {
    if (!setVersion(db, 1)) return fail();
  }
  // Purging before loadRows keeps expired events out of the loaded counts.
  if (!gd_dert(db)) return fail();
  // Zeroed memory gives kinds without a row a null value and a count of 0, and lets freeTable run
  // on a partly filled table.
  auto* entries = static_cast<gd_entry*>(std::calloc(gd_kind_count, sizeof(gd_entry)));
  char* keyCopy = copyText(key ? key : "");
  if (!entries || !keyCopy || !loadRows(db, keyCopy, entries)) {
    freeTable(entries);
    std::free(keyCopy);
    return fail();
  }
  // Set only after every step has succeeded, so a non-null db implies a non-null key and entry
  // table. Other functions test db alone.
  handle->db = db;
  handle->key = keyCopy;
  handle->entries = entries;
  return true;
}

// REQUIRES: the store mutex. A damaged file is moved aside and a fresh store opened once, so the
// counts start again instead of staying off for good.
bool openLocked(const std::string& path, const char* key, gd_handle* handle) {
  bool damaged = false;
  if (openOnceLocked(path, key, handle, &damaged)) return true;
  if (!damaged) return false;
  moveAside(path);
  return openOnceLocked(path, key, handle, &damaged);
}

// REQUIRES: the store mutex.
bool openAtSandboxLocked(const std::string& key, gd_handle* handle) {
  // An open handle keeps the key it was opened with, even when a different one is passed.
  if (handle->db) return true;
  std::string path = gd_path();
  std::string folder = path.substr(0, path.rfind('/'));
  auto files = tvx::FileManager::defaultManager();
  if (!files->fileExistsAtPath(folder) && !files->createDirectoryAtPath(folder, true)) return false;
  return openLocked(path, key.c_str(), handle);
}

bool bindKeyAndKind(sqlite3_stmt* st, const char* key, int kind) {
  return sqlite3_bind_text(st, 1, key, -1, SQLITE_TRANSIENT) == SQLITE_OK &&
         sqlite3_bind_int64(st, 2, kind) == SQLITE_OK;
}

// Runs a prepared three-parameter insert (key, kind, then text or integer).
bool insertRow(sqlite3* db, const char* sql, const char* key, int kind, const char* text, int64_t number) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
  bool ok = bindKeyAndKind(st, key, kind) &&
            (text ? sqlite3_bind_text(st, 3, text, -1, SQLITE_TRANSIENT) : sqlite3_bind_int64(st, 3, number)) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  return ok;
}

// REQUIRES: the store mutex.
bool clearLocked(gd_handle* handle, int kind) {
  if (!handle->db || kind < 0 || kind >= gd_kind_count) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(handle->db, kClear, -1, &st, nullptr) != SQLITE_OK) return false;
  // An update that matches no row also ends in SQLITE_DONE, so clearing a kind that was never
  // recorded succeeds.
  bool ok = bindKeyAndKind(st, handle->key, kind) && sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  if (!ok) return false;
  // The mirror changes only after the database did. resetCount stays, since the events are kept.
  std::free(handle->entries[kind].value);
  handle->entries[kind].value = nullptr;
  return true;
}

}  // namespace

std::string gd_path() {
  return tvx::FileManager::defaultManager()->pathForDirectory(tvx::SearchPathDirectory::ApplicationSupport) +
         "/tvx/tvx_db";
}

void gd_ida(const std::string& versionString, gd_handle* handle) {
  if (!handle) return;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(storeMutex());
    generation = gGeneration;
  }
  pendingOpens().async(tvx::DispatchQueue::global(tvx::QoS::Default), [versionString, handle, generation] {
    std::lock_guard<std::mutex> lock(storeMutex());
    // A gd_cd on any handle since the request changes the generation. The raw handle pointer is
    // then not touched, so the handle must stay alive until this has run or gd_cd was called.
    if (generation == gGeneration) openAtSandboxLocked(versionString, handle);
  });
}

bool gd_id(const std::string& versionString, gd_handle* handle) {
  if (!handle) return false;
  std::lock_guard<std::mutex> lock(storeMutex());
  return openAtSandboxLocked(versionString, handle);
}

bool gd_odb(const std::string& path, const char* key, gd_handle* handle) {
  if (!handle) return false;
  std::lock_guard<std::mutex> lock(storeMutex());
  return openLocked(path, key, handle);
}

bool gd_wpo(double timeoutSeconds) {
  // Seconds become nanoseconds: 10 gives 10,000,000,000. The store mutex is not held here, as the
  // pending opens need it to finish.
  return pendingOpens().wait(tvx::dispatchTime(tvx::kDispatchTimeNow, static_cast<int64_t>(timeoutSeconds * 1e9)));
}

gd_handle gd_copy(const gd_handle* handle) {
  if (!handle) return gd_handle{};
  std::lock_guard<std::mutex> lock(storeMutex());
  // The pointers still belong to the original handle: do not free them, nor use them after gd_cd.
  return *handle;
}

void gd_cd(gd_handle* handle) {
  if (!handle) return;
  std::lock_guard<std::mutex> lock(storeMutex());
  // Raised even when the handle is not open, which is how a close overtakes an open still waiting
  // in the queue.
  ++gGeneration;
  if (handle->db) sqlite3_close(handle->db);
  freeTable(handle->entries);
  std::free(handle->key);
  *handle = gd_handle{};
}

bool gd_dd() {
  std::lock_guard<std::mutex> lock(storeMutex());
  std::string path = gd_path();
  auto files = tvx::FileManager::defaultManager();
  for (const char* suffix : kSideFileSuffixes) {
    if (files->fileExistsAtPath(path + suffix)) files->removeItemAtPath(path + suffix);
  }
  // The result depends on the main file alone; side files are removed whether or not it exists.
  return files->fileExistsAtPath(path) && files->removeItemAtPath(path);
}

bool gd_de() { return tvx::FileManager::defaultManager()->fileExistsAtPath(gd_path()); }

bool gd_rcfit(gd_handle* handle, int kind, int32_t* out) {
  if (!handle || !out) return false;
  std::lock_guard<std::mutex> lock(storeMutex());
  if (!handle->db) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(handle->db, kCount, -1, &st, nullptr) != SQLITE_OK) return false;
  // A count returns a row even with no events, giving 0. Nothing is purged here, so events that
  // aged out since the last open still count.
  bool ok = bindKeyAndKind(st, handle->key, kind) && sqlite3_step(st) == SQLITE_ROW;
  if (ok) *out = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return ok;
}

void gd_hi(gd_handle* handle, const std::string* value, int kind) {
  if (!handle || kind < 0 || kind >= gd_kind_count) return;
  std::lock_guard<std::mutex> lock(storeMutex());
  if (!handle->db) return;
  if (!value) {
    clearLocked(handle, kind);
    return;
  }
  std::string hashed = tvx::hexString(tvx::digest(tvx::DigestAlgorithm::SHA256, value->data(), value->size()));
  gd_entry& entry = handle->entries[kind];
  if (entry.value && hashed == entry.value) return;
  // Only replacing an existing value is a change. Recording A, B, B, then a clear, then C adds one
  // event, for B; C follows a null value and adds none.
  bool changed = entry.value != nullptr;
  // The value and its event are committed together, so a failure cannot leave a new value without
  // its change counted.
  if (!exec(handle->db, "begin transaction;")) return;
  bool ok = insertRow(handle->db, kRecordValue, handle->key, kind, hashed.c_str(), 0) &&
            (!changed || insertRow(handle->db, kRecordEvent, handle->key, kind, nullptr, now())) &&
            exec(handle->db, "commit;");
  if (!ok) {
    exec(handle->db, "rollback;");
    return;
  }
  // Reached only after the commit, so a failed write leaves the old hash in place and the next
  // call with the same value tries again.
  std::free(entry.value);
  entry.value = copyText(hashed.c_str());
  if (changed) ++entry.resetCount;
}

bool gd_ciot(gd_handle* handle, int kind) {
  if (!handle) return false;
  std::lock_guard<std::mutex> lock(storeMutex());
  return clearLocked(handle, kind);
}

bool gd_dert(sqlite3* db) {
  if (!db) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, kPurge, -1, &st, nullptr) != SQLITE_OK) return false;
  int64_t t = now();
  // Both bounds are exclusive and apply to all keys. With t = 10,000,000, events before 7,408,000
  // or after 10,086,400 go. The upper bound removes events stamped ahead of a clock that was later
  // set back.
  bool ok = sqlite3_bind_int64(st, 1, t - gd_window_seconds) == SQLITE_OK &&
            sqlite3_bind_int64(st, 2, t + kFutureTolerance) == SQLITE_OK && sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  return ok;
}
