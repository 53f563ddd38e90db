/*
 * Drives resource buffers against a test server and checks the bytes, notifications, errors and
 * files they leave. Most tests register a response, call makeBuffer, start the buffer and wait for
 * its completion post; the fixture keeps the target file and the post recorder in `file` and
 * `posts`, so helpers that read them need makeBuffer first. Responses that stall on their second
 * chunk hold a download half done, which lets thresholds, speed estimates and cancelling be
 * checked at a known 64 or 128 bytes. The last tests feed range headers to the length parser,
 * directly and through downloads.
 */
#include "foundation/TVXResourceBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <mutex>

#include "foundation/TVXErrors.h"

// The Content-Range fuzz target's checks, replayed below over its seeds and regression inputs.
#define TVX_FUZZ_NO_ENTRY
// A failed check is recorded with the text of its condition and the replay goes on to the next
// one. Both macros must be defined before the fuzz source is included, since that source is
// compiled as part of this file.
#define TVX_FUZZ_CHECK(condition) \
  do {                            \
    EXPECT_TRUE(condition) << #condition; \
  } while (0)
#include "fuzz/content_range_fuzz.cpp"
#include "platform/foundation/FileManager.h"
#include "platform/security/Digest.h"
#include "testing/AdServerTest.h"
#include "testing/FuzzCorpus.h"
#include "testing/EventRecorder.h"

namespace {

using tvx::adserver::Response;

// The SDK-bus posts of one sender, by name.
class PostRecorder {
 public:
  // The observers capture `this`, so the recorder must stay alive until its destructor has removed
  // them. The mutex lets a post be stored on one thread while a test reads on another.
  PostRecorder(const tvx::ObjectRef& sender, std::vector<std::string> names) {
    for (const auto& name : names) {
      tokens_.push_back(TVXNotificationCenter::sharedInstance()->addObserverForName(
          name, sender, nullptr, [this](const tvx::Notification& n) {
            std::lock_guard lock(mutex_);
            posts_.push_back(n);
          }));
    }
  }
  // Removing the observers first keeps a later post from writing into destroyed members.
  ~PostRecorder() {
    for (auto& t : tokens_) TVXNotificationCenter::sharedInstance()->removeEventObserver(t);
  }
  // Returns copies in order of arrival, so a caller can index the result without holding the lock.
  std::vector<tvx::Notification> posts(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<tvx::Notification> out;
    for (const auto& n : posts_) {
      if (n.name == name) out.push_back(n);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<tvx::Notification> posts_;
  std::vector<tvx::NotificationObserverTokenRef> tokens_;
};

// Cycles through 26 consecutive characters from `first`, so a read from a wrong offset shows up
// unless it is off by a multiple of 26. For example, pattern(64, 'a') ends in 'l', because 63 % 26
// is 11.
std::string pattern(size_t length, char first) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(first + i % 26);
  return s;
}

class TVXResourceBufferTest : public tvx::testing::AdServerTest {
 protected:
  // An empty file in the sandbox's Caches folder.
  tvx::URL emptyCacheFile(const std::string& name = "buffer.bin") {
    auto caches = tvx::FileManager::defaultManager()->urlForDirectory(tvx::SearchPathDirectory::Caches, true);
    EXPECT_TRUE(caches.has_value());
    auto url = caches->appendingPathComponent(name);
    // The file has to exist before the download starts: MissingFileEndsTheDownloadWithTheFileError
    // shows that a buffer does not create it.
    EXPECT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data(), url.path()));
    return url;
  }
  std::string fileContents(const tvx::URL& url) {
    auto data = tvx::FileManager::defaultManager()->readData(url.path());
    // The marker tells an unreadable file from an empty one, which gives "".
    return data ? data->toString() : "<missing>";
  }
  // An empty `range` sends no Range header, and `target` replaces the empty cache file. The
  // recorder is attached before the buffer is returned, hence before start, so the started post
  // cannot be missed. Another call replaces both `file` and `posts`, so the posts of an earlier
  // buffer are lost to the test.
  TVXResourceBufferRef makeBuffer(const std::string& path, const std::string& range = "",
                                  std::optional<tvx::URL> target = std::nullopt) {
    tvx::URLRequest request(server().urlFor(path));
    if (!range.empty()) request.setValueForHTTPHeaderField(range, "Range");
    file = target ? *target : emptyCacheFile();
    auto buffer = TVXResourceBuffer::create(request, file, false);
    posts = std::make_unique<PostRecorder>(
        buffer, std::vector<std::string>{TVXNotificationResourceBufferStatusStarted, TVXNotificationResourceBufferResponseHeaders,
                                         TVXNotificationResourceBufferStatusCompleted, "notify-10", "notify-64"});
    return buffer;
  }
  // Waits for the completion post rather than for completed(), so that completionError can read
  // the post right after.
  bool runUntilCompleted() {
    return runUntil([&] { return !posts->posts(TVXNotificationResourceBufferStatusCompleted).empty(); });
  }
  // Null means the buffer ended without an error. A missing post gives null too, but the size
  // check has then already failed the test, as it does for a second completion.
  tvx::ErrorRef completionError() {
    auto done = posts->posts(TVXNotificationResourceBufferStatusCompleted);
    EXPECT_EQ(done.size(), 1u);
    return done.empty() ? nullptr : done[0].userInfo["error"].objectAs<tvx::Error>();
  }
  // Expects no error even when there is no data: a range the buffer cannot serve is a plain nil,
  // shown here as "<nil>" to set it apart from empty data.
  std::string readRange(const TVXResourceBufferRef& buffer, uint64_t location, uint64_t length) {
    tvx::ErrorRef error;
    auto data = buffer->dataWithRange(location, length, &error);
    EXPECT_EQ(error, nullptr);
    return data ? data->toString() : "<nil>";
  }

