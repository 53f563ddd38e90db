/*
 * Checks rectangle and transform arithmetic, then how views apply it, reading results back through
 * the public calls. Views are built detached and, where a window matters, joined to one with
 * addSubview before conversions, hit tests, insets or styles are read. The geometry cases build on
 * one another: a frame follows from centre, bounds size and transform, and a bounds origin shifts
 * the subviews. Only the animation case depends on the clock and the main queue, so it switches to
 * mock time first.
 */
#include "platform/uikit/View.h"

#include <cmath>

#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Window.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

class ViewTest : public testing::PlatformTest {};

// Compares within 1e-9 because sines and cosines of M_PI fractions are not exact; whole-number
// results elsewhere are compared with EXPECT_EQ.
void expectRect(const Rect& r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.origin.x, x, 1e-9);
  EXPECT_NEAR(r.origin.y, y, 1e-9);
  EXPECT_NEAR(r.size.width, w, 1e-9);
  EXPECT_NEAR(r.size.height, h, 1e-9);
}

TEST_F(ViewTest, RectRules) {
  EXPECT_TRUE(Rect(0, 0, 10, 10).intersection(Rect(20, 20, 5, 5)).isNull());
  // The overlap runs from 5 to 10 across and from 0 to 5 down, since the second rectangle starts
  // above the first.
  expectRect(Rect(0, 0, 10, 10).intersection(Rect(5, -5, 10, 10)), 5, 0, 5, 5);
  // Negative sizes are standardised.
  expectRect(Rect(10, 10, -10, -5).standardized(), 0, 5, 10, 5);
  // One zero side is enough to be empty, even with a height of 10.
  EXPECT_TRUE(Rect(0, 0, 0, 10).isEmpty());
  // The right edge is exclusive: x = 10 is already outside a rectangle that spans 0 to 10.
  EXPECT_FALSE(Rect(0, 0, 10, 10).containsPoint(Point{10, 5}));
  AffineTransform t = AffineTransform::makeTranslation(5, 0).rotatedBy(M_PI / 2);
  Point p = t.apply(Point{1, 0});  // rotate first, then translate
  // The quarter turn takes (1, 0) to (0, 1), and the translation then adds 5 to x.
  EXPECT_NEAR(p.x, 5, 1e-9);
  EXPECT_NEAR(p.y, 1, 1e-9);
  Point back = t.inverted().apply(p);
  EXPECT_NEAR(back.x, 1, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
}

TEST_F(ViewTest, FrameFollowsCenterBoundsAndTransform) {
  auto v = View::create(Rect(10, 20, 100, 50));
  expectRect(v->bounds(), 0, 0, 100, 50);
  // The centre is the origin plus half the size: 10 + 50 and 20 + 25.
  EXPECT_EQ(v->center(), (Point{60, 45}));
  v->setTransform(AffineTransform::makeRotation(M_PI / 2));
  // A quarter turn about the centre (60, 45) swaps the sides, so the frame starts at 60 - 25 = 35
  // and 45 - 50 = -5. The bounds stay untransformed.
  expectRect(v->frame(), 35, -5, 50, 100);
  expectRect(v->bounds(), 0, 0, 100, 50);
}

TEST_F(ViewTest, ConvertsThroughOffsetsBoundsOriginsAndTransforms) {
  auto window = Window::create(Rect(0, 0, 400, 800));
  auto outer = View::create(Rect(50, 100, 200, 200));
  auto inner = View::create(Rect(10, 10, 20, 20));
  window->addSubview(outer);
  outer->addSubview(inner);
  // With a null target the result is in window coordinates: 50 + 10 across and 100 + 10 down.
  expectRect(inner->convertRectToView(inner->bounds(), nullptr), 60, 110, 20, 20);
  // Scrolling the outer view by moving its bounds origin moves the inner view up.
  outer->setBounds(Rect(0, 30, 200, 200));
  expectRect(inner->convertRectToView(inner->bounds(), nullptr), 60, 80, 20, 20);
  // A half turn of the outer view about its centre (150, 200).
  outer->setBounds(Rect(0, 0, 200, 200));
  outer->setTransform(AffineTransform::makeRotation(M_PI));
  // The half turn maps x to 300 - x and y to 400 - y, so the far corner (80, 130) becomes the new
  // origin (220, 270).
  expectRect(inner->convertRectToView(inner->bounds(), nullptr), 220, 270, 20, 20);
  // The way back undoes the turn, giving (70, 120), and then subtracts the outer origin (50, 100).
  Point p = outer->convertPointFromView(Point{230, 280}, window);
  EXPECT_NEAR(p.x, 20, 1e-9);
  EXPECT_NEAR(p.y, 20, 1e-9);
  // Between siblings in one window.
  auto sibling = View::create(Rect(0, 0, 10, 10));
  window->addSubview(sibling);
  // The unit square covers 60 to 61 and 110 to 111 before the turn, so it lands at 300 - 61 and
  // 400 - 111. The sibling sits at the window's origin and adds no offset.
  expectRect(sibling->convertRectFromView(Rect(0, 0, 1, 1), inner), 239, 289, 1, 1);
}

TEST_F(ViewTest, AutoresizingSubviewsShareTheirSuperviewsChange) {
  auto parent = View::create(Rect(0, 0, 300, 100));
  auto fill = View::create(Rect(0, 0, 300, 100));
  fill->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  auto centred = View::create(Rect(100, 25, 100, 50));
  centred->setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleRightMargin |
                               ViewAutoresizingFlexibleTopMargin | ViewAutoresizingFlexibleBottomMargin);
  auto fixed = View::create(Rect(10, 10, 20, 20));
  auto constrained = View::create(Rect(0, 0, 50, 50));
  constrained->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
  // Opting out of the mask's translation wins over the flexible width set just above.
  constrained->setTranslatesAutoresizingMaskIntoConstraints(false);
  for (auto& v : {fill, centred, fixed, constrained}) parent->addSubview(v);
  // The subviews must be in place before this call, because they respond to the change in size:
  // 100 wider and 200 taller.
  parent->setFrame(Rect(0, 0, 400, 300));
  EXPECT_EQ(fill->frame(), Rect(0, 0, 400, 300));
  // Opposite margins share the growth: 50 of the 100 goes to the left and 100 of the 200 to the
  // top, while the size stays.
  EXPECT_EQ(centred->frame(), Rect(150, 125, 100, 50));
  EXPECT_EQ(fixed->frame(), Rect(10, 10, 20, 20));
  EXPECT_EQ(constrained->frame(), Rect(0, 0, 50, 50));
}

