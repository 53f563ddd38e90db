/*
 * Checks the two relays that sit behind the view visibility monitor: one repeats view changes as
 * ad visibility changes, the other tells the creative whether it is visible. In most tests a relay
 * is created before the monitor so that it also hears the first sample, then view, overlay or
 * presenter events are fed in and the relayed sequence is compared in order. Mock time drives the
 * sampling.
 */
#include <vector>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXAdVisibilityMonitor.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "measurement/TVXViewVisibilityChangeMonitor.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Rect;

// Stands in for the web ad view: records what its creative is told.
class CreativeStandIn : public tvx::Object {
 public:
  // Keeps order and repeats, so a test can tell a repeated value from a missing one.
  void visibilityChanged(bool visible) { told.push_back(visible); }
  std::vector<bool> told;
};

class TVXVisibilityRelaysTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
    tvx::Application::sharedApplication()->finishLaunchingForTesting();
    window = tvx::Window::create(Rect(0, 0, 400, 800));
    window->makeKeyAndVisible();
    adView = tvx::View::create(Rect(0, 0, 300, 100));
    window->addSubview(adView);
    ad = std::make_shared<tvx::testing::MeasuredAd>();
    creative = std::make_shared<CreativeStandIn>();
  }
  // Advances by the monitor's default interval and drains the queue, which gives one sample.
  void sample() {
    advance(0.2);
    runUntilIdle();
  }
  void mraidLoaded() {
    // The name is put together from a prefix and the action, and the creative is the sender, so a
    // relay can match the load to its own creative.
    TVXPostNotification(std::string(TVXNotificationReceivedActionPrefix) + TVXNotificationReceivedActionMRAIDLoaded,
                        creative);
    runUntilIdle();
  }

  tvx::WindowRef window;
  tvx::ViewRef adView;
  std::shared_ptr<tvx::testing::MeasuredAd> ad;
  std::shared_ptr<CreativeStandIn> creative;
};

TEST_F(TVXVisibilityRelaysTest, AdVisibilityRelaysEachViewChangeWithItsOverlayFlag) {
  tvx::testing::BusRecorder recorder({TVXNotificationAdVisibilityDidChange}, ad);
  // The first argument is the ad that the relayed notification is posted for, the second the
  // source whose view changes are observed. Here one object plays both parts.
  auto relay = std::make_shared<TVXAdVisibilityMonitor>(ad, ad);
  auto monitor = TVXViewVisibilityMonitor::create(adView, ad);
  auto overlay = tvx::View::create(Rect());
  monitor->registerOverlayViewObservers(overlay);
  runUntilIdle();
  TVXPostNotification(TVXNotificationOverlayViewVisible, overlay);
  sample();
  TVXPostNotification(TVXNotificationOverlayViewHidden, overlay);
  sample();
  adView->setHidden(true);
  sample();

  auto relayed = recorder.named(TVXNotificationAdVisibilityDidChange);
  ASSERT_EQ(relayed.size(), 4u);
  // In order: first sample, overlay shown, overlay hidden, view hidden. The two false entries
  // differ in their overlay flag, which tells a covered ad from one hidden by its view.
  const bool visible[] = {true, false, true, false};
  const bool overlayShown[] = {false, true, false, false};
  for (size_t i = 0; i < relayed.size(); ++i) {
    EXPECT_EQ(relayed[i].userInfo[TVXViewVisibilityKeyVisible].boolValue(), visible[i]) << i;
    EXPECT_EQ(relayed[i].userInfo[TVXViewVisibilityKeyOverlayShown].boolValue(), overlayShown[i]) << i;
  }
}

TEST_F(TVXVisibilityRelaysTest, AdEndedOrNoMessageSourceRelaysNothing) {
  tvx::testing::EventRecorder events;
  // Without a source there is nothing to observe; construction still succeeds and logs one error.
  auto inert = std::make_shared<TVXAdVisibilityMonitor>(ad, nullptr);
  events.settle();
  ASSERT_EQ(events.errorMessages().size(), 1u);
  EXPECT_NE(events.errorMessages()[0].find("Cannot observe events from a nil object."), std::string::npos);

  auto source = std::make_shared<tvx::testing::MeasuredAd>();
  auto relay = std::make_shared<TVXAdVisibilityMonitor>(ad, source);
  tvx::testing::BusRecorder recorder({TVXNotificationAdVisibilityDidChange}, nullptr);
  // The source stays alive and posts below. What stops the relay is the end of the ad, which the
  // relay must therefore not own.
  ad.reset();
  TVXPostNotification(TVXNotificationViewVisibilityDidChange, source, tvx::Value::dictionary({{"visible", true}}));
  EXPECT_EQ(recorder.count(TVXNotificationAdVisibilityDidChange), 0u);
}

TEST_F(TVXVisibilityRelaysTest, CreativeLearnsGeometryAndMRAIDLoadRepeatsIt) {
  auto relay = TVXViewVisibilityChangeMonitor::create(creative, ad, nullptr);
  mraidLoaded();  // before any visibility: not visible
  auto monitor = TVXViewVisibilityMonitor::create(adView, ad);
  runUntilIdle();
  mraidLoaded();  // loaded after the ad became visible
  // The window is 800 high, so y 900 puts the view below it.
  adView->setFrame(Rect(0, 900, 300, 100));
  sample();
  // The first load reports false, the first sample true, the second load repeats true without any
  // change, and the move out of the window gives false.
  EXPECT_EQ(creative->told, (std::vector<bool>{false, true, true, false}));
}

TEST_F(TVXVisibilityRelaysTest, PresenterModeFollowsPresentAndDismissOnly) {
  auto presenter = std::make_shared<tvx::testing::MeasuredAd>();
  // Both rows expect true then false, for different reasons: present and dismiss in the first, the
  // view being shown and then hidden in the second.
  struct Case {
    bool setting;
    std::vector<bool> told;
  };
  // With the setting: visible between present and dismiss, whatever the geometry. Without it
  // the presenter is ignored and the view's geometry counts.
  for (const Case& c : {Case{true, {true, false}}, Case{false, {true, false}}}) {
    SCOPED_TRACE(c.setting);
    tvx::setSetting(tvx::settings::UsePresentationBasedFullScreenAdVisibilityReporting, c.setting);
    // The creative is shared by both rounds, while relay and monitor end with each round, so a
    // single relay feeds this list at a time.
    creative->told.clear();
    // Presenter mode: hidden at first, shown after the present, both ignored. View mode: shown
    // at first, hidden after the present.
    adView->setHidden(c.setting);
    auto relay = TVXViewVisibilityChangeMonitor::create(creative, ad, presenter);
    EXPECT_EQ(relay->usesPresenter(), c.setting);
    auto monitor = TVXViewVisibilityMonitor::create(adView, ad);
    runUntilIdle();
    TVXPostNotification(TVXNotificationPresenterDidPresent, presenter);
    runUntilIdle();
    // Flips the view against its starting state. In presenter mode it becomes visible, which must
    // add nothing; in view mode it becomes hidden, which must give the false entry.
    adView->setHidden(!c.setting);
    sample();
    TVXPostNotification(TVXNotificationPresenterDidDismiss, presenter);
    sample();
    EXPECT_EQ(creative->told, c.told);
  }
}

}  // namespace
