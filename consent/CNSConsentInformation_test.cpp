/*
 * Drives the public consent API against a scripted server and checks what it sends, stores and
 * reports. A test seeds UserDefaults, sets the endpoint's reply and calls update(), which yields
 * the error of one consent request or none. It then inspects the request body, info(), the stored
 * keys, the log records or the console. A reply stays in force until the next one is set, and the
 * defaults and the consent state carry over from one update to the next within a test, so the
 * order of the steps matters. Tests that need overlapping or unanswered calls bypass update() and
 * wait with runUntil.
 */
#include "TavrixMobileAds/CNSConsentInformation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/ConsentTest.h"

namespace {

using tvx::Value;
using tvx::adserver::ConsentEndpoint;
using tvx::adserver::Response;

// Objects shared from birth are made only by the SDK (their constructors take a private key).
static_assert(!std::is_default_constructible_v<CNSConsentInformation>);
static_assert(!std::is_constructible_v<CNSConsentForm>);

// The spelling matters: the value goes through UUID::parse, and the printed hint and the test
// device list are then compared with this exact text, capitals included.
constexpr const char* kVendorID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

class CNSConsentInformationTest : public tvx::testing::ConsentTest {
 protected:
  // The store the SDK itself uses, so a test can plant values before a request and read what the
  // SDK wrote after it.
  std::shared_ptr<tvx::UserDefaults> defaults() { return tvx::UserDefaults::standard(); }
  // Counts by path, so posts to the server's other paths do not disturb the totals.
  size_t consentRequests() const { return server.requestCount(ConsentEndpoint::kPath); }
};

// Pins the whole request body for a listed test device. A field that is renamed, dropped or given
// another type fails here.
TEST_F(CNSConsentInformationTest, RequestCarriesAppDeviceParametersAndStoredConsentStrings) {
  tvx::Device::setIdentifierForVendorForTesting(tvx::UUID::parse(kVendorID));
  defaults()->setObject("CPtcf", "IABTCF_TCString");
  defaults()->setObject("1YNN", "IABUSPrivacy_String");
  // Has an accepted prefix and yet is missing from stored_infos_map below. While no cns_info_keys
  // list is stored, the prefix alone does not get a key forwarded.
  defaults()->setObject("unrelated", "IABTCF_gdprApplies");
  auto settings = CNSDebugSettings::create();
  // The device's own identifier comes second, so a lookup that looks only at the first entry would
  // fail.
  settings->setTestDeviceIdentifiers(std::vector<std::string>{"other", kVendorID});
  settings->setGeography(CNSDebugGeographyEEA);
  auto parameters = CNSRequestParameters::create();
  parameters->setTagForUnderAgeOfConsent(true);
  parameters->setDebugSettings(settings);

  EXPECT_FALSE(update(parameters));

  auto requests = server.requestsForPath(ConsentEndpoint::kPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  auto body = lastRequestBody();
  EXPECT_EQ(body["morvik_app_id"], Value(tvx::testing::kTestApplicationIdentifier));
  EXPECT_EQ(body["att"], Value::dictionary({{"attmas", 100}}));
  // The first number follows the geography: EEA gives 2 here and NotEEA gives 3 in the next test,
  // while the second number is 4 in both.
  EXPECT_EQ(body["debug_params"], Value::array({2, 4}));
  EXPECT_EQ(body["device_info"], Value::dictionary({{"os_type", 2},
                                                    {"version", "17.0.0"},
                                                    {"model", tvx::Device::machineName()},
                                                    {"is_simulator", false}}));
  EXPECT_EQ(body["screen_info"]["width"].doubleValue(), 390);
  EXPECT_EQ(body["screen_info"]["height"].doubleValue(), 844);
  EXPECT_EQ(body["screen_info"]["density"].doubleValue(), 3);
  EXPECT_EQ(body["app_info"]["package_name"], Value(tvx::testing::kTestBundleIdentifier));
  EXPECT_EQ(body["app_info"]["version"], Value("1.0.0"));
  EXPECT_EQ(body["sdk_info"], Value::dictionary({{"version", "2.5.0"}}));
  EXPECT_EQ(body["language_code"], Value("en-US"));
  EXPECT_EQ(body["tag_for_under_age_of_consent"], Value(true));
  EXPECT_EQ(body["stored_infos_map"], Value::dictionary({{"IABTCF_TCString", "CPtcf"}, {"IABUSPrivacy_String", "1YNN"}}));
  // This device is a listed test device: no hint.
  EXPECT_EQ(consoleOutput().find("<CNS SDK> "), std::string::npos);
  // Only this update's record counts: a record that an earlier test's work posts late may arrive
  // when the whole binary runs in one process.
  ASSERT_EQ(logRecordCount("lq_request"), 1u);
  // Searches by description because records of other kinds may be in the list. The count of one
  // checked above ensures that the inner expectation really runs.
  for (const auto& record : logRecords) {
    if (record["description"] == Value("lq_request")) {
      EXPECT_FALSE(record.contains("error"));
    }
  }
}

// A geography alone is not enough: debug_params is sent only once the device is listed. The same
// parameters are used before and after listing, so the list is the only difference.
TEST_F(CNSConsentInformationTest, DebugParametersNeedAListedDeviceAndTheHintPrintsOnce) {
  tvx::Device::setIdentifierForVendorForTesting(tvx::UUID::parse(kVendorID));
  auto settings = CNSDebugSettings::create();
  settings->setGeography(CNSDebugGeographyNotEEA);
  auto parameters = CNSRequestParameters::create();
  parameters->setDebugSettings(settings);

  EXPECT_FALSE(update(parameters));
  EXPECT_FALSE(lastRequestBody().contains("debug_params"));
  // A tag that was not set is left out of the body rather than sent as false.
  EXPECT_FALSE(lastRequestBody().contains("tag_for_under_age_of_consent"));
  std::string hint = std::string("<CNS SDK> To enable debug mode for this device, set: ") +
                     "CNSDebugSettings.testDeviceIdentifiers = @[ @\"" + kVendorID + "\" ];";
  EXPECT_NE(consoleOutput().find(hint), std::string::npos) << consoleOutput();
  EXPECT_NE(consoleOutput().find("<CNS SDK> Note that test device identifiers may be reset"), std::string::npos);

  // Emptied here so that the last check of the test covers only the two updates that follow.
  clearConsoleOutput();
  settings->setTestDeviceIdentifiers(std::vector<std::string>{kVendorID});
  // Passing the settings again makes the new list count whether or not the parameters hold their
  // own copy.
  parameters->setDebugSettings(settings);
  EXPECT_FALSE(update(parameters));
  EXPECT_EQ(lastRequestBody()["debug_params"], Value::array({3, 4}));
  // Without parameters no device is listed, yet the console stays empty because the hint was
  // already printed by the first update.
  EXPECT_FALSE(update(nullptr));
  EXPECT_EQ(consoleOutput(), "");
}

TEST_F(CNSConsentInformationTest, WithoutAVendorIdentifierTheHintSaysSo) {
  tvx::Device::setIdentifierForVendorForTesting(std::nullopt);
  EXPECT_FALSE(update());
  EXPECT_NE(consoleOutput().find("<CNS SDK> Test device identifier unavailable. Please restart the application and try again."),
            std::string::npos);
}

// The getters report 0 for values already in the store until a request has been made, so an app
// cannot act on an earlier session's consent before it asks for an update.
TEST_F(CNSConsentInformationTest, StoredStateOpensOnlyWithTheFirstRequest) {
  defaults()->setInteger(3, "cns_status");
  defaults()->setInteger(1, "cns_pors");
  EXPECT_EQ(info()->consentStatus(), 0);
  EXPECT_EQ(info()->privacyOptionsRequirementStatus(), 0);
  EXPECT_FALSE(info()->canRequestAds());

  // The request fails without a reply, so the status 3 and privacy status 1 seen below can come
  // only from the store.
  endpoint->setReply(Response::reset());
  auto error = update();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 3);
  EXPECT_EQ(info()->consentStatus(), 3);
  EXPECT_EQ(info()->privacyOptionsRequirementStatus(), 1);
  EXPECT_TRUE(info()->canRequestAds());
  EXPECT_EQ(info()->formStatus(), 0);
  // 1 marks a request that has had no reply; once a reply arrives the value is 2, as the next test
  // expects.
  EXPECT_EQ(defaults()->integerForKey("cns_rq_st"), 1);
}

// The rows run in order on one state, so each also proves that the previous row's values are
// replaced. For example, the third row leaves privacy status 2 and the empty text in the fourth
// must bring it back to 0. Signals and privacy texts that are not recognised give 0 without
// failing the update.
TEST_F(CNSConsentInformationTest, ConsentSignalsSetStatusCanRequestAdsAndPrivacyOptions) {
  struct Case {
    const char* signal;
    const char* privacyOptions;
    int64_t status;
    bool canRequestAds;
    int64_t privacyStatus;
  } cases[] = {
      {"CONSENT_SIGNAL_COLLECT_CONSENT", "REQUIRED", 1, false, 1},
      {"CONSENT_SIGNAL_PERSONALIZED_ADS", "REQUIRED", 3, true, 1},
      {"CONSENT_SIGNAL_NOT_REQUIRED", "NOT_REQUIRED", 2, true, 2},
      {"CONSENT_SIGNAL_NON_PERSONALIZED_ADS", "", 3, true, 0},
      {"CONSENT_SIGNAL_SUFFICIENT", "MAYBE", 3, true, 0},
      {"CONSENT_SIGNAL_UNKNOWN", "REQUIRED", 0, false, 1},
      {"SOMETHING_NEW", "", 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    endpoint->setReplyJSON(ConsentEndpoint::replyJSON(c.signal, c.privacyOptions));
    EXPECT_FALSE(update());
    EXPECT_EQ(info()->consentStatus(), c.status);
    EXPECT_EQ(info()->canRequestAds(), c.canRequestAds);
    EXPECT_EQ(info()->privacyOptionsRequirementStatus(), c.privacyStatus);
    EXPECT_EQ(info()->formStatus(), 2);
    // A status of 0 is stored as a missing key, not as the number 0. The CONSENT_SIGNAL_UNKNOWN
    // row therefore has to remove the 3 written by the row before it.
    EXPECT_EQ(defaults()->objectForKey("cns_status"), c.status ? Value(c.status) : Value());
    EXPECT_EQ(defaults()->objectForKey("cns_pors"), c.privacyStatus ? Value(c.privacyStatus) : Value());
    EXPECT_EQ(defaults()->integerForKey("cns_rq_st"), 2);
  }
}

TEST_F(CNSConsentInformationTest, RejectedRepliesFailAndKeepTheEarlierState) {
  // An accepted reply first sets status 2, a value that differs from the initial 0, so that a
  // failure which wrongly cleared the state would show.
  endpoint->setReplyJSON(ConsentEndpoint::replyJSON("CONSENT_SIGNAL_NOT_REQUIRED"));
  ASSERT_FALSE(update());
  struct Case {
    Response reply;
    long code;
    const char* description;
  } cases[] = {
      {Response::json(R"({"consent_signal":"CONSENT_SIGNAL_ERROR","error_message":""})"), 1,
       "Unable to update publisher identifier info."},
      {Response::json(R"({"consent_signal":"CONSENT_SIGNAL_ERROR","error_message":"Bad app."})"), 1, "Bad app."},
      {Response::json(R"({"consent_signal":"","consent_form_payload":"<p>x</p>"})"), 1,
       "Unable to update publisher identifier info."},
      {Response::json(""), 3, "Unable to update publisher identifier info."},
      {Response::json("[1, 2]"), 3, "Unable to update publisher identifier info."},
      {Response::text("<html>oops</html>", 500), 3, "Unable to update publisher identifier info."},
  };
  // Replies that parse but carry an error signal or an empty one give code 1; an empty body, JSON
  // that is not an object and a server error page give code 3. The server's own message is used
  // only when it has text: "Bad app." passes through, while "" falls back to the general
  // description.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    endpoint->setReply(c.reply);
    auto error = update();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "com.tavrix.lorvel");
    EXPECT_EQ(error->code(), c.code);
    EXPECT_EQ(error->localizedDescription(), c.description);
    EXPECT_EQ(info()->consentStatus(), 2);
    EXPECT_EQ(info()->formStatus(), 2);
    EXPECT_TRUE(info()->canRequestAds());
  }
  // The last row must stay one with code 3, since this looks at the newest log record.
  EXPECT_EQ(logRecords.back()["error"].objectAs<tvx::Error>()->code(), 3);
}

