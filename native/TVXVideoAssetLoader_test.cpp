/*
 * Runs the loader against a local ad server and checks which buffer serves an offset, which Range
 * header and cache file a download gets, and which errors come back. The fixture serves one clip
 * and can wrap a complete copy of it as a main buffer. The expected file names rest on the counter
 * starting at 0 in each test and running on across the loaders within it. Downloads run in the
 * background, so the tests wait for a buffer to complete before they compare its bytes.
 */
#include "native/TVXVideoAssetLoader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/TVXBase64.h"
#include "foundation/TVXCacheDirectory.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileSystem.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"
#include "testing/media/MediaFiles.h"

namespace {

using tvx::URL;
using tvx::adserver::Response;

class TVXVideoAssetLoaderTest : public tvx::testing::AdServerTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, since the server is used below.
    AdServerTest::SetUp();
    clip = tvx::testing::mediaFile("clip.mp4");
    // Fatal, because an empty clip would make the size and offset sums below meaningless.
    ASSERT_FALSE(clip.empty());
    server().respond("/clip.mp4", Response::text(clip, 200, "video/mp4"));
  }
  std::string folder() { return TVXCacheDirectoryURL(std::string_view(TVXVideoAssetDirectoryName))->path(); }
  // A buffer over a complete copy of the clip, as a precached file gives.
  TVXResourceBufferRef completeFileBuffer() {
    std::string path = sandboxPath() + "/Library/Caches/precached.mp4";
    EXPECT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString(clip), path));
    // The length is given up front and equals the file's size, so the buffer counts as downloaded
    // without a request.
    return TVXResourceBuffer::create(tvx::URLRequest(*URL::parse(server().urlFor("/clip.mp4"))), URL::fileURL(path),
                                     "video/mp4", static_cast<int64_t>(clip.size()), false);
  }
  // Completed means ended, not succeeded: the whole-file test below waits here and then finds
  // valid() false for two of its offsets.
  bool waitUntilComplete(const TVXResourceBufferRef& buffer) {
    return runUntil([&] { return buffer->completed(); });
  }

  std::string clip;
};

