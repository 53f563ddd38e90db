#include "TavrixMobileAds/TVXQueryInfo.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXExtras.h"
#include "TavrixMobileAds/TVXMobileAds.h"
#include "core/TVXQueryInfoCollection.h"
#include "core/TVXQueryInfoGeneration.h"
#include "core/TVXServerRequestTest.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventContext.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Device.h"
#include "platform/media/AudioSession.h"
#include "signals/TVXRequestParameters.h"
#include "testing/KeyWindow.h"

namespace {

using tvx::Value;
using tvx::testing::expectError;
using tvx::testing::ServerRequestTest;

// The stand-in page answers with the base64 of the JSON of the signals it got.
Value decodeQuery(const std::string& query) {
  auto data = tvx::base64Decode(query);
  if (!data) return Value();
  // Text that is not JSON becomes a null Value, so callers assert isDictionary and print the raw
  // query when that fails.
  return tvx::parseJSON(std::string(reinterpret_cast<const char*>(data->bytes()), data->length())).value_or(Value());
}

class QueryInfoTest : public ServerRequestTest {
 protected:
  // Filled by the completion; a signal generation sets signal and a query-info generation sets
  // queryInfo, the other staying null.
  struct Outcome {
    std::shared_ptr<TVXSignal> signal;
    TVXQueryInfoRef queryInfo;
    tvx::ErrorRef error;
    int calls = 0;
    bool onMain = true;
  };

  std::shared_ptr<Outcome> generate(const std::shared_ptr<TVXSignalRequest>& request) {
    // Shared with the callback, so that a late or repeated completion writes to live memory even
    // after the helper has returned.
    auto outcome = std::make_shared<Outcome>();
    TVXMobileAds::generateSignal(request, [outcome](const std::shared_ptr<TVXSignal>& signal, const tvx::ErrorRef& error) {
      outcome->signal = signal;
      outcome->error = error;
      outcome->onMain = outcome->onMain && tvx::isMainThread();
      ++outcome->calls;
    });
    return wait(outcome);
  }

  std::shared_ptr<Outcome> create(const std::shared_ptr<TVXRequest>& request, int64_t format) {
    auto outcome = std::make_shared<Outcome>();
    TVXQueryInfo::createQueryInfoWithRequest(request, format, [outcome](const TVXQueryInfoRef& queryInfo, const tvx::ErrorRef& error) {
      outcome->queryInfo = queryInfo;
      outcome->error = error;
      outcome->onMain = outcome->onMain && tvx::isMainThread();
      ++outcome->calls;
    });
    return wait(outcome);
  }

  std::shared_ptr<Outcome> wait(std::shared_ptr<Outcome> outcome) {
    EXPECT_TRUE(runUntil([outcome] { return outcome->calls > 0; }));
    // Stopping at the first call would hide a second one; draining the remaining work gives it the
    // chance to arrive before the count is compared with 1.
    runUntilIdle();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMain);
    return outcome;
  }

  static TVXQueryInfoRef lookUp(const std::string& requestID) {
    tvx::ErrorRef error;
    // The empty render ID makes this a single use: a found entry is removed, and a second lookup
    // of the same ID gives null. Being synchronous on the serial queue, it also sees additions
    // queued before it.
    return TVXQueryInfoCollection::sharedInstance()->queryInfoForRequestID(requestID, "", 0, &error);
  }
};

