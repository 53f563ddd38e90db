/*
 * Exercises the signal collector through its public calls and checks the answers against the cache
 * notifications posted along the way. The fixture observes both notifications from SetUp on, and
 * collect() turns an asynchronous answer into a shared record that wait() polls. Settings live in
 * a shared object the collector reads, so tests that need keep times write them before create().
 * Those tests also run on mock time, which advance() moves.
 */
#include "core/TVXPAWSignalCollector.h"

#include <gtest/gtest.h>

#include "core/TVXServerRequestTest.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXNotificationCenter.h"

namespace {

using tvx::Value;

// One answer as a test sees it. The flag is separate because null members alone do not tell an
// unanswered call from an answered one.
struct Collected {
  std::shared_ptr<TVXSignal> signal;
  tvx::ErrorRef error;
  bool done = false;
};

class PAWSignalCollectorTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    for (const char* name : {TVXNotificationPAWDidAccessSignalCache, TVXNotificationPAWSignalCacheUpdated}) {
      tokens_.push_back(TVXNotificationCenter::sharedInstance()->addObserverForName(
          name, TVXEventContext::rootContext(), nullptr, [this, name = std::string(name)](const tvx::Notification& n) {
            std::lock_guard lock(mutex_);
            posted_.emplace_back(name, n.userInfo);
          }));
    }
  }
  void TearDown() override {
    // The callbacks capture the fixture, so they are removed before it goes away.
    for (const auto& token : tokens_) TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    ServerRequestTest::TearDown();
  }

  static void setSettings(const tvx::Dictionary& values) {
    TVXSettings::sharedInstance()->addEntriesFromDictionary(values);
    // Without the wait, a collector created next could still read the old values.
    TVXSettings::sharedInstance()->waitForPendingWrites();
  }

  std::shared_ptr<Collected> collect(const std::shared_ptr<TVXPAWSignalCollector>& collector) {
    // The callback shares the record, so the record outlives this call. The check on the flag
    // catches a completion that runs twice.
    auto answer = std::make_shared<Collected>();
    collector->collectPAWSignalsWithCompletionHandler([answer](const std::shared_ptr<TVXSignal>& signal, const tvx::ErrorRef& error) {
      EXPECT_FALSE(answer->done);
      answer->signal = signal;
      answer->error = error;
      answer->done = true;
    });
    return answer;
  }
  void wait(const std::shared_ptr<Collected>& answer) { EXPECT_TRUE(runUntil([answer] { return answer->done; }, 20)); }

  // The notifications of one name posted so far, by their user info.
  std::vector<Value> posted(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<Value> found;
    for (const auto& [n, info] : posted_) {
      if (n == name) found.push_back(info);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Value>> posted_;
  std::vector<tvx::NotificationObserverTokenRef> tokens_;
};

TEST_F(PAWSignalCollectorTest, WithoutAKeepTimeEveryCallIsANewGeneration) {
  auto collector = TVXPAWSignalCollector::create();
  auto first = collect(collector);
  auto second = collect(collector);
  wait(first);
  wait(second);
  ASSERT_TRUE(first->signal);
  ASSERT_TRUE(second->signal);
  EXPECT_NE(first->signal->requestIdentifier(), second->signal->requestIdentifier());
  EXPECT_FALSE(collector->refreshScheduled());
  // Draining the queues first gives a stray notification the chance to arrive before its absence
  // is checked.
  runUntilIdle();
  EXPECT_TRUE(posted(TVXNotificationPAWDidAccessSignalCache).empty());
  EXPECT_TRUE(posted(TVXNotificationPAWSignalCacheUpdated).empty());
}

TEST_F(PAWSignalCollectorTest, CallersDuringARefreshShareItAndLaterOnesAreServedFromTheCache) {
  useMockTime();
  setSettings({{TVXSettingsKeyPAWSignalCacheRefreshIntervalSuccess, "30"}});
  auto collector = TVXPAWSignalCollector::create();  // prefetches
  EXPECT_TRUE(collector->refreshScheduled());
  // Both callers arrive while the prefetch is running, so they end with the same signal object and
  // a single update notification.
  auto first = collect(collector);
  auto second = collect(collector);
  wait(first);
  wait(second);
  ASSERT_TRUE(first->signal);
  EXPECT_EQ(first->signal, second->signal);
  ASSERT_EQ(posted(TVXNotificationPAWSignalCacheUpdated).size(), 1u);

  auto cached = collect(collector);
  EXPECT_FALSE(cached->done);  // asynchronously, on the main queue
  wait(cached);
  EXPECT_EQ(cached->signal, first->signal);
  auto accesses = posted(TVXNotificationPAWDidAccessSignalCache);
  // One access for each of the three collect() calls: the first came before anything was cached
  // and has no description, the third is the hit.
  ASSERT_EQ(accesses.size(), 3u);
  EXPECT_TRUE(accesses[0]["description"].isNull());
  EXPECT_EQ(accesses[2]["description"], Value("cache_hit"));
  EXPECT_TRUE(accesses[2]["latency"].isNumber());

  // The cache refreshes itself every keep time; a success keep time of 0 ends that at the next
  // refresh.
  advance(30);
  EXPECT_TRUE(runUntil([&] { return posted(TVXNotificationPAWSignalCacheUpdated).size() == 2; }, 20));
  auto refreshed = collect(collector);
  wait(refreshed);
  ASSERT_TRUE(refreshed->signal);
  EXPECT_NE(refreshed->signal, first->signal);
  // The refresh due in 30 seconds was scheduled under the old value and still runs, which makes
  // the third update. Its outcome is then kept for 0 seconds and nothing is scheduled again: 300
  // more seconds, ten old keep times, bring no fourth.
  setSettings({{TVXSettingsKeyPAWSignalCacheRefreshIntervalSuccess, "0"}});
  advance(30);
  EXPECT_TRUE(runUntil([&] { return !collector->refreshScheduled(); }, 20));
  advance(300);
  runUntilIdle();
  EXPECT_EQ(posted(TVXNotificationPAWSignalCacheUpdated).size(), 3u);
}

TEST_F(PAWSignalCollectorTest, FailuresAreKeptForTheFailureKeepTimeAndTimeOutsAnswerEveryone) {
  useMockTime();
  configure(Value::dictionary({{"failures", Value::dictionary({{"getSignals", "boom"}})}}));
  setSettings({{TVXSettingsKeyPAWSignalCacheRefreshIntervalSuccess, "30"},
               {TVXSettingsKeyPAWSignalCacheRefreshIntervalFailure, "5"},
               {TVXSettingsKeyPAWSignalCacheTimeout, "2"}});
  // The positive success time turns the cache on; for an error the failure time then replaces it,
  // hence 5 and 30 from the same settings.
  EXPECT_EQ(TVXPAWSignalCollector::keepTimeForError(true), 5);
  EXPECT_EQ(TVXPAWSignalCollector::keepTimeForError(false), 30);
  auto collector = TVXPAWSignalCollector::create();
  auto failed = collect(collector);
  wait(failed);
  ASSERT_TRUE(failed->error);
  EXPECT_FALSE(failed->signal);
  auto updates = posted(TVXNotificationPAWSignalCacheUpdated);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_TRUE(updates[0]["error"].isObject());

  auto fromCache = collect(collector);
  wait(fromCache);
  EXPECT_EQ(fromCache->error, failed->error);

  // After the failure keep time a new refresh runs; this one never answers and times out.
  configure(Value::dictionary({{"silent", Value::array({"getSignals"})}}));
  advance(5);
  auto waiting = collect(collector);  // still the old error while the refresh runs
  wait(waiting);
  EXPECT_EQ(waiting->error, failed->error);
  // Lets the refresh get under way before the clock moves by the 2 seconds it is allowed.
  runUntilIdle();
  advance(2);  // paw:signal_cache_timeout, before the generation's own time-out
  EXPECT_TRUE(runUntil([&] { return posted(TVXNotificationPAWSignalCacheUpdated).size() == 2; }, 20));
  // A time-out is kept like another failure: it has replaced the first error in the cache, so a
  // later caller gets it too.
  auto timedOut = collect(collector);
  wait(timedOut);
  ASSERT_TRUE(timedOut->error);
  EXPECT_NE(timedOut->error, failed->error);
  EXPECT_EQ(timedOut->error->localizedDescription(), "Operation timed out. Name: paw-signal-cache, timeout: 2.0 seconds.");
}

}  // namespace