TEST_F(TVXVideoAssetLoaderTest, RangedDownloadsGoToNumberedFilesAndTheirBytesAreSummed) {
  // Files of an earlier run go when the first loader is made.
  std::filesystem::create_directories(folder());
  // The name is appended directly, so folder() has to end in a slash.
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString("old"), folder() + "video_asset_7.cache"));
  // -1 lifts the size limit, so the whole clip can be loaded whatever its size.
  auto configuration = TVXVideoConfiguration::create(tvx::Value::dictionary({{"videoAssetLoaderMaxContentSizeInBytes", -1}}));
  auto loader = std::make_shared<TVXVideoAssetLoader>(*URL::parse(server().urlFor("/clip.mp4")), nullptr, configuration);
  EXPECT_FALSE(std::filesystem::exists(folder() + "video_asset_7.cache"));
  // Nothing has been requested yet, so there is no length, no type and no main buffer to count.
  EXPECT_EQ(loader->contentLength(), -1);
  EXPECT_EQ(loader->contentType(), std::nullopt);
  EXPECT_EQ(loader->mainBufferedContentSize(), 0u);
  EXPECT_FALSE(loader->mainBufferDownloaded());

  TVXResourceBufferRef first;
  int64_t start = -1;
  tvx::ErrorRef error;
  // With neither buffer present, even offset 0 starts a ranged download.
  ASSERT_TRUE(loader->getResourceBuffer(&first, &start, 0, &error));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(first->fileURL().lastPathComponent(), "video_asset_0.cache");
  // Range is the one header that the loader adds.
  EXPECT_EQ(first->request().allHTTPHeaderFields().size(), 1u);
  EXPECT_EQ(first->request().valueForHTTPHeaderField("Range"), std::optional<std::string>("bytes=0-"));
  ASSERT_TRUE(waitUntilComplete(first));
  EXPECT_EQ(first->bufferedContentSize(), clip.size());
  EXPECT_EQ(loader->contentLength(), static_cast<int64_t>(clip.size()));
  EXPECT_EQ(loader->contentType(), std::optional<std::string>("video/mp4"));

  // Inside the buffer: the same buffer again.
  TVXResourceBufferRef again;
  ASSERT_TRUE(loader->getResourceBuffer(&again, &start, 1000, &error));
  EXPECT_EQ(again, first);

  // A running buffer that is too slow to reach the offset is replaced by a new range from there;
  // the bytes of the replaced one stay counted.
  int64_t tail = static_cast<int64_t>(clip.size()) - 1000;
  auto slow = Response::paced(clip, 4096, 0.5, "video/mp4");
  server().respond("/slow.mp4", slow);
  // A wait of 1 ms becomes 0.001 s, too short for the paced download to get from its first bytes
  // to the tail. This second loader does not empty the folder again.
  loader = std::make_shared<TVXVideoAssetLoader>(*URL::parse(server().urlFor("/slow.mp4")), nullptr,
                                                 TVXVideoConfiguration::create(tvx::Value::dictionary(
                                                     {{"videoAssetLoaderMaxDownloadWaitTimeMs", 1}})));
  TVXResourceBufferRef slowHead;
  ASSERT_TRUE(loader->getResourceBuffer(&slowHead, &start, 0, &error));
  // Waits for some bytes and a measured speed, so that the next request meets a download known to
  // be running slowly.
  ASSERT_TRUE(runUntil([&] { return slowHead->bufferedContentSize() >= 4096 && slowHead->networkSpeedInBytesPerSecond() > 0; }));
  EXPECT_EQ(slowHead->maxBytes(), 1048576);  // the configured cap
  TVXResourceBufferRef far;
  ASSERT_TRUE(loader->getResourceBuffer(&far, &start, tail, &error));
  EXPECT_NE(far, slowHead);
  EXPECT_EQ(start, tail);
  EXPECT_EQ(far->request().valueForHTTPHeaderField("Range"), std::optional<std::string>("bytes=" + std::to_string(tail) + "-"));
  // The counter is shared by the loaders: 0 went to the first loader's file, 1 to the slow head
  // and 2 to this one.
  EXPECT_EQ(far->fileURL().lastPathComponent(), "video_asset_2.cache");
  uint64_t headBytes = slowHead->bufferedContentSize();
  loader->finishedUsingResourceBuffer(slowHead);  // the item hands the old one back
  // Cancelling ends the slow download, so this wait does not depend on the paced answer running to
  // its end.
  ASSERT_TRUE(waitUntilComplete(slowHead));
  ASSERT_TRUE(waitUntilComplete(far));
  EXPECT_EQ(far->bufferedContentSize(), 1000u);
  EXPECT_GE(loader->loadedBytes(), headBytes + 1000);
  EXPECT_EQ(loader->contentLength(), static_cast<int64_t>(clip.size()));

  // A released secondary buffer takes its file with it.
  std::string farPath = far->fileURL().path();
  // The test and the loader both hold the buffer, so both references have to go before it is
  // released. The file is removed in the background, hence the polling.
  far.reset();
  loader.reset();
  EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(farPath); }));
}

// The folder is made once; one removed since is made again for the next download.
TEST_F(TVXVideoAssetLoaderTest, ACacheFolderRemovedBetweenDownloadsIsMadeAgain) {
  const URL url = *URL::parse(server().urlFor("/clip.mp4"));
  auto loader = std::make_shared<TVXVideoAssetLoader>(url, nullptr, nullptr);
  TVXResourceBufferRef buffer;
  int64_t start = -1;
  tvx::ErrorRef error;
  ASSERT_TRUE(loader->getResourceBuffer(&buffer, &start, 0, &error));
  ASSERT_TRUE(waitUntilComplete(buffer));
  // Both references are dropped so that the buffer is released and its file goes before the folder
  // is removed.
  loader.reset();
  buffer.reset();
  // The first buffer may still be removing its file on the queue that let it go last.
  const std::string cacheFolder = folder();
  // The error code form does not throw when a file disappears during the removal; the loop simply
  // tries again until the folder is gone.
  std::error_code removing;
  while (std::filesystem::exists(cacheFolder)) std::filesystem::remove_all(cacheFolder, removing);

  // The folder is still remembered as made, so the first try to create the file fails, the folder
  // is made again and the second try succeeds.
  loader = std::make_shared<TVXVideoAssetLoader>(url, nullptr, nullptr);
  ASSERT_TRUE(loader->getResourceBuffer(&buffer, &start, 0, &error)) << (error ? error->description() : "");
  // The second try keeps the same name, so the number is 1 and not 2.
  EXPECT_EQ(buffer->fileURL().path(), folder() + "video_asset_1.cache");
  ASSERT_TRUE(waitUntilComplete(buffer));
  EXPECT_TRUE(buffer->valid());
  EXPECT_EQ(buffer->dataWithRange(0, clip.size()), std::optional<tvx::Data>(tvx::Data::fromString(clip)));
}