  // A placeholder until makeBuffer sets the real target.
  tvx::URL file = tvx::URL::fileURL("/nonexistent");
  std::unique_ptr<PostRecorder> posts;
};

TEST_F(TVXResourceBufferTest, CompleteDownloadServesRangesFromTheFile) {
  const std::string body = pattern(1000, 'a');
  server().respond("/media.mp4", Response::text(body, 200, "video/mp4"));
  auto buffer = makeBuffer("/media.mp4");
  EXPECT_FALSE(buffer->started());
  buffer->start();
  // The second start must add neither a request nor a started post, as the two counts of 1 below
  // check.
  buffer->start();
  ASSERT_TRUE(runUntilCompleted());

  EXPECT_EQ(server().requestCount("/media.mp4"), 1u);
  EXPECT_EQ(completionError(), nullptr);
  EXPECT_EQ(posts->posts(TVXNotificationResourceBufferStatusStarted).size(), 1u);
  auto headers = posts->posts(TVXNotificationResourceBufferResponseHeaders);
  ASSERT_EQ(headers.size(), 1u);
  // A request without a Range header is reported as "none", not as an empty or absent value.
  EXPECT_EQ(headers[0].userInfo["range_header_value"], tvx::Value("none"));
  EXPECT_EQ(headers[0].userInfo["http_status_code"], tvx::Value(200));

  EXPECT_TRUE(buffer->started() && buffer->completed() && buffer->downloaded() && buffer->valid());
  EXPECT_TRUE(buffer->responseHeadersReceived());
  EXPECT_EQ(buffer->contentType(), "video/mp4");
  EXPECT_EQ(buffer->contentLength(), 1000);
  EXPECT_EQ(buffer->bufferedContentSize(), 1000u);
  EXPECT_EQ(fileContents(file), body);

  EXPECT_EQ(readRange(buffer, 0, 10), body.substr(0, 10));
  EXPECT_EQ(readRange(buffer, 995, 50), body.substr(995));  // cut at the end of the file
  EXPECT_EQ(readRange(buffer, 0, 5000), body);
  // Location 1000 is one past the last byte, so nothing is left to cut and the answer is nil; the
  // zero length on the next line gives nil as well.
  EXPECT_EQ(readRange(buffer, 1000, 1), "<nil>");
  EXPECT_EQ(readRange(buffer, 5, 0), "<nil>");

  // A finished buffer answers only from what it holds.
  EXPECT_EQ(buffer->networkSpeedInBytesPerSecond(), -1);
  // The arguments are the buffer, the offset in the resource where it starts, the wanted offset
  // and the seconds allowed. With 1000 bytes from offset 0, byte 999 is held and needs no time,
  // while byte 1000 is refused even with 1000 seconds. Offset 5 lies before a start of 10, and a
  // null buffer provides nothing.
  EXPECT_TRUE(TVXResourceBufferCanProvideByteOffset(buffer, 0, 999, 0));
  EXPECT_FALSE(TVXResourceBufferCanProvideByteOffset(buffer, 0, 1000, 1000));
  EXPECT_FALSE(TVXResourceBufferCanProvideByteOffset(buffer, 10, 5, 1000));
  EXPECT_FALSE(TVXResourceBufferCanProvideByteOffset(nullptr, 0, 0, 1000));

  // A small body is kept by the transaction too.
  auto transaction = buffer->transaction();
  ASSERT_NE(transaction, nullptr);
  EXPECT_EQ(transaction->notificationPolicy(), 3);
  ASSERT_TRUE(transaction->responseBody().has_value());
  EXPECT_EQ(transaction->responseBody()->toString(), body);
}

