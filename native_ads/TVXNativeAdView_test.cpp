/*
 * Binds native ads to ad views and checks what that changes in the view tree, the layout
 * constraints, the asset view tracker and the shared ad view tracker. The fixture builds an
 * internal ad from JSON with a headline, an attribution, an overlay and a watermark, wraps it in a
 * public ad and keeps the internal one for lookups. Tests drain the main queue before asking the
 * shared tracker, as a registration may wait for a later turn. The watermark's fuzz source is
 * compiled in and its checks run as test expectations.
 */
#include "TavrixMobileAds/TVXNativeAdView.h"

#include <gtest/gtest.h>

#include "foundation/TVXActionNames.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "native_ads/TVXNativeAssetViewTracker.h"
#include "native_ads/TVXOverlayView.h"
#include "native_ads/TVXWatermarkView.h"
#include "platform/foundation/Base64.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Screen.h"
#include "testing/KeyWindow.h"
#include "testing/NativeAdConfigurations.h"
#include "testing/FuzzCorpus.h"
#include "testing/PlatformTest.h"

// The watermark fuzz target's checks, replayed below over its seeds.
#define TVX_FUZZ_NO_ENTRY
// Has to stand before the include below, so that the checks there report here; a failed one
// records its text and the run goes on.
#define TVX_FUZZ_CHECK(condition) \
  do {                            \
    EXPECT_TRUE(condition) << #condition; \
  } while (0)
#include "fuzz/native_watermark_fuzz.cpp"

namespace {

using tvx::LayoutAttribute;

std::string pngBase64() {
  // 2 x 2 pixels at 4 bytes each make the 16 bytes; the watermark test reads the width of 2 back.
  auto image = tvx::Image::imageWithPixels(2, 2, std::vector<uint8_t>(16, 200));
  return tvx::base64Encode(image->pngData());
}

class NativeAdViewTest : public tvx::testing::PlatformTest {
 protected:
  // A native ad of the fixture, its AdChoices content an attribution badge; the changes replace
  // top-level entries of the configuration.
  TVXNativeAdRef nativeAd(const tvx::Dictionary& changes = {}) {
    // Works on a copy, and a null value in the changes replaces its entry instead of removing it.
    tvx::Dictionary dictionary = tvx::parseJSON(tvx::testing::kNativeAdConfigurationJSON)->dictionaryValue();
    for (const auto& [key, v] : changes) dictionary[key] = v;
    tvx::Value configuration(dictionary);
    auto features =
        std::make_shared<TVXNativeAdFeatures>(configuration, TVXNativeAdFeatures::nativeOptionsOfAdConfiguration(configuration));
    internal_ = TVXInternalNativeAd::create(TVXEventContext::rootContext(), "6", features);
    auto attribution = std::make_shared<TVXNativeAdAttribution>(tvx::Value::dictionary({{"text", "Ad"}}), std::vector<TVXNativeAdImageRef>{});
    internal_->setAssets(std::make_shared<TVXNativeAdAssets>(TVXNativeAdAssetDictionary{
        {TVXInternalNativeAdAssetKeyHeadline, std::string("Coffee")}, {TVXInternalNativeAdAssetKeyAttribution, attribution}}));
    internal_->setOverlayView(TVXOverlayView::create(internal_->context(), nullptr));
    internal_->setWatermarkView(TVXWatermarkViewFromNSString(pngBase64()));
    return TVXNativeAd::create(internal_, nullptr);
  }

  static size_t indexOf(const tvx::ViewRef& parent, const tvx::ViewRef& child) {
    const auto& subviews = parent->subviews();
    // An absent child gives the number of subviews, which would pass for the topmost place;
    // callers therefore assert the superview of the upper views first.
    return std::find(subviews.begin(), subviews.end(), child) - subviews.begin();
  }

