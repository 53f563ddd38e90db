/*
 * Checks response infos from construction to printed text: building them from a transaction or
 * from a renderer's override, their description and dictionary forms, the getters that record
 * public use, and reads that run beside writes on other threads. The fixture builds real request,
 * response and transaction objects, so a value such as "req-7" travels through the same accessors
 * that the builder reads. The threaded tests wait for their dispatch group before they check final
 * values.
 */
#include "TavrixMobileAds/TVXResponseInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/TVXResponseInfoForTransaction.h"
#include "core/TVXServerRequest.h"
#include "diagnostics/TVXEventPosting.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXSettingsSeam.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

class ResponseInfoTest : public tvx::testing::PlatformTest {
 protected:
  // A transaction whose server request has the ID "req-7" and whose response has `common`.
  static TVXServerTransactionRef transaction(const Dictionary& common) {
    // The request gets its ID from the "request_id" entry of the ad references, not from its
    // creation, so setAdReferences has to run before the transaction is used.
    auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/1/unit")));
    request->setAdReferences(Value::dictionary({{"url", "https://ads.example/a"}, {"request_id", "req-7"}}), nullptr, nullptr,
                             [](const tvx::ErrorRef&) {});
    // The ad configurations can stay empty because the tests hand the network infos to the builder
    // directly.
    auto response = std::make_shared<TVXServerResponse>(Dictionary{{"common", common}, {"ad_configs", Value::array()}}, nullptr,
                                                        tvx::Data());
    return std::make_shared<TVXServerTransaction>(request, response);
  }
  // Makes a new object per call. The name and "id-" plus the name fill two source fields, so "A"
  // prints as source name A and source ID id-A; the two instance fields stay unset.
  static TVXAdNetworkResponseInfoRef network(const char* name) {
    return std::make_shared<TVXAdNetworkResponseInfo>(name, std::string("id-") + name, std::nullopt, std::nullopt,
                                                      Dictionary{{"placement", "p1"}});
  }
  // One element is enough, since the builder looks only at whether the vector is empty.
  static std::vector<std::shared_ptr<TVXAdContent>> oneAd() {
    return {std::make_shared<TVXAdContent>(TVXEventContext::create())};
  }
};

TEST_F(ResponseInfoTest, EmptyResponseInfo) {
  TVXResponseInfo info;
  // The request ID of an empty info is an empty string, while the response ID is absent; the two
  // defaults differ.
  EXPECT_EQ(info.serverRequestID(), std::optional<std::string>(""));
  EXPECT_TRUE(info.adNetworkInfoArray().empty());
  EXPECT_TRUE(info.extrasDictionary().empty());
  EXPECT_FALSE(info.responseIdentifier());
  EXPECT_FALSE(info.loadedAdNetworkResponseInfo());
  EXPECT_FALSE(info.refreshInterval());
  EXPECT_FALSE(info.refreshLoadDelayInterval());
  EXPECT_FALSE(info.biddingData());
  // The text form keeps a heading for absent parts and prints (null); the dictionary form below
  // leaves such parts out and keeps just the two collections, even when empty.
  EXPECT_EQ(info.description(),
            "  ** Response Info **\n    Response ID: (null)\n\n  ** Loaded Adapter Response **\n    (null)\n\n"
            "  ** Extras Dictionary **\n    {\n    }\n\n  ** Mediation line items **\n");
  EXPECT_EQ(info.dictionaryRepresentation(),
            (Dictionary{{"Extras Dictionary", Dictionary{}}, {"Mediation line items", tvx::Array{}}}));
}

