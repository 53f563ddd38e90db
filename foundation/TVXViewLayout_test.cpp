/*
 * Lays real views out in a 400 by 800 window and compares the resulting frames with hand-computed
 * ones. The fixture supplies a container and a button for the positioning tests, while the
 * superview helpers get views of their own. Error reporting is checked through an event recorder.
 */
#include "foundation/TVXViewLayout.h"

#include <gmock/gmock.h>

#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Rect;

class TVXViewLayoutTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    window = tvx::Window::create(Rect(0, 0, 400, 800));
    // Insets are top, left, bottom, right, and differ on every side so that a mixed-up edge shows
    // in the frames.
    window->setSafeAreaInsetsForTesting(tvx::EdgeInsets{50, 10, 30, 20});
    container = tvx::View::create(Rect(0, 0, 400, 800));
    window->addSubview(container);
    button = tvx::View::create(Rect(0, 0, 40, 20));
    container->addSubview(button);
  }
  tvx::WindowRef window;
  tvx::ViewRef container, button;
};

TEST_F(TVXViewLayoutTest, PositionsAgainstTheSafeArea) {
  // The safe area is x 10...380, y 50...770; the button is 40 by 20.
  struct Case {
    long position;
    Rect frame;
  };
  // Top centre: the safe area's middle is x 195, less half the button gives 175, and y is 50 + 5.
  // Bottom right: 380 + 8 - 40 = 348 and 770 + 7 - 20 = 757. Position 9 is not in the enum and
  // lands top right like 0.
  for (const auto& c : {Case{1, Rect(175, 55, 40, 20)}, Case{2, Rect(16, 55, 40, 20)}, Case{3, Rect(175, 400, 40, 20)},
                        Case{4, Rect(348, 757, 40, 20)}, Case{5, Rect(175, 757, 40, 20)}, Case{6, Rect(16, 757, 40, 20)},
                        Case{0, Rect(348, 55, 40, 20)}, Case{9, Rect(348, 55, 40, 20)}}) {
    // Margins keep their sign: right and bottom insets 8 put the edges 8 points outside.
    TVXPositionViewInViewWithMargins(button, container, c.position, 5, 6, 7, 8);
    container->layoutIfNeeded();
    EXPECT_EQ(button->frame(), c.frame) << c.position;
    // Positioning again replaced the previous pair.
    EXPECT_EQ(container->constraints().size(), 2u) << c.position;
  }
  // With zero margins the button touches the safe area's corner: 380 - 40 = 340 and 770 - 20 =
  // 750.
  TVXPositionViewInView(button, container, 4);
  container->layoutIfNeeded();
  EXPECT_EQ(button->frame(), Rect(340, 750, 40, 20));
}

TEST_F(TVXViewLayoutTest, PositioningWithoutAContainerPostsAnError) {
  TVXSettings::sharedInstance()->waitForPendingWrites();
  auto recorder = std::make_unique<tvx::testing::EventRecorder>();
  TVXPositionViewInView(button, nullptr, 1);
  // A null view returns before the constraints are examined, so the recorder must hold only the
  // message from the call above.
  TVXPositionViewInView(nullptr, container, 1);  // nothing at all
  recorder->settle();
  EXPECT_THAT(recorder->errorMessages(), ::testing::ElementsAre("Got nil constraints while positioning view in view."));
}

TEST_F(TVXViewLayoutTest, SuperviewHelpers) {
  auto centred = tvx::View::create(Rect(0, 0, 10, 10));
  container->addSubview(centred);
  TVXCenterInSuperview(centred);
  TVXConstrainViewToSize(centred, tvx::Size{100, 60});
  auto filled = tvx::View::create();
  container->addSubview(filled);
  TVXFillSuperview(filled);
  auto inset = tvx::View::create();
  container->addSubview(inset);
  TVXConstrainViewToSuperviewEdgesWithMargin(inset, 12);
  drainMainQueue();
  // Centred in the container, not its safe area: 200 - 50 = 150 and 400 - 30 = 370.
  EXPECT_EQ(centred->frame(), Rect(150, 370, 100, 60));
  EXPECT_EQ(filled->frame(), Rect(0, 0, 400, 800));
  // The margin comes off both sides: 400 - 24 = 376 and 800 - 24 = 776.
  EXPECT_EQ(inset->frame(), Rect(12, 12, 376, 776));
  // Only width and height sit on the view itself; its centring pair belongs to the container.
  EXPECT_EQ(centred->constraints().size(), 2u);
  EXPECT_FALSE(filled->translatesAutoresizingMaskIntoConstraints());
  // Without a superview only the autoresizing switch changes.
  auto loose = tvx::View::create();
  TVXFillSuperview(loose);
  EXPECT_FALSE(loose->translatesAutoresizingMaskIntoConstraints());
  // A null view must simply be ignored.
  TVXConstrainViewToSize(nullptr, tvx::Size{1, 1});
}

}  // namespace
