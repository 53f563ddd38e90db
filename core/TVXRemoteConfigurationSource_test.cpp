/*
 * Tests the configuration source at two levels: a table drives the result checks directly, and a
 * fixture runs whole refreshes against a scripted SDK core page. The fixture records the user info
 * of each update notification, and the tests wait for the n-th one before looking at storage,
 * settings or the calls the page received. Between them they cover the staleness gate, overlapping
 * refreshes, the choice of identifier, forwarded user defaults and a load cut short by a reset.
 * Notifications and completions may arrive on other threads, so what they record is guarded by a
 * mutex.
 */
#include "core/TVXRemoteConfigurationSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "core/TVXApplication.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXCLDCache.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "testing/SDKCoreTest.h"
#include "web/TVXJSContextController.h"

namespace {

using tvx::Value;

std::string json(const Value& value) { return tvx::writeJSON(value).value_or(""); }

// The settings travel as JSON text inside the result, not as a nested dictionary, so the
// configuration is encoded here first.
Value fetchResult(const Value& configuration) {
  return Value::dictionary({{"isSuccessful", true}, {"appSettingsJson", json(configuration)}});
}

TEST(TVXRemoteConfigurationCheckTest, EachRungOfTheLadderHasItsError) {
  struct Case {
    const char* name;
    Value result;
    long code;  // -1: not an internal error; 0: accepted
    const char* description;
  };
  // Each failing row is valid up to the check it aims at, so its error can be put down to that
  // check. The first row also sets "isSuccessful" to show that the message takes precedence, and
  // the accepted row has a lifetime of -1 to show that the sign is not checked.
  const Case cases[] = {
      {"error message", Value::dictionary({{"errorMessage", "down"}, {"isSuccessful", true}}), 19,
       "Error while fetching remote configuration. errorMessage:down"},
      {"not successful", Value::dictionary({{"isSuccessful", false}}), 20, nullptr},
      {"success as text", Value::dictionary({{"isSuccessful", "1"}}), 20, nullptr},
      {"settings not text", Value::dictionary({{"isSuccessful", true}, {"appSettingsJson", Value::dictionary()}}), 21,
       "Unexpected type in appSettingsJson key."},
      {"settings not JSON", Value::dictionary({{"isSuccessful", true}, {"appSettingsJson", "{"}}), -1, nullptr},
      {"settings an array", Value::dictionary({{"isSuccessful", true}, {"appSettingsJson", "[1]"}}), 22, nullptr},
      {"status 0", fetchResult(Value::dictionary({{"status", 0}, {"cache_ttl_sec", 1}})), 21,
       "Remote configuration JSON had unsuccessful status code. statusCode: 0."},
      {"status absent", fetchResult(Value::dictionary({{"cache_ttl_sec", 1}})), 21,
       "Remote configuration JSON had unsuccessful status code. statusCode: 0."},
      {"no lifetime", fetchResult(Value::dictionary({{"status", 1}})), 21,
       "Remote configuration JSON did not contain a cache TTL value."},
      {"lifetime as text", fetchResult(Value::dictionary({{"status", 1}, {"cache_ttl_sec", "60"}})), 21,
       "Remote configuration JSON did not contain a cache TTL value."},
      {"accepted", fetchResult(Value::dictionary({{"status", 1}, {"cache_ttl_sec", -1}})), 0, nullptr},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so the accepted case can prove that success leaves it empty.
    tvx::ErrorRef error;
    Value configuration = TVXRemoteConfigurationFromFetchResult(c.result, &error);
    if (c.code == 0) {
      EXPECT_TRUE(configuration.isDictionary()) << c.name;
      EXPECT_FALSE(error) << c.name;
      continue;
    }
    EXPECT_TRUE(configuration.isNull()) << c.name;
    ASSERT_TRUE(error) << c.name;
    // Compares two truths: -1 demands a domain other than the internal one, a positive code
    // demands the internal one.
    EXPECT_EQ(error->domain() == TVXErrorDomainInternal, c.code > 0) << c.name;
    if (c.code > 0) {
      EXPECT_EQ(error->code(), c.code) << c.name;
    }
    // A null description means that the row makes no claim about the text.
    if (c.description) {
      EXPECT_EQ(error->localizedDescription(), c.description) << c.name;
    }
  }
}

class TVXRemoteConfigurationSourceTest : public tvx::testing::SDKCoreTest {
 protected:
  void SetUp() override {
    SDKCoreTest::SetUp();
    // Must come before a test starts a refresh, or the first update could be missed and the n-th
    // count would be off.
    observeUpdates();
  }
  void observeUpdates() {
    observers_ = std::make_shared<TVXObserverCollection>();
    observers_->addObserverForName(TVXNotificationDidUpdateRemoteConfiguration, TVXObserverCollection::allObjects(), nullptr,
                                   [this](const tvx::Notification& notification) {
                                     // The notification may be posted from a queue's thread while
                                     // the test thread reads the list.
                                     std::lock_guard lock(mutex_);
                                     updates_.push_back(notification.userInfo);
                                   });
  }
  void TearDown() override {
    // The observer block writes to this fixture through a bare pointer, so it is let go before the
    // base class tears the rest down.
    observers_.reset();
    SDKCoreTest::TearDown();
  }

