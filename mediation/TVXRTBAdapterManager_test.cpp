/*
 * Checks the registry against small configurations put through the settings storage, and the table
 * builder directly for its error events. Registry tests start with storeAndBuild(), which fills
 * the cache, has the ad-unit settings reread it and then makes a new manager. Helpers flatten the
 * answers to sorted names or "format:marker" strings, with "(none)" for nullopt and null, so a
 * plain comparison tells nothing found from an empty result. The last test replays the fuzz
 * target's seeds.
 */
#include "mediation/TVXRTBAdapterManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fuzz/FuzzRTBAdapterTables.h"
#include "platform/foundation/Clock.h"
#include "settings/TVXAdUnitIDSettings.h"
#include "settings/TVXCLDCache.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsValueConversion.h"
#include "testing/EventRecorder.h"
#include "testing/FuzzCorpus.h"
#include "testing/StoreTest.h"
#include "testing/TVXFakeBiddingAdapter.h"

namespace {

using tvx::Value;

// Takes whatever it is given, so a test can pass an adapter list with an invalid element or an
// empty data dictionary.
Value network(Value adapters, Value data) {
  return Value::dictionary({{"rtb_adapters", std::move(adapters)}, {"data", std::move(data)}});
}

Value adUnit(const char* adUnitID, const char* format, std::initializer_list<Value> networks) {
  Value entry = Value::dictionary({{"ad_unit_id", adUnitID},
                                   {"mediation_config", Value::dictionary({{"ad_networks", Value(tvx::Array(networks))}})}});
  // A null format leaves the key out entirely, which is how a test gets the event for settings
  // with no format.
  if (format) entry.set("format", format);
  return entry;
}

// The text under "k" shows in the results which network entry a credentials object was made from.
Value marker(const char* text) { return Value::dictionary({{"k", text}}); }

class RTBAdapterManagerTest : public tvx::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The cache's creation time below is read from this clock, so the stored hour does not run out
    // by real time during a test.
    useMockTime();
  }
  // Stores the configuration as the remote configuration source does (an hour's lifetime) and
  // has the ad-unit settings and the registry rebuild from it.
  std::shared_ptr<TVXRTBAdapterManager> storeAndBuild(const tvx::Dictionary& sections) {
    auto storage = TVXSQLStorage::sharedInstance();
    storage->setStringForKey(tvx::settingsDescription(tvx::Clock::shared().secondsSinceReferenceDate()),
                             TVXStorageKeyCLDCacheCreation);
    storage->setStringForKey("3600", TVXStorageKeyCLDCacheTTL);
    TVXUpdateCLDCacheWithDictionary(sections);
    // Needed before any lookup: the registry reads its tables from the cache itself but asks these
    // settings for the ancestors.
    TVXAdUnitIDSettings::sharedInstance()->updateValues();
    // A new manager each time, not the shared instance, so its tables come from what was just
    // stored.
    return TVXRTBAdapterManager::create();
  }
  static std::vector<std::string> names(const std::shared_ptr<TVXRTBAdapterManager>& manager, const std::string& adUnitID,
                                        const std::vector<std::string>& adTypes) {
    auto found = manager->registeredAdapterNamesForAdUnitIDAdTypes(adUnitID, adTypes);
    if (!found) return {"(none)"};
    // The registry promises no order for names, so they are sorted before comparing. Credentials
    // are not, since their order is part of what is tested.
    std::sort(found->begin(), found->end());
    return *found;
  }
  // "format:marker" of each credentials object, in order; "(none)" when nothing was found.
  static std::vector<std::string> credentials(const std::shared_ptr<TVXRTBAdapterManager>& manager,
                                              const std::string& className, const std::string& adUnitID,
                                              const std::vector<std::string>& adTypes) {
    auto configuration = manager->credentialsForAdapterClassNameAdUnitIDAdTypes(className, adUnitID, adTypes);
    if (!configuration) return {"(none)"};
    std::vector<std::string> out;
    for (const auto& c : configuration->credentials()) {
      // The format appears as its number: in the rows below 0 goes with banner, 2 with rewarded
      // and 3 with native.
      out.push_back(std::to_string(c->format()) + ":" + Value(c->settings())["k"].stringValue());
    }
    return out;
  }

  // Units starting with "/child/" have "/anc" as ancestor for banner and native only, and "/own"
  // matches no pattern. "S" is both a network's adapter and an app-wide one, so its two kinds of
  // credentials can be seen together; "NoData" is app-wide without data.
  static tvx::Dictionary standardConfiguration() {
    auto pattern = [] {
      return Value::array({Value::dictionary({{"effective_ad_unit_id", "/anc"}, {"including", Value::array({"^/child/"})}})});
    };
    return {
        {TVXStorageKeyAdUnitPatterns, Value::dictionary({{"banner", pattern()}, {"native", pattern()}})},
        {TVXStorageKeyAdUnitSettings,
         Value::array({adUnit("/own", "banner", {network(Value::array({"A"}), marker("own")),
                                                 network(Value::array({"A", "B", "S"}), marker("own2"))}),
                       adUnit("/own", "native", {network(Value::array({"A"}), Value::dictionary())}),
                       adUnit("/anc", "banner", {network(Value::array({"A"}), marker("anc"))}),
                       adUnit("/anc", "native", {network(Value::array({"C"}), marker("ancn"))})})},
        {TVXStorageKeySignalAdapters,
         Value::array({Value::dictionary({{"adapter_class_name", "S"}, {"data", marker("app")}, {"collect_signals", true}}),
                       Value::dictionary({{"adapter_class_name", "NoData"}})})},
    };
  }
};

