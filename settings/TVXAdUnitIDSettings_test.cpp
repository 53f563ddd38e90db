/*
 * Checks inheritance lookups, rebuilds racing between threads, and an expression that is costly to
 * match. The first two tests store a configuration in the cache and read it back through an
 * instance, relying on each lookup waiting behind the rebuilds already queued. The last one calls
 * the static table functions directly and needs neither cache nor instance.
 */
#include "settings/TVXAdUnitIDSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/Clock.h"
#include "settings/TVXCLDCache.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettingsValueConversion.h"
#include "testing/StoreTest.h"

namespace {

using tvx::Value;

class TVXAdUnitIDSettingsTest : public tvx::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The stored creation time comes from the shared clock, so with mock time a test can pass the
    // configuration's lifetime through advance() instead of waiting.
    useMockTime();
  }
  // Stores a configuration as the remote configuration source does, with a lifetime of an hour.
  static void storeConfiguration(const tvx::Dictionary& sections) {
    auto storage = TVXSQLStorage::sharedInstance();
    storage->setStringForKey(tvx::settingsDescription(tvx::Clock::shared().secondsSinceReferenceDate()),
                             TVXStorageKeyCLDCacheCreation);
    storage->setStringForKey("3600", TVXStorageKeyCLDCacheTTL);
    TVXUpdateCLDCacheWithDictionary(sections);
  }
  static Value pattern(const char* ancestor, Value including, Value excluding = Value()) {
    Value p = Value::dictionary({{"effective_ad_unit_id", ancestor}, {"including", std::move(including)}});
    // The key is left out altogether when no exclusions are given, so both shapes of a pattern can
    // be built.
    if (!excluding.isNull()) p.set("excluding", std::move(excluding));
    return p;
  }
  // The marker is an extra key that shows which element a lookup returned, for instance the first
  // or the second of two duplicates.
  static Value settings(const char* adUnitID, const char* format, const char* marker) {
    return Value::dictionary({{"ad_unit_id", adUnitID}, {"format", format}, {"marker", marker}});
  }
  static std::string marker(const std::optional<tvx::Dictionary>& settings) {
    return settings ? Value(*settings)["marker"].stringValue() : "(none)";
  }
};

TEST_F(TVXAdUnitIDSettingsTest, InheritanceTable) {
  auto recorder = recordEvents();
  storeConfiguration(
      {{TVXStorageKeyAdUnitPatterns,
        Value::dictionary(
            {{"banner", Value::array({pattern("/anc/1", Value::array({"."}), Value::array({"excluded"})),
                                      pattern("/anc/2", Value::array({"second"})),
                                      pattern("/bad", Value::array({"ok"}), Value::array({"("})),  // does not compile
                                      pattern("/none", Value::array()),                           // covers nothing
                                      Value(5)})},
             {"native", Value::array({pattern("/anc/native", Value::array({"^/n/"}), Value("not an array"))})}})},
       {TVXStorageKeyAdUnitSettings,
        Value::array({settings("/anc/1", "banner", "anc1"), settings("/own", "banner", "own"),
                      settings("/own", "banner", "duplicate"), settings("/anc/native", "native", "native"),
                      Value("not a dictionary"), Value::dictionary({{"format", "banner"}})})}});
  // Created after the configuration is stored, so the first build already reads it; the first
  // lookup below waits for that build.
  auto adUnits = TVXAdUnitIDSettings::create();

  struct Case {
    const char* adUnitID;
    const char* adType;
    std::optional<std::string> ancestor;
    const char* settings;
  };
  // In the second case /anc/2 would itself be covered by /anc/1, yet the result is "(none)", which
  // pins inheritance to one level. The anchor in "^/n/" keeps out /x/n/unit, and "." needs one
  // character, so the empty ID has no ancestor.
  const Case cases[] = {
      {"/a/second", "banner", "/anc/1", "anc1"},          // two patterns cover it: the first wins
      {"/a/excluded/second", "banner", "/anc/2", "(none)"},  // excluded from the first; the ancestor has none
      {"/a/excluded/SECOND", "banner", std::nullopt, "(none)"},  // case-sensitive
      {"/own", "banner", "/anc/1", "own"},                // own settings win, the first of two
      {"/anc/1", "banner", "/anc/1", "anc1"},
      {"/n/unit", "native", "/anc/native", "native"},     // "excluding" of another type: none
      {"/x/n/unit", "native", std::nullopt, "(none)"},
      {"/a/second", "interstitial", std::nullopt, "(none)"},
      {"", "banner", std::nullopt, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.adUnitID) + " " + c.adType);
    EXPECT_EQ(adUnits->nearestAncestorOfAdUnitIDAdType(c.adUnitID, c.adType), c.ancestor);
    EXPECT_EQ(marker(adUnits->settingsForAdUnitIDAdType(c.adUnitID, c.adType)), c.settings);
  }

  recorder->settle();
  auto errors = recorder->errorMessages();
  // The two are the pattern that does not compile and the number 5; an empty "including" list is
  // valid. The exact count also shows that the table was built once, as another build would post
  // the events again.
  EXPECT_EQ(countStartingWith(errors, "Invalid ad unit inheritance pattern. "), 2u);
  // Only the string counts here: the dictionary without an ad unit ID is skipped silently.
  EXPECT_EQ(countStartingWith(errors, "Invalid CLD settings object. Object: "), 1u);
  EXPECT_EQ(countStartingWith(errors,
                              "Multiple CLD settings found for the same ad unit / ad type pair. Ad unit ID: /own, Ad Type: banner"),
            1u);
}

