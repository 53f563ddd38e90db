// A download into a resource buffer while the file system fails: the buffer ends with a clean
// error and serves exactly the bytes it has stored, or completes whole when writes only come
// back short. While a write is held, the chunk it writes is served from memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>

#include "foundation/TVXResourceBuffer.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileSystem.h"
#include "testing/AdServerTest.h"

namespace {

using tvx::adserver::Response;
using Op = tvx::FaultInjectingFileSystem::Operation;

// Fixture that serves a known body in chunks over a file system whose faults a test arms before it
// calls download(). That call returns once a completion has been counted, leaving the outcome in
// error and completions for the test to check.
class TVXResourceBufferFileFaultsTest : public tvx::testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    tvx::FileSystem::installForTesting(faults);
    body.resize(256 * 1024);
    // The letters repeat every 26 bytes and neighbours differ, so lost or misplaced bytes show up
    // in a comparison: 16384 is 630 * 26 + 4, so even a slip of one whole chunk changes the text.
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
    // The buffer needs an existing file. Writing empty data also starts each case from nothing,
    // since the cases share one file name.
    EXPECT_TRUE(files->writeData(tvx::Data(), file.path()));
    auto buffer = TVXResourceBuffer::create(tvx::URLRequest(server().urlFor("/media.mp4")), file, false);
    // Registered before start() so that even an immediate completion is counted. The block runs
    // off the test's thread, hence the lock.
    auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationResourceBufferStatusCompleted, buffer, nullptr, [this](const tvx::Notification& n) {
          std::lock_guard lock(mutex);
          // Each completion overwrites the error, so a successful one leaves null here.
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
  // Guards error and completions while the observer is registered.
  std::mutex mutex;
  tvx::ErrorRef error;
  int completions = 0;
};

TEST_F(TVXResourceBufferFileFaultsTest, AFailedWriteEndsTheDownloadAndKeepsWhatWasStored) {
  // With whole 16384-byte chunks, the 40,000-byte limit falls inside the third one, which spans
  // 32768 to 49152, so that append is cut partway instead of being refused outright.
  struct Case {
    const char* name;
    std::function<void(tvx::FaultInjectingFileSystem&)> arm;
  } cases[] = {
      {"third append fails", [](auto& f) { f.inject(Op::Write, {.nth = 3, .pathPart = "buffer.bin"}); }},
      {"the disk fills mid-append", [](auto& f) { f.setSpaceLimit(40'000); }},
      {"a short write, then no space",
       [](auto& f) {
         // The second write leaves 1000 bytes over, so the third write is the retry for the same
         // chunk and fails there. A chunk of 16384 would have 15384 bytes in the file by then.
         f.inject(Op::Write, {.nth = 2, .shortBy = 1000, .pathPart = "buffer.bin"});
         f.inject(Op::Write, {.nth = 3, .error = ENOSPC, .pathPart = "buffer.bin"});
       }},
  };
  for (const auto& c : cases) {
    faults->clear();
    // download() waits for a count above zero; a count left from the previous case would end that
    // wait at once.
    completions = 0;
    c.arm(*faults);
    auto buffer = download();
    // The checks below read through the same file system, so the faults are lifted first.
    faults->clear();
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->domain(), "com.tavrix.morvik.internal") << c.name;
    EXPECT_TRUE(error->localizedDescription().starts_with("NSFileHandle failed to write data. Error: ")) << c.name;
    EXPECT_FALSE(buffer->valid()) << c.name;
    EXPECT_EQ(completions, 1) << c.name;
    // What the buffer reports as stored is there, byte for byte.
    const uint64_t stored = buffer->bufferedContentSize();
    // Both bounds are strict to show that the failure struck partway, after some bytes were stored
    // and before all were.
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
  // Every append now needs more than one write: a 16384-byte chunk stores 13384 bytes first and
  // has 3000 left to write.
  faults->inject(Op::Write, {.sticky = true, .shortBy = 3000, .pathPart = "buffer.bin"});
  auto buffer = download();
  // Without this check the test would also pass if no write had been shortened.
  EXPECT_GT(faults->injectedCount(), 0u);
  faults->clear();
  EXPECT_EQ(error, nullptr);
  EXPECT_TRUE(buffer->valid() && buffer->completed());
  EXPECT_EQ(buffer->bufferedContentSize(), body.size());
  // Reads the file itself, because the buffer's 256 KB memory window is as large as the body and
  // could hide bytes missing from the file.
  auto stored = tvx::FileManager::defaultManager()->readData(buffer->fileURL().path());
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->toString() == body);
}

// Writes wait while `hold` is set; each one is counted as it starts.
class HeldWritesFileSystem : public tvx::FaultInjectingFileSystem {
 public:
  // The wait gives up the mutex, so the test can look at started and arm faults meanwhile. The
  // base write runs after the hold ends and outside the lock, so a fault injected during the hold
  // still applies to this write.
  int write(int fd, const uint8_t* bytes, size_t length, size_t* written) override {
    {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      changed.wait(lock, [&] { return !hold; });
    }
    return FaultInjectingFileSystem::write(fd, bytes, length, written);
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }

  std::mutex mutex;
  // Signals both ways, a write that has started and a hold that has ended, which is why both sides
  // notify all waiters.
  std::condition_variable changed;
  bool hold = false;
  int started = 0;
};

TEST_F(TVXResourceBufferFileFaultsTest, ServesAChunkBeingWrittenAndForgetsItWhenTheWriteFails) {
  struct Case {
    const char* name;
    bool writeFails;
  } cases[] = {{"the write succeeds", false}, {"the write fails", true}};
  for (const auto& c : cases) {
    auto files = std::make_shared<HeldWritesFileSystem>();
    const std::string small = body.substr(0, 3000);
    server().respond("/small.mp4", Response::text(small, 200, "video/mp4"));
    auto caches = tvx::FileManager::defaultManager()->urlForDirectory(tvx::SearchPathDirectory::Caches, true);
    ASSERT_TRUE(caches.has_value());
    auto file = caches->appendingPathComponent("buffer.bin");
    // Made before the holding file system is installed, so that creating the file can neither
    // block on hold nor add to started.
    ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data(), file.path()));
    files->hold = true;
    tvx::FileSystem::installForTesting(files);
    auto buffer = TVXResourceBuffer::create(tvx::URLRequest(server().urlFor("/small.mp4")), file, false);
    std::atomic<int> completions{0};
    auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationResourceBufferStatusCompleted, buffer, nullptr, [&](const tvx::Notification&) { ++completions; });
    auto collection = std::make_shared<TVXObserverCollection>();
    bool notified = false;
    // A threshold of 1 fires on the first buffered chunk, while its write cannot finish.
    buffer->addObserverForNotifyBytes(1, collection, nullptr, [&](const tvx::Notification&) { notified = true; });
    buffer->start();
    ASSERT_TRUE(runUntil([&] { return notified; })) << c.name;

    // The write is held: the bytes come from memory, the file is still empty.
    const uint64_t held = buffer->bufferedContentSize();
    ASSERT_GT(held, 0u) << c.name;
    // Asks for all 3000 bytes; the range is cut to what has arrived, so the length must equal
    // held.
    auto served = buffer->dataWithRange(0, small.size());
    ASSERT_TRUE(served.has_value()) << c.name;
    EXPECT_EQ(served->length(), held) << c.name;
    EXPECT_TRUE(served->toString() == small.substr(0, held)) << c.name;
    {
      // The observers hear of the chunk before its write begins.
      std::unique_lock lock(files->mutex);
      // The notification can come before the write starts, so wait for the write before counting
      // it.
      files->changed.wait(lock, [&] { return files->started > 0; });
      EXPECT_EQ(files->started, 1) << c.name;
    }
    EXPECT_EQ(tvx::FileManager::defaultManager()->readData(file.path())->length(), 0u) << c.name;

    // Armed before release(), or the held write could go through before the fault exists.
    if (c.writeFails) files->inject(Op::Write, {.error = ENOSPC, .pathPart = "buffer.bin"});
    files->release();
    ASSERT_TRUE(runUntil([&] { return completions.load() > 0; })) << c.name;
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    if (c.writeFails) {
      EXPECT_FALSE(buffer->valid()) << c.name;
      // The count falls from held back to 0, as the file received nothing, and a read at offset 0
      // is then past the end.
      EXPECT_EQ(buffer->bufferedContentSize(), 0u) << c.name;
      EXPECT_FALSE(buffer->dataWithRange(0, small.size()).has_value()) << c.name;
    } else {
      EXPECT_TRUE(buffer->valid() && buffer->downloaded()) << c.name;
      EXPECT_EQ(buffer->bufferedContentSize(), small.size()) << c.name;
      EXPECT_TRUE(buffer->dataWithRange(0, small.size())->toString() == small) << c.name;
      EXPECT_TRUE(tvx::FileManager::defaultManager()->readData(file.path())->toString() == small) << c.name;
    }
  }
}

}  // namespace
