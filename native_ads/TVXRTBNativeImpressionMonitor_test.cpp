/*
 * Drives the monitor from outside, through posted notifications, and compares the ordered list of
 * outcomes it posts in return. The fixture subscribes to both the impression and the
 * required-asset error; makeAd builds an ad with a monitor attached, track posts a registration of
 * asset views, and visible posts a visibility change. Delivery happens inside the post, so a test
 * can read posted_ on the next line. Expectations compare the whole list, so an extra or reordered
 * notification fails just as a missing one does.
 */
#include "native_ads/TVXRTBNativeImpressionMonitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "TavrixMobileAds/TVXMediaView.h"
#include "native_ads/TVXImageMediaContent.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "settings/TVXSettings.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::testing::PlatformTest;

// A view the platform does not name (a text view of the app, say).
class TextView : public tvx::View {};
// Passes a "UILabel" requirement as a subclass, where an exact type comparison would reject it.
class FancyLabel : public tvx::Label {};

class RTBNativeImpressionMonitorTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Both outcomes go into one list, which lets a test check their order relative to each other.
    for (const char* name : {TVXNotificationAdDidOnePixelImpression, TVXNotificationNativeAdRequiredAssetError}) {
      tokens_.push_back(TVXNotificationCenter::sharedInstance()->addObserverForName(
          name, nullptr, nullptr, [this](const tvx::Notification& n) { posted_.push_back(n.name); }));
    }
  }
  void TearDown() override {
    // The notification center outlives the fixture and the blocks hold a bare this, so a token
    // left registered would write into a destroyed object during a later test.
    for (const auto& token : tokens_) TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    PlatformTest::TearDown();
  }

  // Null text means no requirement at all. Any other text must parse, because the result is
  // dereferenced at once.
  TVXInternalNativeAdRef makeAd(const char* requiredAssetsJSON, bool checkViewability = false) {
    auto ad = TVXInternalNativeAd::create(TVXEventContext::rootContext(), "6",
                                          std::make_shared<TVXNativeAdFeatures>(tvx::Value::dictionary(), tvx::Value()));
    // The returned pointer is dropped because the ad keeps the monitor alive; the tests reach it
    // only by posting with the ad as sender.
    TVXRTBNativeImpressionMonitor::addMonitorToAd(ad, requiredAssetsJSON ? *tvx::parseJSON(requiredAssetsJSON) : tvx::Value(),
                                                  checkViewability);
    return ad;
  }
  // Posts one registration with the ad as sender. The enclosing view is a throwaway, since the
  // outcomes depend on the asset maps alone.
  static void track(const TVXInternalNativeAdRef& ad, tvx::Dictionary clickable, tvx::Dictionary nonclickable = {}) {
    TVXPostNotification(TVXNotificationNativeAdDidTrackView, ad,
                        tvx::Value::dictionary({{"view", tvx::View::create()},
                                                {"clickable_asset_views", tvx::Value(std::move(clickable))},
                                                {"nonclickable_asset_views", tvx::Value(std::move(nonclickable))}}));
  }
  // With the default name the sender is the ad. With the viewability name the sender is an asset's
  // view, and the post says that this one view became viewable.
  static void visible(const tvx::ObjectRef& sender, const char* name = TVXNotificationAdVisibilityDidChange) {
    TVXPostNotification(name, sender, tvx::Value::dictionary({{TVXViewVisibilityKeyVisible, true}}));
  }

  // Shared by the ads a test creates, so it is cleared before each new scenario.
  std::vector<std::string> posted_;
  std::vector<tvx::NotificationObserverTokenRef> tokens_;
};

const std::string kImpression = TVXNotificationAdDidOnePixelImpression;
const std::string kError = TVXNotificationNativeAdRequiredAssetError;

