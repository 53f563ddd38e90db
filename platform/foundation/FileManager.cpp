/*
 * Carries out file operations on paths and reports failures as a false or empty result plus an
 * optional Cocoa-domain error. Calls on the installed file system return an errno value, while
 * direct system calls leave it in errno; readCode() or writeCode() usually picks the Cocoa code
 * from it, and setError() wraps both through fileError(). The state shared across threads is the
 * backup failure switch, which is atomic, and the backup side table, which is used under its
 * mutex.
 */
#include "platform/foundation/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sandbox.h"

namespace tvx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBackupAttribute = "user.tvx.excluded-from-backup";
std::atomic<bool> gBackupFails{false};

// Used where the file system has no user extended attributes.
std::mutex gSideTableMutex;
// Keyed by the path string exactly as passed and held in memory only, so these flags last no
// longer than the process.
std::map<std::string, bool> gBackupSideTable;

void setError(ErrorRef* error, long code, int posixError, const std::string& path) {
  if (error) *error = fileError(code, posixError, path);
}

long readCode(int e) { return e == ENOENT ? kFileReadNoSuchFileError : kFileReadUnknownError; }
// A used-up disk quota counts as out of space, like a full disk. Errno values without a case of
// their own become the unknown write error.
long writeCode(int e) {
  if (e == ENOSPC || e == EDQUOT) return kFileWriteOutOfSpaceError;
  if (e == EEXIST) return kFileWriteFileExistsError;
  if (e == ENOENT) return kFileNoSuchFileError;
  return kFileWriteUnknownError;
}

}  // namespace

// The errno value becomes the code of a nested POSIX-domain error. A missing file opened for
// reading thus gives Cocoa code 260 outside and ENOENT inside, so callers can test either level.
ErrorRef fileError(long code, int posixError, const std::string& path) {
  Dictionary info;
  info["NSFilePath"] = path;
  info[kErrorUnderlyingErrorKey] = Value(Error::withDescription(kPOSIXErrorDomain, posixError, std::strerror(posixError)));
  info[kErrorLocalizedDescriptionKey] = "The operation couldn't be completed. (" + std::string(std::strerror(posixError)) + ")";
  return Error::make(kCocoaErrorDomain, code, Value(std::move(info)));
}

std::shared_ptr<FileManager> FileManager::defaultManager() {
  // The shared pointer is leaked on purpose: code that runs during static destruction at exit can
  // still use the manager. The static's initialization is thread-safe, so concurrent first calls
  // get the same object.
  static auto* manager = new std::shared_ptr<FileManager>(std::make_shared<FileManager>());  // never destroyed
  return *manager;
}

std::string FileManager::pathForDirectory(SearchPathDirectory directory) const {
  switch (directory) {
    case SearchPathDirectory::Documents: return Sandbox::documentsPath();
    case SearchPathDirectory::Library: return Sandbox::libraryPath();
    case SearchPathDirectory::ApplicationSupport: return Sandbox::applicationSupportPath();
    case SearchPathDirectory::Caches: return Sandbox::cachesPath();
    case SearchPathDirectory::Preferences: return Sandbox::preferencesPath();
  }
  // Reached only by a value outside the enumerators; leaving out a default case lets the compiler
  // warn about an enumerator that is not handled.
  return Sandbox::root();
}

std::string FileManager::temporaryDirectory() const { return Sandbox::temporaryPath(); }

std::optional<URL> FileManager::urlForDirectory(SearchPathDirectory directory, bool create, ErrorRef* error) {
  std::string path = pathForDirectory(directory);
  if (create && !createDirectoryAtPath(path, true, error)) return std::nullopt;
  return URL::fileURL(path, true);
}

