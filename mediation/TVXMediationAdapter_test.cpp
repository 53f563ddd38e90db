/*
 * Pins the mediation rules for ad type strings, banner size choice, credentials and server
 * configurations read from loosely typed dictionaries, and custom event extras kept by label. Bad
 * input is expected to give -1, an invalid size, null or an empty result, and for some of it a
 * logged message as well. The tests share one fixture but build their own objects.
 */
#include "mediation/TVXMediationAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TavrixMobileAds/TVXCustomEventExtras.h"
#include "foundation/TVXSettingsKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;

class MediationContractTest : public tvx::testing::PlatformTest {};

TEST_F(MediationContractTest, AdFormatForAdTypeTable) {
  // Matching is exact and case-sensitive: "Banner" and "app_open" give -1, as do an empty and a
  // missing type. No type listed here maps to 5.
  const std::pair<std::optional<std::string_view>, int64_t> cases[] = {
      {"banner", 0},   {"interstitial", 1},          {"rewarded", 2},     {"native", 3},
      {"rewarded_interstitial", 4}, {"app_open_ad", 6}, {"Banner", -1},  {"", -1},
      {"app_open", -1}, {std::nullopt, -1},
  };
  for (const auto& [adType, format] : cases) {
    EXPECT_EQ(TVXAdFormatForAdType(adType), format) << adType.value_or("(nil)");
  }
}

// A candidate must not exceed the request and must fill a minimum share of it, in these rows half
// the width and 0.7 of the height: 320x50 needs at least 160x35. Among those that fit, the largest
// area wins. For 728x90 the minimum is 364x63, so 700x40 drops out on height and 400x70 is taken.
TEST_F(MediationContractTest, ClosestValidSizeTable) {
  auto sized = [](double w, double h) { return TVXAdSizeFromCGSize({w, h}); };
  TVXAdSize inlineAdaptive = TVXInlineAdaptiveBannerAdSizeWithWidthAndMaxHeight(320, 250);
  struct Case {
    TVXAdSize requested;
    std::vector<TVXAdSize> candidates;
    tvx::Size expected;  // -1 x -1: the invalid size
  } cases[] = {
      {sized(320, 50), {sized(320, 50), sized(300, 50), sized(728, 90)}, {320, 50}},
      {sized(320, 50), {sized(300, 50), sized(320, 50)}, {320, 50}},
      {sized(320, 50), {sized(100, 50), sized(320, 30)}, {-1, -1}},  // 100 < 160, 30 < 35
      {sized(320, 50), {sized(160, 35)}, {160, 35}},                  // the minimums fit
      {sized(320, 50), {}, {-1, -1}},
      {sized(320, 50), {sized(320, 51)}, {-1, -1}},                   // too high
      {inlineAdaptive, {sized(320, 50)}, {320, 50}},                  // no height minimum
      {sized(320, 250), {sized(320, 50)}, {-1, -1}},
      {sized(728, 90), {sized(400, 70), sized(700, 40), sized(400, 70)}, {400, 70}},  // larger area wins
      {sized(320, 100), {sized(240, 75), sized(200, 90)}, {240, 75}},  // equal areas: the earlier stays
      {sized(320, 100), {sized(200, 90), sized(240, 75)}, {200, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    std::vector<Value> boxed;
    for (const TVXAdSize& candidate : c.candidates) boxed.push_back(NSValueFromTVXAdSize(candidate));
    TVXAdSize best = TVXClosestValidSizeForAdSizes(c.requested, boxed);
    EXPECT_EQ(best.size.width, c.expected.width);
    EXPECT_EQ(best.size.height, c.expected.height);
  }
  // The flags of the chosen candidate come along; things that are not boxed sizes never fit.
  TVXAdSize custom = TVXAdSizeWithSizeAndAdaptiveFlags(sized(320, 50), TVXAdSizeFlagAnchoredAdaptive);
  EXPECT_EQ(TVXClosestValidSizeForAdSizes(sized(320, 50), {NSValueFromTVXAdSize(custom)}).flags, custom.flags);
  // A string that reads like a size is not parsed, so neither entry fits and the width is -1.
  EXPECT_EQ(TVXClosestValidSizeForAdSizes(sized(320, 50), {Value("320x50"), Value()}).size.width, -1);
  // The ratios are settings.
  tvx::setSetting(tvx::settings::MediatedBannerWidthMinimumFillRatio, 0.25);
  // The minimum for 320x50 is now 80x25, so 100x30 fits, although 100 is below the 160 needed
  // before.
  tvx::setSetting(tvx::settings::MediatedBannerHeightMinimumFillRatio, 0.5);
  TVXAdSize loose = TVXClosestValidSizeForAdSizes(sized(320, 50), {NSValueFromTVXAdSize(sized(100, 30))});
  EXPECT_EQ(loose.size.width, 100);
}

TEST_F(MediationContractTest, CredentialsFromDictionaries) {
  tvx::testing::EventRecorder recorder;
  // The 7 is not a dictionary, yet credentials are still made, with empty settings. An unknown or
  // missing format, tried below, gives null instead.
  auto banner = TVXMediationCredentials::fromDictionary(Value(tvx::Dictionary{{"format", "banner"}, {"data", 7}}));
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->format(), TVXAdFormatBanner);
  EXPECT_TRUE(banner->settings().empty());

  auto native = TVXMediationCredentials::fromDictionary(
      Value(tvx::Dictionary{{"format", "native"}, {"data", tvx::Dictionary{{"app_id", "42"}}}}));
  ASSERT_TRUE(native);
  EXPECT_EQ(native->settings().at("app_id"), Value("42"));

  EXPECT_FALSE(TVXMediationCredentials::fromDictionary(Value(tvx::Dictionary{{"format", "video"}})));
  EXPECT_FALSE(TVXMediationCredentials::fromDictionary(Value(tvx::Dictionary{{"data", tvx::Dictionary{}}})));
  TVXMediationCredentials notADictionary(TVXAdFormatInterstitial, Value("secret"));
  EXPECT_TRUE(notADictionary.settings().empty());
  TVXMediationCredentials absent(TVXAdFormatInterstitial, Value());
  EXPECT_TRUE(absent.settings().empty());

  // Messages are read only after settling, since they may arrive later than the calls that cause
  // them.
  recorder.settle();
  auto messages = recorder.errorMessages();
  ASSERT_EQ(messages.size(), 3u);  // delivery order is not fixed
  auto count = [&](std::string_view prefix) {
    // Searching backwards from position 0 can match at the start only, so this is a prefix test.
    return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("Unknown or unsupported ad format in mediation configuration: "), 2);
  EXPECT_EQ(count("Invalid value for credentials. Credentials: "), 1);
}

TEST_F(MediationContractTest, CredentialsEqualityAndHash) {
  Value settings(tvx::Dictionary{{"k", 1}});
  // The integer 1 and the double 1.0 count as equal, so the hashes have to agree too; c has the
  // same settings and differs by format alone.
  TVXMediationCredentials a(1, settings), b(1, Value(tvx::Dictionary{{"k", 1.0}})), c(2, settings);
  EXPECT_TRUE(a.isEqual(b));
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a.isEqual(c));
}