  // The internal ad of the latest nativeAd() call; the tracker's lookups take this one and not the
  // public ad.
  TVXInternalNativeAdRef internal_;
};

TEST_F(NativeAdViewTest, AdChoicesCornerConstraintsFollowThePosition) {
  struct Case {
    int64_t position;
    // Vertical edge first: the test compares by index. In the table 2 added to the position turns
    // top into bottom and 1 turns right into left, so 3 is bottom left; 4 and -1 are no corner and
    // give no constraints.
    std::vector<LayoutAttribute> attributes;
  } cases[] = {
      {0, {LayoutAttribute::Top, LayoutAttribute::Right}},    {1, {LayoutAttribute::Top, LayoutAttribute::Left}},
      {2, {LayoutAttribute::Bottom, LayoutAttribute::Right}}, {3, {LayoutAttribute::Bottom, LayoutAttribute::Left}},
      {4, {}},                                                {-1, {}},
  };
  auto superview = tvx::View::create();
  auto view = tvx::View::create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    auto constraints = TVXAdChoicesViewConstraintsFromPosition(superview, view, c.position);
    // Stops a case of the wrong length, as the loop below indexes the expected attributes by the
    // result's size.
    ASSERT_EQ(constraints.size(), c.attributes.size());
    for (size_t i = 0; i < constraints.size(); ++i) {
      EXPECT_EQ(constraints[i]->firstItem(), view);
      EXPECT_EQ(constraints[i]->secondItem(), superview);
      EXPECT_EQ(constraints[i]->firstAttribute(), c.attributes[i]);
      EXPECT_EQ(constraints[i]->secondAttribute(), c.attributes[i]);
      EXPECT_EQ(constraints[i]->constant(), 0);
    }
  }
}

TEST_F(NativeAdViewTest, BindingAnAdLaysWatermarkOverOverlayOverAdChoicesAndRegistersTheView) {
  auto ad = nativeAd();
  auto adView = TVXNativeAdView::create(tvx::Rect{{0, 0}, {300, 250}});
  auto headline = tvx::View::create();
  adView->addSubview(headline);
  adView->setHeadlineView(headline);
  adView->setNativeAd(ad);

  auto content = ad->adChoicesContentView();
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->superview(), adView);
  ASSERT_EQ(adView->overlayView()->superview(), adView);
  ASSERT_EQ(adView->watermarkView()->superview(), adView);
  // Later subviews are drawn over earlier ones, so the rising indexes put the headline lowest and
  // the watermark on top.
  EXPECT_LT(indexOf(adView, headline), indexOf(adView, content));
  EXPECT_LT(indexOf(adView, content), indexOf(adView, adView->overlayView()));
  EXPECT_LT(indexOf(adView, adView->overlayView()), indexOf(adView, adView->watermarkView()));
  // No app AdChoices view: the content sits in the fixture's corner (3, bottom left).
  ASSERT_EQ(adView->adChoicesConstraints().size(), 2u);
  EXPECT_EQ(adView->adChoicesConstraints()[0]->firstAttribute(), LayoutAttribute::Bottom);
  EXPECT_EQ(adView->adChoicesConstraints()[1]->firstAttribute(), LayoutAttribute::Left);

  drainMainQueue();
  EXPECT_EQ(TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(internal_), adView);
  EXPECT_EQ(adView->assetViewTracker()->assetNameForView(headline.get()), TVXNativeHeadlineAsset);

  // Unbinding clears what the ad brought.
  adView->setNativeAd(nullptr);
  drainMainQueue();
  // The test's own reference keeps the content alive, so its missing superview shows that it was
  // taken out and not merely freed.
  EXPECT_EQ(content->superview(), nullptr);
  EXPECT_EQ(adView->overlayView(), nullptr);
  EXPECT_EQ(adView->watermarkView(), nullptr);
  EXPECT_EQ(TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(internal_), nullptr);
}

