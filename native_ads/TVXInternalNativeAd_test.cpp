/*
 * Checks the model built from a native ad configuration: its type, granted features, publisher
 * flags, mute assets, click-confirmation fields and click-confirming view. The ads come from
 * adFor, which reads the type and the features out of the same JSON. The view tests first call
 * recordRegistrations, which collects track and untrack notifications in posted_, so they can
 * check the order and senders of the posts as well as the state of the ads.
 */
#include "native_ads/TVXInternalNativeAd.h"

#include <gtest/gtest.h>

#include <vector>

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "foundation/TVXNotificationCenter.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "platform/foundation/Clock.h"
#include "testing/NativeAdConfigurations.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::testing::PlatformTest;

class InternalNativeAdTest : public PlatformTest {
 protected:
  // Needs valid JSON: the parse result is dereferenced without a check.
  static tvx::Value json(const char* text) { return *tvx::parseJSON(text); }

  // A configuration without a known type, such as template_id 7, still gives an ad: its type is
  // then the empty text and its public class None.
  static TVXInternalNativeAdRef adFor(const tvx::Value& configuration) {
    auto type = TVXInternalNativeAd::adTypeFromSingleNativeAdConfiguration(configuration);
    auto features =
        std::make_shared<TVXNativeAdFeatures>(configuration, TVXNativeAdFeatures::nativeOptionsOfAdConfiguration(configuration));
    return TVXInternalNativeAd::create(TVXEventContext::rootContext(), type.value_or(""), features);
  }

  // The click-confirming view notifications, as (name, object, view in the user info).
  struct Posted {
    std::string name;
    tvx::ObjectRef object;
    std::weak_ptr<tvx::Object> view;  // the test must not keep it alive
    // Tells a notification that carried no view from one whose view has died since; view.lock() is
    // null in both cases.
    bool hasView = false;
  };
  // The observers name no sender, so posts from any ad land in one list and show the order across
  // two ads. Posts made before this call are not collected.
  void recordRegistrations() {
    for (const char* name : {TVXMainThreadNotificationNativeAdDidTrackClickConfirmingView,
                             TVXMainThreadNotificationNativeAdDidUntrackClickConfirmingView}) {
      tokens_.push_back(TVXNotificationCenter::sharedInstance()->addObserverForName(
          name, nullptr, nullptr, [this](const tvx::Notification& n) {
            tvx::Value view = n.userInfo[TVXNativeClickConfirmingViewMonitorClickConfirmingViewInfoKey];
            posted_.push_back({n.name, n.object, view.objectValue(), !view.isNull()});
          }));
    }
  }
  // The observers capture this fixture and the notification center is shared, so they have to be
  // removed before the fixture goes away.
  void TearDown() override {
    for (const auto& token : tokens_) TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    PlatformTest::TearDown();
  }

  std::vector<Posted> posted_;
  std::vector<tvx::NotificationObserverTokenRef> tokens_;
};

