/*
 * Checks how an ad string is resolved back to stored query info, from the parsing of its render
 * token up to a whole ad load. The unit tests put query info straight into the shared collection
 * and then take it out by ad string. The load tests generate a real signal first and build the ad
 * string from its request identifier. Taking query info changes the collection, so the order of
 * the lookups in a test is part of what it checks. A lookup repeated with the same string is
 * expected to fail.
 */
#include "core/TVXAdInfoInternal.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "core/TVXAdSource.h"
#include "core/TVXQueryInfoCollection.h"
#include "core/TVXServerRequestTest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "platform/foundation/Base64.h"
#include "testing/EventRecorder.h"
#include "testing/FakeRenderers.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Value;

// Encodes by length, so a byte such as \xFF goes in unchanged and can serve as the case that is
// not UTF-8.
std::string base64(const std::string& text) { return tvx::base64Encode(text.data(), text.size()); }

// Without a token the render_id key is left out altogether, which is a different case from a token
// that is present but malformed.
std::string adString(const std::string& requestID, std::optional<std::string> renderToken = std::nullopt) {
  tvx::Dictionary d{{"request_id", requestID}};
  if (renderToken) d["render_id"] = *renderToken;
  return tvx::writeJSON(Value(d)).value();
}

// A count that cannot be read still leaves the token valid, with count 0; only bad base64, bad
// UTF-8 or a wrong number of colons makes it invalid. The last case cuts one character off the
// four that encode "r:3", which leaves three and so no whole base64 group.
TEST(AdStringRenderToken, DecodesRenderIDAndCountOrIsInvalid) {
  struct Case {
    std::string token;
    bool valid;
    std::string renderID;
    uint64_t count;
  } cases[] = {
      {base64("r:3"), true, "r", 3},
      {base64("render-1:12 more"), true, "render-1", 12},
      {base64("r: +7"), true, "r", 7},
      {base64("r:-2"), true, "r", 0},  // negative: single use
      {base64("r:many"), true, "r", 0},
      {base64("r:"), true, "r", 0},
      {base64(":5"), true, "", 5},
      {base64("r:99999999999999999999999"), true, "r", tvx::kAdStringMaxRenderCount},
      {base64("r:9223372036854775807"), true, "r", tvx::kAdStringMaxRenderCount},
      {base64("r:9223372036854775806"), true, "r", 9223372036854775806u},
      {base64("a:b:3"), false, "", 0},
      {base64("no colon"), false, "", 0},
      {base64("r\xFF:3"), false, "", 0},  // not UTF-8
      {"not base64!", false, "", 0},
      {base64("r:3").substr(1), false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    auto parsed = tvx::parseAdStringRenderToken(c.token);
    EXPECT_EQ(parsed.valid, c.valid);
    // An absent render ID and an empty one look the same here. The valid flag tells them apart:
    // ":5" is valid with an empty ID.
    EXPECT_EQ(parsed.renderID.value_or(""), c.renderID);
    EXPECT_EQ(parsed.maxRenderCount, c.count);
  }
}

class AdStringTest : public tvx::testing::SignalsTest {
 protected:
  // Stores a query info whose collected signals name the request ID and the ad unit.
  static TVXQueryInfoRef store(const std::string& requestID) {
    // The ad unit and ad types are given here because the targeting test below expects to read
    // them back from the stored signals; its ad string names only the request ID.
    tvx::Dictionary source{{"request_id", requestID}, {"slotname", "/123/unit"}, {"ad_types", Value::array({"banner"})}};
    auto queryInfo = std::make_shared<TVXQueryInfo>("query-" + requestID, source, std::nullopt);
    TVXQueryInfoCollection::sharedInstance()->addQueryInfo(queryInfo);
    // Waits for the collection's queue, so that a lookup straight after store() finds the entry.
    TVXQueryInfoCollection::sharedInstance()->waitForPendingWork();
    return queryInfo;
  }
};

TEST_F(AdStringTest, RenderRulesApplyThroughTheAdString) {
  // Created before the first lookup, so that it is there for every event counted at the end.
  tvx::testing::EventRecorder recorder;
  auto single = store("single");
  // An ad string with no render token allows one use, so the same string fails the second time.
  EXPECT_EQ(TVXRetrieveQueryInfoFromAdString(adString("single")), single);
  EXPECT_FALSE(TVXRetrieveQueryInfoFromAdString(adString("single")));
  EXPECT_NE(consoleOutput().find("<Tavrix> The ad string is invalid."), std::string::npos);

  // Up to three render IDs, never one twice.
  auto grouped = store("grouped");
  for (const char* render : {"a:3", "b:3"}) {
    EXPECT_EQ(TVXRetrieveQueryInfoFromAdString(adString("grouped", base64(render))), grouped);
  }
  // Empties the capture, so that the text found below can come only from the repeated "a:3".
  clearConsoleOutput();
  EXPECT_FALSE(TVXRetrieveQueryInfoFromAdString(adString("grouped", base64("a:3"))));
  EXPECT_NE(consoleOutput().find("<Tavrix> The ad string has already been rendered."), std::string::npos);
  // A refused repeat uses up nothing: "c" is still accepted as the third render ID, and "d", the
  // fourth, exceeds the count of 3.
  EXPECT_EQ(TVXRetrieveQueryInfoFromAdString(adString("grouped", base64("c:3"))), grouped);
  EXPECT_FALSE(TVXRetrieveQueryInfoFromAdString(adString("grouped", base64("d:3"))));

  // Tokens of the wrong form, and negative counts, mean a single use.
  for (const std::string& token : {base64("a:b:3"), std::string("%%%"), base64("r:-4")}) {
    SCOPED_TRACE(token);
    // Each round stores the same request ID afresh, since the round before has used it up. The
    // well-formed "other:9" then fails too, because the first take already settled on a single
    // use.
    auto queryInfo = store("odd");
    EXPECT_EQ(TVXRetrieveQueryInfoFromAdString(adString("odd", token)), queryInfo);
    EXPECT_FALSE(TVXRetrieveQueryInfoFromAdString(adString("odd", base64("other:9"))));
  }

  // Text that is not JSON, JSON that is not an object, and an object whose request ID is not a
  // string.
  EXPECT_FALSE(TVXRetrieveQueryInfoFromAdString("not json"));
  EXPECT_FALSE(TVXRetrieveQueryInfoFromAdString("[1]"));
  EXPECT_FALSE(TVXRetrieveQueryInfoFromAdString(R"({"request_id": 7})"));

  recorder.settle();
  auto count = [](const std::vector<std::string>& messages, const std::string& start) {
    // rfind with position 0 matches only at the start, so this counts messages by prefix.
    return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(start, 0) == 0; });
  };
  auto errors = recorder.errorMessages();
  // Two of the three odd tokens count here. "r:-4" has a valid form and merely gives the count 0.
  EXPECT_EQ(count(errors, "Ad grouping: Has render_id, but invalid format - request_id odd, render_id "), 2);
  // "not json" and "[1]" count; the object with a numeric request ID does deserialize and fails
  // later.
  EXPECT_EQ(count(errors, "Failed to deserialize JSON object from ad string. Error: "), 2);
  auto general = recorder.descriptions();
  EXPECT_EQ(count(general, "Cannot find query info for requestID single. The ad string is invalid."), 1);
  // Exactly one, from the repeated "a:3"; the refusal of "d:3" is not reported with this text.
  EXPECT_EQ(count(general, "Cannot find query info for requestID grouped. The ad string has already been rendered."), 1);
}

