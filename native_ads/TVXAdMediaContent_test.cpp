/*
 * Drives a native ad's video load through a real web view page and checks the outcome from
 * outside: the single completion, the error codes, the sizes and the visibility changes. Each test
 * builds the content from a configuration, starts the load, then pumps the main queue or a mock
 * clock until the result object has counted a call. Observers are registered before the step that
 * triggers them, because a notification posted earlier would be missed. Tests about time-outs
 * switch to mock time first, so ten or thirty seconds pass without waiting.
 */
#include "native_ads/TVXAdMediaContent.h"

#include <gtest/gtest.h>

#include "foundation/TVXActionNames.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "native/TVXAdVideoController.h"
#include "native/TVXVideoPlayer.h"
#include "native_ads/TVXMediaContentTest.h"
#include "native_ads/TVXOverlayView.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "web/TVXAdLoadMonitor.h"
#include "web/TVXWebViewConfiguration.h"

namespace {

using tvx::Value;

// Supplies the one configuration the loading tests share. The page, the ad and the observers come
// from the base fixture.
class AdMediaContentTest : public tvx::testing::MediaContentTest {
 protected:
  // The "video" dictionary is what makes a load possible: the first test passes an empty
  // configuration and gets error 18. The URL is checked again at the far end, where the page
  // records what it was asked to render.
  Value videoAdConfiguration() {
    return Value::dictionary({{"video", Value::dictionary({{"url", "https://v.example/clip.mp4"}})},
                              {"options", Value::dictionary({{"video", Value::dictionary({{"start_muted", false}})}})}});
  }
};

TEST_F(AdMediaContentTest, WithoutVideoConfigurationFailsOnceAndBuildsNothing) {
  useMockTime();
  auto content = TVXAdMediaContent::create(ad, Value::dictionary({}));
  tvx::testing::MediaLoadResult result;
  content->loadVideoWithCompletionHandler(result.handler());
  // The failure is delivered through the main queue like a success, so the queue is drained before
  // the calls are counted.
  drainMainQueue();
  ASSERT_EQ(result.calls, 1);
  EXPECT_EQ(result.error->code(), 18);
  EXPECT_EQ(result.error->localizedDescription(), "Invalid video configuration.");
  EXPECT_EQ(content->mediaView(), nullptr);
  // Thirty seconds is well past the ten-second limit measured in the time-out test, so a timer
  // still armed after the failure would show up as a second call.
  advance(30);
  EXPECT_EQ(result.calls, 1) << "no time-out after the finish";
}

TEST_F(AdMediaContentTest, LoadsThePageAndRendersTheVideo) {
  auto content = TVXAdMediaContent::create(ad, videoAdConfiguration());
  tvx::testing::MediaLoadResult result;
  // Observed before the load starts: the page may answer during the first drain of the main queue.
  bool mraidLoaded = false;
  observe(TVXNotificationReceivedActionMRAIDLoaded, TVXObserverCollection::allObjects(), [&] { mraidLoaded = true; });
  content->loadVideoWithCompletionHandler(result.handler());
  drainMainQueue();
  auto view = content->adView();
  ASSERT_TRUE(view);
  // One drain is enough to create the view but not to finish the page, whose answers arrive over
  // several turns. The loop therefore runs until the completion is counted.
  ASSERT_TRUE(runUntil([&] { return result.calls > 0; }));
  EXPECT_EQ(result.error, nullptr);
  EXPECT_EQ(result.controller, view->webViewController());
  EXPECT_TRUE(mraidLoaded);
  EXPECT_EQ(content->mediaView(), view);
  EXPECT_EQ(evaluate(view, "window.rendered.length"), Value(1));
  EXPECT_EQ(evaluate(view, "window.rendered[0].url"), Value("https://v.example/clip.mp4"));
  EXPECT_EQ(content->context()->componentName(), "ad_media_content");
  EXPECT_EQ(content->context()->parent(), ad->context());

  // The sizes the player reports; each is announced.
  size_t sizeChanges = 0;
  observe(TVXNotificationMediaContentVideoDidLoad, content, [&] { sizeChanges++; });
  // Before the player has reported anything the size is zero, whatever the page has already
  // rendered.
  EXPECT_EQ(content->intrinsicContentSize(), tvx::Size{});
  TVXPostNotification(TVXNotificationVideoPlayerMetadataAvailable, view,
                      Value::dictionary({{TVXVideoPlayerMetadataKeyVideoSize, "{640, 360}"}}));
  drainMainQueue();
  EXPECT_EQ(content->intrinsicContentSize(), (tvx::Size{640, 360}));
  // This notification carries a height and no width. The result is 0 by 270, not 640 by 270: a
  // report replaces the whole size and does not keep the earlier width.
  TVXPostNotification(TVXNotificationVideoPlayerDidPostCanPlayThrough, view, Value::dictionary({{"videoHeight", 270}}));
  drainMainQueue();
  EXPECT_EQ(content->intrinsicContentSize(), (tvx::Size{0, 270}));
  // A number where a size string is expected reads as a zero size. It still counts as a report,
  // which is why the total below is three and not two.
  TVXPostNotification(TVXNotificationVideoPlayerMetadataAvailable, view, Value::dictionary({{TVXVideoPlayerMetadataKeyVideoSize, 5}}));
  drainMainQueue();
  EXPECT_EQ(content->intrinsicContentSize(), tvx::Size{});
  EXPECT_EQ(sizeChanges, 3u);

  // Aspect ratio, duration and position are the video controller's.
  ASSERT_TRUE(content->videoController());
  content->videoController()->setAspectRatio(16.0 / 9.0);
  content->videoController()->setDuration(12);
  // Lets the work started by the two setters settle before the values are read back through the
  // content.
  runUntilIdle();
  EXPECT_DOUBLE_EQ(content->aspectRatio(), 16.0 / 9.0);
  EXPECT_DOUBLE_EQ(content->duration(), 12);
  // The size reports and controller changes after the load must not complete it a second time.
  EXPECT_EQ(result.calls, 1);
}

TEST_F(AdMediaContentTest, TheWebViewConfigurationOfNativeMedia) {
  // The second argument decides whether the MRAID URL is filled in: true takes it from the
  // settings, false leaves it unset, as the last check of this group shows.
  auto configuration = TVXNativeMediaWebViewConfiguration(Value::dictionary({{"custom_user_agent", "Agent/1"}}), true, ad->context());
  EXPECT_EQ(configuration->MRAIDURLString(), TVXSettings::sharedInstance()->stringForKey(tvx::settings::BannerMRAIDURLString));
  EXPECT_FALSE(configuration->scrollEnabled());
  EXPECT_FALSE(configuration->collectDynamicContentSize());
  EXPECT_EQ(configuration->customUserAgent(), "Agent/1");
  EXPECT_FALSE(TVXNativeMediaWebViewConfiguration(Value::dictionary({}), false, ad->context())->MRAIDURLString());

  tvx::testing::EventRecorder events;
  // A carriage return and line feed inside the agent would start a new request header, so the
  // whole value is dropped, not just the part after the break.
  auto refused = TVXNativeMediaWebViewConfiguration(Value::dictionary({{"custom_user_agent", "Agent/1\r\nX-Evil: 1"}}), true, ad->context());
  EXPECT_FALSE(refused->customUserAgent()) << "a header break never reaches the requests";
  // Events are recorded asynchronously, so they must settle before the comparison, which demands
  // exactly one error message.
  events.settle();
  EXPECT_EQ(events.errorMessages(), std::vector<std::string>{"Custom user agent refused: it holds a line break or NUL."});
}

TEST_F(AdMediaContentTest, APageThatNeverFinishesTimesOutOnce) {
  useMockTime();
  // The page asks for a delayed load and then stays quiet, so nothing but the time-out can end
  // this load.
  serveVideoPage(tvx::testing::nativeVideoPage("send('delayPageLoaded?start=1');"));
  auto content = TVXAdMediaContent::create(ad, videoAdConfiguration());
  tvx::testing::MediaLoadResult result;
  bool ready = false;
  observe(TVXNotificationMediaContentJSLoaded, TVXObserverCollection::allObjects(), [&] { ready = true; });
  content->loadVideoWithCompletionHandler(result.handler());
  drainMainQueue();
  ASSERT_TRUE(content->adView());
  // The page must have run its script before the clock moves; otherwise the test could time out a
  // page that had not yet asked for the delay.
  ASSERT_TRUE(runUntil([&] { return ready; }));
  runUntilIdle();
  // Brackets the limit: at 9.9 seconds nothing has happened, and the next 0.1 brings the total to
  // 10.0 and fires the time-out.
  advance(9.9);
  EXPECT_EQ(result.calls, 0);
  advance(0.1);
  ASSERT_EQ(result.calls, 1);
  EXPECT_EQ(result.error->code(), 17);
  EXPECT_EQ(result.error->localizedDescription(), "Media content load timed out.");
  advance(30);
  EXPECT_EQ(result.calls, 1);
}

TEST_F(AdMediaContentTest, FailuresReleaseTheViewAndFinishOnce) {
  useMockTime();
  // The creative cancels its delayed load.
  serveVideoPage(tvx::testing::nativeVideoPage("send('delayPageLoaded?start=1'); send('delayPageLoaded?cancel=1');"));
  auto cancelled = TVXAdMediaContent::create(ad, videoAdConfiguration());
  tvx::testing::MediaLoadResult cancel;
  cancelled->loadVideoWithCompletionHandler(cancel.handler());
  ASSERT_TRUE(runUntil([&] { return cancel.calls > 0; }));
  EXPECT_TRUE(cancel.error);
  EXPECT_EQ(cancel.controller, nullptr);
  // A failed load leaves no view behind for the caller to show.
  EXPECT_EQ(cancelled->mediaView(), nullptr);

  // The native ad is gone before the monitors are attached.
  auto orphan = TVXAdMediaContent::create(std::make_shared<TVXAdContent>(TVXEventContext::rootContext()), videoAdConfiguration());
  tvx::testing::MediaLoadResult gone;
  orphan->loadVideoWithCompletionHandler(gone.handler());
  drainMainQueue();
  ASSERT_EQ(gone.calls, 1);
  EXPECT_EQ(gone.error->code(), 22);
  EXPECT_EQ(gone.error->localizedDescription(), "Native ad was deallocated while loading media content.");
  // One advance covers both contents, since both time-outs were armed on the same mock clock.
  advance(30);
  EXPECT_EQ(cancel.calls, 1);
  EXPECT_EQ(gone.calls, 1);
}

TEST_F(AdMediaContentTest, AReleasedContentEndsItsLoadSilently) {
  useMockTime();
  auto content = TVXAdMediaContent::create(ad, videoAdConfiguration());
  tvx::testing::MediaLoadResult result;
  content->loadVideoWithCompletionHandler(result.handler());
  drainMainQueue();
  // Drops the test's reference after the load has started but before the page has finished. The
  // completion then stays uncalled, even once the time-out has passed, so a caller must not wait
  // for it after releasing the content.
  content.reset();
  advance(30);
  runUntilIdle();
  EXPECT_EQ(result.calls, 0);
}

TEST_F(AdMediaContentTest, AShownOverlayHidesTheMediaFromItsVisibility) {
  auto keyWindow = tvx::testing::makeKeyWindow();
  auto content = TVXAdMediaContent::create(ad, videoAdConfiguration());
  tvx::testing::MediaLoadResult result;
  content->loadVideoWithCompletionHandler(result.handler());
  ASSERT_TRUE(runUntil([&] { return result.calls > 0; }));
  ASSERT_EQ(result.error, nullptr);
  std::vector<Value> changes;
  observers->addObserverForName(TVXNotificationViewVisibilityDidChange, content, nullptr,
                                [&](const tvx::Notification& n) { changes.push_back(n.userInfo); });
  auto view = content->mediaView();
  // Visibility needs a real area inside the key window, so the view gets a frame and is added to
  // the window's root before the first change is awaited.
  view->setFrame(tvx::Rect(0, 0, 320, 180));
  keyWindow.root->view()->addSubview(view);
  ASSERT_TRUE(runUntil([&] { return !changes.empty(); }));
  EXPECT_EQ(changes.back()[TVXViewVisibilityKeyVisible], Value(true));

  auto overlay = TVXOverlayView::create(TVXEventContext::rootContext(), nullptr);
  content->registerOverlayViewObservers(overlay);
  overlay->handleShowOverlayView();
  // Waits on the count and not on the value, because the last entry is still the earlier "visible"
  // change until the overlay's change arrives.
  ASSERT_TRUE(runUntil([&] { return changes.size() >= 2; }));
  EXPECT_EQ(changes.back()[TVXViewVisibilityKeyVisible], Value(false));
  EXPECT_EQ(changes.back()[TVXViewVisibilityKeyOverlayShown], Value(true));
  // Hiding the overlay must bring the media back to visible by itself, as a third change, without
  // the view being moved or added again.
  overlay->handleHideOverlayView();
  ASSERT_TRUE(runUntil([&] { return changes.size() >= 3; }));
  EXPECT_EQ(changes.back()[TVXViewVisibilityKeyVisible], Value(true));
}

}  // namespace