// Each row registers first and becomes visible second. A failing row posts its error at track and
// visibility adds nothing; a passing row stays silent until visible. Either way exactly one
// notification is expected.
TEST_F(RTBNativeImpressionMonitorTest, RequiredAssetsMustBeRegisteredInViewsOfTheirClasses) {
  struct Case {
    const char* name;
    const char* required;
    tvx::ViewRef clickable;     // registered as "3001"
    tvx::ViewRef nonclickable;  // registered as "3001" among the non-clickable views
    bool passes;
  };
  // One matching name in a list is enough: "NoSuchView" with "UILabel" accepts a label, while
  // "NoSuchView" alone accepts nothing. A value that is no array sets no requirement, so the last
  // row passes with no view registered.
  const Case cases[] = {
      {"no requirement", nullptr, nullptr, nullptr, true},
      {"a label", R"({"3001": ["UILabel"]})", tvx::Label::create(), nullptr, true},
      {"a label subclass", R"({"3001": ["UILabel"]})", std::make_shared<FancyLabel>(), nullptr, true},
      {"a non-clickable label", R"({"3001": ["UILabel"]})", nullptr, tvx::Label::create(), true},
      {"a text view for a label", R"({"3001": ["UILabel"]})", std::make_shared<TextView>(), nullptr, false},
      {"any view", R"({"3001": ["UIView"]})", std::make_shared<TextView>(), nullptr, true},
      {"missing", R"({"3001": ["UILabel"]})", nullptr, nullptr, false},
      {"unknown names are skipped", R"({"3001": ["NoSuchView", "UILabel"]})", tvx::Label::create(), nullptr, true},
      {"only unknown names", R"({"3001": ["NoSuchView"]})", tvx::Label::create(), nullptr, false},
      {"a list that is no array", R"({"3001": "UILabel"})", nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posted_.clear();
    auto ad = makeAd(c.required);
    tvx::Dictionary clickable, nonclickable;
    // A null view leaves the ID out of the map altogether, which is how the "missing" row is
    // formed.
    if (c.clickable) clickable["3001"] = tvx::Value(c.clickable);
    if (c.nonclickable) nonclickable["3001"] = tvx::Value(c.nonclickable);
    track(ad, clickable, nonclickable);
    visible(ad);
    EXPECT_EQ(posted_, std::vector<std::string>{c.passes ? kImpression : kError});
  }
}

// With "UIImageView" listed, the filled media view passes through the view it hosts and the empty
// one fails, having nothing to test. With "TVXMediaView" listed the registered view itself is
// tested, so the empty media view passes and a bare image view fails.
TEST_F(RTBNativeImpressionMonitorTest, TheMediaViewAssetIsTestedByItsHostedViewUnlessTheListNamesTheMediaView) {
  auto mediaView = TVXMediaView::create();
  // A null image is enough here, because the class of the hosted view decides, not the picture.
  mediaView->setInternalMediaContent(TVXImageMediaContent::create(nullptr));  // hosts an image view
  auto emptyMediaView = TVXMediaView::create();
  struct Case {
    const char* asset;
    const char* required;
    tvx::ViewRef view;
    bool passes;
  };
  const Case cases[] = {
      {"3010", R"({"3010": ["UIImageView"]})", mediaView, true},
      {"3010", R"({"3010": ["UILabel"]})", mediaView, false},
      {"3010", R"({"3010": ["UIImageView"]})", emptyMediaView, false},
      {"3010", R"({"3010": ["TVXMediaView"]})", emptyMediaView, true},
      {"3010", R"({"3010": ["TVXMediaView"]})", tvx::ImageView::create(), false},
      {"3001", R"({"3001": ["UIImageView"]})", mediaView, false},  // only the media asset looks inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.required);
    posted_.clear();
    auto ad = makeAd(c.required);
    track(ad, {{c.asset, tvx::Value(c.view)}});
    visible(ad);
    EXPECT_EQ(posted_, std::vector<std::string>{c.passes ? kImpression : kError});
  }
}

TEST_F(RTBNativeImpressionMonitorTest, TheImpressionNeedsAssetsAndVisibilityAndIsPostedOnce) {
  auto label = tvx::Label::create();
  // Assets before visibility: the first visibility posts, a second does not.
  auto ad = makeAd(R"({"3001": ["UILabel"], "3003": ["UIView"]})");
  // Both listed assets are present, so only visibility is missing and the list must still be
  // empty.
  track(ad, {{"3001", tvx::Value(label)}, {"3003", tvx::Value(tvx::View::create())}});
  EXPECT_TRUE(posted_.empty());
  visible(ad);
  visible(ad);
  track(ad, {{"3001", tvx::Value(label)}, {"3003", tvx::Value(tvx::View::create())}});
  EXPECT_EQ(posted_, std::vector<std::string>{kImpression});

  // Visibility before assets; a failed registration keeps what the earlier ones found.
  posted_.clear();
  ad = makeAd(R"({"3001": ["UILabel"]})");
  // Visibility is remembered: the wrong view posts only the error, and the later correct
  // registration posts the impression with no further visibility change.
  visible(ad);
  track(ad, {{"3001", tvx::Value(std::make_shared<TextView>())}});
  EXPECT_EQ(posted_, std::vector<std::string>{kError});
  track(ad, {{"3001", tvx::Value(label)}});
  EXPECT_EQ(posted_, (std::vector<std::string>{kError, kImpression}));

  // The reverse order: the empty registration posts an error, but the pass before it still stands,
  // so visibility then gives the impression.
  posted_.clear();
  ad = makeAd(R"({"3001": ["UILabel"]})");
  track(ad, {{"3001", tvx::Value(label)}});
  track(ad, {});
  visible(ad);
  EXPECT_EQ(posted_, (std::vector<std::string>{kError, kImpression}));

  // Another sender's visibility is not the ad's.
  posted_.clear();
  // With no requirement the registration passes, leaving the ad's own visibility as the only
  // condition unmet.
  ad = makeAd(nullptr);
  track(ad, {});
  visible(tvx::View::create());
  EXPECT_TRUE(posted_.empty());
}

TEST_F(RTBNativeImpressionMonitorTest, AssetViewabilityIsAwaitedWhenBothSettingAndAdAskForIt) {
  auto first = tvx::Label::create();
  auto second = tvx::Label::create();
  auto image = tvx::View::create();
  const char* required = R"({"3001": ["UILabel"], "3003": ["UIView"]})";

  // The ad asks but the setting is off (its default): no wait.
  auto ad = makeAd(required, true);
  track(ad, {{"3001", tvx::Value(first)}, {"3003", tvx::Value(image)}});
  visible(ad);
  EXPECT_EQ(posted_, std::vector<std::string>{kImpression});

  // Stays on for the rest of the test, so from here the ad's own flag decides whether to wait.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"check_native_asset_viewability", true}});
  posted_.clear();
  ad = makeAd(required, false);
  track(ad, {{"3001", tvx::Value(first)}, {"3003", tvx::Value(image)}});
  visible(ad);
  EXPECT_EQ(posted_, std::vector<std::string>{kImpression}) << "the ad did not ask";

  // Both ask: each required view must become viewable; a new registration replaces the views
  // watched, so the old label's viewability no longer counts.
  posted_.clear();
  // The ad is made visible early, so that viewability alone holds the impression back. After the
  // second registration "3001" is watched through the second label: the image's report and the
  // first label's leave the list empty, and the second label's report completes the pair.
  ad = makeAd(required, true);
  track(ad, {{"3001", tvx::Value(first)}, {"3003", tvx::Value(image)}});
  visible(ad);
  visible(image, TVXNotificationViewViewabilityDidChange);
  track(ad, {{"3001", tvx::Value(second)}, {"3003", tvx::Value(image)}});
  visible(image, TVXNotificationViewViewabilityDidChange);
  visible(first, TVXNotificationViewViewabilityDidChange);
  EXPECT_TRUE(posted_.empty());
  visible(second, TVXNotificationViewViewabilityDidChange);
  EXPECT_EQ(posted_, std::vector<std::string>{kImpression});
}

}  // namespace