  // Waits for the n-th update notification and answers its user info.
  Value waitForUpdate(size_t n) {
    // A non-fatal check, since a fatal one cannot be used in a function that returns a value. The
    // predicate takes the lock itself, so the lock below is taken after the wait has ended.
    EXPECT_TRUE(runUntil([&] {
      std::lock_guard lock(mutex_);
      return updates_.size() >= n;
    }));
    std::lock_guard lock(mutex_);
    // Counts from 1 since the start of the test: 2 answers updates_[1]. After a failed wait it
    // answers null instead of reading past the end.
    return updates_.size() >= n ? updates_[n - 1] : Value();
  }
  size_t updateCount() {
    std::lock_guard lock(mutex_);
    return updates_.size();
  }
  // The arguments of the page's fetch calls so far.
  Value fetches() {
    auto context = std::dynamic_pointer_cast<TVXSDKCoreContext>(TVXJSContextController::sharedInstance()->SDKCoreContext());
    // Before the core is loaded there are no calls, so tests can poll the size from the start.
    if (!context) return Value::array();
    return pageValue(context, "window.calls.filter(function (c) { return c.name === 'fetchAppSettings'; }).map(function (c) { return c.args; })");
  }

 private:
  std::shared_ptr<TVXObserverCollection> observers_;
  std::mutex mutex_;
  std::vector<Value> updates_;
};

// Walks one source through three fetches: a publisher request, a refresh after the stale time
// drops to 0, and one caused by the cache's expiry.
TEST_F(TVXRemoteConfigurationSourceTest, FetchStoresTheConfigurationAndTheStalenessGateHolds) {
  configurePage(Value::dictionary({{"appSettings", Value::dictionary({{"status", 1},
                                                                      {"cache_ttl_sec", 3600},
                                                                      {"app_id", "vt-app-pid-1111111111111111~2222222222"},
                                                                      {"ad_unit_id_settings", Value::array({Value::dictionary({{"u", 1}})})},
                                                                      {"own_key", "v"}})}}));
  auto source = TVXRemoteConfigurationSource::sharedInstance();
  // A publisher request and not a plain refresh, so that the first fetch should carry "is_init".
  source->refreshFromPublisherRequest();
  Value update = waitForUpdate(1);
  EXPECT_TRUE(update["error"].isNull());
  EXPECT_TRUE(update["latency"].isInteger());
  // The flag is set in a block queued after the notification is posted, so having seen the update
  // is not enough to read it as true.
  ASSERT_TRUE(runUntil([&] { return source->didRefreshSinceAppStart(); }));

  Value sent = fetches()[0];
  EXPECT_EQ(sent["app_id"], Value(tvx::testing::kTestApplicationIdentifier));
  EXPECT_TRUE(sent["ad_unit_id"].isNull());
  EXPECT_EQ(sent["is_init"], Value(true));
  EXPECT_EQ(sent["pn"], Value(tvx::testing::kTestBundleIdentifier));
  EXPECT_EQ(sent["js"], Value(TVXSDKVersionString));
  EXPECT_TRUE(sent["start_signals_timestamp"].isNumber());
  EXPECT_TRUE(sent["fwd_info"].isNull());

  auto storage = TVXSQLStorage::sharedInstance();
  // The number 3600 is stored as text.
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyCLDCacheTTL), "3600");
  EXPECT_EQ(storage->stringForKey(TVXStorageKeyTavrixMobileAdsAppID), "vt-app-pid-1111111111111111~2222222222");
  EXPECT_TRUE(TVXIsCLDCacheAvailable());
  EXPECT_EQ(Value(TVXCLDAdUnitSettings()), Value::array({Value::dictionary({{"u", 1}})}));
  // A key with no special handling is stored under its own name.
  EXPECT_EQ(storage->stringForKey("own_key"), "v");
  EXPECT_EQ(source->appSettingsJSON()["status"], Value(1));  // kept as the server sent it

  // Fresh: a refresh does nothing. Stale: it fetches, and says "is_init" no more.
  source->refresh();
  // Lets any fetch that was wrongly started finish, so that the unchanged count below means
  // something.
  runUntilIdle();
  EXPECT_EQ(updateCount(), 1u);
  // With 0, "elapsed < stale time" is false for any elapsed time, so later refreshes pass the
  // gate.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyRemoteConfigurationStaleTime, 0}});
  source->refresh();
  waitForUpdate(2);
  Value both = fetches();
  ASSERT_EQ(both.arrayValue().size(), 2u);
  // The first fetch took the mark and cleared it.
  EXPECT_TRUE(both[1]["is_init"].isNull());
  // The cache's expiry refreshes too.
  TVXPostNotification(TVXNotificationDidExpireRemoteConfigurationCache, TVXApplication::sharedInstance());
  // The stale time is still 0 here; with a longer one the expiry's refresh would stop at the gate
  // like any other.
  waitForUpdate(3);
  EXPECT_EQ(fetches().arrayValue().size(), 3u);
}

