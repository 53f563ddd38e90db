// The settings store while its file fails under it. The store keeps its rows in SQLite, which
// does its own file I/O; a test VFS passes every call to the default one and asks the
// fault-injecting file system (platform/foundation/FileSystem.h) about each write and sync, so
// one set of rules fails the Nth write, runs out of space or fails a sync here too.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/foundation/FileSystem.h"
#include "settings/TVXSettings.h"
#include "testing/StoreTest.h"

namespace {

using Op = tvx::FaultInjectingFileSystem::Operation;

// The VFS callbacks are captureless lambdas stored as C function pointers, so the rules they
// consult have to live in a global. SetUp puts a fresh object here before it registers the VFS.
std::shared_ptr<tvx::FaultInjectingFileSystem> gFaults;
// faultVfs looks this up before the test VFS becomes the default. A lookup made afterwards would
// return the test VFS, and a forwarded call would then call itself without end.
sqlite3_vfs* gDefaultVfs = nullptr;

// SQLite hands xOpen raw memory of szOsFile bytes as a sqlite3_file*, so base has to stay the
// first member for the casts to hold. No constructor or destructor runs on that memory, which is
// why path is a plain pointer that xOpen allocates and xClose deletes.
struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;  // the default VFS's file, allocated right after this struct
  std::string* path;
};

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

// SQLite tells a full disk from other I/O errors by its result code, so ENOSPC becomes SQLITE_FULL
// and any other error takes the code of the failed operation.
int sqliteError(int posixError, int ioError) { return posixError == ENOSPC ? SQLITE_FULL : ioError; }

// The table offered follows the real file's version, since SQLite calls the xShm methods from
// version 2 on. A real version 3 file gets the version 2 table, so memory-mapped access is not
// offered and page reads come through xRead; a version 1 file gets the table without shared
// memory.
const sqlite3_io_methods* faultMethods(int version) {
  static sqlite3_io_methods methods = [] {
    sqlite3_io_methods m{};
    m.iVersion = 2;
    m.xClose = [](sqlite3_file* f) {
      auto* file = reinterpret_cast<FaultFile*>(f);
      // The result is kept in rc so that path can be freed before returning; SQLite makes no
      // further call on a file after xClose.
      int rc = file->real->pMethods->xClose(file->real);
      delete file->path;
      return rc;
    };
    m.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return realOf(f)->pMethods->xRead(realOf(f), b, n, o); };
    m.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      auto* file = reinterpret_cast<FaultFile*>(f);
      // decide may lower this length as well as return an error. If it turns 4096 into 3996, the
      // first 3996 bytes reach the real file and SQLite is told that the disk is full.
      size_t length = static_cast<size_t>(n);
      if (int e = gFaults->decide(Op::Write, *file->path, &length)) return sqliteError(e, SQLITE_IOERR_WRITE);
      if (length < static_cast<size_t>(n)) {  // a short write: what fits, then the disk is full
        if (length > 0) file->real->pMethods->xWrite(file->real, b, static_cast<int>(length), o);
        return SQLITE_FULL;
      }
      return file->real->pMethods->xWrite(file->real, b, n, o);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return realOf(f)->pMethods->xTruncate(realOf(f), s); };
    m.xSync = [](sqlite3_file* f, int flags) {
      auto* file = reinterpret_cast<FaultFile*>(f);
      // The rules are asked first, so an injected failure returns without syncing the real file.
      if (int e = gFaults->decide(Op::Sync, *file->path)) return sqliteError(e, SQLITE_IOERR_FSYNC);
      return file->real->pMethods->xSync(file->real, flags);
    };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) { return realOf(f)->pMethods->xFileSize(realOf(f), s); };
    m.xLock = [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); };
    m.xUnlock = [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); };
    m.xCheckReservedLock = [](sqlite3_file* f, int* r) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), r); };
    m.xFileControl = [](sqlite3_file* f, int op, void* a) { return realOf(f)->pMethods->xFileControl(realOf(f), op, a); };
    m.xSectorSize = [](sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); };
    m.xDeviceCharacteristics = [](sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); };
    m.xShmMap = [](sqlite3_file* f, int r, int s, int e, void volatile** p) {
      return realOf(f)->pMethods->xShmMap(realOf(f), r, s, e, p);
    };
    m.xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return realOf(f)->pMethods->xShmLock(realOf(f), o, n, fl); };
    m.xShmBarrier = [](sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); };
    m.xShmUnmap = [](sqlite3_file* f, int d) { return realOf(f)->pMethods->xShmUnmap(realOf(f), d); };
    return m;
  }();
  static sqlite3_io_methods version1 = [] {
    // The copy relies on methods being initialized already, which its earlier declaration in this
    // function ensures.
    sqlite3_io_methods m = methods;
    m.iVersion = 1;
    m.xShmMap = nullptr;
    m.xShmLock = nullptr;
    m.xShmBarrier = nullptr;
    m.xShmUnmap = nullptr;
    return m;
  }();
  return version >= 2 ? &methods : &version1;
}

