/*
 * Exercises the cache directory functions against a real folder tree under the sandbox's Caches
 * path. The tests first let the functions create their directories, then inspect the disk, make
 * file operations fail, or plant symbolic links before asking again. Creation must come first,
 * because the links and blocking files are placed inside folders that the functions have made.
 */
#include "foundation/TVXCacheDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sandbox.h"
#include "testing/PlatformTest.h"

namespace {

class CacheDirectoryTest : public tvx::testing::PlatformTest {};

TEST_F(CacheDirectoryTest, DirectoriesAreMadeUnderCachesAndPrecacheFilesCountFromZero) {
  auto manager = tvx::FileManager::defaultManager();
  auto root = TVXCacheDirectoryURL(std::nullopt);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->path(), tvx::Sandbox::cachesPath() + "/Morvik/");
  auto monitor = TVXCacheDirectoryURL(std::string_view("CacheMonitor"));
  ASSERT_TRUE(monitor.has_value());
  bool isDirectory = false;
  EXPECT_TRUE(manager->fileExistsAtPath(monitor->path(), &isDirectory));
  EXPECT_TRUE(isDirectory);

  // The names are compared from 0, so the process-wide counter must still be untouched when this
  // loop starts.
  for (long n = 0; n < 3; ++n) {
    tvx::ErrorRef error;
    auto file = TVXPrecacheUniqueFileURL(&error);
    ASSERT_TRUE(file.has_value()) << error;
    EXPECT_EQ(file->lastPathComponent(), "precache_" + std::to_string(n) + ".cache");
    auto attributes = manager->attributesOfItemAtPath(file->path());
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->size, 0u);
  }
}

TEST_F(CacheDirectoryTest, FailuresCarryTheirErrors) {
  auto faults = std::make_shared<tvx::FaultInjectingFileSystem>();
  tvx::FileSystem::installForTesting(faults);
  // The folder is made while the file system still works, so the failure below comes from writing
  // the file and not from creating its directory. This call also creates Morvik, which the
  // VideoAsset write further down relies on.
  ASSERT_TRUE(TVXPrecacheCacheDirectory().has_value());
  // Open and Rename both keep failing for paths that contain "Precache/", so the write fails at
  // whichever of the two it reaches.
  faults->inject(tvx::FaultInjectingFileSystem::Operation::Open, {.nth = 1, .error = 28, .sticky = true, .pathPart = "Precache/"});
  faults->inject(tvx::FaultInjectingFileSystem::Operation::Rename, {.nth = 1, .error = 28, .sticky = true, .pathPart = "Precache/"});
  tvx::ErrorRef error;
  EXPECT_FALSE(TVXPrecacheUniqueFileURL(&error).has_value());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 9);
  // A result of 0 from rfind with start 0 means the text begins with this prefix; the path after
  // it depends on the sandbox.
  EXPECT_EQ(error->localizedDescription().rfind("Fail to create file with empty content at URL file://", 0), 0u);

  // A file where the folder should be.
  faults->clear();
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data(), tvx::Sandbox::cachesPath() + "/Morvik/VideoAsset"));
  // Cleared so that the error from the precache step cannot satisfy the last check.
  error = nullptr;
  EXPECT_FALSE(TVXCacheDirectoryURL(std::string_view("VideoAsset"), &error).has_value());
  EXPECT_NE(error, nullptr);
}

TEST_F(CacheDirectoryTest, ContainmentComparesResolvedWholeComponents) {
  auto directory = TVXCacheDirectoryURL(std::string_view("CacheMonitor"));
  ASSERT_TRUE(directory.has_value());
  const std::string inside = directory->path();  // ends with "/"
  const std::string caches = tvx::Sandbox::cachesPath();
  // A link inside the folder that leads out of it, and one that stays inside.
  ASSERT_EQ(::symlink(caches.c_str(), (inside + "out").c_str()), 0);
  ASSERT_TRUE(tvx::FileManager::defaultManager()->createDirectoryAtPath(inside + "sub", true));
  ASSERT_EQ(::symlink((inside + "sub").c_str(), (inside + "in").c_str()), 0);
  // The cache folder reached through a link from outside is still the cache folder.
  ASSERT_EQ(::symlink(inside.c_str(), (caches + "/alias").c_str()), 0);

  struct Case {
    std::string url;
    bool inside;
  };
  // CacheMonitorX shares the folder's leading characters, so a plain string prefix test would
  // wrongly accept it. "sub/../a.cache" would resolve to a place inside, yet is refused for its
  // ".." component. "out/x.cache" looks inside but resolves to Caches/x.cache.
  const Case cases[] = {
      {tvx::URL::fileURL(inside + "a.cache").absoluteString(), true},
      {tvx::URL::fileURL(inside + "sub/deeper/b.cache").absoluteString(), true},  // need not exist
      {tvx::URL::fileURL(inside + "in/c.cache").absoluteString(), true},
      {tvx::URL::fileURL(caches + "/alias/d.cache").absoluteString(), true},
      {tvx::URL::fileURL(inside + "out/x.cache").absoluteString(), false},
      {"file://" + inside + "../x.cache", false},
      {"file://" + inside + "sub/../a.cache", false},
      {"file://" + inside + "./a.cache", false},
      {"file://" + inside + "a%00.cache", false},
      {tvx::URL::fileURL(inside).absoluteString(), false},  // the folder itself
      {tvx::URL::fileURL(caches + "/Morvik/CacheMonitorX/a.cache").absoluteString(), false},
      {tvx::URL::fileURL(caches + "/Morvik/a.cache").absoluteString(), false},
      {tvx::URL::fileURL("/etc/passwd").absoluteString(), false},
      {"https://cdn.example" + inside + "a.cache", false},
  };
  for (const auto& c : cases) {
    auto url = tvx::URL::parse(c.url);
    // Each case has to parse, so that a false answer comes from the containment test.
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(tvx::fileURLLiesInsideDirectory(*url, *directory), c.inside) << c.url;
  }
}

TEST_F(CacheDirectoryTest, SinglePathComponents) {
  for (const char* good : {"a.cache", "clip.mp4", "..x", "a b"}) EXPECT_TRUE(tvx::isSinglePathComponent(good)) << good;
  EXPECT_TRUE(tvx::isSinglePathComponent(std::string(255, 'n')));
  const std::string tooLong(256, 'n');
  // The explicit length 3 keeps the NUL; without it the view would end at "a", a valid name. The
  // 256-byte string is a named variable because these views don't own their text.
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."), std::string_view("a/b"),
                               std::string_view("/a"), std::string_view("a\0b", 3), std::string_view("\x9c.cache"),
                               std::string_view(tooLong)}) {
    EXPECT_FALSE(tvx::isSinglePathComponent(bad)) << bad;
  }
}

}  // namespace