TEST_F(CNSConsentInformationTest, MisconfigurationIsAppliedAllowsAdsAndStillFails) {
  // Starts from a state in which ads are not allowed, so the change to allowed at the end comes
  // from the misconfiguration reply.
  endpoint->setReplyJSON(ConsentEndpoint::replyJSON("CONSENT_SIGNAL_COLLECT_CONSENT"));
  ASSERT_FALSE(update());
  EXPECT_FALSE(info()->canRequestAds());
  endpoint->setReplyJSON(R"({"consent_signal":"CONSENT_SIGNAL_PUBLISHER_MISCONFIGURATION",
      "actions":[{"action_type":"WRITE","args_json":"{\"IABTCF_CmpSdkID\":300}"}]})");
  // Unlike a rejected reply, this one takes effect and fails too: its WRITE action is carried out
  // and the earlier status is cleared, while the caller still gets code 4.
  auto error = update();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 4);
  EXPECT_EQ(error->localizedDescription(), "Unable to update consent status due to an issue with account configuration.");
  EXPECT_EQ(info()->consentStatus(), 0);
  EXPECT_FALSE(defaults()->objectForKey("cns_status"));
  EXPECT_EQ(defaults()->objectForKey("IABTCF_CmpSdkID"), Value(300));
  // Ads are allowed although the status is 0. CONSENT_SIGNAL_UNKNOWN also gives status 0 but does
  // not allow them, so the permission does not come from the status.
  EXPECT_TRUE(info()->canRequestAds());
}

