/*
 * Drives the cache with a mock clock and the real SQL storage. A helper stores the two times and
 * then a dictionary, and an observer counts expiry notifications. The tests move the clock to
 * check availability at its limits, which timers post and which stay silent, which keys are
 * refused, and that a reset empties the sections only once.
 */
#include "settings/TVXCLDCache.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/Clock.h"
#include "settings/TVXApplicationHooks.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettingsValueConversion.h"
#include "testing/StoreTest.h"

namespace {

class TVXCLDCacheTest : public tvx::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Comes before anything is stored, so creation times and timers follow the clock that
    // advance() moves.
    useMockTime();
    token_ = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationDidExpireRemoteConfigurationCache, nullptr, nullptr, [this](const tvx::Notification&) { ++expiries_; });
  }
  void TearDown() override {
    // The observer block captures this fixture and must be gone before the fixture is.
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token_);
    StoreTest::TearDown();
  }
  static double now() { return tvx::Clock::shared().secondsSinceReferenceDate(); }
  // Stores a configuration as the remote configuration source does.
  static void store(double age, const std::string& lifetime, const tvx::Dictionary& sections = {}) {
    auto storage = TVXSQLStorage::sharedInstance();
    // The creation time lies the given age in the past, so store(3599, "3600") leaves one second
    // to live. Both times are written before the update, which arms its timer from them.
    storage->setStringForKey(tvx::settingsDescription(now() - age), TVXStorageKeyCLDCacheCreation);
    storage->setStringForKey(lifetime, TVXStorageKeyCLDCacheTTL);
    TVXUpdateCLDCacheWithDictionary(sections);
  }

  std::atomic<int> expiries_{0};
  tvx::NotificationObserverTokenRef token_;
};

TEST_F(TVXCLDCacheTest, AvailabilityTable) {
  EXPECT_FALSE(TVXIsCLDCacheAvailable());  // nothing stored
  EXPECT_TRUE(TVXCLDAdUnitSettings().empty());
  struct Case {
    const char* name;
    double age;  // seconds since the creation time; negative: the clock was set back
    const char* lifetime;
    bool available;
  };
  // The first two cases sit on either side of the limit: 3599 is below 3600, while 3600 itself is
  // already too late. An unreadable lifetime ends like a zero one, and a huge one must not be
  // mistaken for a missing one.
  const Case cases[] = {
      {"fresh", 3599, "3600", true},
      {"expires exactly at creation plus lifetime", 3600, "3600", false},
      {"expired", 7200, "3600", false},
      {"zero lifetime", 0, "0", false},
      {"clock set back before creation", -10, "3600", false},
      {"negative lifetime never expires", 1e9, "-1", true},
      {"lifetime too long for a timer", 5, "1e300", true},
      {"lifetime out of the double range", 5, "1e999", true},
      {"unreadable lifetime", 5, "soon", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round overwrites the times of the last one, but the timers armed by earlier rounds stay
    // pending until the clock moves at the end.
    store(c.age, c.lifetime);
    EXPECT_EQ(TVXIsCLDCacheAvailable(), c.available);
  }
  advance(200.0 * 365 * 24 * 3600);  // every armed notifier has fired by now, none crashed
}

TEST_F(TVXCLDCacheTest, SectionsAreStoredAsTextAndReadWhileAvailable) {
  store(0, "3600",
        {{TVXStorageKeyAdUnitSettings, tvx::Value::array({tvx::Value::dictionary({{"ad_unit_id", "x"}})})},
         {TVXStorageKeyAdUnitPatterns, tvx::Value::dictionary({{"p", 1}})},
         {TVXStorageKeyCLDExtraSignals, "sig"},
         {"count", 5},
         {"flag", true}});
  auto storage = TVXSQLStorage::sharedInstance();
  // Numbers and booleans come back as text: 5 as "5" and true as "1".
  EXPECT_EQ(storage->stringForKey("count"), "5");
  EXPECT_EQ(storage->stringForKey("flag"), "1");
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyAdUnitPatterns), R"({"p":1})");
  EXPECT_EQ(tvx::Value(TVXCLDAdUnitSettings()), tvx::Value::array({tvx::Value::dictionary({{"ad_unit_id", "x"}})}));
  EXPECT_EQ(tvx::Value(TVXCLDAdUnitPatterns()), tvx::Value::dictionary({{"p", 1}}));
  // This section was never stored, so it reads as empty although the cache is available.
  EXPECT_TRUE(TVXCLDInitializerSettings().empty());
  // The cache was created at age 0, so this lands exactly on the expiry, which already counts as
  // expired.
  advance(3600);
  EXPECT_TRUE(TVXCLDAdUnitSettings().empty());  // expired: empty sections
  EXPECT_EQ(expiries_.load(), 1);
}

