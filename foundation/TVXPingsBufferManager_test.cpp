/*
 * These tests add pings to a buffer manager, trigger sends, and compare three views of the result:
 * the manager's entries, what its storage holds, and the requests the local server counted. The
 * fixture routes the tracking host to that server, so a ping's fate is set by the handler a test
 * installs. The manager works on its own queue, so the tests line up with it by reading the
 * entries, by waiting for a send's completion, or by waiting for the storage's pending writes.
 * Expiry is tested by moving a mock clock.
 */
#include "foundation/TVXPingsBufferManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/TVXNotificationCenter.h"
#include "platform/uikit/Application.h"
#include "settings/TVXSQLStorage.h"
#include "foundation/TVXSettingsSeam.h"
#include "testing/AdServerTest.h"

namespace {

using tvx::adserver::Response;

class TVXPingsBufferManagerTest : public tvx::testing::AdServerTest {
 protected:
  // The catch-all handler gives every path an empty answer, which is enough for a ping to leave
  // the buffer. The setting lets pings go out although no test here starts the SDK.
  void SetUp() override {
    AdServerTest::SetUp();
    tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, true);
    routeHostToServer("track.tavrix.example");
    server().handlePrefix("/", [](const tvx::adserver::RecordedRequest&) { return Response::text(""); });
  }
  static tvx::URL trackURL(const std::string& path) { return *tvx::URL::parse("http://track.tavrix.example" + path); }
  // Flattens the entries to "url=status" in the dictionary's own order. The expected lists are
  // sorted by URL, not by time of adding: /b comes before /wait although it was added later.
  static std::vector<std::string> keys(const tvx::Dictionary& entries) {
    std::vector<std::string> out;
    for (const auto& [key, entry] : entries) out.push_back(key + "=" + entry["status"].stringValue());
    return out;
  }
  // Sends and runs until every ready entry has its ping's outcome.
  void sendAndWait(TVXPingsBufferManager& manager, double timeoutSeconds = 10) {
    // A plain bool is enough when the sender is the test's thread, because the completion runs on
    // the main queue.
    bool done = false;
    manager.pingBufferedURLs([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }, timeoutSeconds));
  }
  std::shared_ptr<tvx::Application> app = tvx::Application::sharedApplication();
};

// A storage whose writes wait at a gate, so a test can hold the manager's queue in a write.
class GatedStorage : public TVXDictionaryStorage {
 public:
  // The key is ignored: one dictionary serves whatever key is asked for.
  tvx::Dictionary dictionaryForKey(std::string_view) const override {
    std::lock_guard lock(mutex_);
    return stored_;
  }
  // The write is recorded and counted before it waits, so waitForWrites() sees it while the writer
  // is still held. The wait gives up the mutex, so the other methods can be called meanwhile.
  void setDictionaryForKey(const tvx::Dictionary& dictionary, std::string_view) override {
    std::unique_lock lock(mutex_);
    stored_ = dictionary;
    ++writes_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void waitForWrites(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return writes_ >= count; });
  }
  // The gate stays open from here on, so later writes pass without waiting.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  tvx::Dictionary stored_;
  int writes_ = 0;
  bool open_ = false;
};

TEST_F(TVXPingsBufferManagerTest, TriggerSendsOnlyReadyPingsAndDropsThem) {
  auto storage = TVXSQLStorage::create();
  auto manager = TVXPingsBufferManager::create(storage);
  manager->addPing(trackURL("/a"), TVXBufferedPingStatusReady);
  manager->addPing(trackURL("/wait"), TVXBufferedPingStatusPending);
  manager->addPing(trackURL("/b"), TVXBufferedPingStatusPending);
  manager->addPing(trackURL("/b"), TVXBufferedPingStatusReady);  // replaces the pending entry
  // The read runs behind the four adds on the manager's queue, so it sees them all without further
  // waiting.
  EXPECT_EQ(keys(manager->bufferedPings()),
            (std::vector<std::string>{"http://track.tavrix.example/a=ready", "http://track.tavrix.example/b=ready",
                                      "http://track.tavrix.example/wait=pending"}));

  TVXPostNotification(TVXNotificationOfflinePingBufferedPings, storage);
  // A request count of 1 shows that the server got the ping, not that the manager has handled the
  // answer; that is why a send is awaited before the entries are checked.
  ASSERT_TRUE(runUntil([&] { return server().requestCount("/a") == 1 && server().requestCount("/b") == 1; }));
  // A send waits for the pings already on their way and does not send them again.
  sendAndWait(*manager);
  EXPECT_EQ(server().requestCount("/a") + server().requestCount("/b"), 2u);
  EXPECT_EQ(keys(manager->bufferedPings()), std::vector<std::string>{"http://track.tavrix.example/wait=pending"});
  storage->waitForPendingWrites();
  EXPECT_EQ(keys(storage->dictionaryForKey(TVXStorageKeyBufferPings)),
            std::vector<std::string>{"http://track.tavrix.example/wait=pending"});

  // With nothing ready, a send pings nothing and changes nothing.
  sendAndWait(*manager);
  manager->removePing({});
  EXPECT_EQ(keys(manager->bufferedPings()), std::vector<std::string>{"http://track.tavrix.example/wait=pending"});
  manager->removePing({"http://track.tavrix.example/wait"});
  EXPECT_TRUE(manager->bufferedPings().empty());
  // Work still queued for the main queue gets its turn before the zero count is checked.
  drainMainQueue();
  EXPECT_EQ(server().requestCount("/wait"), 0u);
}

