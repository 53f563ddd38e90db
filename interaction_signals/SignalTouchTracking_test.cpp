#include "interaction_signals/SignalTouchTracking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "interaction_signals/SignalNumbers.h"
#include "interaction_signals/TVXGestureRecognizer.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "testing/PlatformTest.h"
#include "testing/SignalPayloadDecoder.h"

namespace {

using tvx::testing::RawMessage;

RawMessage decodeBuffer(swf_buffer* b) {
  auto m = tvx::testing::protocDecodeRaw(std::vector<uint8_t>(b->data, b->cursor));
  swf_fb(b);
  EXPECT_TRUE(m);
  return m ? *m : RawMessage{};
}

class SignalTouchTrackingTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    tvxts_rti();
    tvxts_grtc();
    tvxts_tsr();
  }

  std::vector<std::pair<int32_t, int32_t>> ringPoints() {
    std::vector<std::pair<int32_t, int32_t>> points;
    tvxts_tlib();
    while (tvxts_tlihn()) {
      int32_t x, y;
      tvxts_gtlin(&x, &y);
      points.emplace_back(x, y);
    }
    return points;
  }

  // A window with a view at (40, 100), 200 by 50, carrying the recognizer.
  void makeWindow() {
    window_ = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
    view_ = tvx::View::create(tvx::Rect(40, 100, 200, 50));
    window_->addSubview(view_);
    window_->makeKeyAndVisible();
    recognizer_ = std::make_shared<TVXGestureRecognizer>();
    view_->addGestureRecognizer(recognizer_);
  }

  tvx::WindowRef window_;
  tvx::ViewRef view_;
  std::shared_ptr<TVXGestureRecognizer> recognizer_;
};

TEST_F(SignalTouchTrackingTest, RingKeepsTheLastSixPointsOldestFirst) {
  int32_t x, y, v;
  tvxts_gtis(&x, &y, &v);
  EXPECT_EQ(std::vector<int32_t>({x, y, v}), std::vector<int32_t>({-1, -1, -1}));
  EXPECT_TRUE(ringPoints().empty());

  tvx_htg(1, 10, 100);
  tvxts_gtis(&x, &y, &v);
  EXPECT_EQ(std::vector<int32_t>({x, y, v}), std::vector<int32_t>({1, 10, 100}));

  for (int k = 2; k <= 7; ++k) tvx_htg(k, k * 10, k * 100);
  std::vector<std::pair<int32_t, int32_t>> expected = {{2, 20}, {3, 30}, {4, 40}, {5, 50}, {6, 60}, {7, 70}};
  EXPECT_EQ(ringPoints(), expected);
  tvxts_gtis(&x, &y, &v);
  EXPECT_EQ(std::vector<int32_t>({x, y, v}), std::vector<int32_t>({7, 70, 700}));

  // Wrapping exactly onto the start: the newest point sits at the last index.
  for (int k = 8; k <= 12; ++k) tvx_htg(k, k * 10, -1);
  tvxts_gtis(&x, &y, &v);
  EXPECT_EQ(std::vector<int32_t>({x, y, v}), std::vector<int32_t>({12, 120, -1}));
  EXPECT_EQ(ringPoints().front(), std::make_pair(7, 70));

  tvxts_rti();
  tvxts_gtis(&x, &y, &v);
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(ringPoints().empty());
}