TEST_F(ResponseInfoTest, BuiltFromTheCommonConfiguration) {
  auto a = network("A"), b = network("B");
  // The interval goes in as the integer 30 and is expected back as a double, so both number kinds
  // are covered together with 1.5.
  auto t = transaction({{"backend_query_id", "q-1"},
                        {"response_info_extras", Dictionary{{"mediation_group_name", "g"}}},
                        {"bidding_data", R"({"price": 2})"},
                        {"refresh_interval", 30},
                        {"refresh_load_delay_time_interval", 1.5}});
  auto info = TVXResponseInfoForTransactionAndMetadata(t, oneAd(), nullptr, b, {a, b});
  EXPECT_EQ(info->responseIdentifier(), std::optional<std::string>("q-1"));
  EXPECT_EQ(info->serverRequestID(), std::optional<std::string>("req-7"));
  EXPECT_EQ(info->extrasDictionary(), (Dictionary{{"mediation_group_name", "g"}}));
  EXPECT_EQ(info->biddingData(), (std::optional<Dictionary>(Dictionary{{"price", 2}})));
  EXPECT_EQ(info->refreshInterval(), std::optional<double>(30));
  EXPECT_EQ(info->refreshLoadDelayInterval(), std::optional<double>(1.5));
  // Compares references, so it must be the very object passed in and not an equal one.
  EXPECT_EQ(info->loadedAdNetworkResponseInfo(), b);
  EXPECT_EQ(info->adNetworkInfoArray(), (std::vector<TVXAdNetworkResponseInfoRef>{a, b}));

  // Without ads nothing counts as loaded; every network is still listed.
  auto unfilled = TVXResponseInfoForTransactionAndMetadata(t, {}, nullptr, b, {a, b});
  EXPECT_FALSE(unfilled->loadedAdNetworkResponseInfo());
  EXPECT_EQ(unfilled->adNetworkInfoArray().size(), 2u);

  // Values of the wrong type are left out one by one.
  auto wrong = TVXResponseInfoForTransactionAndMetadata(
      transaction({{"backend_query_id", 5}, {"response_info_extras", "x"}, {"bidding_data", "[1]"}, {"refresh_interval", "30"}}),
      {}, nullptr, nullptr, {});
  EXPECT_FALSE(wrong->responseIdentifier());
  EXPECT_TRUE(wrong->extrasDictionary().empty());
  EXPECT_FALSE(wrong->biddingData());
  EXPECT_FALSE(wrong->refreshInterval());
  EXPECT_EQ(wrong->serverRequestID(), std::optional<std::string>("req-7"));
  // Calls the inner builder directly with text that does not parse at all; "[1]" above parses but
  // has the wrong top level. Both must end without bidding data.
  EXPECT_FALSE(TVXResponseInfoWithCommonConfiguration(Value::dictionary({{"bidding_data", "{not json"}}), std::nullopt, nullptr, {})
                   ->biddingData());
}

TEST_F(ResponseInfoTest, OverrideKeepsNothingOfTheOuterResponse) {
  auto inner = network("Inner"), outer = network("Outer");
  // The nested values differ from those of the outer transaction, so a field taken from the wrong
  // source shows up in the checks.
  auto nested = std::make_shared<TVXResponseInfo>(std::string("nested-q"), std::string("nested-req"), 10.0, std::nullopt,
                                                  std::vector<TVXAdNetworkResponseInfoRef>{inner}, inner,
                                                  Dictionary{{"k", "v"}}, std::nullopt);
  auto metadata = std::make_shared<TVXAdRenderingMetadata>(std::nullopt, nested);
  // No ads are passed here. Had the builder ignored the override, the response ID would be
  // "outer-q" and the loaded network info would be null.
  auto info = TVXResponseInfoForTransactionAndMetadata(transaction({{"backend_query_id", "outer-q"}}), {}, metadata, outer,
                                                       {outer, inner});
  EXPECT_EQ(info->responseIdentifier(), std::optional<std::string>("nested-q"));
  EXPECT_EQ(info->serverRequestID(), std::optional<std::string>("nested-req"));
  EXPECT_EQ(info->refreshInterval(), std::optional<double>(10));
  EXPECT_EQ(info->extrasDictionary(), (Dictionary{{"k", "v"}}));
  EXPECT_EQ(info->loadedAdNetworkResponseInfo(), inner);
  EXPECT_EQ(info->adNetworkInfoArray(), (std::vector<TVXAdNetworkResponseInfoRef>{outer, inner}));
  // The nested info itself is left as it was.
  EXPECT_EQ(nested->adNetworkInfoArray(), (std::vector<TVXAdNetworkResponseInfoRef>{inner}));

  auto copy = info->copy();
  // Compares the pointers: the copy has to be a separate object, while the next two checks require
  // equal contents.
  EXPECT_NE(copy, info);
  EXPECT_EQ(copy->adNetworkInfoArray(), info->adNetworkInfoArray());
  EXPECT_EQ(copy->description(), info->description());
}

