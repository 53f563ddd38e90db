// The identifier-change counter store: a SQLite file of the module's own ("tvx/tvx_db" under
// Application Support) that remembers, per kind, the last identifier value (as its SHA-256)
// and one event row per change, so that a signal can tell how often each was reset within the
// last 30 days. Every operation on a handle, including opening it in the background, closing
// it and reading from it, holds the one store mutex. Any thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

inline constexpr int gd_kind_count = 9;  // kinds 0 to 8
// Change events older than this (or more than a day in the future) are purged at every open.
inline constexpr int64_t gd_window_seconds = 30 * 24 * 3600;

struct gd_entry {
  char* value;          // hex SHA-256 of the last recorded value, owned; null when cleared
  int32_t resetCount;   // change events of the kind
};

// Open database, key text scoping the rows (owned), entry table of gd_kind_count entries (owned).
struct gd_handle {
  sqlite3* db = nullptr;
  char* key = nullptr;
  gd_entry* entries = nullptr;
};

// The database path in the sandbox.
std::string gd_path();

// Opens the store into `handle` on a global queue of default priority; the key text is the
// version string. An open still pending when the handle is closed does nothing.
void gd_ida(const std::string& versionString, gd_handle* handle);
// Opens at once; true when the handle is open afterwards (also when it was open already).
bool gd_id(const std::string& versionString, gd_handle* handle);
// Opens the database at `path` into a closed handle: schema version, tables, purge, rows. A file
// that SQLite finds is not a database or is malformed is moved aside with its side files (to
// "<path>.corrupt", "<path>.corrupt-wal", ...) and a fresh store is opened in its place, once.
bool gd_odb(const std::string& path, const char* key, gd_handle* handle);
// Waits until every background open begun so far has finished (or the time-out in seconds
// passed; false then).
bool gd_wpo(double timeoutSeconds);
// A copy of the handle's words, taken under the store mutex.
gd_handle gd_copy(const gd_handle* handle);
// Closes the store, frees its table and zeroes the handle.
void gd_cd(gd_handle* handle);
// Deletes the database file (and its journal); true when the file was removed.
bool gd_dd();
// True when the database file exists.
bool gd_de();
// The kind's change count into `out`; false (out untouched) when closed or the read fails.
bool gd_rcfit(gd_handle* handle, int kind, int32_t* out);
// Records the current value of a kind: a value that differs from the last recorded one counts
// one change; null clears the kind (gd_ciot).
void gd_hi(gd_handle* handle, const std::string* value, int kind);
// Clears a kind's value; true when the update ran.
bool gd_ciot(gd_handle* handle, int kind);
// Purges the events outside the counting window.
bool gd_dert(sqlite3* db);