TEST_F(InternalNativeAdTest, TheModelOfAConfiguredNativeAd) {
  tvx::Value configuration = json(tvx::testing::kNativeAdConfigurationJSON);
  auto ad = adFor(configuration);
  EXPECT_EQ(ad->adConfigurationAdType(), TVXAdLoaderAdTypeNative);
  EXPECT_EQ(ad->publicAdClass(), TVXNativeAdPublicClass::NativeAd);
  EXPECT_EQ(ad->adFormat(), 3);

  const auto& features = *ad->nativeAdFeatures();
  // Touch reporting is the one false value among these grants, which shows that they are read
  // separately.
  EXPECT_TRUE(features.publisherClickReportingAllowed());
  EXPECT_FALSE(features.publisherTouchReportingAllowed());
  EXPECT_TRUE(features.publisherImpressionReportingAllowed());
  EXPECT_TRUE(features.publisherRenderAdChoicesAllowed());
  EXPECT_TRUE(features.publisherOwnedAdViewAllowed());
  EXPECT_TRUE(features.customOnePointFiveClickAllowlisted());
  EXPECT_TRUE(features.customClickGestureAllowed());
  EXPECT_TRUE(features.customMuteThisAdRequested());
  EXPECT_EQ(features.nativeAdValidatorURL()->absoluteString(), "https://pages.tavrix.example/validator.html");
  EXPECT_EQ(features.customFormatID(), "10063170");
  EXPECT_EQ(features.preferredAdChoicesPosition(), 3);
  EXPECT_EQ(features.mediaType(), 2);

  // Granted features take effect with the publisher's flags.
  EXPECT_FALSE(ad->isCustomOnePointFiveClickEnabled());
  EXPECT_FALSE(ad->isCustomClickGestureEnabled());
  // The grants were there from the start; only these two flags change between the false and the
  // true results.
  ad->setCustomOnePointFiveClickImplementedByPublisher(true);
  ad->setCustomClickGestureEnabledByPublisher(true);
  EXPECT_TRUE(ad->isCustomOnePointFiveClickEnabled());
  EXPECT_TRUE(ad->isCustomClickGestureEnabled());

  // Custom mute needs both the reasons and the default URL.
  auto reasons = TVXMuteThisAdReasonFromMuteReasonsConfigurationArray(configuration["mute"]["reasons"]);
  ASSERT_TRUE(reasons);
  ad->setAssets(std::make_shared<TVXNativeAdAssets>(TVXNativeAdAssetDictionary{{TVXInternalNativeAdAssetKeyMuteThisAdReasons, *reasons}}));
  EXPECT_FALSE(ad->customMuteThisAdAvailable());
  auto muteURL = *tvx::URL::parse(configuration["mute"]["default_reason"]["ping_url"].stringValue());
  // The second source replaces the first as a whole, so the reasons are given again along with the
  // URL.
  ad->setAssets(std::make_shared<TVXNativeAdAssets>(TVXNativeAdAssetDictionary{
      {TVXInternalNativeAdAssetKeyMuteThisAdReasons, *reasons}, {TVXInternalNativeAdAssetKeyMuteThisAdDefaultMuteURL, muteURL}}));
  EXPECT_TRUE(ad->customMuteThisAdAvailable());
}

// Covers the other ad type and the values that stand for nothing granted: false, 0, and no
// validator URL or format ID.
TEST_F(InternalNativeAdTest, ACustomNativeAdWithNothingGranted) {
  auto ad = adFor(json(tvx::testing::kCustomNativeAdConfigurationJSON));
  EXPECT_EQ(ad->adConfigurationAdType(), TVXAdLoaderAdTypeCustomNative);
  EXPECT_EQ(ad->publicAdClass(), TVXNativeAdPublicClass::CustomNativeAd);
  const auto& features = *ad->nativeAdFeatures();
  EXPECT_FALSE(features.publisherClickReportingAllowed());  // a reporting value that is no dictionary
  EXPECT_FALSE(features.customMuteThisAdRequested());
  EXPECT_FALSE(features.nativeAdValidatorURL());
  EXPECT_FALSE(features.customFormatID());  // text only
  EXPECT_EQ(features.preferredAdChoicesPosition(), 0);
  EXPECT_EQ(features.mediaType(), 0);
  EXPECT_FALSE(ad->customMuteThisAdAvailable());  // no assets at all
}