bool FileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  struct stat st;
  // A failed status call of whatever kind answers false, not just a missing file, and leaves
  // *isDirectory untouched. Callers that read it should set it beforehand.
  if (FileSystem::current()->status(path, &st) != 0) return false;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories, ErrorRef* error) {
  auto files = FileSystem::current();
  if (!withIntermediateDirectories) {
    // Here EEXIST is a failure and gives the file-exists code, even when the thing in the way is a
    // folder. The branch with intermediate folders accepts an existing folder.
    if (int e = files->makeDirectory(path, 0755)) {
      setError(error, writeCode(e), e, path);
      return false;
    }
    return true;
  }
  // Each missing folder from the top down; one that exists already (made meanwhile) is fine.
  std::vector<std::string> missing;
  // Climbs from the path to the nearest existing ancestor. For /a/b/c with only /a present,
  // missing becomes /a/b/c, /a/b and the walk stops at /a. An ancestor that is not a folder ends
  // the call with ENOTDIR before anything is created.
  for (fs::path at(path); !at.empty() && at != at.root_path(); at = at.parent_path()) {
    bool isDir = false;
    if (fileExistsAtPath(at.string(), &isDir)) {
      if (!isDir) {
        setError(error, writeCode(ENOTDIR), ENOTDIR, path);
        return false;
      }
      break;
    }
    missing.push_back(at.string());
    if (!at.has_parent_path() || at.parent_path() == at) break;
  }
  // Reverse order makes parents before their children. A trailing slash lists a folder twice, as
  // /a/b/ and /a/b; the second creation then meets EEXIST on a folder and passes. Folders already
  // made stay in place if a later one fails.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    int e = files->makeDirectory(*it, 0755);
    bool isDir = false;
    if (e && !(e == EEXIST && fileExistsAtPath(*it, &isDir) && isDir)) {
      setError(error, writeCode(e), e, path);
      return false;
    }
  }
  return true;
}

bool FileManager::removeItemAtPath(const std::string& path, ErrorRef* error) {
  auto files = FileSystem::current();
  struct stat st;
  if (int e = files->status(path, &st, false)) {
    // The code is no-such-file for every status failure here; the real errno is in the underlying
    // error.
    setError(error, kFileNoSuchFileError, e, path);
    return false;
  }
  if (int e = files->remove(path)) {
    setError(error, kFileWriteUnknownError, e, path);
    return false;
  }
  // Forgets the flag along with the item, so that a file created later at this path does not
  // inherit it.
  std::lock_guard lock(gSideTableMutex);
  gBackupSideTable.erase(path);
  return true;
}

bool FileManager::moveItemAtPath(const std::string& from, const std::string& to, ErrorRef* error) {
  // A POSIX rename silently replaces an existing file, so an occupied target is refused first.
  if (fileExistsAtPath(to)) {
    setError(error, kFileWriteFileExistsError, EEXIST, to);
    return false;
  }
  if (int e = FileSystem::current()->rename(from, to)) {
    setError(error, writeCode(e), e, from);
    return false;
  }
  return true;
}

