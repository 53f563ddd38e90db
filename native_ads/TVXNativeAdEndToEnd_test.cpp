// A native ad from the local ad server's native ad unit, through the ad loader, into a native ad
// view of an app's window: its impression and a tap's click reach the app once each, and a click
// that asks for confirmation is recorded once the app's confirming view is tapped.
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

struct AppDelegate : TVXNativeAdLoaderDelegate, TVXNativeAdDelegate, TVXNativeAdUnconfirmedClickDelegate {
  bool respondsToSelector(std::string_view s) const override {
    return s == "nativeAdDidRecordImpression:" || s == "nativeAdDidRecordClick:" || s == "nativeAd:didReceiveUnconfirmedClickOnAssetID:";
  }
  void nativeAdDidReceiveUnconfirmedClickOnAssetID(const std::shared_ptr<TVXNativeAd>&, const std::optional<std::string>& assetID) override {
    unconfirmed.push_back(assetID.value_or("(none)"));
  }
  std::vector<std::string> unconfirmed;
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

class NativeAdEndToEndTest : public tvx::testing::ServerRequestTest {
 protected:
  // Loads the local server's native ad and binds it to a native ad view of the window, with a
  // headline view at the window's (100, 225).
  void loadIntoAdView(const tvx::testing::KeyWindow& keyWindow) {
    tvx::adserver::serveNativeAdImages(server());
    endpoint().setResponseJSON(AdEndpoint::responseJSON("{}", tvx::adserver::nativeAdConfigurationsJSON(server())));
    loader_ = TVXAdLoader::create(tvx::adserver::kNativeAdUnit, keyWindow.root, {TVXAdLoaderAdTypeNative});
    loader_->setDelegate(app_);
    loader_->loadRequest();
    ASSERT_TRUE(runUntil([&] { return app_->ad != nullptr; }, 30));
    EXPECT_EQ(app_->ad->headline(), tvx::adserver::kNativeAdHeadline);
    app_->ad->setDelegate(app_);
    adView_ = TVXNativeAdView::create(tvx::Rect{{0, 200}, {390, 300}});
    auto headline = tvx::View::create(tvx::Rect{{10, 10}, {370, 40}});
    adView_->addSubview(headline);
    adView_->setHeadlineView(headline);
    keyWindow.root->view()->addSubview(adView_);
    adView_->setNativeAd(app_->ad);
  }

  std::shared_ptr<AppDelegate> app_ = std::make_shared<AppDelegate>();
  std::shared_ptr<TVXAdLoader> loader_;
  std::shared_ptr<TVXNativeAdView> adView_;
};

TEST_F(NativeAdEndToEndTest, AnAdInTheAppsViewTreeRecordsItsImpressionAndATapsClickOnce) {
  auto keyWindow = tvx::testing::makeKeyWindow();
  loadIntoAdView(keyWindow);
  ASSERT_TRUE(runUntil([&] { return app_->impressions > 0; }, 30));
  keyWindow.app->tapForTesting(tvx::Point{100, 225});
  ASSERT_TRUE(runUntil([&] { return app_->clicks > 0; }, 30));
  runUntilIdle();
  EXPECT_EQ(app_->impressions, 1);
  EXPECT_EQ(app_->clicks, 1);
}

TEST_F(NativeAdEndToEndTest, AClickThatAsksForConfirmationIsRecordedWhenTheAppsViewConfirmsIt) {
  configurePage(tvx::Value::dictionary({{"unconfirmedClick", tvx::Value::dictionary({{"asset_id", "3001"}, {"id", "c-1"}})}}));
  auto keyWindow = tvx::testing::makeKeyWindow();
  loadIntoAdView(keyWindow);
  app_->ad->setUnconfirmedClickDelegate(app_);
  ASSERT_TRUE(runUntil([&] { return app_->impressions > 0; }, 30));
  keyWindow.app->tapForTesting(tvx::Point{100, 225});
  ASSERT_TRUE(runUntil([&] { return !app_->unconfirmed.empty(); }, 30));
  EXPECT_EQ(app_->unconfirmed, std::vector<std::string>{"3001"});
  EXPECT_EQ(app_->clicks, 0);

  // The app's confirmation view, outside the ad, confirms the click.
  auto confirm = tvx::View::create(tvx::Rect{{0, 600}, {390, 100}});
  keyWindow.root->view()->addSubview(confirm);
  app_->ad->registerClickConfirmingView(confirm);
  keyWindow.app->tapForTesting(tvx::Point{100, 650});
  ASSERT_TRUE(runUntil([&] { return app_->clicks > 0; }, 30));
  runUntilIdle();
  EXPECT_EQ(app_->clicks, 1);
}

}  // namespace
