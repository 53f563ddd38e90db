/*
 * Checks that activated equality constraints turn into the expected view frames and are held by
 * the right view. Each test activates constraints on children of a 400 by 800 container, then
 * drains the main queue or calls layoutIfNeeded before comparing, because frames change only once
 * a layout pass has solved the constraints.
 */
#include "platform/uikit/LayoutConstraint.h"

#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

class LayoutConstraintTest : public testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    window = Window::create(Rect(0, 0, 400, 800));
    container = View::create(Rect(0, 0, 400, 800));
    window->addSubview(container);
  }
  ViewRef make() {
    auto v = View::create(Rect(1, 2, 3, 4));
    container->addSubview(v);
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    return v;
  }
  std::shared_ptr<Window> window;
  ViewRef container;
};

TEST_F(LayoutConstraintTest, SolvesEdgesCentresSizesAndMultipliers) {
  auto filled = make();
  auto centred = make();
  auto half = make();
  LayoutConstraint::activateConstraints({
      filled->topAnchor().constraintEqualToAnchor(container->topAnchor(), 10),
      filled->leftAnchor().constraintEqualToAnchor(container->leftAnchor(), 20),
      filled->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor(), -30),
      filled->rightAnchor().constraintEqualToAnchor(container->rightAnchor(), -40),
      centred->centerXAnchor().constraintEqualToAnchor(container->centerXAnchor()),
      centred->centerYAnchor().constraintEqualToAnchor(container->centerYAnchor(), 5),
      centred->widthAnchor().constraintEqualToConstant(100),
      centred->heightAnchor().constraintEqualToConstant(50),
      // Sibling relations: half as wide as `centred`, below it, right edges aligned.
      half->widthAnchor().constraintEqualToAnchorMultiplier(centred->widthAnchor(), 0.5),
      half->heightAnchor().constraintEqualToAnchor(centred->heightAnchor()),
      half->topAnchor().constraintEqualToAnchor(centred->bottomAnchor(), 8),
      half->rightAnchor().constraintEqualToAnchor(centred->rightAnchor()),
  });
  EXPECT_TRUE(container->needsLayout());
  drainMainQueue();  // the scheduled layout pass of the window
  // Opposite edges give the size: left 20 and right 400 - 40 = 360 make the width 340, top 10 and
  // bottom 800 - 30 = 770 the height 760.
  EXPECT_EQ(filled->frame(), Rect(20, 10, 340, 760));
  EXPECT_EQ(centred->frame(), Rect(150, 380, 100, 50));
  // centred ends at x 250 and y 430, so half has its top at 430 + 8 = 438 and, being 100 * 0.5 =
  // 50 wide, its left at 250 - 50 = 200.
  EXPECT_EQ(half->frame(), Rect(200, 438, 50, 50));
  // Constraints are installed on the nearest common ancestor.
  EXPECT_EQ(container->constraints().size(), 10u);
  // The constant width and height name no second item, so they sit on centred itself; the four
  // sibling relations count towards the container's ten.
  EXPECT_EQ(centred->constraints().size(), 2u);
  EXPECT_EQ(half->constraints().size(), 0u);
}

TEST_F(LayoutConstraintTest, UnconstrainedSidesKeepIntrinsicOrCurrentSizeAndChangesRelayout) {
  struct Sized : View {
    Size intrinsicContentSize() const override { return {60, kViewNoIntrinsicMetric}; }
  };
  auto sized = std::make_shared<Sized>();
  sized->setFrame(Rect(0, 0, 10, 25));
  container->addSubview(sized);
  sized->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto right = sized->rightAnchor().constraintEqualToAnchor(container->rightAnchor(), -4);
  LayoutConstraint::activateConstraints({right, sized->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor())});
  container->layoutIfNeeded();
  // Only the right and bottom edges are fixed. The width is the intrinsic 60, giving x = 400 - 4 -
  // 60 = 336; with no intrinsic height the current 25 stays, giving y = 800 - 25 = 775.
  EXPECT_EQ(sized->frame(), Rect(336, 775, 60, 25));
  right->setConstant(-10);
  container->layoutIfNeeded();
  EXPECT_EQ(sized->frame(), Rect(330, 775, 60, 25));
  right->setActive(false);
  EXPECT_FALSE(right->isActive());
  EXPECT_EQ(container->constraints().size(), 1u);
  // Resizing the container moves what is pinned to it.
  container->setFrame(Rect(0, 0, 400, 500));
  drainMainQueue();
  EXPECT_EQ(sized->frame().maxY(), 500);
}

TEST_F(LayoutConstraintTest, SafeAreaGuideAndRemovalFromSuperview) {
  window->setSafeAreaInsetsForTesting(EdgeInsets{47, 0, 34, 0});
  auto v = make();
  auto guide = container->safeAreaLayoutGuide();
  LayoutConstraint::activateConstraints({
      v->topAnchor().constraintEqualToAnchor(guide->topAnchor()),
      v->bottomAnchor().constraintEqualToAnchor(guide->bottomAnchor()),
      v->leftAnchor().constraintEqualToAnchor(guide->leftAnchor()),
      v->rightAnchor().constraintEqualToAnchor(guide->rightAnchor()),
  });
  container->layoutIfNeeded();
  // Insets of 47 above and 34 below leave a height of 800 - 81 = 719.
  EXPECT_EQ(v->frame(), Rect(0, 47, 400, 719));
  v->removeFromSuperview();
  // The container held these constraints, so removing one of their items has to clear them there.
  EXPECT_TRUE(container->constraints().empty());
}

}  // namespace
}  // namespace tvx