// The rows follow the fallback from own entries to the ancestor's to nothing. An empty credentials
// list and "(none)" are different results: the first is a configuration without credentials, the
// second is null. The test registers none of these classes, so it also depends on absent ones
// being kept by default.
TEST_F(RTBAdapterManagerTest, NamesAndCredentialsWithNearestAncestorFallback) {
  auto manager = storeAndBuild(standardConfiguration());
  using Names = std::vector<std::string>;
  struct Row {
    std::string adUnitID;
    Names adTypes;
    Names names;
    std::string className;
    Names credentials;
  };
  const Row rows[] = {
      // Own entries; a class of two networks has one credentials object per network.
      {"/own", {"banner"}, {"A", "B", "S"}, "A", {"0:own", "0:own2"}},
      // Listed once across two ad types; an ad type with empty data registers nothing.
      {"/own", {"banner", "native"}, {"A", "B", "S"}, "B", {"0:own2"}},
      // No own native entry and no ancestor: A has credentials for another type, so an empty list.
      {"/own", {"native"}, {}, "A", {}},
      // The ancestor's names and credentials.
      {"/child/1", {"banner"}, {"A"}, "A", {"0:anc"}},
      {"/child/1", {"native"}, {"C"}, "C", {"3:ancn"}},
      // A class without credentials under the ancestor gets an empty list, which counts as found.
      {"/child/1", {"banner"}, {"A"}, "B", {}},
      {"/unknown", {"banner"}, {}, "A", {"(none)"}},
      {"", {"banner"}, {}, "A", {"(none)"}},
      // App-wide credentials for every ad unit and type, after the typed ones.
      {"/own", {"banner"}, {"A", "B", "S"}, "S", {"0:own2", "0:app"}},
      {"/unknown", {"rewarded"}, {}, "S", {"2:app"}},
      {"/unknown", {"banner"}, {}, "NoData", {"(none)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.adUnitID + " " + row.className);
    // Both lookups are asked with the row's unit and types, so a row also shows where they differ,
    // as when no names are listed but credentials count as found.
    EXPECT_EQ(names(manager, row.adUnitID, row.adTypes), row.names);
    EXPECT_EQ(credentials(manager, row.className, row.adUnitID, row.adTypes), row.credentials);
  }
  auto bundles = manager->registeredSignalAdapterBundles();
  ASSERT_TRUE(bundles);
  // The entry without data is counted, because bundles are kept as received even when they give no
  // credentials.
  EXPECT_EQ(bundles->size(), 2u);
}

// A rebuild has to start from empty tables, and switching the settings off has to take effect at
// the next update.
TEST_F(RTBAdapterManagerTest, RebuildsReplaceTheTablesAndSettingsGateThem) {
  auto manager = storeAndBuild(standardConfiguration());
  // Repeated updates with the same content keep one object per network.
  manager->updateAdapters();
  manager->updateAdapters();
  // Three builds have run by now, so tables that were added to instead of replaced would give six
  // objects here and not two.
  EXPECT_EQ(credentials(manager, "A", "/own", {"banner"}), (std::vector<std::string>{"0:own", "0:own2"}));

  // The first setting makes the name lookup answer nullopt; the second empties the bundles and the
  // app-wide credentials at the next update.
  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{"tvxs:rtb_mediation_enabled", false}, {"tvxs:esp_mediation_enabled", false}});
  manager->updateAdapters();
  EXPECT_EQ(names(manager, "/own", {"banner"}), std::vector<std::string>{"(none)"});
  EXPECT_FALSE(manager->registeredSignalAdapterBundles());
  // The unit has no typed credentials and no ancestor, so only app-wide data could answer. Before
  // the switch this query would have given "0:app".
  EXPECT_EQ(credentials(manager, "S", "/unknown", {"banner"}), std::vector<std::string>{"(none)"});
}