TEST_F(TVXResourceBufferTest, RunningDownloadServesRangesNotifiesEstimatesAndCancels) {
  // With mock time the speed depends only on the advance calls below, not on how fast the test
  // runs.
  useMockTime();
  // The second chunk waits until the server stops, so the download stays running.
  server().respond("/stall", Response::chunked({pattern(64, 'A'), pattern(64, 'a')}, 3600, "video/mp4")
                                 .withHeader("Content-Range", "bytes 100-227/1000"));
  auto buffer = makeBuffer("/stall", "bytes=100-");
  auto collection = std::make_shared<TVXObserverCollection>();
  int at64 = 0, at200 = 0;
  buffer->addObserverForNotifyBytes(64, collection, nullptr, [&](const tvx::Notification& n) {
    EXPECT_TRUE(tvx::isMainThread());
    // The observer sees the general name, while the post that the recorder hears for the same
    // threshold is named "notify-64".
    EXPECT_EQ(n.name, TVXNotificationResourceBufferNotifyBytes);
    EXPECT_EQ(n.object, buffer);
    ++at64;
  });
  // The response holds 128 bytes at most, so this threshold is never reached; the count must still
  // be 0 after the cancel.
  buffer->addObserverForNotifyBytes(200, collection, nullptr, [&](const tvx::Notification&) { ++at200; });
  buffer->start();
  buffer->startPeriodicReportsWithTimeInterval(1);
  ASSERT_TRUE(runUntil([&] { return at64 == 1; }));

  EXPECT_EQ(posts->posts("notify-64").size(), 1u);
  auto headers = posts->posts(TVXNotificationResourceBufferResponseHeaders);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].userInfo["range_header_value"], tvx::Value("bytes=100-"));
  // The end is inclusive: 227 - 100 + 1 = 128. Neither the total of 1000 nor the 64 bytes received
  // so far counts.
  EXPECT_EQ(buffer->contentLength(), 128);  // from Content-Range
  EXPECT_TRUE(buffer->valid());
  EXPECT_FALSE(buffer->completed() || buffer->downloaded());
  EXPECT_EQ(readRange(buffer, 0, 64), pattern(64, 'A'));
  // Only 64 bytes are held, so 100 bytes from location 10 are cut to 54. Locations count from the
  // start of the buffer, not from offset 100 of the resource.
  EXPECT_EQ(readRange(buffer, 10, 100), pattern(64, 'A').substr(10));
  // The first byte not yet received gives nil at once; the read does not wait for it.
  EXPECT_EQ(readRange(buffer, 64, 1), "<nil>");

  // A threshold already reached calls at once through the queue, without a post.
  auto queue = tvx::OperationQueue::create("observer");
  std::atomic<bool> calledOnQueue{false};
  buffer->addObserverForNotifyBytes(10, collection, queue, [&](const tvx::Notification&) { calledOnQueue = true; });
  ASSERT_TRUE(runUntil([&] { return calledOnQueue.load(); }));
  EXPECT_TRUE(posts->posts("notify-10").empty());

  // No time has passed: the speed is unknown, so any later byte may come in time.
  EXPECT_EQ(buffer->networkSpeedInBytesPerSecond(), -1);
  EXPECT_TRUE(TVXResourceBufferCanProvideByteOffset(buffer, 100, 100000, 0.1));
  // Periodic reports are posted by the buffer's context, not by the buffer, so `posts` would not
  // hear them. This recorder is in place before the clock moves.
  PostRecorder reports(buffer->context(), {TVXNotificationCacheMonitorPeriodicReport});
  advance(2);
  // 64 bytes in 2 seconds.
  EXPECT_DOUBLE_EQ(buffer->networkSpeedInBytesPerSecond(), 32);
  struct Case {
    int64_t offset;
    bool expected;
  };
  // The buffer starts at 100 and holds offsets 100 to 163. At 32 bytes a second, one second more
  // brings 164 to 195, so 195 is the last offset in time and 196 comes too late; 99 lies before
  // the start.
  for (const Case& c : {Case{99, false}, Case{163, true}, Case{195, true}, Case{196, false}}) {
    EXPECT_EQ(TVXResourceBufferCanProvideByteOffset(buffer, 100, c.offset, 1), c.expected) << c.offset;
  }
  ASSERT_TRUE(runUntil([&] { return reports.posts(TVXNotificationCacheMonitorPeriodicReport).size() >= 2; }));
  EXPECT_EQ(reports.posts(TVXNotificationCacheMonitorPeriodicReport)[0].userInfo["loaded_bytes"], tvx::Value(64));

  buffer->cancelWithError(TVXErrorWithInternalCodeAndDescription(10));
  ASSERT_TRUE(runUntilCompleted());
  auto error = completionError();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 10);
  EXPECT_TRUE(buffer->completed());
  EXPECT_FALSE(buffer->valid() || buffer->downloaded());
  EXPECT_EQ(buffer->networkSpeedInBytesPerSecond(), -1);
  EXPECT_FALSE(TVXResourceBufferCanProvideByteOffset(buffer, 100, 120, 1000));  // invalid now
  // Cancelling makes the buffer invalid, yet the bytes it had received can still be read.
  EXPECT_EQ(readRange(buffer, 0, 64), pattern(64, 'A'));
  // One last report when the buffer finishes, then none.
  ASSERT_TRUE(runUntil([&] { return reports.posts(TVXNotificationCacheMonitorPeriodicReport).size() >= 3; }));
  size_t reported = reports.posts(TVXNotificationCacheMonitorPeriodicReport).size();
  // Five intervals pass and the main queue is drained, so a timer still running would show up as a
  // higher count.
  advance(5);
  drainMainQueue();
  EXPECT_EQ(reports.posts(TVXNotificationCacheMonitorPeriodicReport).size(), reported);
  EXPECT_EQ(at200, 0);
  EXPECT_EQ(at64, 1);
}