TEST_F(AdStringTest, AdInfoKeepsTheGenerationsSignalsAndTheTargetingTakesItOnce) {
  auto queryInfo = store("req-1");
  auto info = TVXAdInfoInternal::createWithAdString(adString("req-1"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->queryInfo(), queryInfo);
  EXPECT_EQ(info->queryDictionary(), queryInfo->sourceQueryDictionary());
  EXPECT_EQ(info->adString(), adString("req-1"));
  // Creating the ad info already used up the query info, whether or not a load follows.
  EXPECT_FALSE(TVXAdInfoInternal::createWithAdString(adString("req-1")));

  store("req-2");
  // Creating the targeting resolves the ad string, so this line takes the only use of "req-2".
  auto targeting = TVXTargeting::createWithAdResponseString(adString("req-2"));
  auto adInfo = std::dynamic_pointer_cast<TVXAdInfoInternal>(targeting->adInfo());
  ASSERT_TRUE(adInfo);
  EXPECT_EQ(targeting->adUnitID(), std::optional<std::string>("/123/unit"));
  EXPECT_EQ(targeting->adTypes(), std::optional<std::vector<std::string>>({"banner"}));
  auto again = TVXTargeting::createWithAdResponseString(adString("req-2"));
  EXPECT_FALSE(again->adInfo());
  // The targeting keeps the string even when it does not resolve, and only the missing ad info
  // shows the failure.
  EXPECT_EQ(again->adString(), adString("req-2"));
}

// A real generation: the load of its ad string sends exactly the signals the page got, once.
class AdStringLoadTest : public tvx::testing::ServerRequestTest {};

TEST_F(AdStringLoadTest, TheAdStringsLoadSendsTheGenerationsSignalsOnce) {
  std::shared_ptr<TVXSignal> signal;
  TVXMobileAds::generateSignal(std::make_shared<TVXBannerSignalRequest>(TVXSCARRequestTypePerch),
                               [&](const std::shared_ptr<TVXSignal>& s, const tvx::ErrorRef&) { signal = s; });
  ASSERT_TRUE(runUntil([&] { return signal != nullptr; }));
  // The signal string is base64 of a JSON object. It is decoded so that the comparison is between
  // values and not between texts.
  auto generated = tvx::parseJSON(tvx::base64Decode(signal->signalString())->toString());
  ASSERT_TRUE(generated);

  const std::string ad = adString(signal->requestIdentifier(), base64("render-1:1"));
  // The one render that "render-1:1" allows is spent here, before the request collects its
  // signals.
  auto request = TVXServerRequest::create(TVXTargeting::createWithAdResponseString(ad));
  bool done = false;
  request->updateSignalsWithCompletionHandler([&] { done = true; });
  ASSERT_TRUE(runUntil([&] { return done; }));
  EXPECT_EQ(request->signals(), *generated);

  EXPECT_FALSE(TVXTargeting::createWithAdResponseString(ad)->adInfo());
  // A new render ID does not help: the count of 1 was reached by "render-1".
  EXPECT_FALSE(TVXTargeting::createWithAdResponseString(adString(signal->requestIdentifier(), base64("render-2:1")))->adInfo());
}

TEST_F(AdStringLoadTest, AnAdStringRendersThroughTheAdSourceAtMostOnce) {
  tvx::testing::FakeRendererClass fakes;
  std::shared_ptr<TVXSignal> signal;
  TVXMobileAds::generateSignal(std::make_shared<TVXInterstitialSignalRequest>(TVXSCARRequestTypePerch),
                               [&](const std::shared_ptr<TVXSignal>& s, const tvx::ErrorRef&) { signal = s; });
  ASSERT_TRUE(runUntil([&] { return signal != nullptr; }));

  // The winning bid: the ad response, naming the query info and allowing one render.
  Value bid = *tvx::parseJSON(tvx::adserver::AdEndpoint::responseJSON(
      "{}", R"([{"renderers":["FakeRenderer"],"render_timeout_ms":10000,"allocation_id":"won","ad_source_name":"won"}])"));
  // The two keys are added at the top level of the response, which makes the same JSON both the ad
  // string and the ad response.
  TVXMutableDictionarySetObjectForKey(bid, "request_id", Value(signal->requestIdentifier()));
  TVXMutableDictionarySetObjectForKey(bid, "render_id", Value(base64("render-1:1")));
  const std::string ad = tvx::writeJSON(bid).value();

  struct Outcome {
    bool done = false;
    std::vector<TVXAdContentRef> ads;
    std::vector<tvx::ErrorRef> errors;
  };
  auto load = [&] {
    // Shared with the callbacks, so that a completion arriving after the wait has given up still
    // writes to live memory.
    auto outcome = std::make_shared<Outcome>();
    TVXAdSource::create()->loadAdsWithTargeting(
        TVXTargeting::createWithAdResponseString(ad),
        [outcome](const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors, const TVXResponseInfoRef&) {
          // The outcome is written on the main queue, with done set last, so a waiter that sees
          // done also finds the ads and errors in place.
          tvx::DispatchQueue::main()->async([outcome, ads, errors] {
            outcome->ads = ads;
            outcome->errors = errors;
            outcome->done = true;
          });
        });
    EXPECT_TRUE(runUntil([outcome] { return outcome->done; }, 20));
    return outcome;
  };
  auto first = load();
  EXPECT_EQ(first->ads.size(), 1u);
  EXPECT_TRUE(first->errors.empty());
  auto second = load();
  EXPECT_TRUE(second->ads.empty());
  // The second load still completes, with one error and no ads, because its targeting found no
  // query info.
  ASSERT_EQ(second->errors.size(), 1u);
  tvx::testing::expectError(second->errors[0], TVXErrorDomain, 13, "The ad string could not be loaded because it was invalid.");
  EXPECT_TRUE(endpoint().requests().empty());  // the bid is the response: no ad request goes out
}

}  // namespace
