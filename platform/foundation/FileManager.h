// The file manager over the sandbox (see Sandbox.h): standard folders, directories, atomic
// reads and writes, attributes and the excluded-from-backup resource value. Files, folders,
// reads, writes, renames and removals go through the installed FileSystem (FileSystem.h), so a
// test can fail them; listings, space figures and extended attributes are asked of the system
// directly. Any thread; every call is a blocking file-system call. Failures answer false / an empty optional and, when
// `error` is given, an error in the Cocoa domain whose underlying error is the POSIX one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace tvx {

// Cocoa file error codes.
enum FileErrorCode : long {
  kFileNoSuchFileError = 4,
  kFileReadUnknownError = 256,
  kFileReadNoSuchFileError = 260,
  kFileWriteUnknownError = 512,
  kFileWriteFileExistsError = 516,
  kFileWriteOutOfSpaceError = 640,
};

enum class SearchPathDirectory { Documents, Library, ApplicationSupport, Caches, Preferences };

struct FileAttributes {
  uint64_t size = 0;
  Date modificationDate;
  bool isDirectory = false;
};

struct FileSystemAttributes {
  uint64_t totalSize = 0;  // bytes
  uint64_t freeSize = 0;   // bytes available to the app
};

class FileManager : public Object {
 public:
  static std::shared_ptr<FileManager> defaultManager();

  // The folder's URL in the sandbox, created first when `create` is set.
  std::optional<URL> urlForDirectory(SearchPathDirectory directory, bool create, ErrorRef* error = nullptr);
  std::string pathForDirectory(SearchPathDirectory directory) const;
  std::string temporaryDirectory() const;

  bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;
  bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories, ErrorRef* error = nullptr);
  // Removes a file or a folder with its contents.
  bool removeItemAtPath(const std::string& path, ErrorRef* error = nullptr);
  bool moveItemAtPath(const std::string& from, const std::string& to, ErrorRef* error = nullptr);
  std::optional<FileAttributes> attributesOfItemAtPath(const std::string& path, ErrorRef* error = nullptr) const;
  std::optional<FileSystemAttributes> attributesOfFileSystemForPath(const std::string& path,
                                                                    ErrorRef* error = nullptr) const;
  // Names in the folder (no "." or ".."), sorted.
  std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path,
                                                                    ErrorRef* error = nullptr) const;

  // Atomic writes go to a temporary file in the same folder (".<name>.tvx-" and six random
  // characters), synced, then renamed over `path`: readers see the old or the new contents,
  // never a part.
  bool writeData(const Data& data, const std::string& path, bool atomically = true, ErrorRef* error = nullptr);
  std::optional<Data> readData(const std::string& path, ErrorRef* error = nullptr) const;

  // The excluded-from-backup resource value, kept with the file (extended attribute). Fails on
  // a missing file, and while the failure hook below is on.
  bool setExcludedFromBackup(const std::string& path, bool excluded, ErrorRef* error = nullptr);
  std::optional<bool> isExcludedFromBackup(const std::string& path, ErrorRef* error = nullptr) const;

  // Test hook: while on, setExcludedFromBackup fails with a write error.
  static void setExcludedFromBackupFailsForTesting(bool fails);
};

// The name of an atomic write's temporary file is "." + the file's name + this suffix + as many
// random characters.
inline constexpr const char* kAtomicWriteTemporarySuffix = ".tvx-";
inline constexpr size_t kAtomicWriteTemporaryRandomLength = 6;

// The Cocoa-domain error for a failed call on `path`, wrapping errno value `posixError`.
ErrorRef fileError(long code, int posixError, const std::string& path);

}  // namespace tvx