TEST_F(NativeAdViewTest, ThePublishersAdChoicesViewTakesTheContentOnlyWhenGranted) {
  // Both runs hand over a slot; the flag alone decides. Granted, the slot holds the content and no
  // corner constraints exist; refused, the content goes into the ad view with its two.
  for (bool granted : {true, false}) {
    SCOPED_TRACE(granted);
    auto ad = nativeAd({{"allow_pub_rendered_attribution", tvx::Value(granted)}});
    auto adView = TVXNativeAdView::create(tvx::Rect{{0, 0}, {300, 250}});
    auto slot = TVXAdChoicesView::create(tvx::Rect{{0, 0}, {20, 20}});
    adView->addSubview(slot);
    adView->setAdChoicesView(slot);
    adView->setNativeAd(ad);
    auto content = ad->adChoicesContentView();
    if (granted) {
      EXPECT_EQ(slot->adChoicesContentView(), content);
      EXPECT_EQ(content->superview(), slot);
      EXPECT_TRUE(adView->adChoicesConstraints().empty());
    } else {
      EXPECT_EQ(slot->adChoicesContentView(), nullptr);
      EXPECT_EQ(content->superview(), adView);
      EXPECT_EQ(adView->adChoicesConstraints().size(), 2u);
    }
  }
}

TEST_F(NativeAdViewTest, ReplacingAnAssetViewRestoresTheOldViewsFlag) {
  auto adView = TVXNativeAdView::create();
  auto first = tvx::View::create();
  auto second = tvx::View::create();
  first->setUserInteractionEnabled(true);
  adView->setNativeAd(nativeAd());
  adView->setBodyView(first);
  // Setting the same view again must not save the switched-off flag as the original, or the old
  // view would come back disabled below.
  adView->setBodyView(first);
  EXPECT_FALSE(first->isUserInteractionEnabled());
  EXPECT_EQ(adView->bodyView(), first);
  adView->setBodyView(second);
  EXPECT_EQ(adView->bodyView(), second);
  EXPECT_TRUE(first->isUserInteractionEnabled());
  EXPECT_EQ(adView->assetViewTracker()->assetNameForView(first.get()), std::nullopt);
  EXPECT_EQ(adView->assetViewTracker()->assetNameForView(second.get()), TVXNativeBodyAsset);
}

TEST_F(NativeAdViewTest, ValidatorConstraintsFollowOrientationAndScreenEdges) {
  auto keyWindow = tvx::testing::makeKeyWindow();
  // No validator URL: the validator is laid out but loads nothing.
  auto ad = nativeAd({{"native_ad_policy_validator_overlay_url", tvx::Value()}});
  const double S = tvx::Screen::mainScreen()->bounds().size.width;
  auto adView = TVXNativeAdView::create(tvx::Rect{{10, 100}, {100, 50}});
  // A validator request needs a window, so the ad view is put in one before the first request.
  keyWindow.window->addSubview(adView);
  adView->setNativeAd(ad);
  auto request = [&](tvx::Dictionary parameters) {
    adView->handleLoadPolicyValidatorWithUserInfo(tvx::Value::dictionary({{TVXActionUserInfoKeyParameters, tvx::Value(parameters)}}));
    return adView->validatorConstraints();
  };
  auto constant = [](const std::vector<std::shared_ptr<tvx::LayoutConstraint>>& cs, LayoutAttribute a) {
    for (const auto& c : cs) {
      if (c->firstAttribute() == a) return c->constant();
    }
    // A value no expectation uses, so a missing attribute fails the comparison.
    return -12345.0;
  };

  // Orientation 2 at the left edge: T = 100 + 20 = 120, pushed right by T - (x + w) = 10.
  auto right = request({{"overlay_width", 100}, {"buffer", 10}, {"orientation", 2}});
  ASSERT_EQ(right.size(), 4u);
  EXPECT_EQ(constant(right, LayoutAttribute::Trailing), 10);
  // 10 - 120 = -110; leading and trailing thus lie 120 apart and the width is kept while the
  // validator moves right by 10.
  EXPECT_EQ(constant(right, LayoutAttribute::Leading), 10 - 120);
  EXPECT_EQ(constant(right, LayoutAttribute::Top), -10);
  EXPECT_EQ(constant(right, LayoutAttribute::Height), 140 + 10);

  // Orientation 0 near the right edge: pulled left by the overflow.
  adView->setFrame(tvx::Rect{{S - 50, 100}, {40, 50}});
  // The orientation is given as text here and is accepted too. From S - 50 a width of 120 ends at
  // S + 70, so the leading constant is -70.
  auto left = request({{"overlay_width", 100}, {"buffer", 10}, {"orientation", "0"}});
  EXPECT_EQ(constant(left, LayoutAttribute::Leading), S - (S - 50 + 120));

  // Another orientation: the height alone; defaults for missing keys.
  for (int o : {7, -1}) {
    auto only = request({{"orientation", o}});
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0]->firstAttribute(), LayoutAttribute::Height);
    // The request has no buffer, so 15 is used: 140 + 15 = 155.
    EXPECT_EQ(only[0]->constant(), 140 + 15);
  }

  // A second request removed the earlier validator from the window; a hidden one shows again on layout.
  auto validator = adView->nativeValidatorView();
  // Four requests have run by now: right, left and two in the loop. One validator may remain.
  size_t validators = std::count_if(keyWindow.window->subviews().begin(), keyWindow.window->subviews().end(),
                                    [](const tvx::ViewRef& v) { return v->accessibilityIdentifier() == "nativeValidator"; });
  EXPECT_EQ(validators, 1u);
  adView->handleHideValidator();
  EXPECT_TRUE(validator->isHidden());
  adView->layoutSubviews();
  EXPECT_FALSE(validator->isHidden());

  // Leaving the window takes the validator out of it.
  adView->removeFromSuperview();
  EXPECT_EQ(validator->superview(), nullptr);
}

