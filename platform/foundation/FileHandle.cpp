#include "platform/foundation/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/FileManager.h"

namespace tvx {
namespace {

// The open descriptor, or -1 with the error passed out.
int openDescriptor(const std::string& path, int flags, bool forWriting, ErrorRef* error) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    long code = e == ENOENT ? (forWriting ? kFileNoSuchFileError : kFileReadNoSuchFileError)
                            : (forWriting ? kFileWriteUnknownError : kFileReadUnknownError);
    if (error) *error = fileError(code, e, path);
  }
  return fd;
}

}  // namespace

std::unique_ptr<FileHandle> FileHandle::forWritingAtPath(const std::string& path, ErrorRef* error) {
  int fd = openDescriptor(path, O_WRONLY, true, error);
  return fd < 0 ? nullptr : std::unique_ptr<FileHandle>(new FileHandle(fd, path));
}

std::unique_ptr<FileHandle> FileHandle::forReadingAtPath(const std::string& path, ErrorRef* error) {
  int fd = openDescriptor(path, O_RDONLY, false, error);
  return fd < 0 ? nullptr : std::unique_ptr<FileHandle>(new FileHandle(fd, path));
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

void FileHandle::fail(const char* operation, int posixError) const {
  throw Exception(kFileHandleOperationException, std::string(operation) + " failed: " + std::strerror(posixError),
                  Value::dictionary({{"path", path_}}));
}

uint64_t FileHandle::seekToEndOfFile() {
  off_t offset = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
  if (offset < 0) fail("seekToEndOfFile", fd_ < 0 ? EBADF : errno);
  return static_cast<uint64_t>(offset);
}

void FileHandle::seekToFileOffset(uint64_t offset) {
  if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail("seekToFileOffset:", fd_ < 0 ? EBADF : errno);
}

void FileHandle::writeData(const Data& data) {
  if (fd_ < 0) fail("writeData:", EBADF);
  size_t written = 0;
  while (written < data.length()) {
    ssize_t n = ::write(fd_, data.bytes() + written, data.length() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("writeData:", errno);
    }
    written += static_cast<size_t>(n);
  }
}

Data FileHandle::readDataOfLength(size_t length) {
  if (fd_ < 0) fail("readDataOfLength:", EBADF);
  // Never allocate past the end of the file.
  struct stat info {};
  off_t offset = ::lseek(fd_, 0, SEEK_CUR);
  if (offset >= 0 && ::fstat(fd_, &info) == 0 && info.st_size >= offset) {
    length = std::min(length, static_cast<size_t>(info.st_size - offset));
  }
  std::vector<uint8_t> bytes(length);
  size_t got = 0;
  while (got < length) {
    ssize_t n = ::read(fd_, bytes.data() + got, length - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("readDataOfLength:", errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return Data(std::move(bytes));
}

void FileHandle::closeFile() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail("closeFile", errno);
}

}  // namespace tvx