// Each row pairs a configuration with the type expected. Number and text forms of template_id 3
// agree, and a wrong or missing "type" gives nullopt even when template_id is a good 6.
TEST_F(InternalNativeAdTest, AdTypeOfAConfiguration) {
  struct Case {
    const char* json;
    std::optional<std::string> type;
  } cases[] = {
      {R"({"type": "native", "template_id": 6})", "6"},
      {R"({"type": "native", "template_id": "3"})", "3"},
      {R"({"type": "native", "template_id": 3})", "3"},
      {R"({"type": "native", "template_id": "7"})", std::nullopt},
      {R"({"type": "native", "template_id": true})", std::nullopt},
      {R"({"type": "native"})", std::nullopt},
      {R"({"type": "banner", "template_id": 6})", std::nullopt},
      {R"({"template_id": 6})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TVXInternalNativeAd::adTypeFromSingleNativeAdConfiguration(json(c.json)), c.type) << c.json;
  EXPECT_EQ(adFor(json(R"({"type": "native", "template_id": 7})"))->publicAdClass(), TVXNativeAdPublicClass::None);
}

// Runs on mock time, so the interval depends on advance and not on how long the test takes.
TEST_F(InternalNativeAdTest, ClickConfirmationIsSetReadAndResetInOrder) {
  useMockTime();
  auto ad = adFor(json(tvx::testing::kNativeAdConfigurationJSON));
  EXPECT_FALSE(ad->clickConfirmationRequired());
  EXPECT_EQ(ad->confirmationClickTimeInterval(), 0);

  ad->setClickConfirmationRequired(true);
  ad->setUnconfirmedClickTimestamp(tvx::Clock::shared().secondsSince1970());
  ad->setUnconfirmedClickIdentifier("3003");
  // Reads after writes from the same thread see them.
  EXPECT_TRUE(ad->clickConfirmationRequired());
  EXPECT_EQ(ad->unconfirmedClickIdentifier(), "3003");
  // The stamp is now 2.5 seconds old. The tolerance below allows for rounding when two large
  // second counts are subtracted.
  advance(2.5);
  EXPECT_NEAR(ad->confirmationClickTimeInterval(), 2.5, 1e-6);

  // One reset clears all three fields, and with the timestamp back at 0 the interval returns to 0
  // though the clock has moved on.
  ad->resetUnconfirmedClick();
  EXPECT_FALSE(ad->clickConfirmationRequired());
  EXPECT_EQ(ad->unconfirmedClickTimestamp(), 0);
  EXPECT_FALSE(ad->unconfirmedClickIdentifier());
  EXPECT_EQ(ad->confirmationClickTimeInterval(), 0);
}

// Hands one view from ad a to ad b. The expected posts are track from a, track from b, untrack
// from a: b announces itself before a lets go.
TEST_F(InternalNativeAdTest, AViewConfirmsClicksForTheLatestAdToRegisterIt) {
  recordRegistrations();
  auto a = adFor(json(tvx::testing::kNativeAdConfigurationJSON));
  auto b = adFor(json(tvx::testing::kNativeAdConfigurationJSON));
  auto view = tvx::View::create();

  a->registerClickConfirmingView(view);
  a->registerClickConfirmingView(view);  // the same view again: nothing
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].name, TVXMainThreadNotificationNativeAdDidTrackClickConfirmingView);
  EXPECT_EQ(posted_[0].object, a);
  EXPECT_EQ(posted_[0].view.lock(), view);

  b->registerClickConfirmingView(view);
  drainMainQueue();
  EXPECT_EQ(a->clickConfirmingView(), nullptr);
  EXPECT_EQ(b->clickConfirmingView(), view);
  ASSERT_EQ(posted_.size(), 3u);
  EXPECT_EQ(posted_[1].name, TVXMainThreadNotificationNativeAdDidTrackClickConfirmingView);
  EXPECT_EQ(posted_[1].object, b);
  EXPECT_EQ(posted_[2].name, TVXMainThreadNotificationNativeAdDidUntrackClickConfirmingView);
  EXPECT_EQ(posted_[2].object, a);
  EXPECT_EQ(posted_[2].view.lock(), view);

  // B goes on confirming after A is done with the view, and lets it go at reset.
  a->unregisterClickConfirmingView();
  // By now a no longer holds the view, so its unregister must not touch b's hold on it.
  EXPECT_EQ(b->clickConfirmingView(), view);
  b->resetUnconfirmedClick();
  EXPECT_EQ(b->clickConfirmingView(), nullptr);
  // The last entry is the one to check, because a's own unregister also posted an untrack, with no
  // view in it, before b's.
  EXPECT_EQ(posted_.back().object, b);
  EXPECT_EQ(posted_.back().view.lock(), view);
}

TEST_F(InternalNativeAdTest, TheAdHoldsItsConfirmingViewWeakly) {
  recordRegistrations();
  auto ad = adFor(json(tvx::testing::kNativeAdConfigurationJSON));
  auto view = tvx::View::create();
  ad->registerClickConfirmingView(view);
  // This drops the last strong reference, so the ad's weak one must come up empty.
  view.reset();
  EXPECT_EQ(ad->clickConfirmingView(), nullptr);
  ad->unregisterClickConfirmingView();
  // The unregister still posts though the view is gone: the track comes first, then an untrack
  // that names no view.
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[1].name, TVXMainThreadNotificationNativeAdDidUntrackClickConfirmingView);
  EXPECT_FALSE(posted_[1].hasView);  // posted with an empty user info
}

}  // namespace
