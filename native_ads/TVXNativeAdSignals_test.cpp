/*
 * Exercises the signal dictionaries against real view trees in a window, comparing plain values
 * such as numbers, strings and nested dictionaries. The layout tests go through the shared ad view
 * tracker: a view and its asset tracker are registered for an ad, and the signal is then asked for
 * by ad alone. Settings and Info.plist values are changed inside the tests to show which of them
 * can switch the validator flag. The touch test drives the dispatcher under a mock clock, so its
 * intervals are exact.
 */
#include "native_ads/TVXNativeAdSignals.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXNativeTemplateView.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "platform/foundation/Clock.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TouchDispatcher.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Rect;

class NativeAdSignalsTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The window starts at the origin, so window coordinates can be worked out by adding up the
    // frames of the views above an ad.
    window = tvx::Window::create(Rect(0, 0, 400, 800));
    window->makeKeyAndVisible();
  }
  static TVXInternalNativeAdRef newAd() {
    return TVXInternalNativeAd::create(TVXEventContext::rootContext(), "6",
                                       std::make_shared<TVXNativeAdFeatures>(tvx::Value::dictionary(), tvx::Value()));
  }
  std::shared_ptr<tvx::Window> window;
};

// Without a registered view the signal still has its full shape with zero sizes, so a reader need
// not test for missing keys such as the frame.
TEST_F(NativeAdSignalsTest, AnAdWithoutAViewHasAnEmptyLayoutAndTheValidatorFlagFollowsAppAndSetting) {
  auto ad = newAd();
  tvx::Value signal(TVXNativeAdSignalForNativeAd(ad));
  EXPECT_EQ(signal["ad_view_signal"]["frame"]["width"].doubleValue(), 0);
  EXPECT_EQ(signal["ad_view_signal"]["frame"]["relative_to"].stringValue(), "window");
  // Comparing the whole dictionary also proves that sizes and origin are left out when there is no
  // scroll view; a check of the single key would miss extra entries.
  EXPECT_EQ(signal["scroll_view_signal"], tvx::Value::dictionary({{"contained_in_scroll_view", 0}}));
  EXPECT_TRUE(signal["asset_view_signal"].dictionaryValue().empty());
  EXPECT_TRUE(signal["screen"]["width"].doubleValue() > 0);
  EXPECT_TRUE(signal["policy_validator_enabled"].boolValue());
  EXPECT_FALSE(tvx::Value(TVXNativeAdSignalForAdViewAndAssetViews(nullptr, {}, nullptr, nullptr))["policy_validator_enabled"].boolValue());

  // The setting alone is enough to turn the flag off. It is then put back to true, so that the
  // last expectation can fail only through the Info.plist value.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{std::string(tvx::settings::ShouldEnableNativeAdValidator.name), false}});
  EXPECT_FALSE(tvx::Value(TVXNativeAdSignalForNativeAd(ad))["policy_validator_enabled"].boolValue());
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{std::string(tvx::settings::ShouldEnableNativeAdValidator.name), true}});
  setInfoPlistValue("TVXNativeAdValidatorEnabled", tvx::Value(false));
  EXPECT_FALSE(tvx::Value(TVXNativeAdSignalForNativeAd(ad))["policy_validator_enabled"].boolValue());
}