TEST_F(NativeAdViewTest, AValidatorRequestWithoutAWindowIsIgnored) {
  auto adView = TVXNativeAdView::create();
  adView->setNativeAd(nativeAd());
  // The ad view was not added to a window, so the request ends without creating a validator.
  adView->handleLoadPolicyValidatorWithUserInfo(tvx::Value::dictionary());
  EXPECT_EQ(adView->nativeValidatorView(), nullptr);
}

TEST_F(NativeAdViewTest, WatermarksComeOnlyFromImageText) {
  EXPECT_EQ(TVXWatermarkViewFromNSString(std::nullopt), nullptr);
  EXPECT_EQ(TVXWatermarkViewFromNSString(""), nullptr);
  // Valid base64 of the 9 characters, which decodes but is no image; the text below has no
  // character of the alphabet at all.
  EXPECT_EQ(TVXWatermarkViewFromNSString(tvx::base64Encode("not a png", 9)), nullptr);
  EXPECT_EQ(TVXWatermarkViewFromNSString("!!!!"), nullptr);
  // Characters outside the alphabet (line breaks, here) are skipped.
  std::string text = pngBase64();
  text.insert(8, "\n");
  auto view = std::dynamic_pointer_cast<TVXWatermarkView>(TVXWatermarkViewFromNSString(text));
  ASSERT_NE(view, nullptr);
  // Lets touches through to the ad beneath the watermark.
  EXPECT_FALSE(view->isUserInteractionEnabled());
  EXPECT_EQ(view->patternImage()->pixelWidth(), 2u);
}

TEST_F(NativeAdViewTest, SeedsOfTheWatermarkFuzzTargetHold) {
  // The callback is defined in the included source, and a seed that breaks one of its checks fails
  // this test through the macro above.
  tvx::testing::replayFuzzCorpus("native_watermark_fuzz",
                                 [](const uint8_t* data, size_t size) { tvx::fuzz::checkNativeWatermarkInput(data, size); });
}

TEST_F(NativeAdViewTest, AnAdChoicesSlotCentresItsContent) {
  auto slot = TVXAdChoicesView::create(tvx::Rect{{0, 0}, {40, 20}});
  auto content = tvx::View::create(tvx::Rect{{0, 0}, {10, 10}});
  slot->setAdChoicesContentView(content);
  // Centring happens at layout: the middle of 40 x 20 is (20, 10).
  slot->layoutIfNeeded();
  EXPECT_EQ(content->center().x, 20);
  EXPECT_EQ(content->center().y, 10);
  slot->setAdChoicesContentView(nullptr);
  EXPECT_EQ(content->superview(), nullptr);
  EXPECT_EQ(slot->intrinsicContentSize().width, 0);
}

}  // namespace
