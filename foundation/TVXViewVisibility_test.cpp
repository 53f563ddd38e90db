/*
 * Exercises visible bounds and scroll-view lookup on a small hierarchy: window, scroll view,
 * container, ad view. Each test changes one condition at a time, such as the scroll offset, a
 * hidden flag or the application state, and compares the rectangle with one worked out by hand.
 * The placeholder lookup outlives a test, so the test that installs it also clears it.
 */
#include "foundation/TVXViewVisibility.h"

#include "platform/uikit/Application.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Rect;

class TVXViewVisibilityTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    app = tvx::Application::sharedApplication();
    app->finishLaunchingForTesting();
    window = tvx::Window::create(Rect(0, 0, 400, 800));
    window->makeKeyAndVisible();
    // A scroll view at (0, 100) of 400 by 200; the ad view 100 points tall inside it.
    scroll = tvx::ScrollView::create(Rect(0, 100, 400, 200));
    scroll->setContentSize(tvx::Size{400, 1000});
    window->addSubview(scroll);
    container = tvx::View::create(Rect(0, 0, 400, 1000));
    scroll->addSubview(container);
    ad = tvx::View::create(Rect(50, 0, 300, 100));
    container->addSubview(ad);
  }
  std::shared_ptr<tvx::Application> app;
  tvx::WindowRef window;
  std::shared_ptr<tvx::ScrollView> scroll;
  tvx::ViewRef container, ad;
};

TEST_F(TVXViewVisibilityTest, ClippingAncestorsCutTheVisibleBounds) {
  // The scroll view's origin (0, 100) plus the ad's (50, 0) gives the window position.
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, false), Rect(50, 100, 300, 100));
  // Half scrolled out of the clipping scroll view: half of it is visible.
  scroll->setContentOffset(tvx::Point{0, 50});
  // Scrolling by 50 moves the ad to y 50...150, and the scroll view shows y 100...300, which
  // leaves y 100...150.
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, false), Rect(50, 100, 300, 50));
  // In the ad's own coordinates the visible half starts 50 points down, as its top is cut off.
  EXPECT_EQ(TVXVisibleBounds(ad), Rect(0, 50, 300, 50));
  // The same under an ancestor that does not clip keeps its full bounds.
  scroll->setClipsToBounds(false);
  // Without clipping only the window limits the ad, so the 50 points above the scroll view count
  // again.
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, false), Rect(50, 50, 300, 100));
  // Fully scrolled away.
  scroll->setClipsToBounds(true);
  // The ad now lies at y -400...-300, outside both the scroll view and the window.
  scroll->setContentOffset(tvx::Point{0, 500});
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, false), Rect::zero());
  EXPECT_EQ(TVXVisibleBounds(ad), Rect::zero());
}

TEST_F(TVXViewVisibilityTest, HiddenAncestorsWindowsAppsAndScenesGiveZero) {
  container->setHidden(true);
  // Passing true leaves the application state out, so the zero can only come from the hidden
  // container.
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, true), Rect::zero());
  container->setHidden(false);

  app->moveToStateForTesting(tvx::ApplicationState::Background);
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, false), Rect::zero());
  // The same background state no longer matters once the flag says to ignore it.
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, true), Rect(50, 100, 300, 100));
  app->moveToStateForTesting(tvx::ApplicationState::Active);

  // The placeholder host never counts as visible.
  tvx::setPlaceholderViewLookup([this] { return container; });
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, true), Rect::zero());
  // The lambda holds this fixture's pointer, so leaving it installed would let later visibility
  // queries call into a destroyed test object.
  tvx::setPlaceholderViewLookup(nullptr);

  auto detached = tvx::View::create(Rect(0, 0, 10, 10));
  // A view that was never added to a window has no visible part.
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(detached, true), Rect::zero());
  window->setHidden(true);
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, true), Rect::zero());

  // A window's scene must be in the foreground.
  auto scene = app->connectSceneForTesting();
  auto sceneWindow = tvx::Window::createWithWindowScene(scene);
  sceneWindow->makeKeyAndVisible();
  // Moving the scroll view takes the container and the ad along. The old window is hidden by now,
  // so a visible result proves that the new window is used.
  sceneWindow->addSubview(scroll);
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, true), Rect(50, 100, 300, 100));
  // The flag skips the application state only; the scene check still applies.
  app->moveSceneToStateForTesting(scene, tvx::SceneActivationState::Background);
  EXPECT_EQ(TVXVisibleBoundsRelativeToWindow(ad, true), Rect::zero());
}

TEST_F(TVXViewVisibilityTest, ScrollableSuperviewsNearestFirst) {
  auto inner = tvx::ScrollView::create(Rect(10, 20, 100, 100));
  container->addSubview(inner);
  auto leaf = tvx::View::create(Rect(0, 0, 5, 5));
  inner->addSubview(leaf);
  tvx::Array bounds = TVXScrollableSuperviewBoundsForView(leaf);
  ASSERT_EQ(bounds.size(), 2u);
  // The container sits at the scroll view's origin (0, 100), so the inner one at (10, 20) lands at
  // (10, 120).
  EXPECT_EQ(bounds[0].objectAs<tvx::GeometryValue>()->rectValue(), Rect(10, 120, 100, 100));
  EXPECT_EQ(bounds[1].objectAs<tvx::GeometryValue>()->rectValue(), Rect(0, 100, 400, 200));
  EXPECT_EQ(bounds[0].objectAs<tvx::GeometryValue>()->objCType(), tvx::GeometryValue::kRectType);
  // Only the outer scroll view is above the ad; the plain container adds no entry.
  EXPECT_TRUE(TVXScrollableSuperviewBoundsForView(ad).size() == 1);
  EXPECT_TRUE(TVXScrollableSuperviewBoundsForView(nullptr).empty());
}

}  // namespace