TEST_F(TVXResourceBufferTest, CallsWhenBufferedOnTheGivenQueueWhileTheHolderLives) {
  // 64 bytes, then nothing until the server stops.
  server().respond("/stall", Response::chunked({pattern(64, 'A'), pattern(64, 'a')}, 3600, "video/mp4"));
  auto buffer = makeBuffer("/stall");
  auto queue = tvx::DispatchQueue::create("calls");
  std::mutex mutex;
  std::vector<std::string> calls;
  // `name` is copied into the block because the parameter ends with this call, while the block
  // runs later on the queue. The lock is needed because the test thread reads `calls` meanwhile.
  auto call = [&](std::string name) {
    return [&, name] {
      EXPECT_TRUE(queue->isCurrent()) << name;
      std::lock_guard lock(mutex);
      calls.push_back(name);
    };
  };
  auto called = [&] {
    std::lock_guard lock(mutex);
    return calls;
  };
  // The integers carry no meaning; they only give each registration something whose lifetime the
  // test controls.
  auto holder = std::make_shared<int>(0);
  auto released = std::make_shared<int>(0);
  buffer->callWhenBuffered(64, holder, queue, call("at 64"));
  buffer->callWhenBuffered(1, released, queue, call("released"));
  // One byte more than the first chunk brings, so this stays pending until the cancel, which must
  // drop it without a call.
  buffer->callWhenBuffered(65, holder, queue, call("at 65"));
  // Released before the start, so the threshold of 1 is passed with its holder gone and the call
  // must not be made.
  released.reset();
  buffer->start();
  ASSERT_TRUE(runUntil([&] { return !called().empty(); }));
  // A threshold already reached calls at once.
  buffer->callWhenBuffered(10, holder, queue, call("at 10"));
  ASSERT_TRUE(runUntil([&] { return called().size() == 2; }));
  buffer->cancelWithError(nullptr);
  ASSERT_TRUE(runUntilCompleted());
  // The empty block waits behind calls already queued, so an unwanted late one would be in the
  // list before it is compared.
  queue->sync([] {});
  EXPECT_EQ(called(), (std::vector<std::string>{"at 64", "at 10"}));
  // No "notify-" post for them.
  EXPECT_TRUE(posts->posts("notify-64").empty() && posts->posts("notify-10").empty());
}

