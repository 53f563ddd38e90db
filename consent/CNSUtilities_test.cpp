/*
 * Checks the consent helpers against a test platform whose Info.plist values, OS version and
 * registered classes can be set by each test. Table-driven cases cover JSON and version parsing,
 * while the other tests change one condition at a time and read the result again. The last test
 * covers how request parameters and debug settings are copied.
 */
#include "consent/CNSUtilities.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/CNSRequestParameters.h"
#include "consent/CNSAppTransparencyStub.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "testing/PlatformTest.h"

namespace {

class CNSUtilitiesTest : public tvx::testing::PlatformTest {};

TEST_F(CNSUtilitiesTest, JSONDataParsesWithOrWithoutTheSafetyPrefixAndRejectsNonObjects) {
  struct Case {
    std::optional<std::string> text;
    bool parses;
    long cnsCode;  // -1: an error outside the consent domain
  } cases[] = {
      {R"({"a":1})", true, 0},
      {")]}'\n{\"a\":1}", true, 0},
      {"junk)]}'\n{\"a\":1}", true, 0},
      {"[1,2]", false, 0},
      {"{not json", false, -1},
      {std::nullopt, false, 0},
  };
  // The table covers a clean object, a prefix at the start, a prefix after other text, a
  // non-object, broken JSON and absent data. The third case passes because the prefix is searched
  // for anywhere and what precedes it is dropped too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    tvx::ErrorRef error;
    std::optional<tvx::Data> data;
    if (c.text) data = tvx::Data::fromString(*c.text);
    auto dict = CNSDictionaryForJSONData(data, &error);
    if (c.parses) {
      ASSERT_TRUE(dict);
      EXPECT_EQ(dict->at("a"), tvx::Value(1));
      EXPECT_FALSE(error);
    } else {
      EXPECT_FALSE(dict);
      ASSERT_TRUE(error);
      // A code of 0 expects the consent domain's own error; -1 expects the parser's error, for
      // which only the differing domain is checked.
      if (c.cnsCode >= 0) {
        EXPECT_EQ(error->domain(), "com.tavrix.lorvel");
        EXPECT_EQ(error->code(), c.cnsCode);
        EXPECT_EQ(error->localizedDescription(), "Invalid JSON data.");
      } else {
        EXPECT_NE(error->domain(), "com.tavrix.lorvel");
      }
    }
  }
  tvx::ErrorRef error;
  // An absent string is no error, unlike the absent data in the table, which reports one.
  EXPECT_FALSE(CNSDictionaryForJSONString(std::nullopt, &error));
  EXPECT_FALSE(error);
  EXPECT_EQ(CNSJSONSerialize(tvx::Value::dictionary({{"k", "v"}})), R"({"k":"v"})");
  EXPECT_FALSE(CNSJSONSerialize(tvx::Value(tvx::Data::fromString("x"))));
}

TEST_F(CNSUtilitiesTest, AppVersionIsNormalisedToThreeNumbers) {
  // Each case exercises one rule: padding with zeros, dropping a fourth component, turning
  // negative or non-numeric parts into 0, cutting a suffix as in "10b", and reading a missing
  // version as all zeros.
  std::pair<tvx::Value, std::string> cases[] = {
      {"2", "2.0.0"}, {"2.5", "2.5.0"}, {"2.5.1.9", "2.5.1"}, {"-1.x.3", "0.0.3"}, {"10b.4", "10.4.0"}, {tvx::Value(), "0.0.0"},
  };
  for (const auto& [version, expected] : cases) {
    setInfoPlistValue("CFBundleShortVersionString", version);
    EXPECT_EQ(CNSAppVersionNumberString(), expected) << version.stringValue();
  }
}

TEST_F(CNSUtilitiesTest, ApplicationIdentifierPrefersTheConsentKeyAndRejectsNonStrings) {
  setInfoPlistValue("TVXApplicationIdentifier", "vt-app-pid-1~2");
  EXPECT_EQ(CNSTavrixMobileAdsApplicationIdentifier(), "vt-app-pid-1~2");
  setInfoPlistValue("CNSApplicationIdentifier", "cns-id");
  EXPECT_EQ(CNSTavrixMobileAdsApplicationIdentifier(), "cns-id");
  // The other key still holds a valid string here, so an empty result shows that a wrongly typed
  // consent key is not skipped in its favour.
  setInfoPlistValue("CNSApplicationIdentifier", 42);
  EXPECT_FALSE(CNSTavrixMobileAdsApplicationIdentifier());
}

TEST_F(CNSUtilitiesTest, AppNameFallsBackFromDisplayNameToBundleName) {
  // A null value makes the key read as absent, which leaves only the bundle name to be found.
  setInfoPlistValue("CFBundleDisplayName", tvx::Value());
  setInfoPlistValue("CFBundleName", "Plain");
  EXPECT_EQ(CNSShortAppName(), "Plain");
  setInfoPlistValue("CFBundleDisplayName", "Shown");
  EXPECT_EQ(CNSShortAppName(), "Shown");
  setInfoPlistValue("CFBundleDisplayName", tvx::Value());
  setInfoPlistValue("CFBundleName", tvx::Value());
  EXPECT_EQ(CNSShortAppName(), "");
}