// Runs one generation per request class and follows the request ID from the returned signal into
// the page's query and then into the collection, so all three have to agree.
TEST_F(QueryInfoTest, SignalForEveryFormatCarriesThePagesQueryAndIsStored) {
  struct Case {
    std::shared_ptr<TVXSignalRequest> request;
    const char* adType;
  };
  auto banner = std::make_shared<TVXBannerSignalRequest>(TVXSCARRequestTypePerch);
  banner->enableManualImpressions = true;
  std::vector<Case> cases = {
      {banner, "banner"},
      {std::make_shared<TVXNativeSignalRequest>(TVXSCARRequestTypePerch), "native"},
      {std::make_shared<TVXInterstitialSignalRequest>(TVXSCARRequestTypePerch), "interstitial"},
      {std::make_shared<TVXRewardedSignalRequest>(TVXSCARRequestTypePerch), "rewarded"},
      {std::make_shared<TVXRewardedInterstitialSignalRequest>(TVXSCARRequestTypePerch), "rewarded_interstitial"},
      {std::make_shared<TVXAppOpenSignalRequest>(TVXSCARRequestTypePerch), "app_open_ad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adType);
    c.request->setAdUnitID("/123/unit");
    auto outcome = generate(c.request);
    ASSERT_FALSE(outcome->error);
    ASSERT_TRUE(outcome->signal);
    Value signals = decodeQuery(outcome->signal->signalString());
    ASSERT_TRUE(signals.isDictionary()) << outcome->signal->signalString();
    EXPECT_EQ(signals[TVXParameterRequestID], Value(outcome->signal->requestIdentifier()));
    EXPECT_FALSE(outcome->signal->requestIdentifier().empty());
    EXPECT_EQ(signals["rmr"], Value("1"));
    EXPECT_EQ(signals["signal_type"], Value(TVXSCARRequestTypePerch));
    if (c.request == banner) {
      EXPECT_EQ(signals["d_imp_hdr"], Value("1"));
    }
    auto stored = lookUp(outcome->signal->requestIdentifier());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->query(), outcome->signal->signalString());
    // The context holds the short form of the type, whereas the signals above hold it as given;
    // the lookup itself refreshes this label through postOnContextOf.
    EXPECT_EQ(stored->context()->userInfo()["rtype"], Value("2"));
  }
}