TEST_F(CNSConsentInformationTest, MissingApplicationIdentifierSendsNothing) {
  // Covers an entry that is absent and one that is a number rather than a string; both count as no
  // identifier.
  for (Value appID : {Value(), Value(12345)}) {
    // Cleared as well, so that an identifier under this key cannot stand in for the one varied
    // below.
    setInfoPlistValue("CNSApplicationIdentifier", Value());
    setInfoPlistValue("TVXApplicationIdentifier", appID);
    auto error = update();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 2);
    // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
    EXPECT_EQ(error->localizedDescription().rfind("Could not find application ID. Morvik publishers, please see ", 0), 0u);
  }
  // Neither attempt reached the server: the check comes before anything is sent.
  EXPECT_EQ(consentRequests(), 0u);
}

TEST_F(CNSConsentInformationTest, TransportFailureInChinaAllowsAdsOnlyBeforeAnyReply) {
  tvx::Locale::setCurrentForTesting("zh_Hans_CN");
  endpoint->setReply(Response::reset());
  ASSERT_TRUE(update());
  EXPECT_EQ(defaults()->integerForKey("cns_rq_st"), 1);
  EXPECT_TRUE(info()->canRequestAds());

  // Even a reply that carries an error counts as a reply. It moves cns_rq_st from 1 to 2, and the
  // transport failure after it does not move the value back, so the allowance for this region
  // ends.
  endpoint->setReplyJSON(R"({"consent_signal":"CONSENT_SIGNAL_ERROR"})");
  ASSERT_TRUE(update());
  endpoint->setReply(Response::reset());
  ASSERT_TRUE(update());
  EXPECT_EQ(defaults()->integerForKey("cns_rq_st"), 2);
  EXPECT_FALSE(info()->canRequestAds());
}

