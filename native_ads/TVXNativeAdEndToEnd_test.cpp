// A native ad from the local ad server's native ad unit, through the ad loader, into a native ad
// view of an app's window: its impression and a tap's click reach the app once each.
#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "TavrixMobileAds/TVXNativeAdView.h"
#include "core/TVXServerRequestTest.h"
#include "platform/uikit/Application.h"
#include "testing/KeyWindow.h"
#include "testing/adserver/NativeAdUnit.h"

namespace {

using tvx::adserver::AdEndpoint;

struct AppDelegate : TVXNativeAdLoaderDelegate, TVXNativeAdDelegate {
  bool respondsToSelector(std::string_view s) const override {
    return s == "nativeAdDidRecordImpression:" || s == "nativeAdDidRecordClick:";
  }
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>&, const tvx::ErrorRef& error) override {
    ADD_FAILURE() << error->localizedDescription();
  }
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXNativeAd>& nativeAd) override {
    ad = nativeAd;
  }
  void nativeAdDidRecordImpression(const std::shared_ptr<TVXNativeAd>&) override { ++impressions; }
  void nativeAdDidRecordClick(const std::shared_ptr<TVXNativeAd>&) override { ++clicks; }
  std::shared_ptr<TVXNativeAd> ad;
  int impressions = 0;
  int clicks = 0;
};

class NativeAdEndToEndTest : public tvx::testing::ServerRequestTest {};

TEST_F(NativeAdEndToEndTest, AnAdInTheAppsViewTreeRecordsItsImpressionAndATapsClickOnce) {
  tvx::adserver::serveNativeAdImages(server());
  endpoint().setResponseJSON(AdEndpoint::responseJSON("{}", tvx::adserver::nativeAdConfigurationsJSON(server())));
  auto keyWindow = tvx::testing::makeKeyWindow();
  auto app = std::make_shared<AppDelegate>();
  auto loader = TVXAdLoader::create(tvx::adserver::kNativeAdUnit, keyWindow.root, {TVXAdLoaderAdTypeNative});
  loader->setDelegate(app);
  loader->loadRequest();
  ASSERT_TRUE(runUntil([&] { return app->ad != nullptr; }, 30));
  EXPECT_EQ(app->ad->headline(), tvx::adserver::kNativeAdHeadline);
  app->ad->setDelegate(app);

  auto adView = TVXNativeAdView::create(tvx::Rect{{0, 200}, {390, 300}});
  auto headline = tvx::View::create(tvx::Rect{{10, 10}, {370, 40}});
  adView->addSubview(headline);
  adView->setHeadlineView(headline);
  keyWindow.root->view()->addSubview(adView);
  adView->setNativeAd(app->ad);

  ASSERT_TRUE(runUntil([&] { return app->impressions > 0; }, 30));
  keyWindow.app->tapForTesting(tvx::Point{100, 225});
  ASSERT_TRUE(runUntil([&] { return app->clicks > 0; }, 30));
  runUntilIdle();
  EXPECT_EQ(app->impressions, 1);
  EXPECT_EQ(app->clicks, 1);
}

}  // namespace