TEST_F(TVXResourceBufferTest, MaxBytesEndsAfterTheChunkThatCrossesIt) {
  // 128 bytes at once, then a pause until the server stops: only the limit can end the buffer.
  server().respond("/chunks", Response::chunked({pattern(64, 'a') + pattern(64, 'b'), pattern(64, 'c')}, 3600, "video/mp4"));
  auto buffer = makeBuffer("/chunks");
  buffer->setMaxBytes(100);
  EXPECT_EQ(buffer->maxBytes(), 100);
  buffer->start();
  ASSERT_TRUE(runUntilCompleted());
  EXPECT_EQ(completionError(), nullptr);
  // The chunk of 128 bytes crosses the limit of 100 and is kept whole, not cut to 100. Reaching
  // the limit counts as a completion without error, but not as a full download.
  EXPECT_EQ(buffer->bufferedContentSize(), 128u);
  EXPECT_EQ(fileContents(file), pattern(64, 'a') + pattern(64, 'b'));
  EXPECT_TRUE(buffer->valid() && buffer->completed());
  EXPECT_FALSE(buffer->downloaded());
}

TEST_F(TVXResourceBufferTest, ErrorStatusLeavesTheBufferInvalidWithItsHeaders) {
  server().respond("/gone", Response::text("missing", 404).withHeader("X-Reason", "gone"));
  auto buffer = makeBuffer("/gone");
  buffer->start();
  ASSERT_TRUE(runUntilCompleted());
  auto error = completionError();
  ASSERT_NE(error, nullptr);
  // A 404 ends the transfer as cancelled. The headers stay readable on the buffer although no
  // header post is sent, and the body "missing" reaches neither the buffer's count nor the file.
  EXPECT_EQ(error->code(), tvx::kURLErrorCancelled);
  EXPECT_TRUE(posts->posts(TVXNotificationResourceBufferResponseHeaders).empty());
  EXPECT_TRUE(buffer->responseHeadersReceived());
  EXPECT_EQ(buffer->responseHeaders().value("X-Reason"), "gone");
  EXPECT_FALSE(buffer->valid() || buffer->downloaded());
  EXPECT_TRUE(buffer->completed());
  EXPECT_EQ(buffer->bufferedContentSize(), 0u);
  EXPECT_EQ(fileContents(file), "");
}

TEST_F(TVXResourceBufferTest, MissingFileEndsTheDownloadWithTheFileError) {
  server().respond("/media", Response::text("some bytes"));
  auto buffer = makeBuffer("/media");
  // The file goes after the buffer is created but before it starts, so the failure comes from the
  // download and not from creating the buffer.
  ASSERT_TRUE(tvx::FileManager::defaultManager()->removeItemAtPath(file.path()));
  buffer->start();
  ASSERT_TRUE(runUntilCompleted());
  auto error = completionError();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), tvx::kFileNoSuchFileError);
  EXPECT_FALSE(buffer->valid());
  EXPECT_EQ(buffer->bufferedContentSize(), 0u);
}