// Each format's signal carries the entries of its own sources; null expects the key absent.
TEST_F(QueryInfoTest, SignalOfEachFormatCarriesItsFormatsEntries) {
  auto video = std::make_shared<TVXVideoOptions>();
  video->setStartMuted(false);
  const Value videoEntry = Value::dictionary({{"startMuted", false}, {"customControlsRequested", false}, {"clickToExpandRequested", false}});
  // Uses the library's own size conversion, so the cases check which size is sent and not how a
  // size is spelled out.
  auto sizeEntry = [](double width, double height) { return Value(TVXDictionaryFromTVXAdSize(TVXAdSizeFromCGSize({width, height}))); };

  auto banner = std::make_shared<TVXBannerSignalRequest>(TVXSCARRequestTypePerch);
  banner->adSize = TVXAdSizeBanner;
  // The valid sizes hold just this list: 300 by 250 is expected there, while the 320 by 50 of
  // adSize goes to rq_sz alone.
  banner->adSizes = {TVXAdSizeMediumRectangle};
  banner->videoOptions = video;
  auto adaptive = std::make_shared<TVXBannerSignalRequest>(TVXSCARRequestTypePerch);
  adaptive->adSize = TVXInlineAdaptiveBannerAdSizeWithWidthAndMaxHeight(320, 200);
  auto native = std::make_shared<TVXNativeSignalRequest>(TVXSCARRequestTypePerch);
  // Three loader types yield only two ad types, banner and native. The order of this list does not
  // carry over: native comes first here, yet its 6, known from the native-only case, ends the
  // expected -1,3,6.
  native->adLoaderAdTypes = {TVXAdLoaderAdTypeNative, TVXAdLoaderAdTypeCustomNative, TVXAdLoaderAdTypeTVPBanner};
  native->customNativeAdFormatIDs = {"123", "456"};
  native->adSizes = {TVXAdSizeBanner};
  native->videoOptions = video;
  auto nativeOnly = std::make_shared<TVXNativeSignalRequest>(TVXSCARRequestTypePerch);
  nativeOnly->adLoaderAdTypes = {TVXAdLoaderAdTypeNative};
  // Custom format IDs and sizes are given without the loader types they belong to, so both entries
  // are expected to be absent.
  nativeOnly->customNativeAdFormatIDs = {"123"};
  nativeOnly->adSizes = {TVXAdSizeBanner};

  struct Case {
    const char* name;
    std::shared_ptr<TVXSignalRequest> request;
    std::vector<std::pair<const char*, Value>> entries;
  };
  const Value absent;
  std::vector<Case> cases = {
      {"banner", banner,
       {{"ad_types", Value::array({"banner"})},
        {"rq_sz", sizeEntry(320, 50)},
        {"valid_ad_sizes", Value::array({sizeEntry(300, 250)})},
        {"video", videoEntry},
        {"inline_adaptive_slot", absent},
        {"is_rewarded_ad", absent}}},
      {"inline adaptive banner", adaptive,
       {{"inline_adaptive_slot", true}, {"rq_sz", Value(TVXDictionaryFromTVXAdSize(adaptive->adSize))}, {"valid_ad_sizes", absent}}},
      {"native with templates and custom formats", native,
       {{"ad_types", Value::array({"banner", "native"})},
        {"native_templates", "-1,3,6"},
        {"native_custom_templates", "123,456"},
        {"valid_ad_sizes", Value::array({sizeEntry(320, 50)})},
        {"video", videoEntry},
        {"rq_sz", absent}}},
      {"native only", nativeOnly,
       {{"ad_types", Value::array({"native"})},
        {"native_templates", "6"},
        {"native_custom_templates", absent},
        {"valid_ad_sizes", absent},
        {"video", absent}}},
      {"rewarded", std::make_shared<TVXRewardedSignalRequest>(TVXSCARRequestTypePerch),
       {{"ad_types", Value::array({"rewarded"})}, {"is_rewarded_ad", true}, {"rq_sz", absent}}},
      {"interstitial", std::make_shared<TVXInterstitialSignalRequest>(TVXSCARRequestTypePerch),
       {{"ad_types", Value::array({"interstitial"})}, {"is_rewarded_ad", absent}, {"rq_sz", absent}, {"native_templates", absent}}},
      {"app open", std::make_shared<TVXAppOpenSignalRequest>(TVXSCARRequestTypePerch),
       {{"ad_types", Value::array({"app_open_ad"})}, {"is_rewarded_ad", absent}, {"rq_sz", absent}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = generate(c.request);
    ASSERT_FALSE(outcome->error);
    ASSERT_TRUE(outcome->signal);
    Value signals = decodeQuery(outcome->signal->signalString());
    ASSERT_TRUE(signals.isDictionary()) << outcome->signal->signalString();
    EXPECT_EQ(signals["is_scar_v2"], Value(true));
    for (const auto& [key, value] : c.entries) {
      // Key presence is read from the dictionary itself, so an entry that exists with a null value
      // still fails a case expecting absence.
      const bool present = signals.dictionaryValue().count(key) > 0;
      if (value.isNull()) {
        EXPECT_FALSE(present) << key << " = " << tvx::writeJSON(signals[key]).value_or("");
      } else {
        EXPECT_EQ(signals[key], value) << key;
      }
    }
  }
}

// Audio, app, style and identifier entries are the platform's values of the moment.
TEST_F(QueryInfoTest, SignalCarriesThePlatformValuesThatTheHostSets) {
  auto keyWindow = tvx::testing::makeKeyWindow();
  // GoogleTest's ASSERT macros cannot be used in a function that returns a value, so a failure is
  // recorded with EXPECT and a null Value is returned.
  auto signalOf = [this] {
    auto outcome = generate(std::make_shared<TVXInterstitialSignalRequest>(TVXSCARRequestTypePerch));
    EXPECT_TRUE(outcome->signal);
    return outcome->signal ? decodeQuery(outcome->signal->signalString()) : Value();
  };
  const auto identifier = tvx::UUID::parse("6D92078A-8246-4BA4-AE5B-76104861E7DC");
  struct Entry {
    const char* key;
    Value before;
    Value after;
  };
  // One table serves both readings, and before and after differ in each row, so a value that
  // ignored the host's change would fail.
  const Entry entries[] = {
      {"ios_app_volume", 1.0, 0.25},
      {"ios_app_muted", 0, 1},
      {"app_switched", false, true},
      {"interface_style", 1, 2},
      {"is_other_audio_playing", 0, 1},
      {"should_silence_audio", 0, 1},
  };
  Value before = signalOf();
  for (const Entry& e : entries) EXPECT_EQ(before[e.key], e.before) << e.key;
  // No advertising identifier has been set yet, so the key itself must be missing rather than hold
  // a placeholder.
  EXPECT_FALSE(before["pii"].dictionaryValue().contains("rdid"));

  // 0.25 is exact in binary, so widening the float to double still equals the 0.25 in the table; a
  // value such as 0.1 would not.
  TVXMobileAds::sharedInstance()->setApplicationVolume(0.25f);
  TVXMobileAds::sharedInstance()->setApplicationMuted(true);
  keyWindow.app->moveToStateForTesting(tvx::ApplicationState::Background);
  keyWindow.app->moveToStateForTesting(tvx::ApplicationState::Active);
  keyWindow.window->setUserInterfaceStyleForTesting(tvx::UserInterfaceStyle::Dark);
  tvx::AudioSession::sharedInstance()->setOtherAudioPlayingForTesting(true);
  tvx::Device::setAdvertisingIdentifierForTesting(identifier);
  Value after = signalOf();
  for (const Entry& e : entries) EXPECT_EQ(after[e.key], e.after) << e.key;
  EXPECT_EQ(after["pii"]["rdid"], Value(identifier->uuidString()));
}

TEST_F(QueryInfoTest, RefusedRequestsFailOnceOnTheMainQueue) {
  auto none = generate(nullptr);
  expectError(none->error, TVXErrorDomain, 0, "Must provide a nonnull subclass of TVXSignalRequest.");
  auto base = generate(TVXSignalRequest::createInternalWithSignalType(TVXSCARRequestTypePerch));
  expectError(base->error, TVXErrorDomain, 0, "Must use a subclass of TVXSignalRequest when generating signals.");
  // The null request is not the cause, since the same call with format 1 succeeds in a later test;
  // the number alone is rejected and quoted back, for example "Invalid ad format (5).".
  for (int64_t format : {5, 7, -1}) {
    auto outcome = create(nullptr, format);
    EXPECT_FALSE(outcome->queryInfo);
    expectError(outcome->error, TVXErrorDomain, 0, "Invalid ad format (" + std::to_string(format) + ").");
  }
  // Comes last because from here on even well-formed requests are refused with code 4, which could
  // mask the errors expected above.
  tvx::Device::setSystemVersionForTesting("12.4");
  auto old = generate(std::make_shared<TVXBannerSignalRequest>(""));
  expectError(old->error, TVXErrorDomain, 4, TVXRequestErrorDescriptionForCode(4));
  auto oldQuery = create(nullptr, 0);
  expectError(oldQuery->error, TVXErrorDomain, 4, TVXRequestErrorDescriptionForCode(4));
}

TEST_F(QueryInfoTest, QueryInfoOfARequestCopyHonoursTheStoreSetting) {
  auto request = TVXRequest::request();
  auto extras = std::make_shared<TVXExtras>();
  extras->setAdditionalParameters(tvx::Dictionary{{"query_info_type", "requester_type_8"}});
  request->registerAdNetworkExtras(extras);
  auto stored = create(request, 3);
  ASSERT_FALSE(stored->error);
  ASSERT_TRUE(stored->queryInfo);
  EXPECT_FALSE(request->adTypes());  // the app's request is not changed
  EXPECT_EQ(decodeQuery(stored->queryInfo->query())[TVXParameterRequestID], Value(stored->queryInfo->requestIdentifier()));
  EXPECT_TRUE(stored->queryInfo->queryDictionary());
  EXPECT_TRUE(lookUp(stored->queryInfo->requestIdentifier()));

  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"should_store_queryinfos", "0"}});
  // The query info is still delivered with storing switched off; only the entry in the collection
  // is missing.
  auto unstored = create(request, 0);
  ASSERT_TRUE(unstored->queryInfo);
  EXPECT_FALSE(lookUp(unstored->queryInfo->requestIdentifier()));
  // The signal API keeps its query info regardless.
  auto signal = generate(std::make_shared<TVXInterstitialSignalRequest>(""));
  ASSERT_TRUE(signal->signal);
  EXPECT_TRUE(lookUp(signal->signal->requestIdentifier()));
}