// The class check happens while the tables are built, so a changed setting shows only in a manager
// built after it.
TEST_F(RTBAdapterManagerTest, AbsentClassesAreKeptOnlyWhileFailuresAreReported) {
  tvx::testing::registerFakeBiddingAdapter("Present");
  tvx::Dictionary configuration{
      {TVXStorageKeyAdUnitSettings,
       Value::array({adUnit("/u", "banner", {network(Value::array({"Present", "Absent"}), marker("x"))})})}};
  EXPECT_EQ(names(storeAndBuild(configuration), "/u", {"banner"}), (std::vector<std::string>{"Absent", "Present"}));
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"enable_adapter_fails_to_instantiate_errors", false}});
  // The configuration is still in the cache, so it is enough to create another manager without
  // storing again.
  EXPECT_EQ(names(TVXRTBAdapterManager::create(), "/u", {"banner"}), std::vector<std::string>{"Present"});
}

// Each of the three entries has one fault: a bare string instead of a dictionary, a missing
// format, and a dictionary where a class name belongs.
TEST_F(RTBAdapterManagerTest, ErrorEventsNameKeysAndFormatButNeverCredentials) {
  auto recorder = recordEvents();
  const Value secret = Value::dictionary({{"api_key", "SECRET-KEY"}});
  // Calls the static builder directly, so neither the cache nor a manager's queue is involved.
  auto tables = TVXRTBAdapterManager::adUnitTablesFromSettings(
      {Value("SECRET-STRING"), adUnit("/u", nullptr, {network(Value::array({"A"}), secret)}),
       adUnit("/u", "banner", {network(Value::array({secret, "A"}), secret)})},
      /*keepUnusableClasses=*/true);
  recorder->settle();
  auto messages = recorder->errorMessages();  // posted from several threads: in no set order
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Ad unit ID settings contains invalid object. Object: (string)",
                          "Found RTB adapter settings with no format. Configuration: {keys: ad_unit_id, mediation_config}",
                          "RTB adapter settings contains invalid object. Object: {keys: api_key}",
                      }));
  // The secret text sits in the bare string, in the network data and in the invalid adapter
  // element, so each of the three messages had a chance to leak it.
  for (const auto& message : messages) EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
  // The valid element of the last entry still counts.
  EXPECT_EQ(tables.names["/u"]["banner"], std::set<std::string>{"A"});
}

// Runs the corpus through the fuzz target's own checks as an ordinary test, so a seed that breaks
// them fails here without a fuzzer.
TEST(RTBAdapterTablesFuzzCorpusTest, SeedsHoldTheTargetsChecks) {
  tvx::testing::replayFuzzCorpus("rtb_adapter_tables_fuzz", [](const uint8_t* data, size_t size) {
    tvx::fuzz::checkRTBAdapterTablesInput(data, size);
  });
}

}  // namespace