TEST_F(ViewTest, HitTestingFindsTheFrontMostInteractiveView) {
  auto window = Window::create(Rect(0, 0, 300, 300));
  // Shown first, because hit testing passes over hidden views and a new window is hidden.
  window->setHidden(false);
  auto back = View::create(Rect(0, 0, 200, 200));
  auto front = View::create(Rect(50, 50, 100, 100));
  auto child = View::create(Rect(0, 0, 10, 10));
  window->addSubview(back);
  window->addSubview(front);
  front->addSubview(child);
  EXPECT_EQ(window->hitTest(Point{55, 55}, nullptr), child);
  EXPECT_EQ(window->hitTest(Point{100, 100}, nullptr), front);
  EXPECT_EQ(window->hitTest(Point{20, 20}, nullptr), back);
  front->setHidden(true);
  // Hiding a view takes its subviews out of hit testing too, so the child at this point is skipped
  // as well.
  EXPECT_EQ(window->hitTest(Point{55, 55}, nullptr), back);
  front->setHidden(false);
  front->setUserInteractionEnabled(false);
  // A view with interaction disabled lets the hit fall through to what lies behind it.
  EXPECT_EQ(window->hitTest(Point{100, 100}, nullptr), back);
  // No subview covers this point, so the window itself answers; the next point is outside the
  // window and finds nothing.
  EXPECT_EQ(window->hitTest(Point{250, 250}, nullptr), window);
  EXPECT_EQ(window->hitTest(Point{350, 10}, nullptr), nullptr);
}

TEST_F(ViewTest, HierarchyCallbacksAndOwnership) {
  // Records the order of window callbacks, telling a move into a window from a move out by whether
  // the window is null.
  struct Recorder : View {
    std::vector<std::string> calls;
    void willMoveToWindow(const std::shared_ptr<Window>& w) override { calls.push_back(w ? "will-window" : "will-nil"); }
    void didMoveToWindow() override { calls.push_back(window() ? "did-window" : "did-nil"); }
  };
  auto window = Window::create(Rect(0, 0, 100, 100));
  auto parent = View::create();
  auto child = std::make_shared<Recorder>();
  parent->addSubview(child);
  // The parent is in no window yet, so joining it triggers no window callback.
  EXPECT_TRUE(child->calls.empty());
  // Adding the parent carries the callbacks down to its descendants.
  window->addSubview(parent);
  EXPECT_EQ(child->window(), window);
  child->removeFromSuperview();
  EXPECT_EQ(child->calls, (std::vector<std::string>{"will-window", "did-window", "will-nil", "did-nil"}));
  // Insertion order and reordering.
  auto a = View::create(), b = View::create(), c = View::create();
  parent->addSubview(a);
  parent->addSubview(c);
  parent->insertSubviewAtIndex(b, 1);
  EXPECT_EQ(parent->subviews(), (std::vector<ViewRef>{a, b, c}));
  parent->bringSubviewToFront(a);
  EXPECT_EQ(parent->subviews(), (std::vector<ViewRef>{b, c, a}));
  // A subview holds its superview only weakly.
  std::weak_ptr<View> weakParent = parent;
  parent.reset();
  EXPECT_TRUE(weakParent.expired() == false);  // still held by the window
  // The temporary from lock() keeps the view alive during its own removal; when the statement
  // ends, the last strong reference goes.
  weakParent.lock()->removeFromSuperview();
  EXPECT_TRUE(weakParent.expired());
  EXPECT_EQ(a->superview(), nullptr);
}