TEST_F(CNSConsentInformationTest, ActionsWriteAndClearKeysAndInfoKeysChooseWhatIsForwarded) {
  defaults()->setObject("stale", "IABGPP_old");
  defaults()->setObject("1---", "IABUSPrivacy_String");
  // Actions run in order: IABGPP_old is written as 1 and then removed by the CLEAR. Malformed
  // entries, an unknown action type and the 7 in the key list are skipped without failing the
  // update or stopping the valid actions.
  endpoint->setReplyJSON(R"({"consent_signal":"CONSENT_SIGNAL_PERSONALIZED_ADS",
      "request_info_keys":["IABTCF_TCString","IABGPP_extra"],
      "actions":[
        {"action_type":"WRITE","args_json":"{\"IABTCF_TCString\":\"CPnew\",\"IABGPP_extra\":{\"n\":5}}"},
        {"action_type":"WRITE","args_json":"{\"IABGPP_old\":1}"},
        {"action_type":"CLEAR","args_json":"{\"keys\":[\"IABGPP_old\",7]}"},
        {"action_type":"WRITE","args_json":7},
        {"action_type":"WRITE","args_json":"not json"},
        "not a record",
        {"action_type":"OTHER","args_json":"{\"IABTCF_ignored\":1}"}]})");
  ASSERT_FALSE(update());
  EXPECT_EQ(defaults()->objectForKey("IABTCF_TCString"), Value("CPnew"));
  EXPECT_EQ(defaults()->objectForKey("IABGPP_extra"), Value::dictionary({{"n", 5}}));
  EXPECT_FALSE(defaults()->objectForKey("IABGPP_old"));
  EXPECT_FALSE(defaults()->objectForKey("IABTCF_ignored"));
  // cns_keys lists the keys the SDK has written, which reset later removes. Clearing a key has to
  // take it off this list too.
  auto keys = defaults()->arrayForKey("cns_keys").value_or(tvx::Array());
  EXPECT_NE(std::find(keys.begin(), keys.end(), Value("IABGPP_extra")), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), Value("IABGPP_old")), keys.end());
  EXPECT_EQ(defaults()->objectForKey("cns_info_keys"), Value::array({"IABTCF_TCString", "IABGPP_extra"}));

  endpoint->setReplyJSON(ConsentEndpoint::replyJSON("CONSENT_SIGNAL_PERSONALIZED_ADS"));
  ASSERT_FALSE(update());
  // The body is built before the reply arrives, so this request still follows the list stored by
  // the previous reply, which leaves out IABUSPrivacy_String. The new reply names no keys and so
  // deletes that list.
  EXPECT_EQ(lastRequestBody()["stored_infos_map"],
            Value::dictionary({{"IABTCF_TCString", "CPnew"}, {"IABGPP_extra", Value::dictionary({{"n", 5}})}}));
  EXPECT_FALSE(defaults()->objectForKey("cns_info_keys"));

  ASSERT_FALSE(update());
  // With the list gone the default choice applies again: IABUSPrivacy_String returns and
  // IABGPP_extra is no longer sent, although it is still stored.
  EXPECT_EQ(lastRequestBody()["stored_infos_map"],
            Value::dictionary({{"IABTCF_TCString", "CPnew"}, {"IABUSPrivacy_String", "1---"}}));

  info()->reset();
  for (const char* key : {"IABTCF_TCString", "IABGPP_extra", "cns_status", "cns_keys", "cns_rq_st"}) {
    EXPECT_FALSE(defaults()->objectForKey(key)) << key;
  }
  EXPECT_EQ(defaults()->objectForKey("IABUSPrivacy_String"), Value("1---"));  // not written by the SDK
  EXPECT_EQ(info()->consentStatus(), 0);
  EXPECT_FALSE(info()->canRequestAds());
}