TEST_F(TVXVideoAssetLoaderTest, TheMainBufferServesWhatItHoldsAndIsNeverCancelled) {
  auto main = completeFileBuffer();
  auto loader = std::make_shared<TVXVideoAssetLoader>(*URL::parse(server().urlFor("/clip.mp4")), main, nullptr);
  EXPECT_EQ(loader->mainBufferedContentSize(), clip.size());
  EXPECT_TRUE(loader->mainBufferDownloaded());
  tvx::ErrorRef error;
  EXPECT_EQ(loader->mainBufferFirstNBytes(5, &error),
            std::optional<std::string>(TVXBase64WebSafeEncodedStringForData(tvx::Data(clip.data(), 5))));
  TVXResourceBufferRef buffer;
  int64_t start = -1;
  // The last byte of the clip, at size - 1, is the furthest offset that the main buffer can serve.
  ASSERT_TRUE(loader->getResourceBuffer(&buffer, &start, static_cast<int64_t>(clip.size()) - 1, &error));
  EXPECT_EQ(buffer, main);
  // The main buffer begins at the start of the video, so its start is 0 whatever offset was asked
  // for.
  EXPECT_EQ(start, 0);
  loader->finishedUsingResourceBuffer(main);
  EXPECT_TRUE(main->valid());
  // No request shows that the complete file was enough and no download was started beside it.
  EXPECT_EQ(server().requestCount("/clip.mp4"), 0u);
  EXPECT_EQ(loader->contentLength(), static_cast<int64_t>(clip.size()));
}

// A server that answers a range with the whole file (200): from byte 0 that is the range asked
// for; from a later byte the buffer fails without serving a byte as if it started there.
TEST_F(TVXVideoAssetLoaderTest, AWholeFileAnswerToARangeFromALaterByteFailsTheBuffer) {
  Response whole = Response::text(clip, 200, "video/mp4");
  whole.ignoreRanges = true;
  server().respond("/whole.mp4", whole);
  // At offset 0 the whole file is what was asked for, so its full size is kept. At 1000 and at the
  // last byte the answer starts in the wrong place, so the buffer has to end invalid with 0 bytes.
  struct Case {
    int64_t offset;
    bool valid;
    uint64_t bytes;
  } cases[] = {{0, true, clip.size()}, {1000, false, 0}, {static_cast<int64_t>(clip.size()) - 1, false, 0}};
  for (const Case& c : cases) {
    auto loader = std::make_shared<TVXVideoAssetLoader>(*URL::parse(server().urlFor("/whole.mp4")), nullptr, nullptr);
    TVXResourceBufferRef buffer;
    int64_t start = -1;
    tvx::ErrorRef error;
    // The call succeeds even for the failing offsets, because it returns before the server's
    // answer is known; the failure shows later on the buffer itself.
    ASSERT_TRUE(loader->getResourceBuffer(&buffer, &start, c.offset, &error)) << c.offset;
    EXPECT_EQ(start, c.offset);
    ASSERT_TRUE(waitUntilComplete(buffer)) << c.offset;
    EXPECT_EQ(buffer->valid(), c.valid) << c.offset;
    EXPECT_EQ(buffer->bufferedContentSize(), c.bytes) << c.offset;
    EXPECT_EQ(buffer->dataWithRange(0, 16), c.valid ? std::optional<tvx::Data>(tvx::Data(clip.data(), 16)) : std::nullopt);
  }
  // The ranged server still answers 206 from the offset.
  auto loader = std::make_shared<TVXVideoAssetLoader>(*URL::parse(server().urlFor("/clip.mp4")), nullptr, nullptr);
  TVXResourceBufferRef buffer;
  int64_t start = -1;
  // A null error pointer is allowed.
  ASSERT_TRUE(loader->getResourceBuffer(&buffer, &start, 1000, nullptr));
  ASSERT_TRUE(waitUntilComplete(buffer));
  EXPECT_TRUE(buffer->valid());
  // Ranges are relative to the buffer, so its byte 0 is byte 1000 of the clip.
  EXPECT_EQ(buffer->dataWithRange(0, 16), std::optional<tvx::Data>(tvx::Data(clip.data() + 1000, 16)));
}