TEST_F(SignalTouchTrackingTest, TouchInfoMessageWritesOnlySlotsWithValues) {
  int32_t record[tvxts_record_slots];
  tvxts_iti(record);
  EXPECT_EQ(record[0], -1);
  EXPECT_EQ(record[10], 0);
  EXPECT_EQ(tvxts_iti(nullptr), nullptr);
  EXPECT_EQ(tvxts_mtib(nullptr), nullptr);

  int32_t full[tvxts_record_slots] = {11, 12, 300, 250, 40, 35, 120, 3, 51, 112, 2, 1, 200, 50};
  RawMessage m = decodeBuffer(tvxts_mtib(full));
  struct Expect {
    uint32_t field;
    int64_t value;
  } expected[] = {{1, 11}, {2, 12}, {18, 200}, {19, 50}, {3, 300}, {4, 250}, {5, 40},
                  {6, 35}, {8, 120}, {13, 3}, {14, 51}, {15, 112}, {16, 2}, {17, 1}};
  for (const auto& e : expected) EXPECT_EQ(m.integer(e.field), e.value) << e.field;
  EXPECT_EQ(m.fields.size(), 14u);
  // The record read is reset.
  EXPECT_EQ(full[6], -1);
  EXPECT_EQ(full[11], 0);

  // Half a window location writes neither half; zero tap and touch counts are no values.
  int32_t partial[tvxts_record_slots];
  tvxts_iti(partial);
  partial[6] = -5;  // negative durations other than -1 are values
  partial[8] = 51;
  m = decodeBuffer(tvxts_mtib(partial));
  EXPECT_EQ(m.integer(8), -5);
  EXPECT_FALSE(m.has(14));
  EXPECT_FALSE(m.has(15));
  EXPECT_EQ(m.fields.size(), 1u);

  // The last touch record goes through the same builder and is reset by it.
  tvxts_slti(full);
  swf_buffer* b = tvxts_mltib();
  EXPECT_EQ(swf_gl(b), 0u);  // `full` was reset above
  swf_fb(b);
}

TEST_F(SignalTouchTrackingTest, PhaseTotalsAddAndReset) {
  int32_t totals[4];
  tvxts_htc(1, 5, 1, 0);
  tvxts_htc(1, 0, 0, 1);
  tvxts_gtcs(totals);
  EXPECT_EQ(std::vector<int32_t>(totals, totals + 4), std::vector<int32_t>({2, 5, 1, 1}));
  tvxts_grtc();
  tvxts_gtcs(totals);
  EXPECT_EQ(std::vector<int32_t>(totals, totals + 4), std::vector<int32_t>({0, 0, 0, 0}));
}

TEST_F(SignalTouchTrackingTest, InteractionTimesNeedAStampAndAQualifyingView) {
  useMockTime();
  makeWindow();
  auto detached = tvx::View::create(tvx::Rect(0, 0, 10, 10));
  EXPECT_EQ(tvxts_idm(), -2);
  EXPECT_EQ(tvxts_haidm(view_), -2);
  EXPECT_EQ(tvxts_haidm(detached), -3);

  tvxts_uit(detached);  // stamps the general time only
  advance(1.5);
  EXPECT_EQ(tvxts_idm(), 1500);
  EXPECT_EQ(tvxts_haidm(view_), -2);
  EXPECT_EQ(tvxts_haidm(detached), -3);

  tvxts_uit(view_);
  advance(0.25);
  EXPECT_EQ(tvxts_haidm(view_), 250);
  view_->setHidden(true);
  EXPECT_EQ(tvxts_haidm(view_), -3);

  tvxts_tsr();
  EXPECT_EQ(tvxts_idm(), -2);
}