TEST_F(TVXRemoteConfigurationSourceTest, FailedFetchStoresNothingAndTheNextRefreshFetchesAgain) {
  // Sets the whole answer of the fetch, not the settings inside it, so the message is met by the
  // first check.
  configurePage(Value::dictionary({{"appSettingsAnswer", Value::dictionary({{"errorMessage", "quota"}})}}));
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyShouldStoreRemoteConfiguration, false}});
  auto source = TVXRemoteConfigurationSource::sharedInstance();
  source->refresh();
  Value update = waitForUpdate(1);
  auto error = std::dynamic_pointer_cast<tvx::Error>(update["error"].objectValue());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 19);
  EXPECT_NE(consoleOutput().find("<Tavrix> Error while fetching remote configuration. errorMessage:quota"), std::string::npos);
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyCLDCacheTTL), "");

  // The page is already loaded from the first refresh, so its answer is changed in place.
  configureLoadedPage(std::dynamic_pointer_cast<TVXSDKCoreContext>(TVXJSContextController::sharedInstance()->SDKCoreContext()),
                      Value::dictionary({{"appSettings", Value::dictionary({{"status", 1}, {"cache_ttl_sec", -5}})}}));
  // Passes the gate without touching the stale time, because the failed fetch set no timestamp.
  source->refresh();
  EXPECT_TRUE(waitForUpdate(2)["error"].isNull());
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyCLDCacheTTL), "-5");  // never expires
  EXPECT_TRUE(source->appSettingsJSON().isNull());  // store_cld off
}

TEST_F(TVXRemoteConfigurationSourceTest, WithoutAnAppIDTheLastAdUnitNamesTheConfiguration) {
  setInfoPlistValue("TVXApplicationIdentifier", Value());
  // The app ID is removed before the hooks run, so that state built afterwards no longer finds it.
  // The observer and the setting are put in place after them for the same reason.
  tvx::runResetHooks();
  observeUpdates();
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
  auto source = TVXRemoteConfigurationSource::sharedInstance();
  source->refresh();
  Value update = waitForUpdate(1);
  EXPECT_TRUE(update["error"].isNull());
  EXPECT_TRUE(update["latency"].isInteger());
  EXPECT_EQ(server().requestCount(tvx::adserver::kSDKCorePagePath), 0u);  // nothing to fetch

  source->saveLastRequestedAdUnitIDIfNeeded("vt-app-pid-1/unit");
  // Goes through because the first refresh, having nothing to fetch, left no timestamp.
  source->refresh();
  waitForUpdate(2);
  // Index 0 is the second refresh's fetch, as the first one did not reach the page.
  Value sent = fetches()[0];
  EXPECT_EQ(sent["ad_unit_id"], Value("vt-app-pid-1/unit"));
  EXPECT_TRUE(sent["app_id"].isNull());
}

