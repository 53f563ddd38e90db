#include "mediation/TVXRTBMediationBannerAdRenderer.h"

#include <gtest/gtest.h>

#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXSizedAdView.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXClickProtection.h"
#include "mediation/TVXRTBFullScreenImpressionMonitor.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXPresenting.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Dispatch.h"
#include "testing/RTBRendererTest.h"
#include "testing/StoreTest.h"
#include "testing/TVXFakeMediationAdapter.h"
#include "web/TVXOpenActionMonitor.h"

namespace {

using tvx::Dictionary;
using tvx::Value;
using Answer = tvx::testing::FakeMediationScript::Answer;

constexpr char kAdapter[] = "TVXFakeCurrentBannerAdapter";

Value bannerConfiguration(Dictionary extra = {}) {
  Dictionary c{{"renderers", Value::array({"RtbRendererBanner"})},
               {"adapters", Value::array({kAdapter})},
               {"data", Dictionary{{"placement", "p1"}}},
               {"ad_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
               {"container_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeMediumRectangle)})}};
  for (auto& [key, value] : extra) c[key] = value;
  return Value(std::move(c));
}

class RTBMediationBannerAdRendererTest : public tvx::testing::RTBRendererTest<TVXRTBMediationBannerAdRenderer> {
 protected:
  RTBMediationBannerAdRendererTest() : RTBRendererTest(kAdapter, "/1/banner") {}

  // Records the names of the notifications posted for the ad, in order.
  void recordNotifications(const TVXAdContentRef& ad) {
    for (const char* name : {TVXNotificationAdShouldCallClickDelegate, TVXNotificationAdDidClick,
                             TVXNotificationAdDidMakeMediationNetworkImpression, TVXNotificationAdWillPresent,
                             TVXNotificationPresenterWillDismiss, TVXNotificationPresenterDidDismiss}) {
      observers_->addObserverForName(name, ad, nullptr, [this, name](const tvx::Notification& n) {
        std::lock_guard lock(mutex_);
        std::string entry = name;
        if (n.userInfo.isDictionary() && TVXBoolForKey(n.userInfo, TVXNotificationUserInfoKeySkipClickDelegateCallback)) {
          entry += " sc";
        }
        posted_.push_back(entry);
      });
    }
  }
  std::vector<std::string> posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::mutex mutex_;
  std::vector<std::string> posted_;
};

TEST_F(RTBMediationBannerAdRendererTest, WrapsTheAdaptersViewInABannerAdThatOwnsTheAdapterAndRelaysItsEvents) {
  auto outcome = render(bannerConfiguration());
  ASSERT_EQ(outcome->calls, 1);
  ASSERT_EQ(outcome->ads.size(), 1u);
  EXPECT_TRUE(outcome->errors.empty());
  ASSERT_TRUE(outcome->metadata);
  EXPECT_EQ(outcome->metadata->adNetworkClassName(), std::optional<std::string>(kAdapter));

  // The adapter was given format 0, the server's data and the ad size.
  auto configuration = std::dynamic_pointer_cast<TVXMediationBannerAdConfiguration>(adapter_->lastConfiguration());
  ASSERT_TRUE(configuration);
  EXPECT_EQ(configuration->credentials()->format(), TVXAdFormatBanner);
  EXPECT_EQ(configuration->credentials()->settings().at("placement"), Value("p1"));
  EXPECT_TRUE(TVXAdSizeEqualToSize(configuration->adSize(), TVXAdSizeBanner));

  // The container takes the first container size; the sized view holds the adapter's view.
  auto banner = std::dynamic_pointer_cast<TVXBannerAd>(outcome->ads[0]);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->adView()->frame().size.width, 300);
  EXPECT_EQ(banner->adView()->frame().size.height, 250);
  auto sized = std::dynamic_pointer_cast<TVXSizedAdView>(banner->adView()->subviews().at(0));
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->view(), adapter_->lastAd()->view());
  EXPECT_EQ(configuration->viewControllerProvider(), banner->rootViewControllerProvider());

  // The ad keeps the renderer and the adapter's ad alive.
  std::weak_ptr<TVXRTBMediationBannerAdRenderer> weakRenderer = renderer_;
  std::weak_ptr<TVXMediationBannerAd> weakAd = adapter_->lastAd();
  renderer_.reset();
  adapter_->dropAd();
  EXPECT_FALSE(weakRenderer.expired());
  EXPECT_FALSE(weakAd.expired());

  // Two clicks: two app callbacks, one counted click; opening a screen adds none.
  recordNotifications(banner);
  auto delegate = adapter_->delegate();
  ASSERT_TRUE(delegate);
  delegate->reportImpression();
  delegate->reportClick();
  delegate->reportClick();
  delegate->willPresentFullScreenView();
  delegate->willDismissFullScreenView();
  delegate->didDismissFullScreenView();
  runUntilIdle();
  EXPECT_EQ(posted(), (std::vector<std::string>{
                          TVXNotificationAdDidMakeMediationNetworkImpression, TVXNotificationAdShouldCallClickDelegate,
                          std::string(TVXNotificationAdDidClick) + " sc", TVXNotificationAdShouldCallClickDelegate,
                          TVXNotificationAdWillPresent, TVXNotificationPresenterWillDismiss, TVXNotificationPresenterDidDismiss}));

  // Once the ad is gone the adapter's events are dropped and the renderer goes with it.
  outcome->ads.clear();
  banner.reset();
  runUntilIdle();
  EXPECT_TRUE(weakRenderer.expired());
  delegate->reportClick();
  delegate->willDismissFullScreenView();
  runUntilIdle();
  EXPECT_EQ(posted().size(), 7u);
}

TEST_F(RTBMediationBannerAdRendererTest, AScreenOpenedWithoutAClickCountsAsTheBannersOneClick) {
  auto outcome = render(bannerConfiguration());
  ASSERT_EQ(outcome->ads.size(), 1u);
  recordNotifications(outcome->ads[0]);
  adapter_->delegate()->willPresentFullScreenView();
  adapter_->delegate()->reportClick();
  runUntilIdle();
  EXPECT_EQ(posted(), (std::vector<std::string>{TVXNotificationAdWillPresent, std::string(TVXNotificationAdDidClick) + " sc",
                                                TVXNotificationAdShouldCallClickDelegate}));
}

TEST_F(RTBMediationBannerAdRendererTest, FailuresReachTheCompletionAsOneErrorWithTheMetadata) {
  struct Case {
    const char* name;
    Answer answer;
    Dictionary extra;
    std::string domain;
    long code;
    std::string description;
    int loads;
  };
  const Case cases[] = {
      {"interscroller", Answer::Ad, {{"is_interscroller", true}}, TVXErrorDomain, 1, "Request Error: No ad to show.", 0},
      {"unknown adapter", Answer::Ad, {{"adapters", Value::array({"NoSuchAdapter"})}}, TVXErrorDomain, 8, "", 0},
      {"adapter error", Answer::Error, {}, tvx::testing::kFakeMediationErrorDomain, 3, "", 1},
      {"no view", Answer::AdNoView, {}, TVXErrorDomainInternal, 1, "Invalid mediation view.", 1},
      {"no ad, no error", Answer::NoAdNoError, {}, TVXErrorDomainInternal, 1, "Invalid mediation view.", 1},
      {"throw", Answer::Throw, {}, TVXErrorDomainInternal, 1, "Mediation error.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter_ = tvx::testing::registerFakeCurrentAdapter(kAdapter, {c.answer});
    auto outcome = render(bannerConfiguration(c.extra));
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->ads.empty());
    ASSERT_EQ(outcome->errors.size(), 1u);
    EXPECT_EQ(outcome->errors[0]->domain(), c.domain);
    EXPECT_EQ(outcome->errors[0]->code(), c.code);
    if (!c.description.empty()) {
      EXPECT_EQ(outcome->errors[0]->localizedDescription(), c.description);
    }
    EXPECT_TRUE(outcome->metadata);
    EXPECT_EQ(adapter_->loads(), c.loads);
    // A failed load hands the adapter no event delegate.
    EXPECT_EQ(adapter_->delegatesGiven(), 0);
  }
}

TEST_F(RTBMediationBannerAdRendererTest, OnlyTheFirstAnswerCountsAndViewsAreBuiltOnTheMainQueue) {
  for (bool offMain : {false, true}) {
    SCOPED_TRACE(offMain ? "off the main thread" : "on the main thread");
    adapter_ = tvx::testing::registerFakeCurrentAdapter(kAdapter, {Answer::Twice, offMain});
    auto outcome = render(bannerConfiguration());
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMainThread);
    EXPECT_EQ(outcome->ads.size(), 1u);
    EXPECT_TRUE(outcome->errors.empty());
    EXPECT_EQ(adapter_->delegatesGiven(), 1);
  }
}

TEST_F(RTBMediationBannerAdRendererTest, ABiddingRegistryEntryIsUsedOnlyWhenItIsACurrentInterfaceAdapter) {
  // Not an adapter: a fresh instance of the class loads instead.
  auto notAnAdapter = std::make_shared<TVXAdRenderingMetadata>(std::nullopt);
  Value configuration = bannerConfiguration();
  auto outcome = render(configuration, transactionWith(configuration, {{kAdapter, notAnAdapter}}));
  EXPECT_EQ(outcome->ads.size(), 1u);
  EXPECT_EQ(adapter_->loads(), 1);

  // A current-interface instance from the registry is the one asked.
  auto other = tvx::testing::registerFakeCurrentAdapter("TVXFakeOtherAdapter");
  auto instance = tvx::ClassRegistry::shared().create("TVXFakeOtherAdapter");
  outcome = render(configuration, transactionWith(configuration, {{kAdapter, instance}}));
  EXPECT_EQ(outcome->ads.size(), 1u);
  EXPECT_EQ(adapter_->loads(), 1);
  EXPECT_EQ(other->loads(), 1);
}

TEST_F(RTBMediationBannerAdRendererTest, TheRendererTableMakesItForItsKeyAndStillFailsUnknownKeys) {
  auto cls = TVXRendererClassForKey("RtbRendererBanner");
  ASSERT_TRUE(cls);
  EXPECT_TRUE(std::dynamic_pointer_cast<TVXRTBMediationBannerAdRenderer>(cls->createRenderer()));
  EXPECT_FALSE(TVXRendererClassForKey("NoSuchRenderer"));
}

}  // namespace
