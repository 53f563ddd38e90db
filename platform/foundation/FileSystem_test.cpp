/*
 * Runs the file manager and file handles on a FaultInjectingFileSystem to see what they leave
 * behind when the disk fails. The fixture installs the faults after the base set-up, and the tests
 * then arm rules, do one or more writes and read the file back. The first test runs a table of
 * failures through the same atomic write; the second follows a single open handle past a failed
 * write.
 */
#include "platform/foundation/FileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/foundation/FileHandle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

using Op = FaultInjectingFileSystem::Operation;

class FileSystemFaultsTest : public testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Comes after the base set-up, so nothing done there can replace the installed faults.
    FileSystem::installForTesting(faults);
    path = Sandbox::applicationSupportPath() + "/file.bin";
  }
  // Names in the file's folder other than the file itself (a temporary file left behind).
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> stray;
    // A folder that can't be listed counts as having no names, so it yields no stray files.
    const auto names = fm->contentsOfDirectoryAtPath(Sandbox::applicationSupportPath()).value_or(std::vector<std::string>{});
    for (const auto& name : names) {
      if (name != "file.bin") stray.push_back(name);
    }
    return stray;
  }
  std::shared_ptr<FaultInjectingFileSystem> faults = std::make_shared<FaultInjectingFileSystem>();
  std::shared_ptr<FileManager> fm = FileManager::defaultManager();
  std::string path;
};

TEST_F(FileSystemFaultsTest, AFailedAtomicWriteKeepsTheOldContentsAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    std::function<void(FaultInjectingFileSystem&)> arm;
    long code;  // 0: the write succeeds
  } cases[] = {
      {"first write fails", [](auto& f) { f.inject(Op::Write, {.nth = 1}); }, kFileWriteUnknownError},
      {"second write fails after a short first",
       [](auto& f) {
         // Given all 4096 bytes, the first write takes 3996. Both rules count that call, so the
         // write for the remaining 100 is the second one and fails.
         f.inject(Op::Write, {.nth = 1, .shortBy = 100});
         f.inject(Op::Write, {.nth = 2});
       },
       kFileWriteUnknownError},
      {"no space", [](auto& f) { f.setSpaceLimit(1000); }, kFileWriteOutOfSpaceError},
      {"sync fails", [](auto& f) { f.inject(Op::Sync, {}); }, kFileWriteUnknownError},
      {"rename fails", [](auto& f) { f.inject(Op::Rename, {.error = EXDEV}); }, kFileWriteUnknownError},
      {"open fails", [](auto& f) { f.inject(Op::Open, {.error = EACCES}); }, kFileWriteUnknownError},
      {"short writes are completed", [](auto& f) { f.inject(Op::Write, {.sticky = true, .shortBy = 700}); }, 0},
  };
  const std::string next(4096, 'n');
  for (const auto& c : cases) {
    // Rules of the previous case must be gone before the old contents are written, or they could
    // hit this write instead.
    faults->clear();
    ASSERT_TRUE(fm->writeData(Data::fromString("old contents"), path));
    // clear() keeps the injected count, so the case is judged by its growth.
    const size_t injectedBefore = faults->injectedCount();
    c.arm(*faults);
    ErrorRef error;
    const bool written = fm->writeData(Data::fromString(next), path, true, &error);
    // Catches a case whose rule never matched a call, which would otherwise test nothing.
    EXPECT_GT(faults->injectedCount(), injectedBefore) << c.name;
    faults->clear();
    EXPECT_EQ(written, c.code == 0) << c.name;
    EXPECT_TRUE(fm->readData(path)->toString() == (c.code == 0 ? next : "old contents")) << c.name;
    if (c.code != 0) {
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(error->code(), c.code) << c.name;
    }
    EXPECT_TRUE(strayFiles().empty()) << c.name;
  }
}

TEST_F(FileSystemFaultsTest, AFileHandleThrowsOnTheFailedWriteAndKeepsWhatWasWritten) {
  ASSERT_TRUE(fm->writeData(Data(), path));
  auto handle = FileHandle::forWritingAtPath(path);
  ASSERT_TRUE(handle);
  // The handle's first write is call one and passes; "second" is call two and fails before any
  // byte reaches the real file. The file offset therefore stays after "first ", which is where
  // "third" lands.
  faults->inject(Op::Write, {.nth = 2, .error = ENOSPC, .pathPart = "file.bin"});
  handle->writeData(Data::fromString("first "));
  EXPECT_THROW(handle->writeData(Data::fromString("second")), Exception);
  handle->writeData(Data::fromString("third"));  // the fault was for one call
  handle->closeFile();
  EXPECT_EQ(fm->readData(path)->toString(), "first third");

  // A rule for another path leaves this file alone; the real file system is back after reset.
  faults->inject(Op::Write, {.sticky = true, .pathPart = "other"});
  EXPECT_TRUE(fm->writeData(Data::fromString("x"), path));
  FileSystem::installForTesting(nullptr);
  EXPECT_EQ(FileSystem::current(), FileSystem::real());
}

}  // namespace
}  // namespace tvx
