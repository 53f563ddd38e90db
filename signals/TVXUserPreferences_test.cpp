/*
 * Runs real instances against storage, settings and user defaults, then checks what a request
 * would carry and what is left stored. Work hops between the main, lock and global queues, so the
 * helpers let the loops settle before anything is asserted. Within a test, the timestamps given to
 * apply() must not fall unless the rejection of older updates is the point. Several tests create a
 * second instance on the same storage to stand for a restart.
 */
#include "signals/TVXUserPreferences.h"

#include "TavrixMobileAds/TVXMobileAds.h"
#include "TavrixMobileAds/TVXRequestConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "core/TVXApplication.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "foundation/TVXTime.h"
#include "interaction_signals/InteractionSignals.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "signals/TVXPAIDManager.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

class TVXUserPreferencesTest : public tvx::testing::SignalsTest {
 protected:
  // Empties the two texts an instance loads at start, so a test begins with the default
  // configuration and no snapshot of the user defaults.
  void SetUp() override {
    SignalsTest::SetUp();
    auto storage = TVXSQLStorage::sharedInstance();
    storage->setSynchronousStringForKey("", TVXStorageKeyPrivacyConfiguration);
    storage->setSynchronousStringForKey("", TVXStorageKeyCachedUserDefaults);
  }

  // Uses create() and not the shared instance, so a test can start several in a row. The wait lets
  // the main-queue half of start(), migrations included, finish first.
  std::shared_ptr<TVXUserPreferences> started() {
    auto preferences = TVXUserPreferences::create();
    EXPECT_TRUE(runUntilIdle());
    return preferences;
  }

  // The wait covers the hop to the lock queue and the follow-up work on the main and global
  // queues, so side effects can be checked on return.
  void apply(const std::shared_ptr<TVXUserPreferences>& p, std::optional<Dictionary> configuration, double timestamp) {
    p->setPreferencesConfigurationTimestamp(std::move(configuration), timestamp);
    EXPECT_TRUE(runUntilIdle());
  }

  Dictionary entries(const std::shared_ptr<TVXUserPreferences>& p) {
    // Shared with the completion, so a completion arriving after the wait has given up still
    // writes to live memory.
    auto d = std::make_shared<std::optional<Dictionary>>();
    p->signalsWithCompletionHandler([d](std::shared_ptr<TVXStaticSignal> s) { *d = s->dictionary(); });
    EXPECT_TRUE(runUntil([&] { return d->has_value(); }));
    return d->value_or(Dictionary());
  }
  // The synchronous write makes sure the value is in place before the next instance or request
  // reads it.
  static void store(const std::string& value, std::string_view key) {
    TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(value, key);
  }
  static std::string stored(std::string_view key) { return TVXSQLStorage::sharedInstance()->stringForKey(key); }
};

TEST_F(TVXUserPreferencesTest, PrivacyConfigurationDecidesWhetherIdentifiersAreAllowed) {
  auto p = started();
  EXPECT_FALSE(p->identifiersAllowed());  // built-in default: tvx_idless "1"
  EXPECT_EQ(entries(p)["client_purpose_one"], Value(0));
  struct Case {
    std::optional<Dictionary> configuration;
    bool allowed;
  };
  // The rows run on one instance, each replacing the one before. The last drops a configuration
  // that allowed identifiers, so its false can only come from the default being back in force.
  const Case cases[] = {
      {Dictionary{{"ad_storage", "granted"}}, true},
      {Dictionary{{"tvx_idless", "0"}}, true},
      {Dictionary{{"tvx_idless", "1"}}, false},
      {Dictionary{{"tvx_idless", true}}, false},
      {Dictionary{{"tvx_idless", 0}}, true},
      {std::nullopt, false},  // dropped: the default applies
  };
  // Grows with each row, because an update older than the last applied one would be ignored and
  // the row would test nothing.
  double timestamp = 1;
  for (const auto& c : cases) {
    apply(p, c.configuration, timestamp++);
    EXPECT_EQ(p->identifiersAllowed(), c.allowed) << (&c - cases);
    EXPECT_EQ(entries(p)["client_purpose_one"], Value(c.allowed ? 1 : 0));
  }
}

