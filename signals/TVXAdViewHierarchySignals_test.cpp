/*
 * Checks the view description against a small real tree: a label beside a plain view in a clipping
 * container, under a controller's view in a window. Every test starts from the tree that SetUp
 * builds and passes a null scene. The first varies the ancestor limit, the second presents an
 * alert and then takes the tree apart to show when the source takes its description.
 */
#include "signals/TVXAdViewHierarchySignals.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/TVXSettingsSeam.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "signals/TVXSignals.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Array;
using tvx::Dictionary;
using tvx::Value;

Value parent(const char* type, int64_t index, bool hidden, bool clips) {
  return Value(Dictionary{{"type", type}, {"index_of_child", index}, {"is_hidden", hidden}, {"clips_to_bounds", clips}});
}

class TVXAdViewHierarchySignalsTest : public tvx::testing::SignalsTest {
 protected:
  // The plain view goes in before the label, so the label's index is 1 and a wrong index can't
  // pass as a default 0.
  void SetUp() override {
    SignalsTest::SetUp();
    window_ = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
    controller_ = tvx::ViewController::create();
    window_->setRootViewController(controller_);
    window_->makeKeyAndVisible();
    container_ = tvx::View::create();
    container_->setClipsToBounds(true);
    container_->addSubview(tvx::View::create());
    ad_ = tvx::Label::create("ad");
    container_->addSubview(ad_);
    controller_->view()->addSubview(container_);
  }
  std::shared_ptr<tvx::Window> window_;
  std::shared_ptr<tvx::ViewController> controller_;
  std::shared_ptr<tvx::View> container_;
  std::shared_ptr<tvx::Label> ad_;
};

TEST_F(TVXAdViewHierarchySignalsTest, DescribesAncestorsUpToTheLimitAndTheTopController) {
  // Nearest first: the container holds the label at 1, the controller's view holds the container
  // at 0, and the window holds that view at 0. Only the container clips.
  Array all{parent("View", 1, false, true), parent("View", 0, false, false), parent("Window", 0, false, false)};
  struct Case {
    int64_t limit;
    size_t count;
  } cases[] = {{20, 3}, {2, 2}, {0, 0}};
  // A limit of 20 exceeds the three ancestors there are, 2 cuts off the window, and 0 leaves an
  // empty array.
  for (const auto& c : cases) {
    tvx::setSetting(tvx::settings::AdKeyParentViewCount, c.limit);
    Dictionary info = TVXViewHierarchyInformationForViewAndScene(ad_, nullptr);
    EXPECT_EQ(info["creator_class"], Value("Label"));
    EXPECT_EQ(info["parents"], Value(Array(all.begin(), all.begin() + static_cast<long>(c.count)))) << c.limit;
    EXPECT_EQ(info["activity"], Value("ViewController"));
  }

  auto alone = tvx::View::create();
  EXPECT_EQ(TVXViewHierarchyInformationForViewAndScene(alone, nullptr)["parents"], Value(Array{}));
}

TEST_F(TVXAdViewHierarchySignalsTest, PresentedControllerIsTheActivityAndTheSourceCarriesTheEntry) {
  auto alert = tvx::AlertController::create("t", "m", tvx::AlertController::Style::Alert);
  controller_->presentViewController(alert, false);
  runUntilIdle();
  ASSERT_EQ(controller_->presentedViewController(), alert);
  EXPECT_EQ(TVXViewHierarchyInformationForViewAndScene(ad_, nullptr)["activity"], Value("AlertController"));

  // The source describes the hierarchy it was made in, whatever changes before the collection.
  const Dictionary atCreation = TVXViewHierarchyInformationForViewAndScene(ad_, nullptr);
  auto source = TVXAdKeySignalSource(ad_, nullptr);
  // Both the ancestors and the top controller change here, so a description taken at collection
  // would differ from atCreation.
  ad_->removeFromSuperview();
  controller_->dismissViewControllerAnimated(false);
  runUntilIdle();
  Dictionary collected = collect("ak", source);
  EXPECT_EQ(collected["view_hierarchy"], Value(atCreation));
  EXPECT_EQ(atCreation.at("creator_class"), Value("Label"));
}

}  // namespace
