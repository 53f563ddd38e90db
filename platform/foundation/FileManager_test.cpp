/*
 * Tests the file manager against real files under the sandbox folders: standard locations,
 * creating and removing folders, attributes, atomic writes, the backup flag and file system sizes.
 * The tests build their own paths below the sandbox and then check both the returned value and the
 * state left on disk. Failing calls are also checked for the error they report, through an
 * ErrorRef that is passed in by address. Two tests change state that outlasts a single call,
 * folder permissions and a static failure switch, and put it back themselves.
 */
#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Sandbox.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

class FileManagerTest : public testing::PlatformTest {
 protected:
  std::shared_ptr<FileManager> fm = FileManager::defaultManager();
};

TEST_F(FileManagerTest, StandardFoldersLiveInTheSandbox) {
  bool isDir = false;
  for (auto dir : {SearchPathDirectory::ApplicationSupport, SearchPathDirectory::Caches, SearchPathDirectory::Preferences}) {
    std::string path = fm->pathForDirectory(dir);
    // rfind with start 0 can match just at the beginning, so a result of 0 means that the path
    // starts with this prefix.
    EXPECT_EQ(path.rfind(sandboxPath() + "/Library/", 0), 0u) << path;
    EXPECT_TRUE(fm->fileExistsAtPath(path, &isDir) && isDir) << path;
  }
  EXPECT_TRUE(fm->fileExistsAtPath(fm->temporaryDirectory(), &isDir) && isDir);
  auto url = fm->urlForDirectory(SearchPathDirectory::ApplicationSupport, true);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), sandboxPath() + "/Library/Application Support/");
}

TEST_F(FileManagerTest, DirectoriesAttributesAndRemoval) {
  std::string base = Sandbox::applicationSupportPath() + "/a";
  ErrorRef error;
  // The parents "a" and "a/b" do not exist yet and the flag is false, so the call has to fail
  // instead of creating them.
  EXPECT_FALSE(fm->createDirectoryAtPath(base + "/b/c", false, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kCocoaErrorDomain);
  ASSERT_TRUE(fm->createDirectoryAtPath(base + "/b/c", true));
  EXPECT_TRUE(fm->createDirectoryAtPath(base + "/b/c", true));  // existing folder is fine
  ASSERT_TRUE(fm->writeData(Data::fromString("12345"), base + "/b/f.bin"));

  auto attributes = fm->attributesOfItemAtPath(base + "/b/f.bin");
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->size, 5u);
  EXPECT_FALSE(attributes->isDirectory);
  EXPECT_NEAR(attributes->modificationDate.timeIntervalSinceNow(), 0, 60);
  // The vector comparison also fixes the order of the names, "c" before "f.bin", and shows that
  // the listing does not go into "c".
  EXPECT_EQ(fm->contentsOfDirectoryAtPath(base + "/b"), (std::vector<std::string>{"c", "f.bin"}));

  // A file where a folder should be.
  EXPECT_FALSE(fm->createDirectoryAtPath(base + "/b/f.bin/x", true, &error));
  ASSERT_TRUE(fm->removeItemAtPath(base));
  EXPECT_FALSE(fm->fileExistsAtPath(base));
  // Cleared so that the check below proves that the removal set the error, not the earlier failed
  // call.
  error.reset();
  EXPECT_FALSE(fm->removeItemAtPath(base, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kFileNoSuchFileError);
  EXPECT_EQ(error->underlyingError()->domain(), kPOSIXErrorDomain);
  // The same missing path gives a different code here: reading reports kFileReadNoSuchFileError,
  // while removal reports kFileNoSuchFileError.
  EXPECT_FALSE(fm->attributesOfItemAtPath(base, &error));
  EXPECT_EQ(error->code(), kFileReadNoSuchFileError);
}

TEST_F(FileManagerTest, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries) {
  std::string dir = Sandbox::cachesPath() + "/w";
  ASSERT_TRUE(fm->createDirectoryAtPath(dir, true));
  std::string path = dir + "/data.json";
  ASSERT_TRUE(fm->writeData(Data::fromString(std::string(10000, 'a')), path));
  // The second text is far shorter than the first 10000 bytes, so a write over the old file
  // without truncation would leave a tail of "a" behind.
  ASSERT_TRUE(fm->writeData(Data::fromString("short"), path));
  EXPECT_EQ(fm->readData(path)->toString(), "short");
  EXPECT_EQ(fm->contentsOfDirectoryAtPath(dir), std::vector<std::string>{"data.json"});

  // A failed atomic write keeps the old file and leaves no temporary behind.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  ErrorRef error;
  bool wrote = fm->writeData(Data::fromString("new"), path, true, &error);
  // Permissions come back before any assertion, because a failed ASSERT leaves the test at once
  // and the folder would stay read-only.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  if (::geteuid() != 0) {  // root ignores permissions
    EXPECT_FALSE(wrote);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kCocoaErrorDomain);
    EXPECT_EQ(fm->readData(path)->toString(), "short");
    EXPECT_EQ(fm->contentsOfDirectoryAtPath(dir), std::vector<std::string>{"data.json"});
  }
  EXPECT_FALSE(fm->readData(dir + "/missing", &error));
  EXPECT_EQ(error->code(), kFileReadNoSuchFileError);
}

TEST_F(FileManagerTest, ExcludedFromBackupIsKeptPerFileAndItsFailureHookFails) {
  std::string path = Sandbox::applicationSupportPath() + "/db";
  ASSERT_TRUE(fm->writeData(Data::fromString("x"), path));
  EXPECT_EQ(fm->isExcludedFromBackup(path), false);
  ASSERT_TRUE(fm->setExcludedFromBackup(path, true));
  EXPECT_EQ(fm->isExcludedFromBackup(path), true);

  ErrorRef error;
  EXPECT_FALSE(fm->setExcludedFromBackup(path + "-missing", true, &error));
  ASSERT_TRUE(error);

  // The switch is static, so it affects every FileManager until it is turned off again below.
  FileManager::setExcludedFromBackupFailsForTesting(true);
  error.reset();
  EXPECT_FALSE(fm->setExcludedFromBackup(path, false, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kCocoaErrorDomain);
  EXPECT_EQ(fm->isExcludedFromBackup(path), true);  // unchanged
  FileManager::setExcludedFromBackupFailsForTesting(false);
  // The same call that failed above now succeeds, which ties the failure to the switch and not to
  // the file.
  EXPECT_TRUE(fm->setExcludedFromBackup(path, false));
  EXPECT_EQ(fm->isExcludedFromBackup(path), false);
}

TEST_F(FileManagerTest, FileSystemAttributes) {
  auto attributes = fm->attributesOfFileSystemForPath(sandboxPath());
  ASSERT_TRUE(attributes);
  EXPECT_GT(attributes->totalSize, 0u);
  EXPECT_LE(attributes->freeSize, attributes->totalSize);
  EXPECT_FALSE(fm->attributesOfFileSystemForPath(sandboxPath() + "/none"));
}

}  // namespace
}  // namespace tvx