// One cookie belongs to the listed URL's host and one does not; only the first may disappear, and
// only in the row that forbids identifiers.
TEST_F(TVXUserPreferencesTest, CookiesOfTheListedURLsGoOnlyWhenIdentifiersAreNotAllowed) {
  tvx::setSettingValueForKey(tvx::settings::URLStringArrayToClearCookies, Value(R"(["http://c.example/"])"));
  tvx::setSettingValueForKey(tvx::settings::RemoveWebviewCookiesOnDelete, Value("0"));
  auto p = started();
  auto http = tvx::HTTPCookieStorage::shared();
  struct Case {
    Dictionary configuration;
    bool kept;
  };
  // The second row adds an unrelated key so that it differs from the first and is really applied;
  // an equal configuration would return early and prove nothing about cookies.
  const Case cases[] = {
      {Dictionary{{"tvx_idless", "0"}}, true},
      {Dictionary{{"tvx_idless", "0"}, {"ad_storage", "granted"}}, true},
      {Dictionary{{"tvx_idless", "1"}}, false},
  };
  double timestamp = 1;
  for (const auto& c : cases) {
    // Puts both cookies back for each row, so a result does not depend on what an earlier row
    // removed.
    http->setCookies({{.name = "listed", .domain = "c.example"}, {.name = "other", .domain = "d.example"}});
    apply(p, c.configuration, timestamp++);
    std::vector<std::string> left;
    for (const auto& cookie : http->cookies()) left.push_back(cookie.name);
    // Sorted so that the comparison does not depend on the order in which the cookies are
    // returned.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.kept ? (std::vector<std::string>{"listed", "other"}) : (std::vector<std::string>{"other"}))
        << (&c - cases);
  }
}

TEST_F(TVXUserPreferencesTest, OlderUpdatesAreIgnoredAndEqualTimestampsWin) {
  auto p = started();
  apply(p, Dictionary{{"tvx_idless", "0"}}, 20);
  apply(p, Dictionary{{"tvx_idless", "1"}}, 10);
  // The update at 10 came after the one at 20 and was rejected, so "0" still applies.
  EXPECT_TRUE(p->identifiersAllowed());
  // Same timestamp as the last applied update: only strictly older ones are rejected, so this one
  // takes effect.
  apply(p, Dictionary{{"tvx_idless", "1"}}, 20);
  EXPECT_FALSE(p->identifiersAllowed());
}

TEST_F(TVXUserPreferencesTest, ConfigurationSurvivesARestartButNotMalformedText) {
  apply(started(), Dictionary{{"tvx_idless", "0"}, {"ad_storage", "granted"}}, 5);
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(
      TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyPrivacyConfiguration), TVXStorageKeyPrivacyConfiguration);
  // This instance receives no update of its own, so what it reports must have been loaded from
  // storage.
  auto restarted = started();
  EXPECT_EQ(Value(restarted->preferencesConfiguration()), Value::dictionary({{"tvx_idless", "0"}, {"ad_storage", "granted"}}));
  EXPECT_TRUE(restarted->identifiersAllowed());

  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey("{not json", TVXStorageKeyPrivacyConfiguration);
  // Text that does not parse counts as no configuration, and the default, which forbids
  // identifiers, applies.
  EXPECT_FALSE(started()->identifiersAllowed());
}

TEST_F(TVXUserPreferencesTest, WatchedUserDefaultsChangesDropTheServerConfigurationOnce) {
  auto p = started();
  // Uses the real time since boot because the drop below is stamped with it. A made-up larger
  // timestamp would make the drop look older, and it would be ignored.
  apply(p, Dictionary{{"tvx_idless", "0"}}, tvx::Clock::shared().secondsSinceBoot());
  ASSERT_TRUE(p->identifiersAllowed());
  auto defaults = tvx::UserDefaults::standard();
  // Three changes within one turn of the main loop make one update.
  defaults->setObject(Value("1"), "IABTCF_PurposeConsents");
  defaults->setObject(Value("10"), "IABTCF_PurposeConsents");
  defaults->setObject(Value("101"), "IABTCF_PurposeConsents");
  ASSERT_TRUE(runUntilIdle());
  // The server's "0" is gone and the default's "1" applies again.
  EXPECT_FALSE(p->identifiersAllowed());
  // The snapshot is written when the merged update runs, so it holds the last of the three values.
  EXPECT_EQ(Value(TVXCachedUserDefaults()), Value::dictionary({{"IABTCF_PurposeConsents", "101"}}));
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyPrivacyConfiguration), "");
}

