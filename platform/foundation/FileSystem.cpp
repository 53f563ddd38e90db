/*
 * Wraps the POSIX file calls so that a failure comes back as an errno value, and adds a second
 * file system that can fail or shorten chosen calls before they reach the one below it.
 * FileSystem::current() hands out whichever is installed, held in one atomic pointer. In the
 * fault-injecting one, an operation with rules goes first to decide(), which records it and weighs
 * the rules and the space limit, and then to base_. The table of open files links descriptors to
 * paths, so that writes and syncs can match path rules. Its mutex is not recursive, so helpers
 * that lock are called with the lock released.
 */
#include "platform/foundation/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/foundation/ResetHooks.h"

namespace tvx {

namespace {

// Must wrap the system call directly, since any later library call may overwrite errno.
int errnoOr(int result) { return result < 0 ? errno : 0; }

class PosixFileSystem : public FileSystem {
 public:
  int open(const std::string& path, int flags, mode_t mode, int* fd) override {
    *fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    return errnoOr(*fd);
  }
  int createTemporary(std::string& pathTemplate, int* fd) override {
    *fd = ::mkostemp(pathTemplate.data(), O_CLOEXEC);
    return errnoOr(*fd);
  }
  int write(int fd, const uint8_t* bytes, size_t length, size_t* written) override {
    // A failed write gives -1, which is turned into 0 bytes so that a caller never adds a huge
    // unsigned number to its position.
    ssize_t n = ::write(fd, bytes, length);
    *written = n < 0 ? 0 : static_cast<size_t>(n);
    return n < 0 ? errno : 0;
  }
  int read(int fd, uint8_t* buffer, size_t length, size_t* got) override {
    ssize_t n = ::read(fd, buffer, length);
    *got = n < 0 ? 0 : static_cast<size_t>(n);
    return n < 0 ? errno : 0;
  }
  int seek(int fd, int64_t offset, int whence, uint64_t* position) override {
    off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (at < 0) return errno;
    *position = static_cast<uint64_t>(at);
    return 0;
  }
  int size(int fd, uint64_t* size) override {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    *size = static_cast<uint64_t>(info.st_size);
    return 0;
  }
  int setMode(int fd, mode_t mode) override { return errnoOr(::fchmod(fd, mode)); }
  int sync(int fd) override { return errnoOr(::fsync(fd)); }
  int close(int fd) override {
    int result = ::close(fd);
    return result != 0 && errno != EINTR ? errno : 0;  // after EINTR the descriptor is gone
  }
  int rename(const std::string& from, const std::string& to) override {
    return errnoOr(::rename(from.c_str(), to.c_str()));
  }
  int remove(const std::string& path) override {
    std::error_code ec;
    // A path that does not exist is no error for remove_all, so it answers 0 here; a caller that
    // needs to report a missing item has to look for it first.
    std::filesystem::remove_all(path, ec);
    return ec ? ec.value() : 0;
  }
  // Creates one level: a missing parent gives ENOENT and an existing folder gives EEXIST.
  int makeDirectory(const std::string& path, mode_t mode) override { return errnoOr(::mkdir(path.c_str(), mode)); }
  int status(const std::string& path, struct stat* info, bool followLinks) override {
    return errnoOr(followLinks ? ::stat(path.c_str(), info) : ::lstat(path.c_str(), info));
  }
};

std::atomic<std::shared_ptr<FileSystem>>& installed() {
  // Allocated once and never freed, so the pointer stays usable for code that runs during program
  // exit. Being a function-local static, it is also ready for callers that run during static
  // initialisation.
  static auto* fileSystem = new std::atomic<std::shared_ptr<FileSystem>>(FileSystem::real());
  return *fileSystem;
}

// The constant exists for its initialiser, which registers the hook when the program starts.
const bool kResetRegistered = registerResetHook("foundation.file-system", [] { FileSystem::installForTesting(nullptr); });

}  // namespace

std::shared_ptr<FileSystem> FileSystem::real() {
  static auto* fileSystem = new std::shared_ptr<FileSystem>(std::make_shared<PosixFileSystem>());
  return *fileSystem;
}

// Returns an owning pointer, so a caller's file system stays alive even if another is installed
// meanwhile.
std::shared_ptr<FileSystem> FileSystem::current() { return installed().load(); }

void FileSystem::installForTesting(std::shared_ptr<FileSystem> fileSystem) {
  installed().store(fileSystem ? std::move(fileSystem) : real());
}

// Goes through the virtual write(), so with faults installed each piece counts as one write for
// the rules. Given 4096 bytes and a first write of 3996, it asks again for the last 100. On an
// error the bytes written so far stay in the file, and a length of 0 makes no call.
int FileSystem::writeAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    size_t written = 0;
    int error = write(fd, bytes, length, &written);
    if (error == EINTR) continue;
    if (error) return error;
    if (written == 0) return EIO;  // no progress: never loop forever
    bytes += written;
    length -= written;
  }
  return 0;
}

// Faults ------------------------------------------------------------------------------------

FaultInjectingFileSystem::FaultInjectingFileSystem(std::shared_ptr<FileSystem> base)
    : base_(base ? std::move(base) : FileSystem::real()) {}

void FaultInjectingFileSystem::inject(Operation operation, Fault fault) {
  std::lock_guard lock(mutex_);
  // Counting starts at 1, so 0 is taken to mean the next matching call.
  if (fault.nth == 0) fault.nth = 1;
  rules_.push_back({operation, std::move(fault)});
}

void FaultInjectingFileSystem::setSpaceLimit(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  limited_ = true;
  spaceLeft_ = bytes;
}

// The call log and the injected count survive, so a test that reuses the object compares counts
// before and after.
void FaultInjectingFileSystem::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
  limited_ = false;
}