TEST_F(MediationContractTest, ServerConfigurationKeepsOnlyBuildableCredentials) {
  // Of the four entries, the number 5 and the unknown format are skipped; the native and banner
  // ones stay in their order, banner even without data.
  Value data(tvx::Array{Value(tvx::Dictionary{{"format", "native"}, {"data", tvx::Dictionary{{"id", "n"}}}}), Value(5),
                        Value(tvx::Dictionary{{"format", "nope"}}),
                        Value(tvx::Dictionary{{"format", "banner"}})});
  TVXMediationServerConfiguration configuration(Value(tvx::Dictionary{{"data", data}}));
  ASSERT_EQ(configuration.credentials().size(), 2u);
  EXPECT_EQ(configuration.credentials()[0]->format(), TVXAdFormatNative);
  EXPECT_EQ(configuration.credentials()[1]->format(), TVXAdFormatBanner);

  // Data that is no array, or no configuration at all, gives an empty list.
  EXPECT_TRUE(TVXMediationServerConfiguration(Value(tvx::Dictionary{{"data", "x"}})).credentials().empty());
  EXPECT_TRUE(TVXMediationServerConfiguration(Value()).credentials().empty());
}

}  // namespace

namespace {

TEST_F(MediationContractTest, CustomEventExtrasByLabel) {
  TVXCustomEventExtras extras;
  const tvx::Dictionary& all = extras.allExtras();
  extras.setExtrasForLabel(tvx::Dictionary{{"color", "red"}}, "label-a");
  // Setting nullopt stores no entry, so the size below is 1.
  extras.setExtrasForLabel(std::nullopt, "label-b");
  // Checked before the call without a label, so the message found afterwards must come from that
  // call.
  EXPECT_EQ(consoleOutput().find("Must specify a label"), std::string::npos);
  extras.setExtrasForLabel(tvx::Dictionary{{"x", 1}}, std::nullopt);
  EXPECT_NE(consoleOutput().find("<Tavrix> Must specify a label for extras."), std::string::npos);

  EXPECT_EQ(extras.extrasForLabel("label-a"), (tvx::Dictionary{{"color", "red"}}));
  EXPECT_EQ(extras.extrasForLabel("label-b"), std::nullopt);
  EXPECT_EQ(all.size(), 1u);  // the live dictionary
  extras.removeAllExtras();
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(extras.extrasForLabel("label-a"), std::nullopt);
}

}  // namespace
