/*
 * Runs the manager against the real suite keys under a mock clock, so dates can be compared
 * exactly. Tests put values straight into the suite to play an earlier launch, build a manager
 * that loads them, then check both what it returns and what is left in the suite. They cover
 * expiry, the storage permission, imports and the main-thread rule.
 */
#include "signals/TVXPAIDManager.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;

class TVXPAIDManagerTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
    // A second handle on the manager's suite, to see its writes from outside.
    suite_ = tvx::UserDefaults::create(TVXPAIDUserDefaultsSuiteName);
  }
  Value stored(const char* key) const { return suite_->objectForKey(key); }
  // Writes the pair under literal keys, past the manager, so a change of key names in the manager
  // would show up here.
  void storeV1(const std::string& identifier, tvx::Date date) {
    suite_->setObject(Value(identifier), "paid");
    suite_->setObject(Value(date), "paid_timestamp");
  }
  std::shared_ptr<tvx::UserDefaults> suite_;
};

TEST(TVXPAIDIdentifierTest, EqualStringAndDateMeanEqualAndTheSameHash) {
  TVXPAIDIdentifier made;
  EXPECT_EQ(made.identifier().size(), 36u);
  // Parsing and printing again gives the canonical form, which equals the text only if it was
  // canonical already.
  EXPECT_EQ(made.identifier(), tvx::UUID::parse(made.identifier())->uuidString());  // upper case
  TVXPAIDIdentifier copy(made.identifier(), made.timestamp());
  EXPECT_EQ(copy, made);
  EXPECT_EQ(copy.hash(), made.hash());
  EXPECT_NE(TVXPAIDIdentifier(made.identifier(), made.timestamp().addingTimeInterval(1)), made);
  EXPECT_NE(TVXPAIDIdentifier(), made);
}

TEST_F(TVXPAIDManagerTest, IdentifiersExpireAfterTheirTTLAndFutureDatesMoveToNow) {
  const tvx::Date now = tvx::Date::now();
  // With a ttl of 10, ages 9 and 10 are kept and 11 is replaced, since only more than ttl counts
  // as expired. The date an hour ahead keeps its text.
  struct Case {
    double age;  // seconds before now (negative: in the future)
    bool kept;
  } cases[] = {{9, true}, {10, true}, {11, false}, {-3600, true}};
  for (const auto& c : cases) {
    storeV1("STORED", now.addingTimeInterval(-c.age));
    // Stored values are read only in the constructor, so each case needs its own manager.
    TVXPAIDManager manager;
    TVXPAIDIdentifier got = manager.PAIDV1WithTTL(10);
    EXPECT_EQ(got.identifier() == "STORED", c.kept) << c.age;
    // Only a kept identifier from the past retains its date; a new one and one from the future are
    // both dated now.
    EXPECT_EQ(got.timestamp(), c.kept && c.age > 0 ? now.addingTimeInterval(-c.age) : now) << c.age;
    EXPECT_EQ(manager.PAIDV1WithTTL(10), got) << c.age;  // asked again: the same
  }
}

TEST_F(TVXPAIDManagerTest, NothingIsWrittenUntilStorageIsAllowedAndForbiddingDropsBoth) {
  storeV1("STORED", tvx::Date::now());
  suite_->setObject(Value("x"), "paid_salt");
  suite_->setObject(Value("V2"), "paid_v2");  // no date: not loaded
  TVXPAIDManager manager;
  EXPECT_TRUE(stored("paid_salt").isNull());  // older layout removed at start
  ASSERT_TRUE(manager.PAIDV1());
  EXPECT_FALSE(manager.PAIDV2());

  // Stored identifiers are used, but any change removes them from the suite.
  advance(20);
  // 20 seconds have passed against a ttl of 10, so the stored one is replaced in memory, and its
  // keys go because storage is still forbidden.
  TVXPAIDIdentifier v1 = manager.PAIDV1WithTTL(10);
  EXPECT_NE(v1.identifier(), "STORED");
  EXPECT_TRUE(stored("paid").isNull());
  EXPECT_TRUE(stored("paid_timestamp").isNull());
  TVXPAIDIdentifier v2 = manager.PAIDV2WithTTL(10);
  // The undated "V2" goes too: making a version 2 identifier while storage is forbidden removes
  // its keys.
  EXPECT_TRUE(stored("paid_v2").isNull());

  manager.setStorageAllowed(true);
  // Allowing storage writes the identifiers made in the meantime, not new ones.
  EXPECT_EQ(stored("paid"), Value(v1.identifier()));
  EXPECT_EQ(stored("paid_timestamp"), Value(v1.timestamp()));
  EXPECT_EQ(stored("paid_v2"), Value(v2.identifier()));
  manager.resetPAIDV1();
  EXPECT_TRUE(stored("paid").isNull());
  // Resetting version 1 leaves version 2 alone.
  EXPECT_EQ(manager.PAIDV2WithTTL(10), v2);

  manager.setPAIDV2UserEnabled(false);
  manager.setStorageAllowed(false);
  EXPECT_TRUE(stored("paid_v2").isNull());
  EXPECT_NE(manager.PAIDV2WithTTL(10), v2);  // the old one is gone
  EXPECT_FALSE(manager.PAIDV2UserEnabled());  // the switch stays
  EXPECT_EQ(stored("paid_v2_user_enabled"), Value("0"));
}

TEST_F(TVXPAIDManagerTest, ImportsOnlyIntoAnEmptySlotAndAFalseSwitchTurnsItOff) {
  TVXPAIDManager manager;
  EXPECT_TRUE(manager.PAIDV2UserEnabled());  // missing reads as on
  const TVXPAIDIdentifier older("OLDER", tvx::Date::now());
  manager.importPAIDDataWithV1Identifier(older);
  // The slot is taken by now, so this second identifier is ignored.
  manager.importPAIDDataWithV1Identifier(TVXPAIDIdentifier());
  EXPECT_EQ(manager.PAIDV1(), older);
  // Importing none leaves the slot empty, which is why the import of `older` below still lands.
  manager.importPAIDDataWithV2IdentifierV2UserEnabled(std::nullopt, true);
  EXPECT_TRUE(manager.PAIDV2UserEnabled());
  manager.importPAIDDataWithV2IdentifierV2UserEnabled(older, false);
  EXPECT_EQ(manager.PAIDV2(), older);
  EXPECT_FALSE(manager.PAIDV2UserEnabled());
  manager.importPAIDDataWithV2IdentifierV2UserEnabled(std::nullopt, true);  // true changes nothing
  EXPECT_FALSE(manager.PAIDV2UserEnabled());
}

TEST_F(TVXPAIDManagerTest, TheStoreIsReachedOnlyFromTheMainThread) {
  // Without the checks the statements below would not die, and the test would fail.
  if (!tvx::kThreadChecksEnabled) GTEST_SKIP() << "thread checks are compiled out of this build";
  // The death statements start threads; this style runs each in a newly started process instead of
  // a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TVXPAIDManager manager;
  EXPECT_DEATH(std::thread([&] { manager.PAIDV1WithTTL(10); }).join(), "must run on the main thread");
  EXPECT_DEATH(std::thread([&] { manager.setStorageAllowed(true); }).join(), "must run on the main thread");
  // Construction alone is enough to trip the check.
  EXPECT_DEATH(std::thread([] { TVXPAIDManager other; }).join(), "must run on the main thread");
  manager.PAIDV1WithTTL(10);  // fine on the main thread
}

}  // namespace