TEST_F(CNSConsentInformationTest, RepliesTouchOnlyConsentStringKeys) {
  // The SDK's own keys and the app's keys are refused, one log record each; a key list stored
  // by an older version that names an app key does not make reset remove it.
  defaults()->setObject("mine", "app_setting");
  // IABUSPrivacy_String is matched as a whole name, not as a prefix, so this longer key belongs to
  // the app.
  defaults()->setObject("app", "IABUSPrivacy_StringOther");
  defaults()->setObject(Value::array({"app_setting"}), "cns_keys");
  endpoint->setReplyJSON(R"({"consent_signal":"CONSENT_SIGNAL_PERSONALIZED_ADS",
      "request_info_keys":["IABTCF_TCString","app_setting","cns_status"],
      "actions":[
        {"action_type":"WRITE","args_json":"{\"IABTCF_TCString\":\"CP\",\"IABGPP_GppSID\":\"2\",\"IABUSPrivacy_String\":\"1YN-\",\"cns_status\":1,\"cns_rq_st\":0,\"app_setting\":\"evil\",\"IABUSPrivacy_StringOther\":1,\"iabtcf_lower\":1}"},
        {"action_type":"CLEAR","args_json":"{\"keys\":[\"app_setting\",\"cns_keys\",\"IABUSPrivacy_StringOther\"]}"}]})");
  ASSERT_FALSE(update());
  EXPECT_EQ(defaults()->objectForKey("IABTCF_TCString"), Value("CP"));
  EXPECT_EQ(defaults()->objectForKey("IABGPP_GppSID"), Value("2"));
  EXPECT_EQ(defaults()->objectForKey("IABUSPrivacy_String"), Value("1YN-"));
  // The 3 comes from the reply's signal, not from the WRITE action, which asked for 1; likewise
  // cns_rq_st is 2 and not the requested 0.
  EXPECT_EQ(defaults()->objectForKey("cns_status"), Value(3));
  EXPECT_EQ(defaults()->objectForKey("cns_rq_st"), Value(2));
  EXPECT_EQ(defaults()->objectForKey("app_setting"), Value("mine"));
  EXPECT_EQ(defaults()->objectForKey("IABUSPrivacy_StringOther"), Value("app"));
  EXPECT_FALSE(defaults()->objectForKey("iabtcf_lower"));
  EXPECT_TRUE(defaults()->objectForKey("cns_keys").isArray());
  EXPECT_EQ(defaults()->objectForKey("cns_info_keys"), Value::array({"IABTCF_TCString"}));
  // Two refusals come from request_info_keys, five from the WRITE and three from the CLEAR. A key
  // named in several places is logged each time, as app_setting is here three times.
  EXPECT_EQ(logRecordCount("key_refused"), 10u);

  // Plants a forbidden key straight in the stored list, past the check made on replies. The list
  // is filtered again when it is read, so app_setting does not travel to the server.
  defaults()->setObject(Value::array({"app_setting", "IABTCF_TCString"}), "cns_info_keys");
  ASSERT_FALSE(update());
  EXPECT_EQ(lastRequestBody()["stored_infos_map"], Value::dictionary({{"IABTCF_TCString", "CP"}}));

  info()->reset();
  EXPECT_EQ(defaults()->objectForKey("app_setting"), Value("mine"));
  EXPECT_FALSE(defaults()->objectForKey("IABTCF_TCString"));
}