TEST_F(TVXPingsBufferManagerTest, ExpiredPingsAreDroppedAndNeverSent) {
  useMockTime();
  tvx::setSetting(tvx::settings::OfflineBufferedPingsTTLInSeconds, 100);
  auto manager = TVXPingsBufferManager::create(TVXSQLStorage::create());
  manager->addPing(trackURL("/old"), TVXBufferedPingStatusReady);
  manager->addPing(trackURL("/old-pending"), TVXBufferedPingStatusPending);
  // The result is not needed: the read waits until both adds have run, before the clock moves.
  manager->bufferedPings();
  advance(60);
  manager->addPing(trackURL("/fresh"), TVXBufferedPingStatusReady);
  manager->bufferedPings();
  advance(50);  // the first two are 110 s old now
  // /fresh is 50 s old here, within the 100 s lifetime, so it is the one ping sent.
  sendAndWait(*manager);
  EXPECT_TRUE(manager->bufferedPings().empty());
  EXPECT_EQ(server().requestCount("/fresh"), 1u);
  EXPECT_EQ(server().requestCount("/old"), 0u);
}

TEST_F(TVXPingsBufferManagerTest, PingsSurviveARelaunchUntilTheyExpire) {
  useMockTime();
  {
    // This scope ends the first manager and its storage before the next pair opens, so what is
    // found later comes from the stored data.
    auto storage = TVXSQLStorage::create();
    auto manager = TVXPingsBufferManager::create(storage);
    manager->addPing(trackURL("/later"), TVXBufferedPingStatusReady);
    manager->addPing(trackURL("/maybe"), TVXBufferedPingStatusPending);
    // The adds queue one shared write behind them; the second read on the manager's queue comes
    // after it, so the storage has it to wait for.
    manager->bufferedPings();
    manager->bufferedPings();
    storage->waitForPendingWrites();
  }
  auto relaunchedStorage = TVXSQLStorage::create();
  auto relaunched = TVXPingsBufferManager::create(relaunchedStorage);
  auto entries = relaunched->bufferedPings();
  EXPECT_EQ(keys(entries), (std::vector<std::string>{"http://track.tavrix.example/later=ready",
                                                     "http://track.tavrix.example/maybe=pending"}));
  // The mock clock has not moved since the adds, so the timestamp read back must still equal now.
  EXPECT_DOUBLE_EQ(entries["http://track.tavrix.example/later"]["timestamp"].doubleValue(),
                   tvx::Date::now().timeIntervalSince1970());
  relaunchedStorage->waitForPendingWrites();
  relaunched.reset();
  relaunchedStorage.reset();

  // Past the default lifetime of three days, loading drops them and stores the result.
  advance(259201);
  // Three days are 3 × 86400 = 259200 s, so the entries are now one second too old.
  auto storage = TVXSQLStorage::create();
  EXPECT_TRUE(TVXPingsBufferManager::create(storage)->bufferedPings().empty());
  storage->waitForPendingWrites();
  // A third storage is opened so that the check reads what was written, not what the manager holds
  // in memory.
  EXPECT_TRUE(TVXSQLStorage::create()->dictionaryForKey(TVXStorageKeyBufferPings).empty());
}