size_t FaultInjectingFileSystem::injectedCount() const {
  std::lock_guard lock(mutex_);
  return injected_;
}

size_t FaultInjectingFileSystem::callCount(Operation operation, const std::string& pathPart) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& call) {
    // An empty pathPart is found in any string, so the default counts the operation on all paths.
    return call.first == operation && call.second.find(pathPart) != std::string::npos;
  }));
}

int FaultInjectingFileSystem::decide(Operation operation, const std::string& path, size_t* length) {
  std::lock_guard lock(mutex_);
  calls_.emplace_back(operation, path);
  // Every rule counts every call it matches; the first one due decides.
  Rule* due = nullptr;
  for (auto& rule : rules_) {
    // A spent rule no longer counts calls, which is what makes a rule without `sticky` fire once.
    if (rule.operation != operation || rule.spent) continue;
    if (!rule.fault.pathPart.empty() && path.find(rule.fault.pathPart) == std::string::npos) continue;
    // With nth = 3, calls one and two are counted and skipped, and the third is due. A sticky rule
    // stays due from then on, as its count never drops.
    if (++rule.seen < rule.fault.nth) continue;
    // Done even when an earlier rule decides this call, so two one-shot rules due on the same call
    // are both used up by it.
    if (!rule.fault.sticky) rule.spent = true;
    if (!due) due = &rule;
  }
  if (due) {
    ++injected_;
    if (operation == Operation::Write && due->fault.shortBy > 0) {
      // Keeps at least one byte so that writeAll() still makes progress: shortBy 700 turns 4096
      // into 3396, but 700 into 1. A write of one byte goes through whole, though it still counts
      // as injected.
      if (length && *length > 1) *length -= std::min(due->fault.shortBy, *length - 1);
      return 0;
    }
    return due->fault.error;
  }
  if (operation == Operation::Write && limited_ && length) {
    // With a limit of 1000, a write of 4096 is cut to 1000 below and uses up the space; the next
    // one that has bytes to write ends here with ENOSPC.
    if (spaceLeft_ == 0 && *length > 0) {
      ++injected_;
      return ENOSPC;
    }
    if (*length > spaceLeft_) {
      *length = static_cast<size_t>(spaceLeft_);
      ++injected_;
    }
    spaceLeft_ -= *length;
  }
  return 0;
}

std::string FaultInjectingFileSystem::pathOf(int fd) {
  std::lock_guard lock(mutex_);
  for (const auto& [open, path] : openFiles_) {
    if (open == fd) return path;
  }
  // An unknown descriptor gives an empty path, which just the rules without a pathPart match.
  return {};
}

int FaultInjectingFileSystem::open(const std::string& path, int flags, mode_t mode, int* fd) {
  if (int error = decide(Operation::Open, path)) return error;
  int error = base_->open(path, flags, mode, fd);
  if (!error) {
    std::lock_guard lock(mutex_);
    openFiles_.emplace_back(*fd, path);
  }
  return error;
}

int FaultInjectingFileSystem::createTemporary(std::string& pathTemplate, int* fd) {
  if (int error = decide(Operation::Open, pathTemplate)) return error;
  int error = base_->createTemporary(pathTemplate, fd);
  if (!error) {
    std::lock_guard lock(mutex_);
    // The base call has filled in the template by now, so later rules see the file's real name,
    // whereas the rule check above saw the unfilled one.
    openFiles_.emplace_back(*fd, pathTemplate);
  }
  return error;
}

int FaultInjectingFileSystem::write(int fd, const uint8_t* bytes, size_t length, size_t* written) {
  size_t allowed = length;
  *written = 0;
  // pathOf() takes and releases the lock before decide() takes it. A rule may lower `allowed`, and
  // the base then writes that many bytes at most.
  if (int error = decide(Operation::Write, pathOf(fd), &allowed)) return error;
  return base_->write(fd, bytes, allowed, written);
}

int FaultInjectingFileSystem::read(int fd, uint8_t* buffer, size_t length, size_t* got) {
  return base_->read(fd, buffer, length, got);
}

int FaultInjectingFileSystem::seek(int fd, int64_t offset, int whence, uint64_t* position) {
  return base_->seek(fd, offset, whence, position);
}

int FaultInjectingFileSystem::size(int fd, uint64_t* size) { return base_->size(fd, size); }

int FaultInjectingFileSystem::setMode(int fd, mode_t mode) { return base_->setMode(fd, mode); }

int FaultInjectingFileSystem::sync(int fd) {
  if (int error = decide(Operation::Sync, pathOf(fd))) return error;
  return base_->sync(fd);
}

int FaultInjectingFileSystem::close(int fd) {
  {
    std::lock_guard lock(mutex_);
    // Removed before the real close, because once the descriptor is closed another thread may be
    // given the same number, and this would erase its new entry.
    std::erase_if(openFiles_, [fd](const auto& entry) { return entry.first == fd; });
  }
  return base_->close(fd);
}

int FaultInjectingFileSystem::rename(const std::string& from, const std::string& to) {
  // Rules look at the destination, so a pathPart has to name the final file, not the temporary one
  // it is moved from.
  if (int error = decide(Operation::Rename, to)) return error;
  return base_->rename(from, to);
}

int FaultInjectingFileSystem::remove(const std::string& path) {
  if (int error = decide(Operation::Remove, path)) return error;
  return base_->remove(path);
}

int FaultInjectingFileSystem::makeDirectory(const std::string& path, mode_t mode) {
  if (int error = decide(Operation::MakeDirectory, path)) return error;
  return base_->makeDirectory(path, mode);
}

int FaultInjectingFileSystem::status(const std::string& path, struct stat* info, bool followLinks) {
  return base_->status(path, info, followLinks);
}

}  // namespace tvx
