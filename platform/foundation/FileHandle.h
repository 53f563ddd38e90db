// Handles on open files for appending and reading at offsets. Opening fails softly (nullptr and
// an error in the Cocoa domain); seeking, reading, writing and closing throw tvx::Exception
// named kFileHandleOperationException on an I/O failure. Every call goes through the file system
// installed when the handle opened (FileSystem.h). A handle is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace tvx {

class FileSystem;

inline constexpr const char* kFileHandleOperationException = "NSFileHandleOperationException";

class FileHandle {
 public:
  // The file must exist; it is not created or truncated.
  static std::unique_ptr<FileHandle> forWritingAtPath(const std::string& path, ErrorRef* error = nullptr);
  static std::unique_ptr<FileHandle> forReadingAtPath(const std::string& path, ErrorRef* error = nullptr);
  ~FileHandle();  // closes when still open
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // The new offset.
  uint64_t seekToEndOfFile();
  void seekToFileOffset(uint64_t offset);
  void writeData(const Data& data);
  // Up to `length` bytes from the current offset; fewer at the end of the file.
  Data readDataOfLength(size_t length);
  void closeFile();

 private:
  FileHandle(std::shared_ptr<FileSystem> files, int fd, std::string path)
      : files_(std::move(files)), fd_(fd), path_(std::move(path)) {}
  [[noreturn]] void fail(const char* operation, int posixError) const;

  std::shared_ptr<FileSystem> files_;  // the one installed when the handle was opened
  int fd_;
  std::string path_;
};

}  // namespace tvx