TEST_F(TVXResourceBufferTest, FailedWriteEndsTheDownloadWithAnInternalError) {
  tvx::testing::EventRecorder recorder;
  server().respond("/media", Response::text("some bytes", 200, "video/mp4"));
  // Unlike the missing file above, this device exists and can be opened, so the download gets as
  // far as the write that fails.
  auto buffer = makeBuffer("/media", "", tvx::URL::fileURL("/dev/full"));  // every write fails
  buffer->start();
  ASSERT_TRUE(runUntilCompleted());
  auto error = completionError();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "com.tavrix.morvik.internal");
  EXPECT_EQ(error->code(), 22);
  EXPECT_TRUE(error->localizedDescription().starts_with("NSFileHandle failed to write data. Error: "));
  EXPECT_FALSE(buffer->valid());
  EXPECT_EQ(buffer->bufferedContentSize(), 0u);
  // Error events have to settle before they are counted. Exactly one is expected, with the same
  // text as the error in the completion post.
  recorder.settle();
  auto messages = recorder.errorMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], error->localizedDescription());
}

TEST_F(TVXResourceBufferTest, LargeDownloadKeepsOnlyLengthAndDigestInTheTransaction) {
  // Larger than the limit by 4096 bytes, so the transaction must give up the body and keep only
  // its length and digest.
  const std::string body = pattern(static_cast<size_t>(tvx::kResourceBufferTransactionBodyLimit) + 4096, 'a');
  server().respond("/large.mp4", Response::text(body, 200, "video/mp4"));
  auto buffer = makeBuffer("/large.mp4");
  buffer->start();
  ASSERT_TRUE(runUntilCompleted());
  EXPECT_EQ(completionError(), nullptr);
  EXPECT_EQ(fileContents(file), body);
  // Ranges from the file, across the oldest bytes still held in memory, and from the latest.
  const uint64_t size = body.size();
  // The second range starts 100 bytes before the part held in memory and ends 200 bytes inside it,
  // so the answer has to join file and memory without a gap. The last asks for 100 bytes with 10
  // left and is cut, as substr cuts the expected text.
  for (auto [location, length] : {std::pair<uint64_t, uint64_t>{0, 5000}, {size - tvx::kResourceBufferMemoryWindow - 100, 300},
                                  {size - 70000, 70000}, {size - 10, 100}}) {
    // Comparing inside EXPECT_TRUE keeps a failure from printing up to 70000 bytes twice; the
    // location is enough to find the case.
    EXPECT_TRUE(readRange(buffer, location, length) == body.substr(location, length)) << location;
  }
  auto transaction = buffer->transaction();
  ASSERT_NE(transaction, nullptr);
  EXPECT_FALSE(transaction->responseBody().has_value());
  EXPECT_EQ(transaction->responseLength(), static_cast<int64_t>(body.size()));
  EXPECT_EQ(transaction->responseDigest(), tvx::digest(tvx::DigestAlgorithm::MD5, tvx::Data::fromString(body)));
}

TEST_F(TVXResourceBufferTest, WrapsACompleteFileAndRemovesItOnRelease) {
  auto url = emptyCacheFile("complete.bin");
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString(pattern(300, 'a')), url.path()));
  // This form takes a finished file with its type and length, and is complete from the beginning.
  // The final `true` hands the file over to the buffer, which deletes it when released.
  auto buffer = TVXResourceBuffer::create(tvx::URLRequest(server().urlFor("/never")), url, "video/mp4", 300, true);
  EXPECT_TRUE(buffer->completed() && buffer->downloaded() && buffer->responseHeadersReceived() && buffer->valid());
  EXPECT_EQ(buffer->contentType(), "video/mp4");
  EXPECT_EQ(buffer->contentLength(), 300);
  EXPECT_EQ(buffer->bufferedContentSize(), 300u);
  buffer->start();
  // The started flag may be set only after start returns, hence the wait. Starting sends no
  // request, so there is no transaction either.
  ASSERT_TRUE(runUntil([&] { return buffer->started(); }));
  EXPECT_EQ(readRange(buffer, 290, 20), pattern(300, 'a').substr(290));
  EXPECT_EQ(server().requestCount(), 0u);
  EXPECT_TRUE(buffer->transaction() == nullptr);

  std::weak_ptr<TVXResourceBuffer> weak = buffer;
  buffer.reset();
  // The last reference may drop on one of the buffer's queues, so its destructor can still be
  // running when the weak pointer expires: wait for the removal itself.
  EXPECT_TRUE(runUntil([&] { return weak.expired() && !tvx::FileManager::defaultManager()->fileExistsAtPath(url.path()); }));
}

