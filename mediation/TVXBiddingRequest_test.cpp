// The bidding adapters of an ad request end to end: the registry built from the remote
// configuration, the sources the server request registers through the installed services, and
// the "rtb" entries as the local ad server received them.
#include <gtest/gtest.h>

#include <map>

#include "core/TVXServerRequestTest.h"
#include "mediation/TVXRTBAdapterManager.h"
#include "platform/foundation/Clock.h"
#include "settings/TVXAdUnitIDSettings.h"
#include "settings/TVXCLDCache.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettingsValueConversion.h"
#include "testing/FakeAdapters.h"
#include "testing/TVXFakeBiddingAdapter.h"

namespace {

using tvx::Value;
using tvx::testing::FakeBiddingAdapterClass;
// Adds nothing to the server request fixture; it gives these tests a suite name of their own.
class BiddingRequestTest : public tvx::testing::ServerRequestTest {};

// Five adapters cover the outcomes: "Bidder" and "AppWide" answer with signals, "NoBid" fails,
// "Absent" has no registered class, and "NotBidding" is registered but is no bidding adapter. Each
// must still appear in the request body, with signals or with an error.
TEST_F(BiddingRequestTest, EntriesOfEveryNamedAdapterReachTheAdServer) {
  auto bidder = tvx::testing::registerFakeBiddingAdapter("Bidder", {FakeBiddingAdapterClass::Signals::Answer, "bid-1"});
  // The final 4 is the error code that must come back as this entry's signal_error_code.
  tvx::testing::registerFakeBiddingAdapter("NoBid", {FakeBiddingAdapterClass::Signals::Fail, "", 0, 4});
  auto appWide = tvx::testing::registerFakeBiddingAdapter("AppWide", {FakeBiddingAdapterClass::Signals::Answer, "app-1"});
  tvx::testing::registerFakeAdapter("NotBidding", tvx::testing::FakeMediationAdapterClass::SetUp::Succeed);
  auto storage = TVXSQLStorage::sharedInstance();
  // Creation is stamped with the current clock, so the cached settings have an age near zero
  // against the lifetime of 3600 stored next.
  storage->setStringForKey(tvx::settingsDescription(tvx::Clock::shared().secondsSinceReferenceDate()),
                           TVXStorageKeyCLDCacheCreation);
  storage->setStringForKey("3600", TVXStorageKeyCLDCacheTTL);
  // "AppWide" is left out of the ad unit's rtb_adapters and listed under the signal adapters
  // instead, so its entry can come only from there.
  TVXUpdateCLDCacheWithDictionary(
      {{TVXStorageKeyAdUnitSettings,
        Value::array({Value::dictionary(
            {{"ad_unit_id", "/123/unit"},
             {"format", "banner"},
             {"mediation_config",
              Value::dictionary({{"ad_networks", Value::array({Value::dictionary(
                                                     {{"rtb_adapters", Value::array({"Bidder", "NoBid", "Absent", "NotBidding"})},
                                                      {"data", Value::dictionary({{"app_id", "net-1"}})}})})}})}})})},
       // An app-wide signal adapter takes part in every request, with credentials for any format.
       {TVXStorageKeySignalAdapters,
        Value::array({Value::dictionary(
            {{"adapter_class_name", "AppWide"}, {"collect_signals", true}, {"data", Value::dictionary({{"key", "app"}})}})})}});
  // The order follows the data: the cache is filled first, then the ad unit settings are
  // refreshed, then the manager updates its adapters.
  TVXAdUnitIDSettings::sharedInstance()->updateValues();
  TVXRTBAdapterManager::sharedInstance()->updateAdapters();
  // The test reads the "rtb" entries from the parsed HTTP body, so the signals have to be sent
  // there.
  configure(Value::dictionary({{"signalsInBody", true}}));

  auto request = makeRequest();
  request->updateAdapters();
  // A returned error means that preparing failed, hence the negated check.
  ASSERT_FALSE(prepare(request));
  auto result = transact(request);
  ASSERT_FALSE(result->error);

  auto received = endpoint().requests();
  // Stops the test unless exactly one request arrived, since received[0] is read next.
  ASSERT_EQ(received.size(), 1u);
  auto body = tvx::parseJSON(received[0].http.body);
  ASSERT_TRUE(body);
  // Keyed by adapter name, so the checks do not depend on the order of the entries in the body.
  std::map<std::string, Value> entries;
  for (const auto& entry : (*body)["rtb"].arrayValue()) {
    Value withoutLatency = entry;
    // Latency is a measured time with no fixed value; without it, whole entries can be compared.
    withoutLatency.erase("latency");
    entries[entry["name"].stringValue()] = withoutLatency;
    // Latency is required for the three adapters that were really asked for signals; the other two
    // never got that far.
    if (entry["name"] == Value("Bidder") || entry["name"] == Value("NoBid") || entry["name"] == Value("AppWide")) {
      EXPECT_TRUE(entry["latency"].isNumber()) << entry["name"].stringValue();
    }
  }
  const Value failing = Value("com.tavrix.morvik.failingSignalSource");
  EXPECT_EQ(entries["Bidder"],
            Value::dictionary({{"name", "Bidder"}, {"adapter_version", "3.2.1"}, {"sdk_version", "9.8.7"}, {"signals", "bid-1"}}));
  EXPECT_EQ(entries["NoBid"]["signal_error_domain"], Value(tvx::testing::kFakeBiddingErrorDomain));
  EXPECT_EQ(entries["NoBid"]["signal_error_code"], Value(4));
  // The failing source's code tells the reason: 1 for a name with no registered class, 5 for a
  // class that does not bid.
  EXPECT_EQ(entries["Absent"], Value::dictionary({{"name", "Absent"}, {"signal_error_domain", failing}, {"signal_error_code", 1}}));
  EXPECT_EQ(entries["NotBidding"],
            Value::dictionary({{"name", "NotBidding"}, {"signal_error_domain", failing}, {"signal_error_code", 5}}));
  EXPECT_EQ(entries["AppWide"]["signals"], Value("app-1"));
  // Looking up a name with operator[] inserts it if it is missing, so after the five lookups above
  // this count serves to catch an unexpected sixth entry.
  EXPECT_EQ(entries.size(), 5u);

  // The bidder was given the network's credentials for the ad unit's format.
  auto parameters = bidder->lastParameters();
  ASSERT_TRUE(parameters);
  // One credential is expected for the one network in the configuration; its settings are that
  // network's "data" dictionary, here app_id "net-1".
  ASSERT_EQ(parameters->configuration()->credentials().size(), 1u);
  EXPECT_EQ(parameters->configuration()->credentials()[0]->format(), TVXAdFormatBanner);
  EXPECT_EQ(Value(parameters->configuration()->credentials()[0]->settings()), Value::dictionary({{"app_id", "net-1"}}));
  auto appWideParameters = appWide->lastParameters();
  ASSERT_TRUE(appWideParameters);
  // The signal adapter's configuration names no format, so the count and the settings are checked
  // but not the format.
  ASSERT_EQ(appWideParameters->configuration()->credentials().size(), 1u);
  EXPECT_EQ(Value(appWideParameters->configuration()->credentials()[0]->settings()), Value::dictionary({{"key", "app"}}));
}

}  // namespace