// Ranged downloads are made only of http(s) source URLs.
TEST_F(TVXVideoAssetLoaderTest, WithoutAnHTTPSourceARangedDownloadFailsWithInternalError8) {
  // The first two carry no http(s) URL, so the loader has no source at all; the last two are kept
  // as the source but refused when a download is needed.
  const char* sources[] = {"vxcache://v", "vxcache://v?url=file%3A%2F%2F%2Fetc%2Fpasswd", "file:///etc/passwd",
                           "video://cdn.example/a.mp4"};
  for (const char* source : sources) {
    auto loader = std::make_shared<TVXVideoAssetLoader>(*URL::parse(source), nullptr, nullptr);
    TVXResourceBufferRef buffer;
    int64_t start = -1;
    tvx::ErrorRef error;
    EXPECT_FALSE(loader->getResourceBuffer(&buffer, &start, 0, &error)) << source;
    ASSERT_NE(error, nullptr) << source;
    EXPECT_EQ(error->code(), 8);
    // The out parameters are written only on success, so the buffer is still null.
    EXPECT_EQ(buffer, nullptr);
  }
  // The upper-case scheme shows that a media-cache URL is recognised whatever its case.
  auto vxcache = std::make_shared<TVXVideoAssetLoader>(
      *URL::parse("VXCACHE://v?url=" + tvx::URL::parse(server().urlFor("/clip.mp4"))->absoluteString()), nullptr, nullptr);
  ASSERT_TRUE(vxcache->sourceURL());
  EXPECT_EQ(vxcache->sourceURL()->absoluteString(), server().urlFor("/clip.mp4"));
  // The source is checked before a file name is taken, so the refused calls left nothing in the
  // folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

// The request goes out while the cache file is made: a file that cannot be made fails the call
// with internal error 9 and leaves no buffer, event or file behind; the next call works.
TEST_F(TVXVideoAssetLoaderTest, ACacheFileThatCannotBeMadeFailsWithInternalError9) {
  tvx::testing::EventRecorder recorder;
  auto faults = std::make_shared<tvx::FaultInjectingFileSystem>();
  // Sticky, because makeCacheFile tries twice: a fault that struck once would be hidden by the
  // second try. The path part limits it to file number 0.
  faults->inject(tvx::FaultInjectingFileSystem::Operation::Open, {.sticky = true, .pathPart = "video_asset_0.cache"});
  tvx::FileSystem::installForTesting(faults);
  const URL url = *URL::parse(server().urlFor("/clip.mp4"));
  auto loader = std::make_shared<TVXVideoAssetLoader>(url, nullptr, nullptr);
  TVXResourceBufferRef buffer;
  int64_t start = -1;
  tvx::ErrorRef error;
  EXPECT_FALSE(loader->getResourceBuffer(&buffer, &start, 0, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 9);
  EXPECT_EQ(buffer, nullptr);
  // The failed buffer was never stored in the loader, so it adds neither bytes nor a length.
  EXPECT_EQ(loader->loadedBytes(), 0u);
  EXPECT_EQ(loader->contentLength(), -1);

  error = nullptr;
  // The failed call used up number 0, so this one gets video_asset_1.cache, which the fault does
  // not match.
  ASSERT_TRUE(loader->getResourceBuffer(&buffer, &start, 0, &error)) << (error ? error->description() : "");
  EXPECT_EQ(buffer->fileURL().path(), folder() + "video_asset_1.cache");
  ASSERT_TRUE(waitUntilComplete(buffer));
  EXPECT_TRUE(buffer->valid());
  EXPECT_EQ(buffer->dataWithRange(0, clip.size()), std::optional<tvx::Data>(tvx::Data::fromString(clip)));
  // Both references go first, so that events from releasing the buffer are recorded before the
  // check.
  loader.reset();
  buffer.reset();
  recorder.settle();
  EXPECT_TRUE(recorder.errorMessages().empty());
  EXPECT_FALSE(std::filesystem::exists(folder() + "video_asset_0.cache"));
}

}  // namespace