sqlite3_vfs* faultVfs() {
  // Built once and registered again by each test. Starting from a copy keeps the default's limits
  // such as mxPathname, while the callbacks pass gDefaultVfs on, so the default VFS works with its
  // own struct and not with this one.
  static sqlite3_vfs vfs = [] {
    gDefaultVfs = sqlite3_vfs_find(nullptr);
    sqlite3_vfs v = *gDefaultVfs;
    v.zName = "tvx-faults";
    // The copied link belongs to SQLite's list of VFSs; registration sets it anew.
    v.pNext = nullptr;
    // One allocation holds both files: with 8-byte pointers FaultFile takes 24 bytes, and the
    // default VFS's file starts at byte 24, where xOpen finds it as file + 1.
    v.szOsFile = static_cast<int>(sizeof(FaultFile)) + gDefaultVfs->szOsFile;
    v.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
      auto* file = reinterpret_cast<FaultFile*>(f);
      // SQLite calls xClose even after a failed open if pMethods is set. It stays null until real
      // and path are both ready, because xClose uses both.
      file->base.pMethods = nullptr;
      file->real = reinterpret_cast<sqlite3_file*>(file + 1);
      int rc = gDefaultVfs->xOpen(gDefaultVfs, name, file->real, flags, outFlags);
      if (rc != SQLITE_OK || !file->real->pMethods) return rc;
      // SQLite passes a null name for temporary files, and a std::string cannot be made from null.
      file->path = new std::string(name ? name : "");
      file->base.pMethods = faultMethods(file->real->pMethods->iVersion);
      return SQLITE_OK;
    };
    v.xDelete = [](sqlite3_vfs*, const char* n, int s) { return gDefaultVfs->xDelete(gDefaultVfs, n, s); };
    v.xAccess = [](sqlite3_vfs*, const char* n, int f, int* r) { return gDefaultVfs->xAccess(gDefaultVfs, n, f, r); };
    v.xFullPathname = [](sqlite3_vfs*, const char* n, int l, char* o) {
      return gDefaultVfs->xFullPathname(gDefaultVfs, n, l, o);
    };
    v.xDlOpen = [](sqlite3_vfs*, const char* n) { return gDefaultVfs->xDlOpen(gDefaultVfs, n); };
    v.xDlError = [](sqlite3_vfs*, int l, char* o) { gDefaultVfs->xDlError(gDefaultVfs, l, o); };
    v.xDlSym = [](sqlite3_vfs*, void* h, const char* s) { return gDefaultVfs->xDlSym(gDefaultVfs, h, s); };
    v.xDlClose = [](sqlite3_vfs*, void* h) { gDefaultVfs->xDlClose(gDefaultVfs, h); };
    v.xRandomness = [](sqlite3_vfs*, int l, char* o) { return gDefaultVfs->xRandomness(gDefaultVfs, l, o); };
    v.xSleep = [](sqlite3_vfs*, int m) { return gDefaultVfs->xSleep(gDefaultVfs, m); };
    v.xCurrentTime = [](sqlite3_vfs*, double* t) { return gDefaultVfs->xCurrentTime(gDefaultVfs, t); };
    v.xGetLastError = [](sqlite3_vfs*, int l, char* o) { return gDefaultVfs->xGetLastError(gDefaultVfs, l, o); };
    v.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* t) { return gDefaultVfs->xCurrentTimeInt64(gDefaultVfs, t); };
    // These three belong to version 3 of the struct; with iVersion 2 SQLite does not look at them.
    v.xSetSystemCall = nullptr;
    v.xGetSystemCall = nullptr;
    v.xNextSystemCall = nullptr;
    v.iVersion = 2;
    return v;
  }();
  return &vfs;
}