TEST_F(QueryInfoTest, ScriptFailuresAndAnswersWithoutAQueryStoreNothing) {
  struct Case {
    const char* name;
    Value configuration;
    long code;
  };
  std::vector<Case> cases = {
      {"failure", Value::dictionary({{"failures", Value::dictionary({{"getSignals", "boom"}})}}), -1},
      {"no params", Value::dictionary({{"signalsAnswer", Value::dictionary({{"signal_dictionary", Value::dictionary()}})}}), 11},
      {"params not text", Value::dictionary({{"signalsAnswer", Value::dictionary({{"params", 7}})}}), 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.configuration);
    // Taken afresh for each case; count waits for additions already queued, so an entry wrongly
    // stored by either call below would change it.
    size_t before = TVXQueryInfoCollection::sharedInstance()->count();
    auto outcome = generate(std::make_shared<TVXBannerSignalRequest>(""));
    EXPECT_FALSE(outcome->signal);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->domain(), TVXErrorDomain);
    // A code of -1 in the table means the number is not pinned; for a failing script only the
    // domain and the presence of an error are checked.
    if (c.code >= 0) {
      EXPECT_EQ(outcome->error->code(), c.code);
    }
    auto query = create(nullptr, 1);
    EXPECT_FALSE(query->queryInfo);
    EXPECT_TRUE(query->error);
    EXPECT_EQ(TVXQueryInfoCollection::sharedInstance()->count(), before);
  }
  // A missing signal dictionary is tolerated.
  configure(Value::dictionary({{"signalsAnswer", Value::dictionary({{"params", "q"}})}}));
  auto outcome = create(nullptr, 1);
  ASSERT_TRUE(outcome->queryInfo);
  EXPECT_EQ(outcome->queryInfo->query(), "q");
  EXPECT_FALSE(outcome->queryInfo->queryDictionary());
}