TEST_F(NativeAdSignalsTest, AssetEntriesDescribeFrameVisibilityObstructionTextAndClickability) {
  // The ad view sits at y 300 in the content of a scroll view that starts at y 50, with no scroll
  // offset set, so its frame in the window has y 350 while its origin in the parent stays 300.
  auto scroll = tvx::ScrollView::create(Rect(0, 50, 400, 600));
  scroll->setContentSize({400, 2000});
  window->addSubview(scroll);
  auto adView = TVXNativeTemplateView::create(Rect(0, 300, 300, 250));
  adView->setTemplateTypeName("medium");
  scroll->addSubview(adView);
  auto image = tvx::ImageView::create();
  image->setFrame(Rect(0, 0, 300, 150));
  image->setBackgroundColor(tvx::Color::fromRGBA(1, 0, 0, 1));
  adView->addSubview(image);
  // The label is added after the image and covers x 10 to 110, y 10 to 30 of the image's 300 by
  // 150, so it lies in front and obstructs it. Adding it first would turn the obstruction result
  // round.
  auto label = tvx::Label::create("Shoes");
  label->setFrame(Rect(10, 10, 100, 20));
  label->setBackgroundColor(tvx::Color::fromRGBA(0, 0, 1, 1));
  adView->addSubview(label);
  auto hidden = tvx::View::create(Rect(5, 200, 50, 20));
  hidden->setHidden(true);
  adView->addSubview(hidden);

  auto ad = newAd();
  auto tracker = std::make_shared<TVXNativeAssetViewTracker>();
  // The first map holds the clickable assets and the second the others, which is what the
  // is_clickable checks below tell apart.
  tracker->registerClickableAssetViews({{"3003", image}, {"3001", label}}, {{"3004", hidden}});
  // Turned off before registering, because the signal is read straight after registerAdView with
  // no run loop turn between them.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{std::string(tvx::settings::TrackViewNextRunloop.name), false}});
  TVXNativeAdViewTracker::sharedInstance()->registerAdView(adView, tracker, ad);
  tvx::Value signal(TVXNativeAdSignalForNativeAd(ad));

  EXPECT_EQ(signal["ad_view_signal"]["native_template_type"].stringValue(), "medium");
  EXPECT_EQ(signal["ad_view_signal"]["frame"]["y"].doubleValue(), 350);
  const tvx::Value& scrollSignal = signal["scroll_view_signal"];
  EXPECT_EQ(scrollSignal["contained_in_scroll_view"].integerValue(), 1);
  EXPECT_EQ(scrollSignal["content_size"]["height"].doubleValue(), 2000);
  EXPECT_EQ(scrollSignal["scroll_view_size"]["height"].doubleValue(), 600);
  EXPECT_EQ(scrollSignal["relative_ad_view_origin"]["y"].doubleValue(), 300);

  const tvx::Value& assets = signal["asset_view_signal"];
  EXPECT_TRUE(assets["3003"]["is_obstructed"].boolValue()) << "the label lies inside it, in front";
  EXPECT_FALSE(assets["3001"]["is_obstructed"].boolValue());
  EXPECT_TRUE(assets["3003"]["background_color"].isNull()) << "image views report no background";
  // The colour is packed as red, green, blue, alpha from the high byte down: opaque blue gives 00
  // 00 FF FF. With alpha first it would be 0xFF0000FF.
  EXPECT_EQ(assets["3001"]["background_color"].integerValue(), 0x0000FFFF);
  EXPECT_EQ(assets["3001"]["text"].stringValue(), "Shoes");
  EXPECT_EQ(assets["3001"]["frame"], tvx::Value::dictionary({{"x", 10.0}, {"y", 10.0}, {"width", 100.0}, {"height", 20.0},
                                                             {"relative_to", "ad_view"}}));
  // A hidden view keeps its origin in the visible bounds, and just the width and height drop to
  // zero.
  EXPECT_EQ(assets["3004"]["visible_bounds"], tvx::Value::dictionary({{"x", 5.0}, {"y", 200.0}, {"width", 0}, {"height", 0},
                                                                      {"relative_to", "ad_view"}}));
  EXPECT_TRUE(assets["3001"]["is_clickable"].boolValue());
  EXPECT_FALSE(assets["3004"]["is_clickable"].boolValue());
  // Media without a hosted media view is not clickable.
  tracker->registerClickableAssetViews({{"3010", image}}, {});
  EXPECT_FALSE(tvx::Value(TVXNativeAdSignalForNativeAd(ad))["asset_view_signal"]["3010"]["is_clickable"].boolValue());
}

TEST_F(NativeAdSignalsTest, ClickAndTouchSignals) {
  // A click outside any known asset has no ID; it is sent as an empty string so that the key is
  // present.
  EXPECT_EQ(tvx::Value(TVXNativeAdClickSignal(std::nullopt, 3, 4)),
            tvx::Value::dictionary({{"click_signal", tvx::Value::dictionary({{"asset_id", ""},
                                                                            {"click_point", tvx::Value::dictionary({{"x", 3.0}, {"y", 4.0}, {"relative_to", "ad_view"}})}})}}));
  auto recognizer = TVXTouchGestureRecognizer::create();
  // A recognizer that has seen no touch yields an empty dictionary, not zero intervals, which
  // would read as a touch just now.
  EXPECT_EQ(tvx::Value(TVXNativeAdTouchSignal(recognizer)), tvx::Value::dictionary({{"touch_signal", tvx::Value::dictionary()}}));

  // The touch goes down at 0, up at 1, and the signal is read at 3: 3 - 1 = 2 since the last touch
  // and 3 - 0 = 3 since the touch down.
  useMockTime();
  auto view = tvx::View::create(Rect(0, 0, 100, 100));
  window->addSubview(view);
  view->addGestureRecognizer(recognizer);
  auto touch = tvx::TouchDispatcher::begin({10, 10});
  // A fatal check, since the touch is dereferenced below.
  ASSERT_TRUE(touch);
  advance(1);
  touch->end({10, 10});
  advance(2);
  tvx::Value signal(TVXNativeAdTouchSignal(recognizer));
  EXPECT_DOUBLE_EQ(signal["touch_signal"]["time_from_last_touch"].doubleValue(), 2);
  EXPECT_DOUBLE_EQ(signal["touch_signal"]["time_from_last_touch_down"].doubleValue(), 3);
}

}  // namespace