TEST_F(TVXCLDCacheTest, KeysOfOtherComponentsAreSkippedWithAnErrorEvent) {
  auto storage = TVXSQLStorage::sharedInstance();
  // Two reserved keys get a value first, so that an overwrite would show as a changed text and not
  // just as a new one.
  storage->setStringForKey("0", TVXStorageKeyTestModeEnabled);
  storage->setStringForKey("3", TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates);
  auto recorder = recordEvents();
  // Five of these keys are reserved and two are free. The refused ones come first and last among
  // the reserved group, so the free entries after them also show that a refusal does not end the
  // loop.
  store(0, "3600",
        {{TVXStorageKeyTestModeEnabled, "1"},
         {TVXStorageKeyIsDeviceLinked, true},
         {TVXStorageKeyPrivacyConfiguration, tvx::Value::dictionary({{"ad_storage", "granted"}})},
         {TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates, 0},
         {TVXStorageKeyCLDCacheTTL, "-1"},
         {TVXStorageKeyCLDExtraSignals, "sig"},
         {"server_section", "kept"}});
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyTestModeEnabled), "0");
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyIsDeviceLinked), "");
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyPrivacyConfiguration), "");
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates), "3");
  // Had the "-1" been stored, the cache would never expire.
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyCLDCacheTTL), "3600");
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyCLDExtraSignals), "sig");
  EXPECT_EQ(storage->stringForKey("server_section"), "kept");
  // The recorder has to settle before its messages are counted.
  recorder->settle();
  // One event for each of the five reserved keys: test mode, linked device, privacy, app starts
  // and lifetime.
  EXPECT_EQ(countStartingWith(recorder->errorMessages(), "Remote configuration key is reserved for other storage. Key: "), 5u);
  EXPECT_EQ(countStartingWith(recorder->errorMessages(), "Remote configuration key is reserved for other storage. Key: cld_cache_ttl"), 1u);
}

TEST_F(TVXCLDCacheTest, ExpiryNotificationFiresOnceAtTheLatestExpiry) {
  // One second is left. After 0.5 seconds nothing has fired; after 1.1 in total the expiry has
  // passed.
  store(3599, "3600");
  advance(0.5);
  EXPECT_EQ(expiries_.load(), 0);
  advance(0.6);
  EXPECT_EQ(expiries_.load(), 1);

  // A configuration stored again before the first expiry: only the second notifier posts.
  store(0, "100");
  advance(50);
  // Stored at second 50 of this part, so the expiry moves from 100 to 150 while the first timer
  // still waits for 100.
  store(0, "100");
  advance(60);  // the first notifier finds the newer cache available
  EXPECT_EQ(expiries_.load(), 1);
  // The clock is now at 150, where the second timer finds the cache expired and posts.
  advance(40);
  EXPECT_EQ(expiries_.load(), 2);

  store(0, "-1");  // never expires: nothing armed
  // Asks directly as well, to show that a negative lifetime arms nothing on this path either.
  TVXCreateCLDCacheDidExpireNotifier();
  advance(1e6);
  EXPECT_EQ(expiries_.load(), 2);

  // Too long for a timer: armed for the longest delay, which finds the cache still available.
  store(0, "1e300");
  // Goes past the century at which the shortened timer fires, so that its silence is really
  // tested.
  advance(150.0 * 365 * 24 * 3600);
  EXPECT_TRUE(TVXIsCLDCacheAvailable());
  EXPECT_EQ(expiries_.load(), 2);
}

TEST_F(TVXCLDCacheTest, ResetEmptiesTheSectionsOnceAndKeepsTheTimes) {
  store(0, "3600", {{TVXStorageKeyAdapterSettings, tvx::Value::array({1})}, {TVXStorageKeyInitializerSettings, tvx::Value::dictionary({{"a", 1}})}});
  // Set after the configuration is stored; storing does not ask the decision, so the sections are
  // still full when the next line reads one.
  tvx::setPersistentStateResetDecision([](const std::shared_ptr<TVXSettings>&) { return true; });
  // This read does the clearing itself and then finds its own section empty.
  EXPECT_TRUE(TVXCLDAdapterSettings().empty());
  auto storage = TVXSQLStorage::sharedInstance();
  // Only two of the five sections were stored above, so finding "[]" and "{}" under the other keys
  // shows that the clearing wrote them all.
  for (const char* key : {TVXStorageKeyAdapterSettings, TVXStorageKeyAdUnitSettings, TVXStorageKeySignalAdapters}) EXPECT_EQ(storage->stringForKey(key), "[]");
  for (const char* key : {TVXStorageKeyAdUnitPatterns, TVXStorageKeyInitializerSettings}) EXPECT_EQ(storage->stringForKey(key), "{}");
  EXPECT_TRUE(TVXIsCLDCacheAvailable());
  // A later configuration is not emptied again.
  TVXUpdateCLDCacheWithDictionary({{TVXStorageKeySignalAdapters, tvx::Value::array({"s"})}});
  // The decision still says yes, but the clearing has already run in this launch, so the new
  // section survives the read.
  EXPECT_EQ(tvx::Value(TVXCLDSignalAdapterSettings()), tvx::Value::array({"s"}));
}

}  // namespace
