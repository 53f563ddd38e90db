/*
 * Tests the view that pushes icons in turn and the badge that contains it. The push cases run on
 * mock time: they move the clock by hand and count pushes, so cycles of many seconds are checked
 * without waiting. The badge cases build an attribution from a dictionary and compare the view's
 * text, colours, sizes and frames with it.
 */
#include "native_ads/TVXNativeAdAttributionView.h"

#include <gtest/gtest.h>

#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;

// The tests tell these views apart by pointer, so it doesn't matter that they look the same.
tvx::ViewRef plainView() { return tvx::View::create(tvx::Rect(0, 0, 10, 10)); }

// Four bytes per pixel, all of one value, since the tests look only at the picture's size.
std::shared_ptr<TVXNativeAdImage> icon(size_t width, size_t height) {
  return std::make_shared<TVXNativeAdImage>(tvx::Image::imageWithPixels(width, height, std::vector<uint8_t>(width * height * 4, 128)));
}

class PushTransitionViewTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Mock time is switched on before a test makes its view, so the view's steps are scheduled on
    // the clock that advance moves.
    useMockTime();
  }
};

TEST_F(PushTransitionViewTest, OneViewNeverMoves) {
  auto push = TVXPushTransitionView::create(tvx::Rect(0, 0, 20, 20));
  auto only = plainView();
  push->setViews({only});
  EXPECT_EQ(push->currentView(), only);
  // Views hang in the clipping view, not directly in the push view.
  EXPECT_EQ(only->superview(), push->clippingView());
  // At 5 seconds a cycle this would be time for twelve pushes, but a single view has nothing to
  // change places with.
  advance(60);
  EXPECT_EQ(push->pushCount(), 0u);
  EXPECT_EQ(push->currentView(), only);
}

TEST_F(PushTransitionViewTest, ViewsTakeTurnsEveryPresentationAndAnimation) {
  auto push = TVXPushTransitionView::create(tvx::Rect(0, 0, 20, 20));
  // The defaults add up to the 5 seconds between two pushes: 4 of rest and 1 of animation.
  EXPECT_EQ(push->presentationDuration(), 4);
  EXPECT_EQ(push->animationDuration(), 1);
  std::vector<tvx::ViewRef> views = {plainView(), plainView(), plainView()};
  push->setViews(views);
  std::vector<size_t> shown = {push->currentViewIndex()};
  for (int i = 0; i < 4; i++) {
    // 4.9 and then 0.1 seconds close in on the step from both sides: nothing has moved before 5
    // seconds, and the next view is current right at 5.
    advance(4.9);
    EXPECT_EQ(push->pushCount(), static_cast<size_t>(i)) << "not before 5 seconds";
    advance(0.1);
    shown.push_back(push->currentViewIndex());
  }
  // Four pushes over three views show the wrap: after index 2 comes 0 again, and the last push
  // goes from 0 to 1.
  EXPECT_EQ(shown, (std::vector<size_t>{0, 1, 2, 0, 1}));
  EXPECT_EQ(push->currentView(), views[1]);
  EXPECT_EQ(views[0]->superview(), nullptr) << "the view pushed out leaves";
  EXPECT_EQ(push->lastTransition().duration, 1);
  EXPECT_STREQ(push->lastTransition().key, "PushNewView");
  EXPECT_STREQ(push->lastTransition().subtype, "fromTop");
}

TEST_F(PushTransitionViewTest, AChangeOfDurationStartsANewCycle) {
  auto push = TVXPushTransitionView::create(tvx::Rect(0, 0, 20, 20));
  push->setViews({plainView(), plainView()});
  advance(3);
  push->setPresentationDuration(10);  // the step due at 5 s is dropped; the next comes 11 s from now
  // This reaches 5 seconds from the start, when the first cycle would have pushed.
  advance(2);
  EXPECT_EQ(push->pushCount(), 0u);
  // Now 10.9 seconds have passed since the change, just short of 10 of rest and 1 of animation.
  advance(8.9);
  EXPECT_EQ(push->pushCount(), 0u);
  advance(0.1);
  EXPECT_EQ(push->pushCount(), 1u);
  // If the old chain still ran beside the new one, the count would be higher than 2 here.
  advance(11);
  EXPECT_EQ(push->pushCount(), 2u) << "one chain of steps";

  // Going down to one view ends the cycle but doesn't reset the count, which stays at 2.
  push->setViews({plainView()});
  advance(60);
  EXPECT_EQ(push->pushCount(), 2u);
}

