/*
 * Opens existing files through the installed file system and turns its errno-style results into an
 * error out-parameter while opening and an exception afterwards. The handle keeps the file system
 * that gave it its descriptor, so later calls and the close reach the same one. A descriptor of -1
 * marks a closed handle: seeking, reading and writing then throw with EBADF, while closing again
 * does nothing.
 */
#include "platform/foundation/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileSystem.h"

namespace tvx {
namespace {

// The open descriptor, or -1 with the error passed out.
int openDescriptor(FileSystem& files, const std::string& path, int flags, bool forWriting, ErrorRef* error) {
  int fd = -1;
  if (int e = files.open(path, flags, 0, &fd)) {
    // A missing file gets code 4 when opened for writing and 260 for reading; other failures get
    // 512 or 256, with the errno kept in the underlying error.
    long code = e == ENOENT ? (forWriting ? kFileNoSuchFileError : kFileReadNoSuchFileError)
                            : (forWriting ? kFileWriteUnknownError : kFileReadUnknownError);
    if (error) *error = fileError(code, e, path);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<FileHandle> FileHandle::forWritingAtPath(const std::string& path, ErrorRef* error) {
  auto files = FileSystem::current();
  int fd = openDescriptor(*files, path, O_WRONLY, true, error);
  return fd < 0 ? nullptr : std::unique_ptr<FileHandle>(new FileHandle(std::move(files), fd, path));
}

std::unique_ptr<FileHandle> FileHandle::forReadingAtPath(const std::string& path, ErrorRef* error) {
  auto files = FileSystem::current();
  int fd = openDescriptor(*files, path, O_RDONLY, false, error);
  return fd < 0 ? nullptr : std::unique_ptr<FileHandle>(new FileHandle(std::move(files), fd, path));
}

FileHandle::~FileHandle() {
  // The result of the close is dropped because a destructor must not throw; call closeFile() to
  // learn of a failure.
  if (fd_ >= 0) files_->close(fd_);
}

void FileHandle::fail(const char* operation, int posixError) const {
  throw Exception(kFileHandleOperationException, std::string(operation) + " failed: " + std::strerror(posixError),
                  Value::dictionary({{"path", path_}}));
}

uint64_t FileHandle::seekToEndOfFile() {
  if (fd_ < 0) fail("seekToEndOfFile", EBADF);
  uint64_t offset = 0;
  if (int e = files_->seek(fd_, 0, SEEK_END, &offset)) fail("seekToEndOfFile", e);
  return offset;
}

void FileHandle::seekToFileOffset(uint64_t offset) {
  if (fd_ < 0) fail("seekToFileOffset:", EBADF);
  uint64_t at = 0;
  if (int e = files_->seek(fd_, static_cast<int64_t>(offset), SEEK_SET, &at)) fail("seekToFileOffset:", e);
}

void FileHandle::writeData(const Data& data) {
  if (fd_ < 0) fail("writeData:", EBADF);
  if (int e = files_->writeAll(fd_, data.bytes(), data.length())) fail("writeData:", e);
}

Data FileHandle::readDataOfLength(size_t length) {
  if (fd_ < 0) fail("readDataOfLength:", EBADF);
  // Never allocate past the end of the file.
  uint64_t offset = 0, size = 0;
  // At offset 90 of a 100-byte file, a request for 50 bytes is cut to 10 before the buffer is
  // allocated.
  if (files_->seek(fd_, 0, SEEK_CUR, &offset) == 0 && files_->size(fd_, &size) == 0 && size >= offset) {
    length = static_cast<size_t>(std::min<uint64_t>(length, size - offset));
  }
  std::vector<uint8_t> bytes(length);
  size_t got = 0;
  while (got < length) {
    size_t n = 0;
    int e = files_->read(fd_, bytes.data() + got, length - got, &n);
    if (e == EINTR) continue;
    if (e) fail("readDataOfLength:", e);
    // Zero bytes means the end of the file, which can come early if the file shrank after its size
    // was read; the resize below drops the unfilled tail.
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return Data(std::move(bytes));
}

void FileHandle::closeFile() {
  if (fd_ < 0) return;
  int fd = fd_;
  // Cleared before the close, so that when fail() throws the handle already counts as closed and
  // the destructor does not close the same number twice.
  fd_ = -1;
  if (int e = files_->close(fd)) fail("closeFile", e);
}

}  // namespace tvx
