// A download into a resource buffer while the file system fails: the buffer ends with a clean
// error and serves exactly the bytes it has stored, or completes whole when writes only come
// back short.
#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/TVXResourceBuffer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileSystem.h"
#include "testing/AdServerTest.h"

namespace {

using tvx::adserver::Response;
using Op = tvx::FaultInjectingFileSystem::Operation;

class TVXResourceBufferFileFaultsTest : public tvx::testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    tvx::FileSystem::installForTesting(faults);
    body.resize(256 * 1024);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7) % 26);
    // Sixteen chunks with a pause between them, so that the client appends each on its own.
    std::vector<std::string> chunks;
    for (size_t at = 0; at < body.size(); at += 16 * 1024) chunks.push_back(body.substr(at, 16 * 1024));
    server().respond("/media.mp4", Response::chunked(std::move(chunks), 0.01, "video/mp4"));
  }

  // Downloads the body into a new file in Caches and waits for the completion.
  TVXResourceBufferRef download() {
    auto files = tvx::FileManager::defaultManager();
    auto caches = files->urlForDirectory(tvx::SearchPathDirectory::Caches, true);
    EXPECT_TRUE(caches.has_value());
    auto file = caches->appendingPathComponent("buffer.bin");
    EXPECT_TRUE(files->writeData(tvx::Data(), file.path()));
    auto buffer = TVXResourceBuffer::create(tvx::URLRequest(server().urlFor("/media.mp4")), file, false);
    auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationResourceBufferStatusCompleted, buffer, nullptr, [this](const tvx::Notification& n) {
          std::lock_guard lock(mutex);
          error = n.userInfo["error"].objectAs<tvx::Error>();
          ++completions;
        });
    buffer->start();
    EXPECT_TRUE(runUntil([&] {
      std::lock_guard lock(mutex);
      return completions > 0;
    }));
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    return buffer;
  }

  std::shared_ptr<tvx::FaultInjectingFileSystem> faults = std::make_shared<tvx::FaultInjectingFileSystem>();
  std::string body;
  std::mutex mutex;
  tvx::ErrorRef error;
  int completions = 0;
};

TEST_F(TVXResourceBufferFileFaultsTest, AFailedWriteEndsTheDownloadAndKeepsWhatWasStored) {
  struct Case {
    const char* name;
    std::function<void(tvx::FaultInjectingFileSystem&)> arm;
  } cases[] = {
      {"third append fails", [](auto& f) { f.inject(Op::Write, {.nth = 3, .pathPart = "buffer.bin"}); }},
      {"the disk fills mid-append", [](auto& f) { f.setSpaceLimit(40'000); }},
      {"a short write, then no space",
       [](auto& f) {
         f.inject(Op::Write, {.nth = 2, .shortBy = 1000, .pathPart = "buffer.bin"});
         f.inject(Op::Write, {.nth = 3, .error = ENOSPC, .pathPart = "buffer.bin"});
       }},
  };
  for (const auto& c : cases) {
    faults->clear();
    completions = 0;
    c.arm(*faults);
    auto buffer = download();
    faults->clear();
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->domain(), "com.tavrix.morvik.internal") << c.name;
    EXPECT_TRUE(error->localizedDescription().starts_with("NSFileHandle failed to write data. Error: ")) << c.name;
    EXPECT_FALSE(buffer->valid()) << c.name;
    EXPECT_EQ(completions, 1) << c.name;
    // What the buffer reports as stored is there, byte for byte.
    const uint64_t stored = buffer->bufferedContentSize();
    EXPECT_GT(stored, 0u) << c.name;
    EXPECT_LT(stored, body.size()) << c.name;
    tvx::ErrorRef readError;
    auto data = buffer->dataWithRange(0, stored, &readError);
    EXPECT_EQ(readError, nullptr) << c.name;
    ASSERT_TRUE(data.has_value()) << c.name;
    EXPECT_TRUE(data->toString() == body.substr(0, stored)) << c.name;
  }
}

TEST_F(TVXResourceBufferFileFaultsTest, ShortWritesStillStoreTheWholeBody) {
  faults->inject(Op::Write, {.sticky = true, .shortBy = 3000, .pathPart = "buffer.bin"});
  auto buffer = download();
  EXPECT_GT(faults->injectedCount(), 0u);
  faults->clear();
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(buffer->valid() && buffer->completed());
  EXPECT_EQ(buffer->bufferedContentSize(), body.size());
  auto stored = tvx::FileManager::defaultManager()->readData(buffer->fileURL().path());
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->toString() == body);
}

}  // namespace