TEST_F(TVXUserPreferencesTest, AChangeWhileNotRunningDropsTheConfigurationAtStart) {
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(R"({"tvx_idless":"0"})", TVXStorageKeyPrivacyConfiguration);
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(R"({"IABTCF_PurposeConsents":"1"})",
                                                              TVXStorageKeyCachedUserDefaults);
  // The snapshot says "1" and the defaults now say "0", which the check at start must notice
  // although no change notification reached this instance.
  tvx::UserDefaults::standard()->setObject(Value("0"), "IABTCF_PurposeConsents");
  EXPECT_FALSE(started()->identifiersAllowed());

  // Unchanged: the stored configuration stays.
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(R"({"tvx_idless":"0"})", TVXStorageKeyPrivacyConfiguration);
  // Only the configuration was put back. The first start had already rewritten the snapshot to
  // "0", which now matches the defaults, so nothing is dropped.
  EXPECT_TRUE(started()->identifiersAllowed());
}

TEST_F(TVXUserPreferencesTest, RequestEntriesCarryTheIdentifiersTheSettingsAllow) {
  tvx::Device::setIdentifierForVendorForTesting(tvx::UUID::parse("12345678-1234-1234-1234-123456789ABC"));
  auto p = started();
  auto d = entries(p);
  EXPECT_EQ(d["auth_status"], Value(-1));
  // There is no "rdid" because no device identifier is available here, while "is_lat" and "idtype"
  // are sent regardless.
  EXPECT_EQ(d["pii"], Value::dictionary({{"is_lat", "1"}, {"idtype", "idfa"}, {"vid", "12345678-1234-1234-1234-123456789ABC"}}));
  tvx::setSetting(tvx::settings::EnableIDFAAndLATSignals, false);
  tvx::setSetting(tvx::settings::EnableIDFV, false);
  // With both settings off the group would be empty, and an empty group is left out altogether.
  EXPECT_FALSE(entries(p).contains("pii"));
}

// Separates three things that are easy to mix up: the configuration decides what is persisted, the
// settings decide which versions are read, and the publisher's switch affects version 2 alone.
TEST_F(TVXUserPreferencesTest, WhichIdentifiersARequestCarries) {
  struct Case {
    const char* idless;  // the server configuration's "tvx_idless"
    bool v1Enabled, v2Enabled;
    const char* publisher;  // stored publisher switch ("" never set)
    // Expected: identifiers allowed (and so persisted), which identifiers are sent, and the
    // publisher switch sent (null: absent).
    bool allowed, v1, v2;
    Value publisherEntry;
  } cases[] = {
      {"0", true, true, "", true, true, true, Value()},
      {"1", true, true, "", false, true, true, Value()},
      {"0", false, true, "", true, false, true, Value()},
      {"0", true, false, "0", true, true, false, Value()},
      {"0", true, true, "0", true, true, false, Value(false)},
      {"1", true, true, "1", false, true, true, Value(true)},
      {"0", false, false, "1", true, false, false, Value()},
  };
  // Opens the identifier store's own suite, to see what was persisted and not only what was sent.
  auto suite = tvx::UserDefaults::create(TVXPAIDUserDefaultsSuiteName);
  auto p = started();
  double timestamp = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    tvx::setSetting(tvx::settings::EnablePerAppIdentifier, c.v1Enabled);
    tvx::setSetting(tvx::settings::EnablePerAppIdentifierV2, c.v2Enabled);
    // Written straight to storage, because the setter would also reset version 2 when turning it
    // off.
    store(c.publisher, TVXStorageKeyPerAppIdentifierV2PublisherEnabled);
    apply(p, Dictionary{{"tvx_idless", c.idless}}, timestamp++);
    auto d = entries(p);
    EXPECT_EQ(d["client_purpose_one"], Value(c.allowed));
    EXPECT_EQ(d.contains("pauid") && d.contains("pauid_tm"), c.v1);
    EXPECT_EQ(d.contains("pauid_v2") && d.contains("pauid_tm_v2"), c.v2);
    // The user's switch follows the version 2 setting alone. It is reported even where the
    // publisher's switch keeps the identifier itself out.
    EXPECT_EQ(d.contains("pauid_user_enabled"), c.v2Enabled);
    // A missing entry reads as a null value, which equals the expected Value(). In the fourth row
    // "0" is stored but not sent, since version 2 is off.
    EXPECT_EQ(d["pauid_pub_enabled"], c.publisherEntry);
    EXPECT_EQ(TVXPAIDManager::sharedInstance()->storageAllowed(), c.allowed);
    // Identifiers are still sent in these rows, but nothing may remain in the suite.
    if (!c.allowed) {
      EXPECT_TRUE(suite->objectForKey("paid").isNull());
    }
    if (c.allowed && c.v1) {
      EXPECT_TRUE(suite->objectForKey("paid").isString());
    }
    if (c.v1) {
      // The identifier sent is the one the store holds, not one made up for the request.
      EXPECT_EQ(d["pauid"], Value(TVXPAIDManager::sharedInstance()->PAIDV1()->identifier()));
    }
  }
}