TEST_F(TVXAdUnitIDSettingsTest, UpdateAndExpiryTogetherLeaveTheCurrentConfiguration) {
  auto adUnits = TVXAdUnitIDSettings::create();
  EXPECT_EQ(adUnits->settingsForAdUnitIDAdType("/u", "banner"), std::nullopt);  // nothing cached

  storeConfiguration({{TVXStorageKeyAdUnitSettings, Value::array({settings("/u", "banner", "first")})}});
  TVXPostNotification(TVXAdUnitIDSettingsRemoteConfigurationUpdateNotification, adUnits);
  // This needs a rebuild to be queued by the time the post returns; the lookup then waits behind
  // it.
  EXPECT_EQ(marker(adUnits->settingsForAdUnitIDAdType("/u", "banner")), "first");

  // New configurations and their update notifications on one thread, expiry notifications on
  // another: whichever rebuild runs last reads the last configuration. Many patterns make each
  // rebuild take a while, so that rebuilds overlap.
  tvx::Array patterns;
  // None of these expressions matches /u, so they add work to a rebuild without changing the
  // results checked.
  for (int i = 0; i < 400; ++i) patterns.push_back(pattern("/anc", Value::array({Value("^/p" + std::to_string(i) + "/")})));
  std::atomic<bool> stored{false};
  // The thread uses this test's locals by reference, so it must be joined before they go away. Its
  // own lookup in each round keeps it from piling up rebuilds without limit.
  std::thread expiries([&] {
    while (!stored.load()) {
      TVXPostNotification(TVXNotificationDidExpireRemoteConfigurationCache, adUnits);
      adUnits->settingsForAdUnitIDAdType("/u", "banner");  // waits for the queued rebuilds
    }
  });
  for (int i = 1; i <= 20; ++i) {
    storeConfiguration({{TVXStorageKeyAdUnitSettings, Value::array({settings("/u", "banner", std::to_string(i).c_str())})},
                        {TVXStorageKeyAdUnitPatterns, Value::dictionary({{"banner", patterns}})}});
    TVXPostNotification(TVXAdUnitIDSettingsRemoteConfigurationUpdateNotification, adUnits);
    // Configuration i is stored before its notification, so the rebuild that notification queues
    // reads i, and so does any expiry rebuild after it. Were the cache read before queueing, an
    // expiry could read i-1 and install it last. EXPECT rather than ASSERT lets a failure still
    // reach the join.
    EXPECT_EQ(marker(adUnits->settingsForAdUnitIDAdType("/u", "banner")), std::to_string(i));
  }
  stored = true;
  expiries.join();
  EXPECT_EQ(marker(adUnits->settingsForAdUnitIDAdType("/u", "banner")), "20");

  // The clock has not moved since the last store, so this step lands exactly at the end of the
  // 3600 second lifetime.
  advance(3600);  // the cache expires: its notifier empties the tables
  EXPECT_EQ(adUnits->settingsForAdUnitIDAdType("/u", "banner"), std::nullopt);
}

TEST_F(TVXAdUnitIDSettingsTest, ARunawayExpressionCoversNothing) {
  // /slow is listed first and would win if it matched, so getting /fast shows that the search gave
  // up on it and went on.
  auto table = TVXAdUnitIDSettings::patternTableFromConfiguration(
      {{"banner", Value::array({pattern("/slow", Value::array({"(a+)+$"})), pattern("/fast", Value::array({"a"}))})}});
  // The final "b" rules out a match at "$", but a backtracking matcher may first try every way to
  // split the 40 letters into groups, 2^39 or about 550 billion.
  std::string adUnitID(40, 'a');
  adUnitID += "b";
  EXPECT_EQ(TVXAdUnitIDSettings::nearestAncestorInTable(table, adUnitID, "banner"), "/fast");
}

}  // namespace