TEST_F(ResponseInfoTest, NetworkInfoDescriptions) {
  TVXAdNetworkResponseInfo bare(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // Latency is a plain number that starts at 0, so it is the one entry left when the five
  // constructor values are absent.
  EXPECT_EQ(bare.dictionaryRepresentation(), (Dictionary{{"Latency", 0.0}}));
  EXPECT_EQ(bare.description(),
            "    Network: (null)\n    Ad Source Name:(null)\n    Ad Source ID:(null)\n    Ad Source Instance Name:(null)\n"
            "    Ad Source Instance ID:(null)\n    AdUnitMapping:\n(null)\n    Error: (null)\n    Latency: 0.000");

  auto full = network("A");
  // The class name, error and latency are not constructor arguments; they are set later, as an
  // adapter's load proceeds.
  full->setAdNetworkClassName(std::string("TVXFakeAdapter"));
  auto error = TVXErrorWithRequestCodeAndDescription(1, std::string("No fill."));
  full->setError(error);
  full->setLatency(0.25);
  // The two instance fields have no entry here, although the text form below prints them as
  // (null).
  EXPECT_EQ(full->dictionaryRepresentation(), (Dictionary{{"Network", "TVXFakeAdapter"},
                                                          {"Ad Source Name", "A"},
                                                          {"Ad Source ID", "id-A"},
                                                          {"AdUnitMapping", Dictionary{{"placement", "p1"}}},
                                                          {"Error", error->description()},
                                                          {"Latency", 0.25}}));
  // Latency is printed with three decimals, so 0.25 becomes 0.250.
  EXPECT_EQ(full->description(), "    Network: TVXFakeAdapter\n    Ad Source Name:A\n    Ad Source ID:id-A\n"
                                 "    Ad Source Instance Name:(null)\n    Ad Source Instance ID:(null)\n    AdUnitMapping:\n"
                                 "{\n    placement = p1;\n}\n    Error: " +
                                     error->description() + "\n    Latency: 0.250");

  TVXResponseInfo info(std::string("q"), std::string("r"), std::nullopt, std::nullopt, {full, network("B")}, full,
                       Dictionary{{"group name", "g 1"}}, std::nullopt);
  const std::string text = info.description();
  // The heading "  ** Response Info **" with its line break is 22 characters long, so finding the
  // text at 22 proves that it follows the heading directly.
  EXPECT_EQ(text.find("    Response ID: q\n\n  ** Loaded Adapter Response **\n" + full->description()), 22u);
  // A key or value with a space is quoted; "placement = p1" in the network's own text needs no
  // quotes.
  EXPECT_NE(text.find("  ** Extras Dictionary **\n    {\n        \"group name\" = \"g 1\";\n    }\n\n"), std::string::npos);
  // Entries are numbered from 1 in the order of the array.
  EXPECT_NE(text.find("  ** Mediation line items **\n    Entry (1)\n" + full->description() + "\n    Entry (2)\n"),
            std::string::npos);
  Dictionary representation = info.dictionaryRepresentation();
  EXPECT_EQ(representation["Response ID"], Value("q"));
  EXPECT_EQ(representation["Loaded Adapter Response"], Value(full->dictionaryRepresentation()));
  EXPECT_EQ(representation["Mediation line items"].size(), 2u);
}

TEST_F(ResponseInfoTest, GettersRecordTheirPublicUse) {
  tvx::testing::EventRecorder recorder({TVXNotificationApplicationDidCallPublicAPI});
  // Set before the first getter runs, because the expected list needs each recorded call to
  // arrive.
  tvx::setSettingValueForKey("api_logging_ratio", 1.0);
  auto info = network("A");
  (void)info->adSourceName();
  (void)info->latency();
  info->setLatency(1);  // setters and descriptions record nothing
  (void)info->description();
  // Here it is the other way round: description() appears in the expected list and
  // adNetworkInfoArray() does not.
  TVXResponseInfo response;
  (void)response.adNetworkInfoArray();
  (void)response.description();
  // The events arrive asynchronously, so reading the recorder before it has settled could miss
  // some.
  recorder.settle();
  auto uses = recorder.descriptions();  // posted on a concurrent queue: in no fixed order
  std::sort(uses.begin(), uses.end());
  EXPECT_EQ(uses, (std::vector<std::string>{"-[TVXAdNetworkResponseInfo adSourceName]", "-[TVXAdNetworkResponseInfo latency]",
                                            "-[TVXResponseInfo description]"}));
  // Puts a null value in place of 1.0, so that the test's ratio does not stay behind.
  tvx::setSettingValueForKey("api_logging_ratio", tvx::Value());
}

TEST_F(ResponseInfoTest, LateRenderMayChangeANetworkWhileTheAppReadsIt) {
  auto info = network("A");
  // The same network info is both the loaded one and the listed one, so one description of the
  // response reads it in two places.
  TVXResponseInfo response(std::nullopt, std::nullopt, std::nullopt, std::nullopt, {info}, info, std::nullopt, std::nullopt);
  tvx::DispatchGroup group;
  // Four blocks write to one object at the same time as each other and as the reader below. The
  // test is about surviving this, and it is most telling under a thread checker.
  for (int i = 0; i < 4; ++i) {
    group.async(tvx::DispatchQueue::global(), [info, i] {
      for (int n = 0; n < 200; ++n) {
        info->setAdNetworkClassName("Adapter" + std::to_string(i));
        info->setError(TVXErrorWithRequestCodeAndDescription(i));
        info->setLatency(n);
      }
    });
  }
  for (int n = 0; n < 200; ++n) {
    (void)response.description();
    (void)response.dictionaryRepresentation();
    // Only this thread sets the response's interval, so its final value is known: the last round
    // writes 199.
    response.setRefreshInterval(n);
  }
  ASSERT_TRUE(group.wait(tvx::kDispatchTimeForever));
  // Any of the four blocks may write last, so the check asks for some class name and not for a
  // certain one.
  EXPECT_TRUE(info->adNetworkClassName().has_value());
  EXPECT_EQ(response.refreshInterval(), std::optional<double>(199));
}

// A banner's refresh sets the interval on its queue while the app copies or reads the response.
TEST_F(ResponseInfoTest, TheRefreshIntervalIsSetWhileCopiesAreMade) {
  auto response = std::make_shared<TVXResponseInfo>(std::nullopt, std::nullopt, 30.0, std::nullopt,
                                                    std::vector<TVXAdNetworkResponseInfoRef>{}, nullptr, std::nullopt,
                                                    std::nullopt);
  tvx::DispatchGroup group;
  group.async(tvx::DispatchQueue::global(), [response] {
    // Even rounds clear the interval and odd rounds set it: nothing at 0, 1.0 at 1, up to 499.0 at
    // 499. Readers thus meet both states of the optional as it changes.
    for (int n = 0; n < 500; ++n) response->setRefreshInterval(n % 2 ? std::optional<double>(n) : std::nullopt);
    response->setRefreshInterval(60);
  });
  for (int n = 0; n < 500; ++n) {
    auto copy = response->copy();
    (void)copy->refreshInterval();
    (void)response->refreshInterval();
  }
  ASSERT_TRUE(group.wait(tvx::kDispatchTimeForever));
  // The 60 is written after the loop, and the wait orders that write before this read. Reading
  // through a copy also shows that copies take the current interval.
  EXPECT_EQ(response->copy()->refreshInterval(), std::optional<double>(60));
}

}  // namespace
