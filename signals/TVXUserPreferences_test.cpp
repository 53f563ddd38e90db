#include "signals/TVXUserPreferences.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

class TVXUserPreferencesTest : public tvx::testing::SignalsTest {
 protected:
  void SetUp() override {
    SignalsTest::SetUp();
    auto storage = TVXSQLStorage::sharedInstance();
    storage->setSynchronousStringForKey("", TVXStorageKeyPrivacyConfiguration);
    storage->setSynchronousStringForKey("", TVXStorageKeyCachedUserDefaults);
  }

  std::shared_ptr<TVXUserPreferences> started() {
    auto preferences = TVXUserPreferences::create();
    EXPECT_TRUE(runUntilIdle());
    return preferences;
  }

  void apply(const std::shared_ptr<TVXUserPreferences>& p, std::optional<Dictionary> configuration, double timestamp) {
    p->setPreferencesConfigurationTimestamp(std::move(configuration), timestamp);
    EXPECT_TRUE(runUntilIdle());
  }

  static Dictionary entries(const std::shared_ptr<TVXUserPreferences>& p) {
    Dictionary d;
    p->signalsWithCompletionHandler([&](std::shared_ptr<TVXStaticSignal> s) { d = s->dictionary(); });
    return d;
  }
};

TEST_F(TVXUserPreferencesTest, PrivacyConfigurationDecidesWhetherIdentifiersAreAllowed) {
  auto p = started();
  EXPECT_FALSE(p->identifiersAllowed());  // built-in default: tvx_idless "1"
  EXPECT_EQ(entries(p)["client_purpose_one"], Value(0));
  struct Case {
    std::optional<Dictionary> configuration;
    bool allowed;
  };
  const Case cases[] = {
      {Dictionary{{"ad_storage", "granted"}}, true},
      {Dictionary{{"tvx_idless", "0"}}, true},
      {Dictionary{{"tvx_idless", "1"}}, false},
      {Dictionary{{"tvx_idless", true}}, false},
      {Dictionary{{"tvx_idless", 0}}, true},
      {std::nullopt, false},  // dropped: the default applies
  };
  double timestamp = 1;
  for (const auto& c : cases) {
    apply(p, c.configuration, timestamp++);
    EXPECT_EQ(p->identifiersAllowed(), c.allowed) << (&c - cases);
    EXPECT_EQ(entries(p)["client_purpose_one"], Value(c.allowed ? 1 : 0));
  }
}

TEST_F(TVXUserPreferencesTest, OlderUpdatesAreIgnoredAndEqualTimestampsWin) {
  auto p = started();
  apply(p, Dictionary{{"tvx_idless", "0"}}, 20);
  apply(p, Dictionary{{"tvx_idless", "1"}}, 10);
  EXPECT_TRUE(p->identifiersAllowed());
  apply(p, Dictionary{{"tvx_idless", "1"}}, 20);
  EXPECT_FALSE(p->identifiersAllowed());
}

TEST_F(TVXUserPreferencesTest, ConfigurationSurvivesARestartButNotMalformedText) {
  apply(started(), Dictionary{{"tvx_idless", "0"}, {"ad_storage", "granted"}}, 5);
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(
      TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyPrivacyConfiguration), TVXStorageKeyPrivacyConfiguration);
  auto restarted = started();
  EXPECT_EQ(Value(restarted->preferencesConfiguration()), Value::dictionary({{"tvx_idless", "0"}, {"ad_storage", "granted"}}));
  EXPECT_TRUE(restarted->identifiersAllowed());

  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey("{not json", TVXStorageKeyPrivacyConfiguration);
  EXPECT_FALSE(started()->identifiersAllowed());
}

TEST_F(TVXUserPreferencesTest, WatchedUserDefaultsChangesDropTheServerConfigurationOnce) {
  auto p = started();
  apply(p, Dictionary{{"tvx_idless", "0"}}, tvx::Clock::shared().secondsSinceBoot());
  ASSERT_TRUE(p->identifiersAllowed());
  auto defaults = tvx::UserDefaults::standard();
  // Three changes within one turn of the main loop make one update.
  defaults->setObject(Value("1"), "IABTCF_PurposeConsents");
  defaults->setObject(Value("10"), "IABTCF_PurposeConsents");
  defaults->setObject(Value("101"), "IABTCF_PurposeConsents");
  ASSERT_TRUE(runUntilIdle());
  EXPECT_FALSE(p->identifiersAllowed());
  EXPECT_EQ(Value(TVXCachedUserDefaults()), Value::dictionary({{"IABTCF_PurposeConsents", "101"}}));
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyPrivacyConfiguration), "");
}

TEST_F(TVXUserPreferencesTest, AChangeWhileNotRunningDropsTheConfigurationAtStart) {
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(R"({"tvx_idless":"0"})", TVXStorageKeyPrivacyConfiguration);
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(R"({"IABTCF_PurposeConsents":"1"})",
                                                              TVXStorageKeyCachedUserDefaults);
  tvx::UserDefaults::standard()->setObject(Value("0"), "IABTCF_PurposeConsents");
  EXPECT_FALSE(started()->identifiersAllowed());

  // Unchanged: the stored configuration stays.
  TVXSQLStorage::sharedInstance()->setSynchronousStringForKey(R"({"tvx_idless":"0"})", TVXStorageKeyPrivacyConfiguration);
  EXPECT_TRUE(started()->identifiersAllowed());
}

TEST_F(TVXUserPreferencesTest, RequestEntriesCarryTheIdentifiersTheSettingsAllow) {
  tvx::Device::setIdentifierForVendorForTesting(tvx::UUID::parse("12345678-1234-1234-1234-123456789ABC"));
  auto p = started();
  auto d = entries(p);
  EXPECT_EQ(d["auth_status"], Value(-1));
  EXPECT_EQ(d["pii"], Value::dictionary({{"is_lat", "1"}, {"idtype", "idfa"}, {"vid", "12345678-1234-1234-1234-123456789ABC"}}));
  tvx::setSetting(tvx::settings::EnableIDFAAndLATSignals, false);
  tvx::setSetting(tvx::settings::EnableIDFV, false);
  EXPECT_FALSE(entries(p).contains("pii"));
}

}  // namespace