TEST_F(PushTransitionViewTest, AReleasedViewEndsItsCycle) {
  auto push = TVXPushTransitionView::create(tvx::Rect(0, 0, 20, 20));
  push->setViews({plainView(), plainView()});
  // The weak pointer watches without owning. A scheduled step that held the view strongly would
  // keep it alive through the cycle, and it would not have expired.
  std::weak_ptr<TVXPushTransitionView> weak = push;
  push.reset();
  advance(30);
  EXPECT_TRUE(weak.expired());
}

class AttributionViewTest : public tvx::testing::PlatformTest {};

TEST_F(AttributionViewTest, TheBadgeTakesTheAttributionsTextColoursAndIcons) {
  // Sizes and durations differ from the fallbacks of 12, 1 second and 4 seconds, so a value the
  // badge failed to take over would show. The third icon has a URL but no picture.
  auto attribution = std::make_shared<TVXNativeAdAttribution>(
      Value::dictionary({{"text", "Ad"},
                         {"text_size", 10},
                         {"animation_ms", 500},
                         {"presentation_ms", 2000},
                         {"text_color", Value::dictionary({{"r", 255}, {"g", 0}, {"b", 0}})},
                         {"bg_color", Value::dictionary({{"r", 0}, {"g", 0}, {"b", 255}})}}),
      std::vector<TVXNativeAdImageRef>{icon(12, 12), icon(16, 10), std::make_shared<TVXNativeAdImage>(tvx::URL::fileURL("/x.png"), 1)});
  auto view = TVXNativeAdAttributionView::createWithAttribution(attribution);
  EXPECT_FALSE(view->isHidden());
  EXPECT_EQ(view->textView()->text(), "Ad");
  EXPECT_EQ(view->textView()->fontSize(), attribution->fontSize());
  EXPECT_EQ(view->textView()->textColor(), attribution->textColor());
  EXPECT_EQ(view->backgroundColor(), attribution->backgroundColor());
  EXPECT_EQ(view->iconSize(), (tvx::Size{16, 12})) << "the largest width and the largest height";
  EXPECT_EQ(view->iconView()->views().size(), 2u) << "an icon without a picture is skipped";
  EXPECT_DOUBLE_EQ(view->iconView()->animationDuration(), attribution->iconAnimationDuration());
  EXPECT_DOUBLE_EQ(view->iconView()->presentationDuration(), attribution->iconPresentationDuration());

  // Padding, text, padding, icon; as tall as the taller part.
  tvx::Size text = view->textView()->intrinsicContentSize();
  double padding = 0.37 * text.height;
  tvx::Size size = view->intrinsicContentSize();
  EXPECT_DOUBLE_EQ(size.width, 2 * padding + text.width + 16);
  EXPECT_DOUBLE_EQ(size.height, std::max(text.height, 12.0));
  // With exactly the intrinsic size there is no spare width, so the right edge and the end of the
  // second padding put the icon at the same x.
  view->setFrame(tvx::Rect(0, 0, size.width, size.height));
  view->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(view->textView()->frame().origin.x, padding);
  EXPECT_DOUBLE_EQ(view->iconView()->frame().origin.x, size.width - 16);
  EXPECT_DOUBLE_EQ(view->iconView()->frame().size.height, 12);
  // The icon view is 12 high, so its middle lies 6 below its top.
  EXPECT_DOUBLE_EQ(view->iconView()->frame().origin.y + 6, size.height / 2) << "centred vertically";
  EXPECT_DOUBLE_EQ(view->textView()->frame().origin.y + text.height / 2, size.height / 2);
}

TEST_F(AttributionViewTest, AnAttributionWithoutIconsOrTextIsHidden) {
  auto empty = std::make_shared<TVXNativeAdAttribution>(Value::dictionary({}), std::vector<TVXNativeAdImageRef>{});
  EXPECT_TRUE(TVXNativeAdAttributionView::createWithAttribution(empty)->isHidden());
  // Text alone is enough to keep the badge visible.
  auto textOnly = std::make_shared<TVXNativeAdAttribution>(Value::dictionary({{"text", "Ad"}}), std::vector<TVXNativeAdImageRef>{});
  EXPECT_FALSE(TVXNativeAdAttributionView::createWithAttribution(textOnly)->isHidden());
}

}  // namespace
