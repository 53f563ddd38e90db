// The file system under the file manager and file handles: one method table with the real
// (POSIX) implementation and a fault-injecting one that a test installs to fail the Nth write,
// cut a write short, run out of space or fail a rename or a sync. Every method answers 0 or an
// errno value. Any thread; the installed file system is read once per file-manager call and
// once per file handle (a handle keeps the one it was opened with).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tvx {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The installed file system (the real one unless a test installed another).
  static std::shared_ptr<FileSystem> current();
  static std::shared_ptr<FileSystem> real();
  // Test hook: installs `fileSystem` (null: the real one). The test fixture's reset hooks
  // install the real one again.
  static void installForTesting(std::shared_ptr<FileSystem> fileSystem);

  // open(2) with O_CLOEXEC added.
  virtual int open(const std::string& path, int flags, mode_t mode, int* fd) = 0;
  // mkstemp(3): `pathTemplate` ends in "XXXXXX", which is replaced.
  virtual int createTemporary(std::string& pathTemplate, int* fd) = 0;
  // One write(2) (it may write fewer bytes than asked: *written says how many).
  virtual int write(int fd, const uint8_t* bytes, size_t length, size_t* written) = 0;
  // One read(2); *got is 0 at the end of the file.
  virtual int read(int fd, uint8_t* buffer, size_t length, size_t* got) = 0;
  virtual int seek(int fd, int64_t offset, int whence, uint64_t* position) = 0;
  // The open file's size.
  virtual int size(int fd, uint64_t* size) = 0;
  virtual int setMode(int fd, mode_t mode) = 0;
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // A file, or a folder with its contents.
  virtual int remove(const std::string& path) = 0;
  virtual int makeDirectory(const std::string& path, mode_t mode) = 0;
  // stat(2) (lstat when `followLinks` is false).
  virtual int status(const std::string& path, struct stat* info, bool followLinks = true) = 0;

  // Writes every byte, continuing after short writes and EINTR.
  int writeAll(int fd, const uint8_t* bytes, size_t length);
};

// A file system that passes every call to another one (the real one by default) and fails the
// calls that its rules pick. Rules count from when they are added.
class FaultInjectingFileSystem : public FileSystem {
 public:
  enum class Operation { Open, Write, Sync, Rename, Remove, MakeDirectory };
  struct Fault {
    size_t nth = 1;         // the nth matching call from now fails (1: the next one)
    int error = 5;          // errno value given (EIO)
    bool sticky = false;    // every later matching call fails too, until clear()
    size_t shortBy = 0;     // writes: instead of failing, write all but this many bytes (at least one)
    std::string pathPart{}; // only calls on paths that contain this (empty: every path)
  };

  explicit FaultInjectingFileSystem(std::shared_ptr<FileSystem> base = FileSystem::real());

  void inject(Operation operation, Fault fault);
  // Writes past `bytes` in all (from now) write what still fits, then fail with ENOSPC.
  void setSpaceLimit(uint64_t bytes);
  // Forgets every rule and the space limit.
  void clear();
  // Calls that a rule failed or cut short so far.
  size_t injectedCount() const;
  // Calls of the operation so far (failed ones included), on paths that contain `pathPart`.
  size_t callCount(Operation operation, const std::string& pathPart = "") const;

  // For I/O layers with calls of their own (a database's file layer): the error that the rules
  // give the operation on `path` (0: none). For a write, *length may come back smaller (a
  // short write, or what fits in the space left).
  int decide(Operation operation, const std::string& path, size_t* length = nullptr);

  int open(const std::string& path, int flags, mode_t mode, int* fd) override;
  int createTemporary(std::string& pathTemplate, int* fd) override;
  int write(int fd, const uint8_t* bytes, size_t length, size_t* written) override;
  int read(int fd, uint8_t* buffer, size_t length, size_t* got) override;
  int seek(int fd, int64_t offset, int whence, uint64_t* position) override;
  int size(int fd, uint64_t* size) override;
  int setMode(int fd, mode_t mode) override;
  int sync(int fd) override;
  int close(int fd) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int makeDirectory(const std::string& path, mode_t mode) override;
  int status(const std::string& path, struct stat* info, bool followLinks) override;

 private:
  struct Rule {
    Operation operation;
    Fault fault;
    size_t seen = 0;
    bool spent = false;
  };
  std::string pathOf(int fd);

  const std::shared_ptr<FileSystem> base_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  bool limited_ = false;
  uint64_t spaceLeft_ = 0;
  size_t injected_ = 0;
  std::vector<std::pair<Operation, std::string>> calls_;
  std::vector<std::pair<int, std::string>> openFiles_;  // descriptor -> path, for path rules
};

}  // namespace tvx