TEST_F(QueryInfoTest, OnlyAnAllowListedRequesterTypeRegistersBiddingAdapters) {
  // Shared and atomic: the lambda below holds its own reference for as long as the services keep
  // it, and it can be incremented from any thread.
  auto asked = std::make_shared<std::atomic<int>>(0);
  tvx::ServerRequestAdapterServices services;
  services.registeredAdapterNames = [asked](const std::string&, const std::vector<std::string>&) {
    ++*asked;
    return std::vector<std::string>{};
  };
  // Replacing the services returns the previous set, which has to be put back at the end so that
  // later tests do not reach this counter.
  auto previous = tvx::setServerRequestAdapterServices(services);
  for (const char* type : {TVXSCARRequestTypePerch, "", TVXSCARRequestTypeTVP_S2S}) {
    ASSERT_TRUE(generate(std::make_shared<TVXRewardedSignalRequest>(type))->signal);
  }
  // Three signal generations asked once in total; TVXSCARRequestTypeTVP_S2S is the type that
  // counts, as it raises the total to 2 on its own below.
  EXPECT_EQ(asked->load(), 1);
  auto request = TVXRequest::request();
  auto extras = std::make_shared<TVXExtras>();
  extras->setAdditionalParameters(tvx::Dictionary{{"query_info_type", TVXSCARRequestTypeTVP_S2S}});
  request->registerAdNetworkExtras(extras);
  ASSERT_TRUE(create(request, 2)->queryInfo);
  EXPECT_EQ(asked->load(), 2);
  tvx::setServerRequestAdapterServices(previous);
}

TEST(QueryInfoRequesterTypes, ShortFormsAndContextLabels) {
  struct Case {
    std::optional<std::string> type;
    const char* shortForm;
  };
  // The near misses matter: 9 lies outside the known range, and requester_type_66 starts with the
  // text of requester_type_6, so matching on a prefix would wrongly shorten it. Null and empty
  // text share one label.
  for (const Case& c : std::vector<Case>{{"requester_type_6", "6"}, {"requester_type_0", "0"}, {"requester_type_9", "requester_type_9"},
                                         {"requester_type_66", "requester_type_66"}, {"x", "x"}, {"", "unspecified"},
                                         {std::nullopt, "unspecified"}}) {
    EXPECT_EQ(TVXShortSCARRequestTypeFromPublisherProvidedRequesterType(c.type), c.shortForm);
  }
  auto context = TVXEventContext::create();
  TVXUpdateContextWithSourceQueryDictionary(
      context, Value::dictionary({{"extras", Value::dictionary({{"query_info_type", "requester_type_8"}})},
                                  {"request_agent", "agent"},
                                  {"request_id", "42"}}));
  // There is no signal_type in this dictionary, so the label comes from the nested extras.
  EXPECT_EQ(context->userInfo()["rtype"], Value("8"));
  EXPECT_EQ(context->userInfo()["is_scar"], Value(1));
  EXPECT_EQ(context->userInfo()["ragent"], Value("agent"));
  EXPECT_EQ(context->userInfo()["request_id"], Value("42"));
  // Both sources are present here and differ, 3 against 8, so the answer 3 shows that signal_type
  // takes precedence.
  EXPECT_EQ(TVXShortSCARRequestTypeFromServerRequestSourceQueryDictionary(
                Value::dictionary({{"signal_type", "requester_type_3"},
                                   {"extras", Value::dictionary({{"query_info_type", "requester_type_8"}})}})),
            "3");
}

}  // namespace
