/*
 * Checks the path from an ad configuration to a mediation adapter and back. A request becomes
 * targeting, targeting and credentials go into a configuration object, a fake adapter is loaded
 * with it, and the event delegate returned by the load handler receives the ad's events. Other
 * tests cover how malformed dictionary values are read, that test mode is looked up at each call,
 * and what a custom event request takes from the targeting's keywords and labelled extras.
 */
#include "TavrixMobileAds/TVXMediationAdConfiguration.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXCustomEvent.h"
#include "TavrixMobileAds/TVXCustomEventExtras.h"
#include "TavrixMobileAds/TVXExtras.h"
#include "core/TVXApplication.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Device.h"
#include "testing/FakeAdapters.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;
using tvx::testing::EventDelegateCalls;
using tvx::testing::FakeLoadingAdapter;

class MediationAdConfigurationTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // A device, not a simulator, so that test mode is the app's own choice.
    tvx::Device::setModelForTesting("iPhone", "iPhone15,2");
  }

  // Builds targeting by way of a request, so keywords and extras pass through TVXRequest and
  // createWithRequest instead of being set directly. Null extras are not registered.
  std::shared_ptr<TVXTargeting> targetingWith(std::shared_ptr<TVXAdNetworkExtras> extras) {
    auto request = TVXRequest::request();
    request->setKeywords(std::vector<std::string>{"cats", "boats"});
    if (extras) request->registerAdNetworkExtras(extras);
    return TVXTargeting::createWithRequest(request, "/123/unit");
  }

  // Goes into configurations of several formats although its own format is banner; the tests here
  // compare only its settings.
  std::shared_ptr<TVXMediationCredentials> credentials_ =
      std::make_shared<TVXMediationCredentials>(TVXAdFormatBanner, Value(tvx::Dictionary{{"app_id", "a-1"}}));
};

TEST_F(MediationAdConfigurationTest, AdapterReadsWhatTheConfigurationWasBuiltFrom) {
  auto extras = std::make_shared<TVXExtras>();
  auto targeting = targetingWith(extras);
  tvx::Dictionary adConfiguration{{"adapters", tvx::Array{Value("TVXFakeReadyAdapter")}},
                                  {"bid_response", "bid-42"},
                                  {"watermark", tvx::base64Encode(tvx::Data::fromString("mark"))}};
  // An adaptive size carries flags besides its dimensions, so both flags and width are compared
  // after the trip through the adapter.
  TVXAdSize size = TVXAdSizeWithSizeAndAdaptiveFlags(TVXAdSizeFromCGSize({320, 0}), TVXAdSizeFlagInlineAdaptive);
  // The extras are looked up by their class name, so the pointer comparison below also shows that
  // targeting returns the registered object itself.
  auto banner = std::make_shared<TVXMediationBannerAdConfiguration>(
      size, adConfiguration, targeting, credentials_, targeting->networkExtrasForClass(extras->className()));

  FakeLoadingAdapter adapter;
  adapter.loadBannerForAdConfiguration(banner, [](auto, auto) { return nullptr; });
  auto seen = std::dynamic_pointer_cast<TVXMediationBannerAdConfiguration>(adapter.lastConfiguration);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->adSize().flags, size.flags);
  EXPECT_EQ(seen->adSize().size.width, 320);
  EXPECT_EQ(seen->credentials()->settings().at("app_id"), Value("a-1"));
  EXPECT_EQ(seen->extras(), extras);
  EXPECT_EQ(seen->targeting()->keywords(), (std::vector<std::string>{"cats", "boats"}));
  EXPECT_EQ(seen->adConfiguration().at("adapters"), adConfiguration.at("adapters"));
  EXPECT_EQ(seen->bidResponse(), "bid-42");
  ASSERT_TRUE(seen->watermark());
  // The string is built from pointer and length because the bytes need not end in a null.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen->watermark()->bytes()), seen->watermark()->length()), "mark");
  EXPECT_EQ(seen->topViewController(), nullptr);

  TVXAdLoaderOptionsArray options{std::make_shared<TVXAdLoaderOptions>()};
  TVXMediationNativeAdConfiguration native(options, {}, targeting, credentials_, nullptr);
  EXPECT_EQ(native.options(), options);
  EXPECT_EQ(native.extras(), nullptr);

  auto provider = std::make_shared<TVXRootViewControllerProvider>();
  TVXMediationInterstitialAdConfiguration interstitial({}, targeting, credentials_, nullptr);
  interstitial.setViewControllerProvider(provider);
  EXPECT_EQ(interstitial.viewControllerProvider(), provider);
  // Both sides ask the same provider, so the check holds whatever controller it finds, null
  // included.
  EXPECT_EQ(interstitial.topViewController(), provider->topViewController());
}