TEST_F(TVXUserPreferencesTest, IdentifiersLastAcrossRequestsUntilResetOrThePublisherTurnsVersion2Off) {
  auto p = started();
  apply(p, Dictionary{{"tvx_idless", "0"}}, 1);
  auto first = entries(p);
  auto second = entries(p);
  EXPECT_EQ(second["pauid"], first["pauid"]);
  EXPECT_EQ(second["pauid_v2"], first["pauid_v2"]);
  EXPECT_EQ(second["pauid_tm"], first["pauid_tm"]);
  EXPECT_EQ(first["pauid_user_enabled"], Value(true));

  // The app's switch on the request configuration reaches the user preferences.
  TVXMobileAds::sharedInstance()->requestConfiguration()->setPublisherFirstPartyIDEnabled(false);  // never set: resets v2
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(stored(TVXStorageKeyPerAppIdentifierV2PublisherEnabled), "0");
  EXPECT_EQ(p->PAUIDEnabledByPublisher(), std::optional<bool>(false));
  // Turning the switch off discards version 2 at once, before any further request is built.
  EXPECT_FALSE(TVXPAIDManager::sharedInstance()->PAIDV2());
  auto off = entries(p);
  EXPECT_FALSE(off.contains("pauid_v2"));
  EXPECT_EQ(off["pauid_pub_enabled"], Value(false));
  // The publisher's switch leaves version 1 untouched.
  EXPECT_EQ(off["pauid"], first["pauid"]);

  p->setPAUIDEnabledByPublisher(true);
  p->setPAUIDEnabledByUser(false);
  ASSERT_TRUE(runUntilIdle());
  auto on = entries(p);
  EXPECT_TRUE(on.contains("pauid_v2"));
  // The earlier identifier was reset when the publisher switched it off, so switching back on
  // yields a new one and not the old one.
  EXPECT_NE(on["pauid_v2"], first["pauid_v2"]);
  // The user's choice is only reported: version 2 is still sent with it off.
  EXPECT_EQ(on["pauid_user_enabled"], Value(false));

  p->resetPAUID();
  ASSERT_TRUE(runUntilIdle());
  auto reset = entries(p);
  EXPECT_NE(reset["pauid"], first["pauid"]);
  EXPECT_NE(reset["pauid_v2"], on["pauid_v2"]);
}

// Plants values in the older storage layout, starts an instance to migrate them, then restarts to
// show that the migrated switch does not override a newer choice.
TEST_F(TVXUserPreferencesTest, OlderIdentifiersMoveIntoTheStoreAndTheUsersLaterChoiceStays) {
  store("OLD-V1", TVXStorageKeyPerAppIdentifier);
  store("100.5", TVXStorageKeyPerAppIdentifierTimestamp);
  store("OLD-V2", TVXStorageKeyPerAppIdentifierV2);
  // An empty timestamp must become the reference date, second 0, and must not stop the identifier
  // from moving.
  store("", TVXStorageKeyPerAppIdentifierTimestampV2);
  store("0", TVXStorageKeyPerAppIdentifierV2UserEnabled);
  auto p = started();
  ASSERT_TRUE(runUntilIdle());
  auto paid = TVXPAIDManager::sharedInstance();
  EXPECT_EQ(paid->PAIDV1(), TVXPAIDIdentifier("OLD-V1", tvx::Date::fromTimeIntervalSinceReferenceDate(100.5)));
  EXPECT_EQ(paid->PAIDV2(), TVXPAIDIdentifier("OLD-V2", tvx::Date::fromTimeIntervalSinceReferenceDate(0)));
  EXPECT_FALSE(paid->PAIDV2UserEnabled());
  for (const char* key : {TVXStorageKeyPerAppIdentifier, TVXStorageKeyPerAppIdentifierV2,
                          TVXStorageKeyPerAppIdentifierV2UserEnabled}) {
    // The user's switch is emptied only after the store reports a successful synchronize, so this
    // also shows that the write went through.
    EXPECT_EQ(stored(key), "") << key;
  }

  // The user turns it on; the next start keeps that choice.
  p->setPAUIDEnabledByUser(true);
  ASSERT_TRUE(runUntilIdle());
  p.reset();
  // Stands for a process restart: the first instance is released, then the shared state is reset,
  // so the next start has to work from stored values.
  tvx::runResetHooks();
  tvx::UserDefaults::resetForTesting();
  started();
  // Had the old "0" stayed in storage, this start would have imported it again and turned the
  // switch off.
  EXPECT_TRUE(TVXPAIDManager::sharedInstance()->PAIDV2UserEnabled());
  EXPECT_FALSE(TVXPAIDManager::sharedInstance()->PAIDV1());  // identifiers not allowed: not kept
}