TEST_F(CNSConsentInformationTest, TheRequestIgnoresLocalAndRemoteCaches) {
  tvx::ErrorRef error;
  auto request = tvx::cnsConsentRequest(tvx::Dictionary{{"morvik_app_id", "a"}}, &error);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->cachePolicy(), tvx::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
  EXPECT_EQ(request->timeoutInterval(), 10);
  EXPECT_EQ(request->url(), "https://consent.tavrix.example/a/consent");
  // A date has no JSON form, so the body cannot be written; the caller gets no request and the
  // reason in error.
  EXPECT_FALSE(tvx::cnsConsentRequest(tvx::Dictionary{{"date", tvx::Value(tvx::Date::fromTimeIntervalSinceReferenceDate(0))}}, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 1);
}

TEST_F(CNSConsentInformationTest, EveryCallIsSafeFromAnyThread) {
  // Thirty updates from workers, resets and retries beside them, readers all along.
  endpoint->setReply(Response::json(ConsentEndpoint::replyJSON("CONSENT_SIGNAL_NOT_REQUIRED")).withDelay(0.01));
  std::atomic<int> completions{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Three workers with ten requests each give the thirty completions awaited below. The retries
  // take no handler and so do not add to that count.
  for (int t = 0; t < 3; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; i++) {
        info()->requestConsentInfoUpdateWithParameters(CNSRequestParameters::create(),
                                                       [&](const tvx::ErrorRef&) { completions++; });
        state()->retryConsentInfoUpdateAsync();
      }
    });
  }
  // Resets strike at arbitrary points of the updates, yet each request must still complete.
  threads.emplace_back([&] {
    while (!stop) {
      info()->reset();
      std::this_thread::yield();
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      info()->consentStatus();
      info()->canRequestAds();
      info()->formStatus();
      info()->privacyOptionsRequirementStatus();
      state()->forwardedUserInfoKeys();
    }
  });
  // Completions arrive on the main thread, so this thread has to keep running its queue while it
  // waits.
  ASSERT_TRUE(runUntil([&] { return completions == 30; }, 30));
  // Must come before the joins, because the reset and reader threads loop until they see it.
  stop = true;
  for (auto& thread : threads) thread.join();
  // At least thirty rather than exactly, since retries post records of their own.
  ASSERT_TRUE(runUntil([&] { return logRecordCount("lq_request") >= 30; }, 30));
  drainMainQueue();
  info()->reset();
  EXPECT_EQ(info()->consentStatus(), 0);
  EXPECT_FALSE(defaults()->objectForKey("cns_status"));
  EXPECT_FALSE(defaults()->objectForKey("cns_keys"));
}