TEST_F(TVXRemoteConfigurationSourceTest, ForwardsOnlyConsentNamespaceUserDefaults) {
  auto defaults = tvx::UserDefaults::standard();
  defaults->setObject(Value("tc"), "IABTCF_TCString");
  defaults->setObject(Value("secret"), "session_token");
  // Both keys are named in the setting and both have values, so "session_token" can be missing
  // from the signals just because of the namespace filter.
  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{TVXSettingsKeyForwardUserDefaultsToCLD, true}, {TVXSettingsKeyForwardedUserDefaults, R"(["IABTCF_TCString","session_token"])"}});
  TVXRemoteConfigurationSource::sharedInstance()->refresh();
  waitForUpdate(1);
  EXPECT_EQ(fetches()[0]["fwd_info"], Value::dictionary({{"IABTCF_TCString", "tc"}}));
}

TEST_F(TVXRemoteConfigurationSourceTest, AStartWhileARefreshRunsIsDroppedUnlessTheAppIDChanged) {
  // The page takes the fetch but does not answer it, which keeps the first refresh in progress
  // while the others are requested.
  configurePage(Value::dictionary({{"silent", Value::array({"fetchAppSettings"})}}));
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyJavaScriptTimeoutInterval, 2}});
  auto source = TVXRemoteConfigurationSource::sharedInstance();
  source->refreshFromPublisherRequest();
  // Waits until the first fetch has reached the page, so the next request surely meets a running
  // refresh.
  ASSERT_TRUE(runUntil([&] { return fetches().arrayValue().size() == 1; }));
  // No configuration has arrived to store an app ID, so this request counts as unchanged and is
  // dropped.
  source->refreshFromPublisherRequest();
  runUntilIdle();
  EXPECT_EQ(fetches().arrayValue().size(), 1u);
  // A stored ID that differs from the app's own makes the next request count as changed, which
  // lets it past the running refresh.
  TVXSQLStorage::sharedInstance()->setStringForKey("vt-app-pid-0000000000000000~0000000000", TVXStorageKeyTavrixMobileAdsAppID);
  source->refreshFromPublisherRequest();
  EXPECT_TRUE(runUntil([&] { return fetches().arrayValue().size() == 2; }));
  // Both end when the page's answer times out.
  auto error = std::dynamic_pointer_cast<tvx::Error>(waitForUpdate(2)["error"].objectValue());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 2);
}

// A refresh still waiting for the SDK core load when the script-context controller ends (as the
// next test's reset ends it) is answered with the load's error; its handler is not dropped,
// which builds with the once-callback checks would report on stderr.
TEST_F(TVXRemoteConfigurationSourceTest, ARefreshWaitingForTheSDKCoreWhenTheControllerEndsIsAnswered) {
  // Keeps the load completions unanswered; shared, because the loader may outlive this function's
  // locals.
  auto pending = std::make_shared<std::vector<TVXSDKCoreContextCompletion>>();
  TVXJSContextController::sharedInstance()->setSDKCoreContextLoader(
      [pending](const TVXEventContextRef&, TVXSDKCoreContextCompletion completion) { pending->push_back(std::move(completion)); });
  // Polled without the mutex, hence atomic; it is set after the error, so once it reads true the
  // error is in place.
  std::atomic<bool> answered{false};
  std::mutex mutex;
  tvx::ErrorRef error;
  TVXRemoteConfigurationSource::sharedInstance()->refreshWithCompletionHandler([&](const tvx::ErrorRef& e) {
    std::lock_guard lock(mutex);
    error = e;
    answered = true;
  });
  // The load must be pending before the reset, or the test would not exercise a waiting refresh.
  ASSERT_TRUE(runUntil([&] { return pending->size() == 1; }));

  ::testing::internal::CaptureStderr();
  tvx::runResetHooks();
  // The outcome is kept and stderr released before any fatal check, since returning early would
  // leave the capture on.
  const bool ok = runUntil([&] { return answered.load(); });
  const std::string report = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok);
  EXPECT_EQ(report.find("refreshWithCompletionHandler"), std::string::npos) << report;
  std::lock_guard lock(mutex);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 22);
  // Code 22 is also used when no context arrives without a load error; the text shows that the
  // load's own error was passed on.
  EXPECT_EQ(error->localizedDescription(), "Load cancelled.");
}

}  // namespace