TEST_F(TVXResourceBufferTest, WrappingAMissingFileReportsItAndHoldsNothing) {
  // Created before the buffer, because the error is reported while the missing file is being
  // wrapped.
  tvx::testing::EventRecorder recorder;
  auto url = tvx::URL::fileURL(sandboxPath() + "/absent.bin");
  auto buffer = TVXResourceBuffer::create(tvx::URLRequest(server().urlFor("/never")), url, "video/mp4", 300, false);
  // The stated length of 300 is not taken as buffered when the file cannot be read.
  EXPECT_EQ(buffer->bufferedContentSize(), 0u);
  EXPECT_EQ(readRange(buffer, 0, 1), "<nil>");
  recorder.settle();
  auto messages = recorder.errorMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Must not error when reading file. " + url.absoluteString());
}

TEST_F(TVXResourceBufferTest, StartedReadAndCancelledFromOtherThreads) {
  const std::string body = pattern(1000, 'b');
  server().respond("/threads.mp4", Response::text(body, 200, "video/mp4"));
  auto buffer = makeBuffer("/threads.mp4");
  std::thread([&] { buffer->start(); }).join();
  ASSERT_TRUE(runUntilCompleted());
  // Sized in advance so that each reader writes its own element and needs no lock; `i` is captured
  // by value because the loop goes on changing it.
  std::vector<std::string> reads(4);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < reads.size(); ++i) {
    readers.emplace_back([&, i] {
      EXPECT_EQ(buffer->bufferedContentSize(), 1000u);
      EXPECT_TRUE(buffer->completed() && buffer->valid());
      reads[i] = readRange(buffer, 100 * i, 10);
    });
  }
  for (auto& reader : readers) reader.join();
  for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(reads[i], body.substr(100 * i, 10));
  std::thread([&] { buffer->cancelWithError(nullptr); }).join();  // after completion: nothing more
  // Lets a post still waiting on the main queue arrive, so that a second completion would be
  // counted.
  drainMainQueue();
  EXPECT_EQ(posts->posts(TVXNotificationResourceBufferStatusCompleted).size(), 1u);
}

// A range whose numbers overflow or whose end comes before its start is an unknown length (0),
// as an absent header is; a download with one still completes.
TEST_F(TVXResourceBufferTest, ContentRangeThatOverflowsOrIsInvertedIsAnUnknownLength) {
  // The length is end - start + 1 and must fit in int64_t. From 0 to 9223372036854775806 gives
  // exactly the maximum, 9223372036854775807; an end one higher overflows and gives 0, while
  // moving the start to 1 makes it fit again. Equal ends, as in 5-5, are a valid single byte.
  const struct {
    const char* range;
    int64_t length;
  } cases[] = {
      {"bytes 100-227/1000", 128},
      {"bytes 0-9223372036854775806/*", 9223372036854775807},
      {"bytes 0-9223372036854775807/*", 0},
      {"bytes 1-9223372036854775807/*", 9223372036854775807},
      {"bytes 0-99999999999999999999999/*", 0},
      {"bytes 99999999999999999999999-5/*", 0},
      {"bytes 5-1/*", 0},
      {"bytes 5-5/*", 1},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const std::string path = "/range" + std::to_string(index++);
    // The 16 bytes sent match none of the ranges: the length is taken from the header alone, and
    // the mismatch does not fail the download.
    server().respond(path, Response::chunked({pattern(16, 'a')}, 0, "video/mp4").withHeader("Content-Range", c.range));
    auto buffer = makeBuffer(path);
    buffer->start();
    ASSERT_TRUE(runUntilCompleted());
    EXPECT_EQ(completionError(), nullptr);
    EXPECT_EQ(buffer->contentLength(), c.length);
    // The parser is also called directly, so that it and the buffer must agree on each header.
    EXPECT_EQ(tvx::resourceBufferContentLengthFromHeaders(tvx::HTTPHeaders{{"Content-Range", c.range}}), c.length);
  }
}

TEST(ContentRangeFuzzReplay, SeedsAndRegressionInputsOfTheFuzzTargetHold) {
  // Needs no server or sandbox fixture, since each input goes straight to the check function.
  tvx::testing::replayFuzzCorpus("content_range_fuzz",
                                 [](const uint8_t* data, size_t size) { tvx::fuzz::checkContentRangeInput(data, size); });
}

}  // namespace
