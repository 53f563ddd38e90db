#include "interaction_signals/SignalViewFacts.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "testing/PlatformTest.h"
#include "testing/SignalPayloadDecoder.h"

namespace {

using tvx::Rect;
using tvx::View;
using tvx::ViewRef;

class SignalViewFactsTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    window_ = tvx::Window::create(Rect(0, 0, 390, 844));
    window_->makeKeyAndVisible();
  }

  ViewRef add(const ViewRef& parent, const Rect& frame) {
    auto v = View::create(frame);
    parent->addSubview(v);
    return v;
  }

  tvx::WindowRef window_;
};

TEST_F(SignalViewFactsTest, NullViewGivesMinusOneEverywhere) {
  EXPECT_EQ(tvxvs_ma(nullptr), -1);
  EXPECT_EQ(tvxvs_paos(nullptr), -1);
  EXPECT_EQ(tvxvs_eos(nullptr), -1);
  EXPECT_EQ(tvxvs_vd(nullptr), nullptr);
  EXPECT_EQ(tvxvs_mvb(nullptr, tvx::Value()), nullptr);
}

TEST_F(SignalViewFactsTest, MinimumOpacityAlongTheAncestors) {
  auto a = add(window_, Rect(0, 0, 300, 300));
  auto b = add(a, Rect(0, 0, 200, 200));
  auto v = add(b, Rect(0, 0, 100, 100));
  a->setAlpha(0.8);
  b->setAlpha(0.5);
  EXPECT_EQ(tvxvs_ma(v), 50);
  b->setAlpha(1.0);
  EXPECT_EQ(tvxvs_ma(v), 80);
  v->setAlpha(std::numeric_limits<double>::quiet_NaN());  // the start value of 1 stands
  EXPECT_EQ(tvxvs_ma(v), 80);
  v->setAlpha(0);
  EXPECT_EQ(tvxvs_ma(v), 0);
}

TEST_F(SignalViewFactsTest, OnScreenShareWithinClippingAncestorsAndTheScreen) {
  auto parent = add(window_, Rect(0, 0, 200, 200));
  auto v = add(parent, Rect(150, 0, 100, 100));  // half sticks out on the right
  EXPECT_EQ(tvxvs_paos(v), 100);                  // a parent that does not clip
  parent->setClipsToBounds(true);
  EXPECT_EQ(tvxvs_paos(v), 50);

  // The window moved half off the screen to the left: only the screen part counts.
  auto w = tvx::Window::create(Rect(-100, 0, 200, 200));
  w->makeKeyAndVisible();
  auto inner = add(w, Rect(0, 0, 200, 100));
  EXPECT_EQ(tvxvs_paos(inner), 50);

  EXPECT_EQ(tvxvs_paos(View::create(Rect(0, 0, 50, 50))), 0);  // no host
  EXPECT_EQ(tvxvs_paos(add(window_, Rect(10, 10, 0, 40))), 0);  // no area
  EXPECT_EQ(tvxvs_paos(add(window_, Rect(500, 10, 40, 40))), 0);  // wholly outside
}

TEST_F(SignalViewFactsTest, CoveredShareCountsOnlyViewsDrawnAfterTheView) {
  auto container = add(window_, Rect(0, 0, 390, 400));
  auto behind = add(container, Rect(0, 0, 390, 400));
  auto v = add(container, Rect(50, 50, 200, 100));
  add(v, Rect(0, 0, 200, 100));  // the view's own subview
  EXPECT_EQ(tvxvs_eos(v), 0);

  auto quarter = add(container, Rect(50, 50, 100, 50));
  EXPECT_EQ(tvxvs_eos(v), 25);
  auto half = add(window_, Rect(150, 0, 200, 400));  // later in drawing order, overlapping half
  EXPECT_EQ(tvxvs_eos(v), 50);
  quarter->setHidden(true);
  half->setAlpha(0);  // a view that is not drawn is not measured
  EXPECT_EQ(tvxvs_eos(v), 0);

  add(container, Rect(0, 0, 390, 400));  // covers all of it
  EXPECT_EQ(tvxvs_eos(v), 100);
  (void)behind;
}

TEST_F(SignalViewFactsTest, ClippingViewOutsideTheViewHidesItsSubviews) {
  auto v = add(window_, Rect(0, 0, 100, 100));
  auto clipper = add(window_, Rect(200, 0, 50, 50));
  add(clipper, Rect(-200, 0, 100, 100));  // sticks out over the view
  EXPECT_EQ(tvxvs_eos(v), 100);
  clipper->setClipsToBounds(true);
  EXPECT_EQ(tvxvs_eos(v), 0);
}

TEST_F(SignalViewFactsTest, CoveredShareOfUnmeasurableViewsIsZero) {
  EXPECT_EQ(tvxvs_eos(View::create(Rect(0, 0, 100, 100))), 0);  // not in a window
  auto flat = add(window_, Rect(10, 10, 100, 0));
  add(window_, Rect(0, 0, 390, 844));
  EXPECT_EQ(tvxvs_eos(flat), 0);
  // Less than one square point: the integer area is 0 and there is nothing to divide by.
  auto speck = add(window_, Rect(10, 10, 0.5, 0.5));
  add(window_, Rect(0, 0, 390, 844));
  EXPECT_EQ(tvxvs_eos(speck), 0);
  const double inf = std::numeric_limits<double>::infinity();
  auto huge = add(window_, Rect(0, 0, inf, inf));
  add(window_, Rect(0, 0, 390, 844));
  EXPECT_EQ(tvxvs_eos(huge), 0);
  EXPECT_EQ(tvxvs_paos(huge), 0);
}

TEST_F(SignalViewFactsTest, ScreenFactsAndTheViewPart) {
  tvx::Screen::mainScreen()->setScaleForTesting(2.5);
  EXPECT_EQ(tvxvs_sf(), 250);
  auto [width, height] = tvxvs_sd();
  EXPECT_EQ(width, 390);
  EXPECT_EQ(height, 844);

  auto parent = add(window_, Rect(10, 20, 300, 300));
  auto v = add(parent, Rect(5, 5, 100, 60));
  parent->setHidden(true);
  swf_buffer* b = tvxvs_mvb(v, tvx::Value::dictionary({{"key_2", true}, {"key_3", true}}));
  auto m = tvx::testing::protocDecodeRaw(std::vector<uint8_t>(b->data, b->cursor));
  swf_fb(b);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->integer(1), 15);
  EXPECT_EQ(m->integer(2), 25);
  EXPECT_EQ(m->integer(3), 100);
  EXPECT_EQ(m->integer(4), 60);
  EXPECT_EQ(m->integer(5), 100);
  EXPECT_EQ(m->integer(6), 1);  // hidden through its parent
  EXPECT_EQ(m->integer(7), 100);
  EXPECT_EQ(m->integer(8), 0);
}

}  // namespace