TEST_F(SignalTouchTrackingTest, RecognizerRecordsATouchAndNeverRecognizes) {
  useMockTime();
  makeWindow();
  tvx::Touch::setContactForTesting(10, 2, 4);
  auto app = tvx::Application::sharedApplication();
  long touch = app->touchDownForTesting({60, 110});
  ASSERT_NE(touch, 0);
  advance(0.125);
  app->touchMoveForTesting(touch, {70, 115});
  advance(0.125);
  app->touchMoveForTesting(touch, {80, 120});
  advance(0.25);
  app->touchUpForTesting(touch, {80, 120});
  EXPECT_NE(recognizer_->state(), tvx::GestureRecognizerState::Ended);

  int32_t x, y, v;
  tvxts_gtis(&x, &y, &v);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 20);
  EXPECT_NEAR(v, 500, 1);  // whole milliseconds of a floating-point difference
  int32_t totals[4];
  tvxts_gtcs(totals);
  EXPECT_EQ(std::vector<int32_t>(totals, totals + 4), std::vector<int32_t>({1, 2, 1, 0}));
  EXPECT_GE(tvxts_idm(), 0);

  RawMessage m = decodeBuffer(tvxts_mltib());
  EXPECT_EQ(m.integer(1), 40);    // x in the view
  EXPECT_EQ(m.integer(2), 20);    // y in the view
  EXPECT_NEAR(m.integer(8), 500, 1);  // duration
  EXPECT_EQ(m.integer(3), 2000);  // radius 10 as a diameter in hundredths, last and mean
  EXPECT_EQ(m.integer(4), 2000);
  EXPECT_EQ(m.integer(5), 50);    // force 2 of 4 in percent, last and mean
  EXPECT_EQ(m.integer(6), 50);
  EXPECT_EQ(m.integer(13), 2);    // moves
  EXPECT_EQ(m.integer(14), 80);   // x in the window
  EXPECT_EQ(m.integer(15), 120);  // y in the window
  EXPECT_EQ(m.integer(18), 200);  // view width
  EXPECT_EQ(m.integer(19), 50);   // view height
  // The counters and measures of the gesture info are cleared; its record stays.
  TVXGestureInfo* g = recognizer_->gestureInfo();
  EXPECT_EQ(g->moves, 0);
  EXPECT_EQ(g->beginTimestamp, 0);
  EXPECT_NEAR(g->record[6], 500, 1);

  // A second touch is recorded as well: the recognizer went back to possible.
  app->tapForTesting({100, 130});
  EXPECT_EQ(ringPoints().size(), 2u);
}

TEST_F(SignalTouchTrackingTest, CancelledTouchWithoutBeginningKeepsTheOldDuration) {
  makeWindow();
  tvx::Touch::setContactForTesting(10, 2, 0);  // no pressure sensing: the scale counts as 1
  TVXGestureInfo* g = recognizer_->gestureInfo();
  g->record[6] = 321;
  // A cancellation with no recorded beginning: drive the recognizer through a real touch whose
  // begin timestamp is cleared first.
  auto app = tvx::Application::sharedApplication();
  long touch = app->touchDownForTesting({60, 110});
  g->beginTimestamp = 0;
  app->touchCancelForTesting(touch);
  EXPECT_NE(recognizer_->state(), tvx::GestureRecognizerState::Cancelled);
  int32_t x, y, v;
  tvxts_gtis(&x, &y, &v);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(g->record[6], 321);
  // Without moves the averages are 0, not a division by zero.
  EXPECT_EQ(g->record[3], 0);
  EXPECT_EQ(g->record[5], 0);
  EXPECT_EQ(g->record[4], 0);
  int32_t totals[4];
  tvxts_gtcs(totals);
  EXPECT_EQ(totals[3], 1);

  // With a move, a zero maximum force divides by 1.
  long second = app->touchDownForTesting({60, 110});
  app->touchMoveForTesting(second, {61, 111});
  app->touchUpForTesting(second, {61, 111});
  EXPECT_EQ(g->record[4], 200);
  EXPECT_EQ(g->record[5], 200);
}

TEST(SignalNumbers, ConversionsAreDefinedForEveryDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    int32_t out32;
    int64_t out64;
  } cases[] = {
      {nan, -7, -7},
      {inf, INT32_MAX, INT64_MAX},
      {-inf, INT32_MIN, INT64_MIN},
      {1e300, INT32_MAX, INT64_MAX},
      {-3e9, INT32_MIN, -3000000000},
      {2.9, 2, 2},
      {-2.9, -2, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ggu_d2i32(c.in, -7), c.out32) << c.in;
    EXPECT_EQ(ggu_d2i64(c.in, -7), c.out64) << c.in;
  }
}

}  // namespace
