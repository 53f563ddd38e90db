#include "core/TVXQueryInfoCollection.h"

#include <gtest/gtest.h>

#include "foundation/TVXErrors.h"
#include "foundation/TVXEventContext.h"
#include "platform/foundation/Clock.h"
#include "settings/TVXSettings.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::testing::PlatformTest;

TVXQueryInfoRef makeQueryInfo(const std::string& requestID) {
  return std::make_shared<TVXQueryInfo>("q-" + requestID, tvx::Dictionary{{"request_id", requestID}}, std::nullopt);
}

class QueryInfoCollectionTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
  }
  void add(const std::vector<std::string>& ids) {
    for (const auto& id : ids) collection->addQueryInfo(makeQueryInfo(id));
    collection->waitForPendingWork();
  }
  std::shared_ptr<TVXQueryInfoCollection> collection = std::make_shared<TVXQueryInfoCollection>();
};

TEST_F(QueryInfoCollectionTest, OverflowEvictsTheOldestAndAReAddReplacesTheEntry) {
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"query_info_collection_capacity", "2"}});
  auto first = makeQueryInfo("1");
  collection->addQueryInfo(first);
  add({"2", "3"});
  EXPECT_EQ(collection->count(), 2u);
  tvx::ErrorRef error;
  EXPECT_FALSE(collection->queryInfoForRequestID("1", "", 0, &error));
  EXPECT_EQ(first->context()->userInfo()["request_id"], tvx::Value("1"));

  // A second query info under ID 3 replaces the first; its ID counts twice towards the
  // capacity, so 2 goes, and one use removes every occurrence.
  auto replacement = makeQueryInfo("3");
  collection->addQueryInfo(replacement);
  collection->waitForPendingWork();
  EXPECT_FALSE(collection->queryInfoForRequestID("2", "", 0, &error));
  EXPECT_EQ(collection->queryInfoForRequestID("3", "", 0, &error), replacement);
  EXPECT_FALSE(collection->queryInfoForRequestID("3", "", 0, &error));
  EXPECT_FALSE(error);
  EXPECT_EQ(collection->count(), 0u);

  // A query info without a request ID is not stored.
  collection->addQueryInfo(std::make_shared<TVXQueryInfo>("q", tvx::Dictionary{}, std::nullopt));
  EXPECT_EQ(collection->count(), 0u);
}

TEST_F(QueryInfoCollectionTest, RenderRules) {
  add({"single", "multi", "zero"});
  tvx::ErrorRef error;
  // Without a render ID: once, then gone without an error.
  EXPECT_TRUE(collection->queryInfoForRequestID("single", "", 3, &error));
  EXPECT_FALSE(collection->queryInfoForRequestID("single", "", 3, &error));
  EXPECT_FALSE(error);
  // A maximum of 0 with a render ID: once.
  EXPECT_TRUE(collection->queryInfoForRequestID("zero", "a", 0, &error));
  EXPECT_FALSE(collection->queryInfoForRequestID("zero", "b", 0, &error));
  EXPECT_FALSE(error);
  // A maximum of 3: a, b stay; a again is refused; c uses it up.
  EXPECT_TRUE(collection->queryInfoForRequestID("multi", "a", 3, &error));
  EXPECT_TRUE(collection->queryInfoForRequestID("multi", "b", 3, &error));
  EXPECT_FALSE(collection->queryInfoForRequestID("multi", "a", 3, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), TVXErrorDomain);
  EXPECT_EQ(error->code(), 11);
  EXPECT_EQ(error->localizedDescription(), "The ad string has already been rendered.");
  error.reset();
  EXPECT_TRUE(collection->queryInfoForRequestID("multi", "c", 3, &error));
  EXPECT_FALSE(collection->queryInfoForRequestID("multi", "d", 3, &error));
  EXPECT_FALSE(error);
}

TEST_F(QueryInfoCollectionTest, AQueryInfoExactlyItsTimeToLiveOldIsNotYetExpired) {
  // Creation on a whole second of the boot clock, so that its age in seconds is exact.
  auto& clock = tvx::Clock::shared();
  const uint64_t toWholeSecond = 1'000'000'000 - clock.nanosecondsSinceBoot() % 1'000'000'000;
  clock.advance((static_cast<double>(toWholeSecond) + 0.5) / 1e9);
  ASSERT_EQ(clock.nanosecondsSinceBoot() % 1'000'000'000, 0u);
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"query_info_ttl", "10"}});
  auto info = makeQueryInfo("r");
  clock.advance(10);
  EXPECT_FALSE(info->isExpired());
  clock.advance(0.001);
  EXPECT_TRUE(info->isExpired());
}

TEST_F(QueryInfoCollectionTest, ExpiryOnTheBootClockRemovesOnlyTheOldestRun) {
  auto old = makeQueryInfo("old");
  collection->addQueryInfo(old);
  add({"second"});
  // Just under the time to live (an exact sum of clock readings is subject to rounding).
  tvx::Clock::shared().advance(3599.5);
  EXPECT_FALSE(old->isExpired());
  add({"fresh"});
  tvx::Clock::shared().advance(1);
  EXPECT_TRUE(old->isExpired());
  // An expired entry is found by a lookup made before a clean-up; the clean-up after it removes
  // the other expired entry at the front and stops at the fresh one.
  tvx::ErrorRef error;
  EXPECT_EQ(collection->queryInfoForRequestID("old", "r", 5, &error), old);
  collection->waitForPendingWork();
  EXPECT_EQ(collection->count(), 1u);
  EXPECT_TRUE(collection->queryInfoForRequestID("fresh", "", 0, &error));
}

}  // namespace