TEST_F(TVXUserPreferencesTest, TestModeEntries) {
  // App-level test mode yields "test_mode" alone. A configured device adds "adtest", and
  // "test_request" as well only if the setting permits it.
  struct Case {
    bool appLevel, configuredDevice, realTestRequest;
    Value testMode, testRequest, adtest;
  } cases[] = {
      {false, false, true, Value(), Value(), Value()},
      {true, false, true, Value("1"), Value(), Value()},
      {false, true, true, Value("1"), Value(true), Value("on")},
      {false, true, false, Value("1"), Value(), Value("on")},
  };
  auto p = started();
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    TVXApplication::sharedInstance()->setAppLevelTestMode(c.appLevel);
    tvx::updateStartupServices([&](tvx::StartupServices& s) {
      // Also requires a non-null identifier, so the rows pass only if the lookup is really given
      // one.
      s.isConfiguredTestDevice = [on = c.configuredDevice](const std::string* identifier) { return on && identifier; };
    });
    tvx::setSetting(tvx::settings::APIDefinedTestDeviceEnabled, c.realTestRequest);
    ASSERT_TRUE(runUntilIdle());
    auto d = entries(p);
    EXPECT_EQ(d["test_mode"], c.testMode);
    EXPECT_EQ(d["test_request"], c.testRequest);
    EXPECT_EQ(d["adtest"], c.adtest);
  }
}

// Counts the changes that the interaction module sees for the two identifiers, recorded under 7
// for version 1 and 8 for version 2.
TEST_F(TVXUserPreferencesTest, IdentifierChangesReachTheInteractionModuleOnlyWhileAllowed) {
  ggi_r();  // an earlier collection may have started the module without the option
  tvx_gcig("test", Value::dictionary({{"key_1", true}}));
  tvx::setSetting(tvx::settings::CorvaneFlags, Dictionary{{"key_1", true}});
  auto p = started();
  apply(p, Dictionary{{"tvx_idless", "0"}}, 1);
  entries(p);
  // Recording is sent to a global queue and may still be pending when entries() returns, so the
  // count is read only after this wait.
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(tvxis_grc(7), 0);  // recorded, not changed yet
  p->resetPAUID();
  entries(p);
  ASSERT_TRUE(runUntilIdle());
  // The reset made new identifiers, and recording them over the earlier ones counts as one change
  // for each version.
  EXPECT_EQ(tvxis_grc(7), 1);
  EXPECT_EQ(tvxis_grc(8), 1);

  // Not allowed: the recorded values are cleared and requests record nothing; allowed again,
  // the first identifier recorded after the clearing is no change.
  apply(p, Dictionary{{"tvx_idless", "1"}}, 2);
  p->resetPAUID();
  entries(p);
  ASSERT_TRUE(runUntilIdle());
  // The identifiers changed again while not allowed, but that request recorded nothing, so the
  // count stays at 1.
  EXPECT_EQ(tvxis_grc(7), 1);
  apply(p, Dictionary{{"tvx_idless", "0"}}, 3);
  entries(p);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(tvxis_grc(7), 1);
  EXPECT_EQ(tvxis_grc(8), 1);
  // Resets the module again, so that its state does not carry over into another test.
  ggi_r();
}

}  // namespace