// Each row gives two raw values and what the getters should return. The number 7 is present but no
// string, so both give nullopt; an empty string is a valid bid but no watermark; "not base64!"
// fails to decode, while "YWJj" decodes to the three bytes "abc".
TEST_F(MediationAdConfigurationTest, BidResponseAndWatermarkOnlyFromWellFormedValues) {
  struct Case {
    Value bidResponse, watermark;
    std::optional<std::string> expectedBid, expectedMark;
  } cases[] = {
      {Value(), Value(), std::nullopt, std::nullopt},
      {Value(7), Value(7), std::nullopt, std::nullopt},
      {Value(""), Value(""), "", std::nullopt},
      {Value("b"), Value("not base64!"), "b", std::nullopt},
      {Value("b"), Value("YWJj"), "b", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    tvx::Dictionary dictionary;
    // A null Value stands for a key left out of the dictionary, so the first row tests absence,
    // not a stored null.
    if (!c.bidResponse.isNull()) dictionary["bid_response"] = c.bidResponse;
    if (!c.watermark.isNull()) dictionary["watermark"] = c.watermark;
    // Targeting and extras can be null because the two getters read only the dictionary.
    TVXMediationRewardedAdConfiguration configuration(dictionary, nullptr, credentials_, nullptr);
    EXPECT_EQ(configuration.bidResponse(), c.expectedBid);
    auto mark = configuration.watermark();
    EXPECT_EQ(mark ? std::optional<std::string>(std::string(reinterpret_cast<const char*>(mark->bytes()), mark->length()))
                   : std::nullopt,
              c.expectedMark);
  }
}

// One configuration object is asked twice with the app setting switched in between, so a value
// cached at construction or at the first call would fail the second check.
TEST_F(MediationAdConfigurationTest, TestModeIsReadAtEachCall) {
  TVXMediationAppOpenAdConfiguration configuration({}, nullptr, credentials_, nullptr);
  TVXApplication::sharedInstance()->setAppLevelTestMode(false);
  EXPECT_FALSE(configuration.isTestRequest());
  TVXApplication::sharedInstance()->setAppLevelTestMode(true);
  EXPECT_TRUE(configuration.isTestRequest());
}

TEST_F(MediationAdConfigurationTest, CustomEventRequestTakesKeywordsAndTheLabelsExtras) {
  auto extras = std::make_shared<TVXCustomEventExtras>();
  extras->setExtrasForLabel(tvx::Dictionary{{"color", "red"}}, "label-a");
  auto targeting = targetingWith(extras);
  TVXApplication::sharedInstance()->setAppLevelTestMode(true);

  TVXCustomEventRequest request(targeting, "label-a");
  EXPECT_EQ(request.userKeywords(), (std::vector<std::string>{"cats", "boats"}));
  EXPECT_EQ(request.additionalParameters(), (tvx::Dictionary{{"color", "red"}}));
  EXPECT_TRUE(request.isTesting());
  // A copy: later changes of the extras do not reach a request already made.
  extras->setExtrasForLabel(tvx::Dictionary{{"color", "blue"}}, "label-a");
  EXPECT_EQ(request.additionalParameters(), (tvx::Dictionary{{"color", "red"}}));

  // A label with no entry and a missing label both give no parameters at all, which differs from
  // an empty dictionary.
  EXPECT_EQ(TVXCustomEventRequest(targeting, "label-b").additionalParameters(), std::nullopt);
  EXPECT_EQ(TVXCustomEventRequest(targeting, std::nullopt).additionalParameters(), std::nullopt);
  // Extras of another class under no label are not custom-event extras.
  EXPECT_EQ(TVXCustomEventRequest(targetingWith(std::make_shared<TVXExtras>()), "label-a").additionalParameters(),
            std::nullopt);
  // A request can be made without targeting; it then has no keywords.
  TVXCustomEventRequest empty(nullptr, "label-a");
  EXPECT_EQ(empty.userKeywords(), std::nullopt);
  EXPECT_EQ(std::string(TVXCustomEventParametersServer), "parameter");
  EXPECT_EQ(std::string(TVXCustomEventAdNetworkClassName), "TVXMAdapterCustomEvents");
}

TEST_F(MediationAdConfigurationTest, EventsReachTheDelegateTheLoadGaveBack) {
  using tvx::testing::RecordingEventDelegate;
  using tvx::testing::RecordingNativeAdEventDelegate;
  using tvx::testing::RecordingRewardedAdEventDelegate;
  // Both recording delegates write to this one list, so the final comparison also fixes the order
  // across the two ads.
  auto calls = std::make_shared<EventDelegateCalls>();
  auto targeting = targetingWith(nullptr);
  FakeLoadingAdapter adapter;

  std::shared_ptr<TVXMediationRewardedAd> rewardedAd;
  adapter.loadRewardedAdForAdConfiguration(
      std::make_shared<TVXMediationRewardedAdConfiguration>(tvx::Dictionary{}, targeting, credentials_, nullptr),
      [&](std::shared_ptr<TVXMediationRewardedAd> ad, tvx::ErrorRef error) {
        EXPECT_FALSE(error);
        rewardedAd = ad;
        // What the handler returns becomes the adapter's eventDelegate, through which the events
        // below are sent.
        return std::make_shared<RecordingRewardedAdEventDelegate>(calls);
      });
  // The fake adapter calls the handler before the load returns, so the ad can be checked without
  // waiting.
  ASSERT_TRUE(rewardedAd);
  rewardedAd->presentFromViewController(nullptr);
  EXPECT_EQ(adapter.ad->presentations(), 1);
  auto rewarded = std::dynamic_pointer_cast<TVXMediationRewardedAdEventDelegate>(adapter.eventDelegate);
  ASSERT_TRUE(rewarded);
  rewarded->willPresentFullScreenView();
  rewarded->didStartVideo();
  rewarded->reportImpression();
  rewarded->didEndVideo();
  rewarded->didRewardUser();
  rewarded->reportClick();
  rewarded->willDismissFullScreenView();
  rewarded->didDismissFullScreenView();
  // The recorder adds the error code to the event name, giving "didFailToPresentWithError:22" in
  // the list.
  rewarded->didFailToPresentWithError(tvx::Error::withDescription("d", 22, "gone"));

  std::shared_ptr<TVXMediationNativeAd> nativeAd;
  adapter.loadNativeAdForAdConfiguration(
      std::make_shared<TVXMediationNativeAdConfiguration>(TVXAdLoaderOptionsArray{}, tvx::Dictionary{}, targeting,
                                                          credentials_, nullptr),
      [&](std::shared_ptr<TVXMediationNativeAd> ad, tvx::ErrorRef) {
        nativeAd = ad;
        return std::make_shared<RecordingNativeAdEventDelegate>(calls);
      });
  ASSERT_TRUE(nativeAd);
  EXPECT_EQ(nativeAd->headline(), "Fake headline");
  auto native = std::dynamic_pointer_cast<TVXMediationNativeAdEventDelegate>(adapter.eventDelegate);
  ASSERT_TRUE(native);
  native->didPlayVideo();
  native->didPauseVideo();
  native->didMuteVideo();
  native->didUnmuteVideo();
  native->didEndVideo();

  // Nine events from the rewarded ad, then five from the native ad, compared in exact order.
  EXPECT_EQ(calls->calls(), (std::vector<std::string>{
                                "willPresentFullScreenView", "didStartVideo", "reportImpression", "didEndVideo",
                                "didRewardUser", "reportClick", "willDismissFullScreenView", "didDismissFullScreenView",
                                "didFailToPresentWithError:22", "didPlayVideo", "didPauseVideo", "didMuteVideo",
                                "didUnmuteVideo", "didEndVideo"}));

  // A failed load hands no ad, and the adapter keeps what the SDK gave back for the failure.
  adapter.loadError = tvx::Error::withDescription("d", 3, "no fill");
  bool failed = false;
  adapter.loadInterstitialForAdConfiguration(
      std::make_shared<TVXMediationInterstitialAdConfiguration>(tvx::Dictionary{}, targeting, credentials_, nullptr),
      [&](std::shared_ptr<TVXMediationInterstitialAd> ad, tvx::ErrorRef error) {
        // True only if the ad is null and the error is the one set above, with code 3.
        failed = !ad && error && error->code() == 3;
        return std::shared_ptr<TVXMediationInterstitialAdEventDelegate>();
      });
  EXPECT_TRUE(failed);
  // The native load left a delegate here, so null shows that the result of the failed load
  // replaced it.
  EXPECT_EQ(adapter.eventDelegate, nullptr);
}

}  // namespace