class TVXSettingsFileFaultsTest : public tvx::testing::StoreTest {
 protected:
  // The last step registers the VFS as the default (second argument 1), so databases opened
  // without a VFS name go through it. The rules must be in gFaults by then, as the first write
  // already asks them.
  void SetUp() override {
    StoreTest::SetUp();
    gFaults = std::make_shared<tvx::FaultInjectingFileSystem>();
    tvx::FileSystem::installForTesting(gFaults);
    ASSERT_EQ(sqlite3_vfs_register(faultVfs(), 1), SQLITE_OK);
  }
  void TearDown() override {
    // Takes the VFS off the front of SQLite's list, which makes the previous default current again
    // before the base class cleans up.
    sqlite3_vfs_unregister(faultVfs());
    StoreTest::TearDown();
  }
};

// Each round stores a value, fails the next push, then checks memory, the error report and, after
// one more push, the file as a new instance reads it.
TEST_F(TVXSettingsFileFaultsTest, AFailedWriteLosesNothingAndIsWrittenWithTheNextOne) {
  struct Case {
    const char* name;
    std::function<void(tvx::FaultInjectingFileSystem&)> arm;
  } cases[] = {
      {"a write fails", [](auto& f) { f.inject(Op::Write, {.pathPart = "Settings"}); }},
      {"the disk is full", [](auto& f) { f.inject(Op::Write, {.error = ENOSPC, .sticky = true, .pathPart = "Settings"}); }},
      {"a short write", [](auto& f) { f.inject(Op::Write, {.shortBy = 100, .pathPart = "Settings"}); }},
      {"the sync fails", [](auto& f) { f.inject(Op::Sync, {.pathPart = "Settings"}); }},
  };
  int round = 0;
  for (const auto& c : cases) {
    ++round;
    // The rounds share one database file, and a push equal to the stored value is not written.
    // Keys numbered by round make sure that each push is a change and so meets the fault.
    const std::string before = "before_" + std::to_string(round), during = "during_" + std::to_string(round),
                      after = "after_" + std::to_string(round);
    auto recorder = recordEvents();
    auto settings = TVXSettings::create();
    settings->addEntriesFromDictionary({{before, "1"}});
    settings->waitForPendingWrites();

    gFaults->clear();
    // Compared as a difference, so faults met in earlier rounds cannot pass for this one.
    const size_t injected = gFaults->injectedCount();
    c.arm(*gFaults);
    // One key is new and the other already has a row, so the failed write covers both an added and
    // a replaced value.
    settings->addEntriesFromDictionary({{during, "2"}, {before, "1b"}});
    settings->waitForPendingWrites();
    EXPECT_GT(gFaults->injectedCount(), injected) << c.name;  // the fault was met
    gFaults->clear();
    // Reads see the values that could not be written yet, and the failure was reported.
    EXPECT_EQ(settings->stringForKey(during), "2") << c.name;
    recorder->settle();
    EXPECT_FALSE(recorder->errorMessages().empty()) << c.name;

    // The next write takes the failed values along; a relaunch reads every one.
    settings->addEntriesFromDictionary({{after, "3"}});
    settings->waitForPendingWrites();
    // The store is dropped first, so what the next instance answers has to come from the file and
    // not from this one's memory.
    settings.reset();
    auto relaunched = TVXSettings::create();
    EXPECT_EQ(relaunched->stringForKey(before), "1b") << c.name;
    EXPECT_EQ(relaunched->stringForKey(during), "2") << c.name;
    EXPECT_EQ(relaunched->stringForKey(after), "3") << c.name;
  }
}

}  // namespace
