#include "foundation/TVXPingsBufferManager.h"

#include <gtest/gtest.h>

#include <atomic>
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
  void SetUp() override {
    AdServerTest::SetUp();
    tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, true);
    routeHostToServer("track.tavrix.example");
    server().handlePrefix("/", [](const tvx::adserver::RecordedRequest&) { return Response::text(""); });
  }
  static tvx::URL trackURL(const std::string& path) { return *tvx::URL::parse("http://track.tavrix.example" + path); }
  static std::vector<std::string> keys(const tvx::Dictionary& entries) {
    std::vector<std::string> out;
    for (const auto& [key, entry] : entries) out.push_back(key + "=" + entry["status"].stringValue());
    return out;
  }
  std::shared_ptr<tvx::Application> app = tvx::Application::sharedApplication();
};

TEST_F(TVXPingsBufferManagerTest, TriggerSendsOnlyReadyPingsAndDropsThem) {
  auto storage = TVXSQLStorage::create();
  auto manager = TVXPingsBufferManager::create(storage);
  manager->addPing(trackURL("/a"), TVXBufferedPingStatusReady);
  manager->addPing(trackURL("/wait"), TVXBufferedPingStatusPending);
  manager->addPing(trackURL("/b"), TVXBufferedPingStatusPending);
  manager->addPing(trackURL("/b"), TVXBufferedPingStatusReady);  // replaces the pending entry
  EXPECT_EQ(keys(manager->bufferedPings()),
            (std::vector<std::string>{"http://track.tavrix.example/a=ready", "http://track.tavrix.example/b=ready",
                                      "http://track.tavrix.example/wait=pending"}));

  TVXPostNotification(TVXNotificationOfflinePingBufferedPings, storage);
  ASSERT_TRUE(runUntil([&] { return server().requestCount("/a") == 1 && server().requestCount("/b") == 1; }));
  EXPECT_EQ(keys(manager->bufferedPings()), std::vector<std::string>{"http://track.tavrix.example/wait=pending"});
  storage->waitForPendingWrites();
  EXPECT_EQ(keys(storage->dictionaryForKey(TVXStorageKeyBufferPings)),
            std::vector<std::string>{"http://track.tavrix.example/wait=pending"});

  // With nothing ready, a send pings nothing and changes nothing.
  manager->pingBufferedURLs();
  manager->removePing({});
  EXPECT_EQ(keys(manager->bufferedPings()), std::vector<std::string>{"http://track.tavrix.example/wait=pending"});
  manager->removePing({"http://track.tavrix.example/wait"});
  EXPECT_TRUE(manager->bufferedPings().empty());
  drainMainQueue();
  EXPECT_EQ(server().requestCount("/wait"), 0u);
}

TEST_F(TVXPingsBufferManagerTest, ExpiredPingsAreDroppedAndNeverSent) {
  useMockTime();
  tvx::setSetting(tvx::settings::OfflineBufferedPingsTTLInSeconds, 100);
  auto manager = TVXPingsBufferManager::create(TVXSQLStorage::create());
  manager->addPing(trackURL("/old"), TVXBufferedPingStatusReady);
  manager->addPing(trackURL("/old-pending"), TVXBufferedPingStatusPending);
  manager->bufferedPings();
  advance(60);
  manager->addPing(trackURL("/fresh"), TVXBufferedPingStatusReady);
  manager->bufferedPings();
  advance(50);  // the first two are 110 s old now
  manager->pingBufferedURLs();
  EXPECT_TRUE(manager->bufferedPings().empty());
  ASSERT_TRUE(runUntil([&] { return server().requestCount("/fresh") == 1; }));
  EXPECT_EQ(server().requestCount("/old"), 0u);
}

TEST_F(TVXPingsBufferManagerTest, PingsSurviveARelaunchUntilTheyExpire) {
  useMockTime();
  {
    auto storage = TVXSQLStorage::create();
    auto manager = TVXPingsBufferManager::create(storage);
    manager->addPing(trackURL("/later"), TVXBufferedPingStatusReady);
    manager->addPing(trackURL("/maybe"), TVXBufferedPingStatusPending);
    manager->bufferedPings();
    storage->waitForPendingWrites();
  }
  auto relaunchedStorage = TVXSQLStorage::create();
  auto relaunched = TVXPingsBufferManager::create(relaunchedStorage);
  auto entries = relaunched->bufferedPings();
  EXPECT_EQ(keys(entries), (std::vector<std::string>{"http://track.tavrix.example/later=ready",
                                                     "http://track.tavrix.example/maybe=pending"}));
  EXPECT_DOUBLE_EQ(entries["http://track.tavrix.example/later"]["timestamp"].doubleValue(),
                   tvx::Date::now().timeIntervalSince1970());
  relaunchedStorage->waitForPendingWrites();
  relaunched.reset();
  relaunchedStorage.reset();

  // Past the default lifetime of three days, loading drops them and stores the result.
  advance(259201);
  auto storage = TVXSQLStorage::create();
  EXPECT_TRUE(TVXPingsBufferManager::create(storage)->bufferedPings().empty());
  storage->waitForPendingWrites();
  EXPECT_TRUE(TVXSQLStorage::create()->dictionaryForKey(TVXStorageKeyBufferPings).empty());
}

TEST_F(TVXPingsBufferManagerTest, PingsAddedSentAndRemovedFromOtherThreads) {
  auto manager = TVXPingsBufferManager::create(TVXSQLStorage::create());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      manager->addPing(trackURL("/t" + std::to_string(i)), i % 2 ? TVXBufferedPingStatusReady : TVXBufferedPingStatusPending);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(manager->bufferedPings().size(), 4u);
  std::thread([&] {
    manager->pingBufferedURLs();
    manager->removePing({"http://track.tavrix.example/t0"});
    EXPECT_EQ(keys(manager->bufferedPings()), std::vector<std::string>{"http://track.tavrix.example/t2=pending"});
  }).join();
  ASSERT_TRUE(runUntil([&] { return server().requestCount("/t1") == 1 && server().requestCount("/t3") == 1; }));
  EXPECT_EQ(server().requestCount("/t0") + server().requestCount("/t2"), 0u);
}

}  // namespace