// Answers only the status selector and reports 3, which the function under test should return as
// 4.
class FakeTrackingManager : public CNSAppTransparencyStub {
 public:
  bool respondsToSelector(std::string_view s) const override { return s == "trackingAuthorizationStatus"; }
  unsigned long trackingAuthorizationStatus() const override { return 3; }
};

TEST_F(CNSUtilitiesTest, TransparencyStatusNeedsTheOSTheUsageTextAndTheManager) {
  // The conditions are met one after another, so each 100 has a single new cause and the 4 appears
  // only once all of them hold.
  EXPECT_EQ(CNSTransparencyAuthorizationStatus(), 100);  // no usage description
  setInfoPlistValue("NSUserTrackingUsageDescription", "To show relevant ads.");
  EXPECT_EQ(CNSTransparencyAuthorizationStatus(), 100);  // no manager class
  tvx::ClassRegistry::shared().registerClass("ATTrackingManager", [] { return std::make_shared<FakeTrackingManager>(); });
  EXPECT_EQ(CNSTransparencyAuthorizationStatus(), 4);
  // Usage text and manager are still in place, so the OS version alone brings back 100.
  tvx::Device::setSystemVersionForTesting("13.7");
  EXPECT_EQ(CNSTransparencyAuthorizationStatus(), 100);
  // The registry is shared, so the fake class is removed before the test ends.
  tvx::ClassRegistry::shared().unregisterClass("ATTrackingManager");
}

TEST_F(CNSUtilitiesTest, ErrorsAndLogRecords) {
  auto error = CNSErrorWithCodeAndDescription(3, std::nullopt);
  EXPECT_EQ(error->domain(), "com.tavrix.lorvel");
  EXPECT_EQ(error->code(), 3);
  EXPECT_EQ(error->localizedDescription(), "Internal error.");

  tvx::Value posted;
  // The observer has no queue, and the checks below rely on it having run by the time CNSPostLog
  // returns.
  auto token = tvx::NotificationCenter::defaultCenter()->addObserver(
      "com.cns.post.log", nullptr, nullptr, [&](const tvx::Notification& n) {
        EXPECT_FALSE(n.object);
        posted = n.userInfo;
      });
  // A start time of 0 makes the latency depend on the clock, so the test checks only that it is an
  // integer.
  CNSPostLog(tvx::cnsLogRecord("lq_request", nullptr, 0));
  token->remove();
  EXPECT_EQ(posted["description"], tvx::Value("lq_request"));
  EXPECT_FALSE(posted.contains("error"));
  EXPECT_TRUE(posted["latency"].isInteger());
  EXPECT_EQ(posted["adapter_version"], tvx::Value("2.5.0"));
}

TEST_F(CNSUtilitiesTest, CollectionEditsIgnoreAbsentKeysAndValues) {
  tvx::Dictionary dict;
  // Each of these three calls lacks one thing, in turn the key, the value and the dictionary, so
  // nothing may be stored.
  CNSMutableDictionarySetObjectForKey(&dict, std::nullopt, 1);
  CNSMutableDictionarySetObjectForKey(&dict, "a", tvx::Value());
  CNSMutableDictionarySetObjectForKey(nullptr, "a", 1);
  EXPECT_TRUE(dict.empty());
  CNSMutableDictionarySetObjectForKey(&dict, "a", 1.5);
  // The stored 1.5 is a Double, yet asking for Integer finds it because the number kinds are
  // interchangeable.
  EXPECT_TRUE(CNSObjectForKeyIfIsKindOfClass(dict, "a", tvx::Value::Kind::Integer).isNumber());
  EXPECT_TRUE(CNSObjectForKeyIfIsKindOfClass(dict, "a", tvx::Value::Kind::String).isNull());
  tvx::Array array{1, 2, 1};
  CNSMutableArrayRemoveObject(&array, 1);
  EXPECT_EQ(array, (tvx::Array{2}));
}

TEST_F(CNSUtilitiesTest, CopiedParametersAlwaysCarryATagAndOwnTheirDebugSettings) {
  auto parameters = CNSRequestParameters::create();
  // New parameters have no tag at all, whereas their copy below reports false; the difference is
  // intended to hold.
  EXPECT_FALSE(parameters->tagForUnderAgeOfConsentValue());
  auto settings = CNSDebugSettings::create();
  settings->setGeography(CNSDebugGeographyEEA);
  settings->setTestDeviceIdentifiers(std::vector<std::string>{"A"});
  parameters->setDebugSettings(settings);
  settings->setGeography(CNSDebugGeographyNotEEA);  // the parameters hold a copy

  auto copy = parameters->copy();
  EXPECT_EQ(copy->tagForUnderAgeOfConsentValue(), false);
  EXPECT_EQ(copy->debugSettings()->geography(), CNSDebugGeographyEEA);
  EXPECT_EQ(copy->debugSettings()->testDeviceIdentifiers(), (std::vector<std::string>{"A"}));
  // This compares pointers: equal contents are not enough, since a shared object would let changes
  // to one reach the other.
  EXPECT_NE(copy->debugSettings(), parameters->debugSettings());
  parameters->setTagForUnderAgeOfConsent(true);
  EXPECT_EQ(parameters->copy()->tagForUnderAgeOfConsentValue(), true);
}

}  // namespace