std::optional<FileAttributes> FileManager::attributesOfItemAtPath(const std::string& path, ErrorRef* error) const {
  struct stat st;
  if (int e = FileSystem::current()->status(path, &st)) {
    setError(error, readCode(e), e, path);
    return std::nullopt;
  }
  FileAttributes attributes;
  attributes.size = static_cast<uint64_t>(st.st_size);
  attributes.isDirectory = S_ISDIR(st.st_mode);
  // Seconds and nanoseconds are joined into one number: 100 s and 500000000 ns give 100.5.
  attributes.modificationDate = Date::fromTimeIntervalSince1970(static_cast<double>(st.st_mtim.tv_sec) +
                                                                static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
  return attributes;
}

std::optional<FileSystemAttributes> FileManager::attributesOfFileSystemForPath(const std::string& path,
                                                                               ErrorRef* error) const {
  struct statvfs sv;
  if (::statvfs(path.c_str(), &sv) != 0) {
    // Saved at once, because building the error makes further calls that may change errno.
    int e = errno;
    setError(error, readCode(e), e, path);
    return std::nullopt;
  }
  FileSystemAttributes attributes;
  // Block counts are in units of f_frsize, and the cast makes the product 64-bit: 1000 blocks of
  // 4096 bytes give 4096000. The free figure uses f_bavail, which leaves out blocks reserved for
  // privileged users.
  attributes.totalSize = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
  attributes.freeSize = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
  return attributes;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(const std::string& path,
                                                                               ErrorRef* error) const {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    setError(error, readCode(ec.value()), ec.value(), path);
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  // Directory iteration has no defined order. Sorting compares bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

bool FileManager::writeData(const Data& data, const std::string& path, bool atomically, ErrorRef* error) {
  auto files = FileSystem::current();
  int fd = -1;
  // O_TRUNC empties the file before the new data goes in, so a failed direct write can leave it
  // empty or partly written. The descriptor is closed in either case, and a write error takes
  // precedence over a close error.
  if (!atomically) {
    if (int e = files->open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644, &fd)) {
      setError(error, writeCode(e), e, path);
      return false;
    }
    int e = files->writeAll(fd, data.bytes(), data.length());
    int closed = files->close(fd);
    if (!e) e = closed;
    if (e) setError(error, writeCode(e), e, path);
    return e == 0;
  }
  // For /d/a.txt the template is /d/.a.txt.tvx-XXXXXX. It must be in the target's folder because a
  // rename cannot cross file systems.
  fs::path target(path);
  std::string tmpl = (target.parent_path() / ("." + target.filename().string() + kAtomicWriteTemporarySuffix +
                                              std::string(kAtomicWriteTemporaryRandomLength, 'X')))
                         .string();
  if (int e = files->createTemporary(tmpl, &fd)) {
    setError(error, writeCode(e), e, path);
    return false;
  }
  // The old contents stay in place until the new ones are complete and on disk.
  int e = files->writeAll(fd, data.bytes(), data.length());
  // Each step runs only if those before it succeeded, except the close, which must always release
  // the descriptor. Syncing before the rename matters: otherwise a crash could leave the final
  // name on incomplete data. On failure the temporary file is removed and the first error is the
  // one reported.
  if (!e) e = files->setMode(fd, 0644);
  if (!e) e = files->sync(fd);
  int closed = files->close(fd);
  if (!e) e = closed;
  if (!e) e = files->rename(tmpl, path);
  if (e) {
    files->remove(tmpl);
    setError(error, writeCode(e), e, path);
  }
  return e == 0;
}

std::optional<Data> FileManager::readData(const std::string& path, ErrorRef* error) const {
  auto files = FileSystem::current();
  int fd = -1;
  if (int e = files->open(path, O_RDONLY, 0, &fd)) {
    setError(error, readCode(e), e, path);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  // Reads until a zero-byte result instead of relying on a size taken beforehand. With full reads,
  // 150000 bytes arrive as 65536, 65536 and 18928. An interrupted read is repeated; another error
  // discards what was gathered.
  for (;;) {
    size_t n = 0;
    int e = files->read(fd, buffer, sizeof buffer, &n);
    if (e == EINTR) continue;
    if (e) {
      files->close(fd);
      setError(error, readCode(e), e, path);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  files->close(fd);
  return Data(std::move(bytes));
}

bool FileManager::setExcludedFromBackup(const std::string& path, bool excluded, ErrorRef* error) {
  if (gBackupFails.load()) {
    setError(error, kFileWriteUnknownError, EIO, path);
    return false;
  }
  if (!fileExistsAtPath(path)) {
    setError(error, kFileNoSuchFileError, ENOENT, path);
    return false;
  }
  const char value = excluded ? '1' : '0';
  // Flags of 0 create the attribute or replace it. Clearing the exclusion stores '0' and does not
  // remove the attribute. Only ENOTSUP falls back to the side table; other errors are reported.
  if (::setxattr(path.c_str(), kBackupAttribute, &value, 1, 0) == 0) return true;
  int e = errno;
  if (e == ENOTSUP) {
    std::lock_guard lock(gSideTableMutex);
    gBackupSideTable[path] = excluded;
    return true;
  }
  setError(error, writeCode(e), e, path);
  return false;
}

std::optional<bool> FileManager::isExcludedFromBackup(const std::string& path, ErrorRef* error) const {
  if (!fileExistsAtPath(path)) {
    setError(error, kFileReadNoSuchFileError, ENOENT, path);
    return std::nullopt;
  }
  char value = 0;
  ssize_t n = ::getxattr(path.c_str(), kBackupAttribute, &value, 1);
  // One byte read means the attribute exists and decides the answer. Otherwise the side table is
  // asked, and a path absent there gives false, so an existing file that was never marked reads as
  // not excluded, while an empty optional is kept for a missing one.
  if (n == 1) return value == '1';
  std::lock_guard lock(gSideTableMutex);
  auto it = gBackupSideTable.find(path);
  return it != gBackupSideTable.end() && it->second;
}

// The switch is process-wide and stays on until it is turned off again, so a test that sets it
// must reset it.
void FileManager::setExcludedFromBackupFailsForTesting(bool fails) { gBackupFails.store(fails); }

}  // namespace tvx
