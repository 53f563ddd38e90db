// Partner ads served by the local ad server through the partner adapter, found by its class name
// in a mediated configuration, and loaded through the public ad objects: the partner objects get
// the configuration's IDs, and the partner's events reach the app's delegates in order.
#include <gmock/gmock.h>

#include <algorithm>

#include "TavrixMobileAds/TVXBannerView.h"
#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXInterstitialAd.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "TavrixMobileAds/TVXNativeAdView.h"
#include "core/TVXApplication.h"
#include "core/TVXServerRequestTest.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXRefreshMonitor.h"
#include "foundation/TVXJSON.h"
#include "platform/partner_sdk/PartnerSDK.h"
#include "testing/BannerOnScreen.h"
#include "testing/KeyWindow.h"
#include "testing/RecordingAdDelegates.h"

namespace {

using ::testing::ElementsAre;
using tvx::Value;

constexpr char kParameter[] = R"({"placement_id": "partner-placement", "endpoint_id": "partner-endpoint"})";

std::string partnerConfigurationJSON(const std::string& renderer) {
  tvx::Dictionary c{{"renderers", Value::array({renderer})},
                    {"render_timeout_ms", 10000},
                    {"impression_type", 1},
                    {"adapters", Value::array({"ZNTTVXMediationAdapter"})},
                    {"data", tvx::Dictionary{{"parameter", kParameter}}},
                    {"options", tvx::Dictionary{{"native", tvx::Dictionary{{"max_num_ads", 1}}}}},
                    {"ad_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
                    {"container_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}};
  return "[" + tvx::writeJSON(Value(std::move(c))).value_or("{}") + "]";
}

// The partner banner view inside the app's banner view.
std::shared_ptr<tvx::znt::AdView> findPartnerView(const std::shared_ptr<tvx::View>& view) {
  if (auto partner = std::dynamic_pointer_cast<tvx::znt::AdView>(view)) return partner;
  for (const auto& subview : view->subviews()) {
    if (auto found = findPartnerView(subview)) return found;
  }
  return nullptr;
}

class PartnerAdsTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    TVXInstallRefreshMonitorFactory();
    TVXApplication::sharedInstance();
    TVXIntermission::sharedInstance();
    keyWindow_ = tvx::testing::makeKeyWindow();
  }
  void serve(const std::string& renderer) {
    endpoint().setResponseJSON(tvx::adserver::AdEndpoint::responseJSON("{}", partnerConfigurationJSON(renderer)));
  }
  tvx::testing::KeyWindow keyWindow_;
};

TEST_F(PartnerAdsTest, APartnerBannerIsServedThroughTheAdapterAndItsModalScreenReachesTheApp) {
  serve("RtbRendererBanner");
  auto delegate = std::make_shared<tvx::testing::RecordingBannerDelegate>();
  auto banner = tvx::testing::placeBanner(keyWindow_, "/123/partner-banner", delegate);
  banner->loadRequest(nullptr);
  ASSERT_TRUE(runUntil([&] { return !delegate->events.empty(); }, 20));
  ASSERT_EQ(delegate->events.front(), "received");
  auto partner = findPartnerView(banner);
  ASSERT_TRUE(partner);
  EXPECT_EQ(partner->placementID(), "partner-placement");
  EXPECT_EQ(partner->endpointID(), "partner-endpoint");
  EXPECT_EQ(partner->frame().size, TVXAdSizeBanner.size);

  // The user opens the banner's landing screen from the app's root controller, then closes it.
  partner->tapAd();
  ASSERT_TRUE(runUntil([&] {
    return std::count(delegate->events.begin(), delegate->events.end(), "willPresent") > 0;
  }));
  EXPECT_TRUE(keyWindow_.root->presentedViewController());
  partner->closeModal();
  ASSERT_TRUE(runUntil([&] { return std::count(delegate->events.begin(), delegate->events.end(), "didDismiss") > 0; }));
  runUntilIdle();
  // The click reaches the app from the main queue, wherever it falls; the impression comes from
  // the view on screen. The screen events in order (the banner view adds will-dismiss).
  std::vector<std::string> events = delegate->events;
  EXPECT_EQ(std::count(events.begin(), events.end(), "click"), 1);
  events.erase(std::remove(events.begin(), events.end(), "impression"), events.end());
  events.erase(std::remove(events.begin(), events.end(), "click"), events.end());
  EXPECT_THAT(events, ElementsAre("received", "willPresent", "willDismiss", "didDismiss"));
  EXPECT_EQ(tvx::znt::Control::loadCount(tvx::znt::AdKind::Banner), 1);
  banner->removeFromSuperview();
}

TEST_F(PartnerAdsTest, APartnerInterstitialIsServedThroughTheAdapterAndItsEventsReachTheAppInOrder) {
  serve("RtbRendererInterstitial");
  std::shared_ptr<TVXInterstitialAd> ad;
  tvx::ErrorRef failure;
  bool done = false;
  TVXInterstitialAd::loadWithAdUnitID("/123/partner-interstitial", nullptr,
                                      [&](const std::shared_ptr<TVXInterstitialAd>& loaded, const tvx::ErrorRef& error) {
                                        ad = loaded;
                                        failure = error;
                                        done = true;
                                      });
  ASSERT_TRUE(runUntil([&] { return done; }, 20));
  ASSERT_FALSE(failure) << failure->localizedDescription();
  ASSERT_TRUE(ad);
  auto delegate = std::make_shared<tvx::testing::RecordingContentDelegate>();
  ad->setFullScreenContentDelegate(delegate);
  ad->presentFromRootViewController(keyWindow_.root);
  ASSERT_TRUE(runUntil([&] { return tvx::znt::Control::shownInterstitialAdUnit() != nullptr; }));
  auto unit = tvx::znt::Control::shownInterstitialAdUnit();
  EXPECT_EQ(unit->placementID(), "partner-placement");
  EXPECT_EQ(unit->endpointID(), "partner-endpoint");
  ASSERT_TRUE(runUntil([&] { return delegate->events.size() >= 2; }));
  unit->tapAd();
  ASSERT_TRUE(runUntil([&] { return delegate->events.size() >= 3; }));
  unit->close();
  ASSERT_TRUE(runUntil([&] { return delegate->events.size() >= 5; }));
  runUntilIdle();
  EXPECT_THAT(delegate->events, ElementsAre("willPresent", "impression", "click", "willDismiss", "didDismiss"));
}

TEST_F(PartnerAdsTest, APartnerNativeAdIsServedThroughTheAdapterWithItsAssetsAndCountsItsOwnImpressionAndClick) {
  tvx::znt::LoadAnswer answer;
  answer.native.title = "Partner headline";
  answer.native.text = "Partner body";
  answer.native.sponsoredBy = "Partner sponsor";
  answer.native.data = {{tvx::znt::DataAssetTypeRating, "4.5"}, {tvx::znt::DataAssetTypePrice, "Free"}};
  tvx::znt::Control::enqueueAnswer(tvx::znt::AdKind::Native, answer);
  serve("RtbRendererNative");
  auto app = std::make_shared<tvx::testing::RecordingNativeAdDelegate>();
  auto loader = TVXAdLoader::create("/123/partner-native", keyWindow_.root, {TVXAdLoaderAdTypeNative});
  loader->setDelegate(app);
  loader->loadRequest();
  ASSERT_TRUE(runUntil([&] { return app->ad || app->failure; }, 30));
  ASSERT_TRUE(app->ad) << app->failure->localizedDescription();
  EXPECT_EQ(app->ad->headline(), "Partner headline");
  EXPECT_EQ(app->ad->body(), "Partner body");
  EXPECT_EQ(app->ad->advertiser(), "Partner sponsor");
  EXPECT_EQ(app->ad->price(), "Free");
  ASSERT_TRUE(app->ad->starRating());
  EXPECT_EQ(*app->ad->starRating(), tvx::DecimalNumber(45, -1));

  // Shown in a native ad view: the partner logs the impression once the view is registered, and
  // a tap on the headline is the partner's click; each reaches the app once.
  app->ad->setDelegate(app);
  auto adView = TVXNativeAdView::create(tvx::Rect{{0, 200}, {390, 300}});
  auto headline = tvx::View::create(tvx::Rect{{10, 10}, {370, 40}});
  adView->addSubview(headline);
  adView->setHeadlineView(headline);
  keyWindow_.root->view()->addSubview(adView);
  adView->setNativeAd(app->ad);
  ASSERT_TRUE(runUntil([&] { return !app->events.empty(); }, 30));
  // Outside the clickable views the partner sees no click, and the SDK leaves the tap alone.
  keyWindow_.app->tapForTesting(tvx::Point{100, 400});
  runUntilIdle();
  EXPECT_THAT(app->events, ElementsAre("impression"));
  keyWindow_.app->tapForTesting(tvx::Point{100, 225});
  ASSERT_TRUE(runUntil([&] { return app->events.size() >= 2; }, 30));
  runUntilIdle();
  EXPECT_THAT(app->events, ElementsAre("impression", "click"));
  adView->removeFromSuperview();
}

}  // namespace