TEST_F(TVXPingsBufferManagerTest, PingsAddedSentAndRemovedFromOtherThreads) {
  auto manager = TVXPingsBufferManager::create(TVXSQLStorage::create());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      // Odd numbers are ready, so /t1 and /t3 will be sent while /t0 and /t2 stay pending.
      manager->addPing(trackURL("/t" + std::to_string(i)), i % 2 ? TVXBufferedPingStatusReady : TVXBufferedPingStatusPending);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(manager->bufferedPings().size(), 4u);
  std::atomic<bool> sent{false};
  // Both calls return at once, so the thread can be joined before this one runs the main queue
  // that the completion needs. Removing /t0 does not disturb the send, as it was pending.
  std::thread([&] {
    manager->pingBufferedURLs([&] { sent = true; });
    manager->removePing({"http://track.tavrix.example/t0"});
  }).join();
  ASSERT_TRUE(runUntil([&] { return sent.load(); }));
  EXPECT_EQ(keys(manager->bufferedPings()), std::vector<std::string>{"http://track.tavrix.example/t2=pending"});
  EXPECT_EQ(server().requestCount("/t1") + server().requestCount("/t3"), 2u);
  EXPECT_EQ(server().requestCount("/t0") + server().requestCount("/t2"), 0u);
}

// Pings leave the buffer only with an answer: a thousand sent while the server resets every
// connection all stay, and once it answers each arrives exactly once and the buffer empties.
TEST_F(TVXPingsBufferManagerTest, PingsStayUntilAnsweredAndEachArrivesOnce) {
  std::mutex mutex;
  std::map<std::string, int> served;
  std::atomic<bool> up{false};
  server().handlePrefix("/p", [&](const tvx::adserver::RecordedRequest& request) {
    // A reset gives the manager no HTTP answer at all, unlike an error status, which would drop
    // the ping.
    if (!up) return Response::reset();
    std::lock_guard lock(mutex);
    ++served[request.path];
    return Response::text("", 204);
  });
  auto storage = TVXSQLStorage::create();
  auto manager = TVXPingsBufferManager::create(storage);
  constexpr int kCount = 1000;
  for (int i = 0; i < kCount; ++i) manager->addPing(trackURL("/p" + std::to_string(i)), TVXBufferedPingStatusReady);
  manager->addPing(trackURL("/wait"), TVXBufferedPingStatusPending);

  sendAndWait(*manager, 120);
  // All 1000 failed pings and the pending one remain, 1001 in total.
  EXPECT_EQ(manager->bufferedPings().size(), static_cast<size_t>(kCount + 1));
  EXPECT_TRUE(served.empty());

  up = true;
  sendAndWait(*manager, 120);
  sendAndWait(*manager);  // nothing is left to send again
  EXPECT_EQ(keys(manager->bufferedPings()), std::vector<std::string>{"http://track.tavrix.example/wait=pending"});
  std::lock_guard lock(mutex);
  EXPECT_EQ(served.size(), static_cast<size_t>(kCount));
  // The size check shows that all 1000 paths arrived; a count of 1 for each shows that no retry
  // sent one twice.
  for (const auto& [path, count] : served) EXPECT_EQ(count, 1) << path;
  storage->waitForPendingWrites();
  EXPECT_EQ(keys(storage->dictionaryForKey(TVXStorageKeyBufferPings)),
            std::vector<std::string>{"http://track.tavrix.example/wait=pending"});
}

// Changes queued while a write runs share the next one.
TEST_F(TVXPingsBufferManagerTest, AddsQueuedTogetherShareOneWrite) {
  auto storage = std::make_shared<GatedStorage>();
  auto manager = TVXPingsBufferManager::create(storage);
  // With the queue held here, the 1000 adds pile up behind the write and then run in one go.
  storage->waitForWrites(1);  // the write after loading holds the queue
  for (int i = 0; i < 1000; ++i) manager->addPing(trackURL("/w" + std::to_string(i)), TVXBufferedPingStatusReady);
  storage->open();
  EXPECT_EQ(manager->bufferedPings().size(), 1000u);
  manager->bufferedPings();  // queued after the write that the adds asked for
  // One write follows loading and one is shared by all the adds.
  EXPECT_EQ(storage->writes(), 2);
  EXPECT_EQ(storage->dictionaryForKey(TVXStorageKeyBufferPings).size(), 1000u);
}

}  // namespace