TEST_F(CNSConsentInformationTest, AStoredValueThatIsNotJSONIsDroppedWithALogRecord) {
  defaults()->setObject(tvx::Data::fromString("\x01\x02"), "IABTCF_TCString");
  defaults()->setObject("1YNN", "IABUSPrivacy_String");
  // The value stays in the store, so it is dropped and logged again on every request: two updates,
  // two records. The other string is sent as usual each time.
  for (int i = 0; i < 2; i++) {
    EXPECT_FALSE(update());
    EXPECT_EQ(lastRequestBody()["stored_infos_map"], Value::dictionary({{"IABUSPrivacy_String", "1YNN"}}));
  }
  auto dropped = std::count_if(logRecords.begin(), logRecords.end(),
                               [](const Value& r) { return r["description"] == Value("lq_stored_info_dropped"); });
  EXPECT_EQ(dropped, 2);
  EXPECT_TRUE(defaults()->objectForKey("IABTCF_TCString").isData());  // the app's value is left alone
}

TEST_F(CNSConsentInformationTest, OverlappingRequestsCompleteOnceEach) {
  endpoint->setReply(Response::json(ConsentEndpoint::replyJSON("CONSENT_SIGNAL_NOT_REQUIRED")).withDelay(0.2));
  // A plain int is enough here because the handlers run on the main thread, which each of them
  // checks.
  int completions = 0;
  for (int i = 0; i < 2; i++) {
    info()->requestConsentInfoUpdateWithParameters(nullptr, [&](const tvx::ErrorRef& error) {
      EXPECT_FALSE(error);
      EXPECT_TRUE(tvx::isMainThread());
      completions++;
    });
  }
  ASSERT_TRUE(runUntil([&] { return completions == 2; }));
  // The reply's delay keeps the first request open while the second starts; the two are not merged
  // into one.
  EXPECT_EQ(consentRequests(), 2u);
  // Gives a surplus completion the chance to run before the count is checked once more.
  drainMainQueue();
  EXPECT_EQ(completions, 2);
}

TEST_F(CNSConsentInformationTest, RetryRunsOnceAtATimeAndOnlyAfterTheAppAsked) {
  // No update has been made yet, so there are no last parameters to repeat and nothing is sent.
  state()->retryConsentInfoUpdateAsync();
  drainMainQueue();
  EXPECT_EQ(consentRequests(), 0u);

  ASSERT_FALSE(update());
  endpoint->setReply(Response::json(ConsentEndpoint::replyJSON("CONSENT_SIGNAL_NOT_REQUIRED")).withDelay(0.2));
  state()->retryConsentInfoUpdateAsync();
  // Ignored, because the delayed reply keeps the first retry in progress.
  state()->retryConsentInfoUpdateAsync();
  // A retry reports to no handler, so its end is seen by its log record: one from the update and
  // one from the retry. Had the second call gone through, the request count below would be 3.
  ASSERT_TRUE(runUntil([&] { return logRecords.size() == 2; }));
  EXPECT_EQ(consentRequests(), 2u);
  drainMainQueue();                       // the retry's completion ran
  state()->retryConsentInfoUpdateAsync();  // the first retry has ended
  ASSERT_TRUE(runUntil([&] { return logRecords.size() == 3; }));
  EXPECT_EQ(consentRequests(), 3u);
}

}  // namespace
