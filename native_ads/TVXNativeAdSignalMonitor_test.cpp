/*
 * Checks the monitor's answers from inside a real page. The page records each message it receives,
 * the test posts the two actions as the view would, and the record is then read back through
 * script. The second half repeats the requests after the ad has been released.
 */
#include "native_ads/TVXNativeAdSignalMonitor.h"

#include <gtest/gtest.h>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXNotificationCenter.h"
#include "native_ads/TVXMediaContentTest.h"

namespace {

class NativeAdSignalMonitorTest : public tvx::testing::MediaContentTest {};

TEST_F(NativeAdSignalMonitorTest, TheCreativeGetsTheLayoutSignalOrAnEmptyAnswerOnceTheAdHasEnded) {
  auto view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 180), TVXEventContext::rootContext());
  bool loaded = false;
  // The stub stores each message as a [name, argument] pair, so got[0][1] is the first answer's
  // dictionary.
  view->loadHTMLString(
      "<html><script>window.got = [];"
      "window.ZEPH_ReceiveMessage = function(name, x) { window.got.push([name, x]); };</script></html>",
      "https://ads.example/", [&](const tvx::ErrorRef&) { loaded = true; });
  ASSERT_TRUE(runUntil([&] { return loaded; }));

  auto ad = TVXInternalNativeAd::create(TVXEventContext::rootContext(), "6",
                                        std::make_shared<TVXNativeAdFeatures>(tvx::Value::dictionary(), tvx::Value()));
  // The observers refer to the monitor weakly, so this variable is what keeps the answers coming.
  auto monitor = TVXNativeAdSignalMonitor::create(ad, view);
  TVXPostNotification(TVXNotificationReceivedActionGetNativeSignals, view);
  TVXPostNotification(TVXNotificationAdDidReceiveGetClickMetadataAction, view);
  // The observers run on the main queue and the page is called asynchronously, so the answers are
  // there only after the queue has drained.
  runUntilIdle();
  EXPECT_EQ(evaluate(view, "window.got.length"), tvx::Value(2));
  // The ad was never given an ad view, so the signal takes its fallback values, here 0 for the
  // scroll view.
  EXPECT_EQ(evaluate(view, "window.got[0][1].scroll_view_signal.contained_in_scroll_view"), tvx::Value(0));
  EXPECT_EQ(evaluate(view, "window.got[1][1].custom_click_gesture_eligible"), tvx::Value(false));
  EXPECT_EQ(evaluate(view, "typeof window.got[1][1].nas.screen"), tvx::Value("object"));

  // Dropping this reference ends the ad, while the monitor and the view live on.
  ad.reset();
  TVXPostNotification(TVXNotificationReceivedActionGetNativeSignals, view);
  TVXPostNotification(TVXNotificationAdDidReceiveGetClickMetadataAction, view);
  runUntilIdle();
  // slice(2) leaves out the two answers from before the ad ended.
  EXPECT_EQ(evaluate(view, "JSON.stringify(window.got.slice(2))"), tvx::Value(R"([["nativeAdViewSignalsReady",{}],["nativeClickMetaReady",{}]])"));
}

}  // namespace
