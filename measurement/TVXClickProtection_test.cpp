/*
 * Tests the touch gate with simulated taps in a real window, and the click report with a table of
 * action parameters. The fixture puts an ad view inside a key window, so taps go through the
 * gesture system instead of calling the delegate directly. Bus recorders count the notifications
 * posted for an ad, and the page's window.received list shows what the core script was told.
 */
#include "measurement/TVXClickProtection.h"

#include "measurement/TVXMeasurementTestSupport.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/TapGestureRecognizer.h"
#include "platform/uikit/Window.h"
#include "testing/SDKCoreTest.h"
#include "web/TVXJSContextController.h"

namespace tvx {
namespace {

class TVXClickProtectionTest : public testing::SDKCoreTest {
 protected:
  void SetUp() override {
    SDKCoreTest::SetUp();
    window = Window::create(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    // In window coordinates the view covers x from 10 to 310 and y from 10 to 260; the tap points
    // below depend on this.
    adView = View::create(Rect(10, 10, 300, 250));
    window->addSubview(adView);
    ad = std::make_shared<testing::MeasuredAd>();
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<View> adView;
  std::shared_ptr<testing::MeasuredAd> ad;
};

TEST_F(TVXClickProtectionTest, BlocksOpenActionsUntilARealTouchOnTheView) {
  auto context = load().context;
  ASSERT_TRUE(context);
  // The context has to be in place before the first refusal, because the test reads the report
  // back from this page.
  TVXJSContextController::sharedInstance()->setSDKCoreContext(context);
  testing::BusRecorder autoClicks({TVXNotificationAdDidAutoClick}, ad);
  auto protection = TVXClickProtection::create(ad, adView, true, std::string("why"));
  auto target = URL::parse("https://shop.example/p?x=1");
  auto frame = URL::parse("https://creative.example/ad.html");

  EXPECT_FALSE(TVXShouldAllowOpenAction(protection, target, frame));
  // The report may reach the page later than the call returns, so the loop runs until it is there.
  ASSERT_TRUE(runUntil([&] { return pageValue(context, "window.received.length") == Value(1); }));
  // The script gets the dialog string and the target, but not the source URL; that one travels
  // only in the notification checked below.
  EXPECT_EQ(pageValue(context, "window.received[0]"),
            Value::array({"navigationBlocked", Value::dictionary({{"debugDialog", "why"},
                                                                 {"navigationURL", "https://shop.example/p?x=1"}})}));
  ASSERT_EQ(autoClicks.count(TVXNotificationAdDidAutoClick), 1u);
  EXPECT_EQ(autoClicks.all()[0].userInfo["url"], Value("https://shop.example/p?x=1"));
  EXPECT_EQ(autoClicks.all()[0].userInfo["src_url"], Value("https://creative.example/ad.html"));

  // A touch outside the ad view does not count; one on it does, for good, and is not taken
  // from the view's own gestures.
  Application::sharedApplication()->tapForTesting(Point{5, 400});
  // The tap at (5, 400) fell left of and below the ad view, so it did not set the flag.
  EXPECT_FALSE(protection->shouldAllowClickAction());
  int taps = 0;
  // This recogniser shares the view with the protection's own one; a count of 1 shows that the
  // protection left the touch to it.
  adView->addGestureRecognizer(TapGestureRecognizer::create([&](GestureRecognizer&) { ++taps; }));
  Application::sharedApplication()->tapForTesting(Point{100, 100});
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(TVXShouldAllowOpenAction(protection, target, frame));
  EXPECT_TRUE(TVXShouldAllowOpenAction(protection, target, std::nullopt));
  // Pending work is drained first, so that a wrongly sent second report would show up in the
  // counts.
  runUntilIdle();
  EXPECT_EQ(autoClicks.count(TVXNotificationAdDidAutoClick), 1u);
  EXPECT_EQ(pageValue(context, "window.received.length"), Value(1));
}

TEST_F(TVXClickProtectionTest, WithoutProtectionEveryActionIsAllowedAndANilProtectionRefusesSilently) {
  testing::BusRecorder autoClicks({TVXNotificationAdDidAutoClick}, ad);
  // No tap happens in this test, so permission can come only from the protection being off.
  EXPECT_TRUE(TVXShouldAllowOpenAction(TVXClickProtection::create(ad, adView, false, std::nullopt),
                                       URL::parse("https://a.example/"), std::nullopt));
  EXPECT_TRUE(TVXShouldAllowOpenAction(TVXClickProtection::create(), URL::parse("https://a.example/"), std::nullopt));
  EXPECT_FALSE(TVXShouldAllowOpenAction(nullptr, URL::parse("https://a.example/"), std::nullopt));
  runUntilIdle();
  EXPECT_EQ(autoClicks.count(TVXNotificationAdDidAutoClick), 0u);
}

// Has the recording interface as a second base, which is what the dynamic_cast in
// TVXDidClickURLFromAd looks for.
class ClickRecordingNativeAd : public testing::MeasuredAd, public TVXInternalNativeAdClickRecording {};

TEST_F(TVXClickProtectionTest, ClickReportFollowsTheActionParameters) {
  auto native = std::make_shared<ClickRecordingNativeAd>();
  auto url = URL::parse("https://shop.example/");
  // The clicks and records fields are the expected notification counts, and skipAppCallback says
  // whether "sc" must appear in the click's user info.
  struct Case {
    const char* name;
    ObjectRef ad;
    Value parameters;
    size_t clicks;
    size_t records;
    bool skipAppCallback;
  } cases[] = {
      {"plain", ad, Value::dictionary(), 1, 0, false},
      {"ignored", ad, Value::dictionary({{"ig_cl", true}}), 0, 0, false},
      {"skip app callback", ad, Value::dictionary({{"sc", false}}), 1, 0, true},
      {"app callback kept", ad, Value::dictionary({{"sc", true}}), 1, 0, false},
      {"native records", native, Value::dictionary({{"nc", true}}), 0, 1, false},
      {"nc on other ads", ad, Value::dictionary({{"nc", true}}), 1, 0, false},
      {"native without nc", native, Value::dictionary(), 1, 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case starts its counts from zero.
    testing::BusRecorder bus({TVXNotificationAdDidClick, TVXNotificationNativeAdDidRecordClick}, c.ad);
    TVXDidClickURLFromAd(url, c.ad, c.parameters);
    EXPECT_EQ(bus.count(TVXNotificationAdDidClick), c.clicks);
    EXPECT_EQ(bus.count(TVXNotificationNativeAdDidRecordClick), c.records);
    if (c.clicks) {
      const Value info = bus.named(TVXNotificationAdDidClick)[0].userInfo;
      EXPECT_EQ(info["url"], Value("https://shop.example/"));
      // Checks presence as well as value, so a key stored as false would fail where no key is
      // expected.
      EXPECT_EQ(info.contains("sc"), c.skipAppCallback);
      EXPECT_EQ(info["sc"], c.skipAppCallback ? Value(true) : Value());
    }
  }
}

}  // namespace
}  // namespace tvx