TEST_F(ViewTest, InsertsAboveAndBelowSiblingsAlsoWhenMovingASubview) {
  auto parent = View::create();
  auto a = View::create(), b = View::create(), c = View::create(), d = View::create(), stranger = View::create();
  // A moved view leaves the list before its new place is found. In the first case a leaves b, c,
  // so c is at index 1 and a goes in at 2; an index taken beforehand would be 3, past the end.
  struct Case {
    bool above;
    ViewRef view, sibling;
    std::vector<ViewRef> expected;
  };
  // Each case starts from a, b, c.
  const Case cases[] = {
      {true, a, c, {b, c, a}},
      {false, c, a, {c, a, b}},
      {true, c, a, {a, c, b}},
      {false, a, c, {b, a, c}},
      {true, d, b, {a, b, d, c}},
      {false, d, b, {a, d, b, c}},
      {true, d, stranger, {a, b, c, d}},  // a sibling elsewhere: on top
      {false, d, stranger, {d, a, b, c}},  // and at the bottom
  };
  for (const auto& k : cases) {
    // Walks a copy, since each removal changes the parent's list. This also clears out the d left
    // by an earlier case.
    for (auto& v : std::vector<ViewRef>(parent->subviews())) v->removeFromSuperview();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->addSubview(c);
    if (k.above) {
      parent->insertSubviewAboveSubview(k.view, k.sibling);
    } else {
      parent->insertSubviewBelowSubview(k.view, k.sibling);
    }
    EXPECT_EQ(parent->subviews(), k.expected);
  }
}

TEST_F(ViewTest, SafeAreaInsetsOfSubviewsFollowTheWindow) {
  auto window = Window::create(Rect(0, 0, 400, 800));
  window->setSafeAreaInsetsForTesting(EdgeInsets{40, 0, 30, 0});
  auto top = View::create(Rect(0, 0, 400, 100));
  auto middle = View::create(Rect(0, 300, 400, 100));
  window->addSubview(top);
  window->addSubview(middle);
  // Only the part of an inset that overlaps the view counts: this one ends at y = 100, far above
  // the bottom band that starts at 770.
  EXPECT_EQ(top->safeAreaInsets(), (EdgeInsets{40, 0, 0, 0}));
  EXPECT_EQ(middle->safeAreaInsets(), (EdgeInsets{}));
  // The height left is 800 - 40 - 30 = 730.
  expectRect(window->safeAreaLayoutGuide()->layoutFrame(), 0, 40, 400, 730);
}

TEST_F(ViewTest, UserInterfaceStyleComesFromOverridesOrTheWindow) {
  auto window = Window::create(Rect(0, 0, 10, 10));
  auto parent = View::create();
  auto child = View::create();
  parent->addSubview(child);
  // Without a window or an override there is nothing to take a style from.
  EXPECT_EQ(child->userInterfaceStyle(), UserInterfaceStyle::Unspecified);
  window->addSubview(parent);
  EXPECT_EQ(child->userInterfaceStyle(), UserInterfaceStyle::Light);
  window->setUserInterfaceStyleForTesting(UserInterfaceStyle::Dark);
  EXPECT_EQ(child->userInterfaceStyle(), UserInterfaceStyle::Dark);
  parent->setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
  // The parent's override beats the window's dark style for the child too.
  EXPECT_EQ(child->userInterfaceStyle(), UserInterfaceStyle::Light);
}

TEST_F(ViewTest, AnimationCompletionRunsOnTheMainLoopAfterTheDuration) {
  useMockTime();
  auto v = View::create();
  bool done = false;
  View::animateWithDuration(0.25, [&] { v->setAlpha(0); }, [&](bool finished) { done = finished; });
  // The new value is readable at once; only the completion waits for the duration.
  EXPECT_EQ(v->alpha(), 0);
  drainMainQueue();
  EXPECT_FALSE(done);
  advance(0.25);
  EXPECT_TRUE(done);
}

TEST_F(ViewTest, ScrollViewContentOffsetMovesItsBounds) {
  auto scroll = ScrollView::create(Rect(0, 0, 100, 100));
  scroll->setContentSize(Size{100, 400});
  scroll->setContentOffset(Point{0, 150});
  // The offset becomes the bounds origin, while the size stays that of the frame.
  expectRect(scroll->bounds(), 0, 150, 100, 100);
  EXPECT_TRUE(scroll->clipsToBounds());
}

}  // namespace
}  // namespace tvx
