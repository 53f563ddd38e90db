#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TavrixMobileAds/TVXVideoController.h"
#include "diagnostics/TVXEventPosting.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "native/TVXAdVideoController.h"
#include "native/TVXVideoControllerState.h"
#include "native/TVXVideoMetadataMonitor.h"
#include "testing/EventRecorder.h"
#include "web/TVXActionMonitorTest.h"

namespace {

using tvx::Value;

// Records the calls it answers for, in order, on the main thread.
class RecordingDelegate : public TVXVideoControllerDelegate {
 public:
  explicit RecordingDelegate(std::set<std::string> implemented = {"videoControllerDidPlayVideo:", "videoControllerDidPauseVideo:",
                                                                   "videoControllerDidEndVideoPlayback:",
                                                                   "videoControllerDidMuteVideo:",
                                                                   "videoControllerDidUnmuteVideo:"})
      : implemented_(std::move(implemented)) {}
  bool respondsToSelector(std::string_view selector) const override { return implemented_.count(std::string(selector)) > 0; }
  void videoControllerDidPlayVideo(const std::shared_ptr<TVXVideoController>& c) override { record("play", c); }
  void videoControllerDidPauseVideo(const std::shared_ptr<TVXVideoController>& c) override { record("pause", c); }
  void videoControllerDidEndVideoPlayback(const std::shared_ptr<TVXVideoController>& c) override { record("end", c); }
  void videoControllerDidMuteVideo(const std::shared_ptr<TVXVideoController>& c) override { record("mute", c); }
  void videoControllerDidUnmuteVideo(const std::shared_ptr<TVXVideoController>& c) override { record("unmute", c); }

  std::vector<std::string> calls;
  std::shared_ptr<TVXVideoController> lastController;

 private:
  void record(const char* name, const std::shared_ptr<TVXVideoController>& controller) {
    EXPECT_TRUE(tvx::isMainThread());
    calls.push_back(name);
    lastController = controller;
  }
  std::set<std::string> implemented_;
};

// The binding to an ad's video is the SDK's own: the public class offers no way to it.
template <class T>
concept BindableFromOutside = requires(T& controller) {
  controller.setInternalVideoController(nullptr);
};
template <class T>
concept ReadableFromOutside = requires(const T& controller) {
  controller.internalVideoController();
};
static_assert(!BindableFromOutside<TVXVideoController> && !ReadableFromOutside<TVXVideoController>);

class TVXVideoControllersTest : public tvx::testing::ActionMonitorTest {
 protected:
  void SetUp() override {
    ActionMonitorTest::SetUp();
    internal = TVXAdVideoController::create(view, view);
    controller = TVXVideoController::create();
    tvx::VideoControllerState::bind(controller, internal);
    delegate = std::make_shared<RecordingDelegate>();
    controller->setDelegate(delegate);
  }
  void meta(const std::string& query) { send("vmsg://tvx/videoMeta?" + query); }
  // The commands the creative received, as their JSON parameters.
  std::vector<Value> commands() { return received(TVXVideoCommandFunctionName); }
  // Waits until the creative received `count` commands.
  bool waitForCommands(size_t count) {
    return runUntil([&] { return commands().size() >= count; });
  }

  std::shared_ptr<TVXAdVideoController> internal;
  std::shared_ptr<TVXVideoController> controller;
  std::shared_ptr<RecordingDelegate> delegate;
};

// The creative's reports as the app's delegate hears them: each change of state or mute once.
TEST_F(TVXVideoControllersTest, CreativeReportsReachTheDelegateOncePerChange) {
  meta("playbackState=1&duration=12.5&aspectRatio=1.7777&muted=true");
  meta("playbackState=2&muted=true");  // 1 -> 2 plays again; same mute posts nothing
  meta("playbackState=3");
  meta("playbackState=7&muted=false");  // 7 is stored silently
  meta("playbackState=4");
  meta("playbackState=4");
  runUntilIdle();
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"play", "mute", "play", "pause", "unmute", "end"}));
  EXPECT_EQ(delegate->lastController, controller);
  EXPECT_EQ(internal->videoPlaybackState(), 4);
  EXPECT_TRUE(internal->hasVideoContent());
  EXPECT_EQ(internal->duration(), static_cast<double>(12.5f));
  EXPECT_DOUBLE_EQ(internal->aspectRatio(), 1.7777);
  EXPECT_FALSE(controller->isMuted());

  send("vmsg://tvx/video.timeupdate?currentTime=3.3");
  EXPECT_EQ(internal->currentTime(), static_cast<double>(3.3f));
}

// Wrong kinds are skipped with their error events; the other keys of the report still apply.
TEST_F(TVXVideoControllersTest, MetadataOfTheWrongKindIsSkippedWithAnErrorEvent) {
  tvx::testing::EventRecorder recorder;
  const Value object(std::make_shared<tvx::Object>());
  internal->videoMetadataMonitor()->handleVideoMetadata(Value::dictionary({{"duration", Value::dictionary({{"a", 1}})},
                                                                           {"playbackState", Value::array({1})},
                                                                           {"muted", object},
                                                                           {"aspectRatio", Value::array()},
                                                                           {"customControlsAllowed", object},
                                                                           {"clickToExpandAllowed", Value::dictionary()}}));
  internal->videoMetadataMonitor()->handleVideoMetadata(Value::dictionary({{"duration", "8"}, {"muted", 1}}));
  internal->videoMetadataMonitor()->handleCurrentTimeUpdate(Value::dictionary({{"currentTime", Value::array()}}));
  runUntilIdle();
  recorder.settle();
  std::vector<std::string> errors = recorder.errorMessages();
  std::sort(errors.begin(), errors.end());  // the reporter delivers them from several threads
  EXPECT_EQ(errors,
            (std::vector<std::string>{"Invalid aspect ratio parameter type array",
                                      "Invalid click to expand enabled parameter type dictionary",
                                      "Invalid currentTime parameter type array",
                                      "Invalid custom control enabled parameter type object",
                                      "Invalid duration parameter type dictionary", "Invalid muted parameter type object",
                                      "Invalid playbackState parameter type array"}));
  EXPECT_EQ(internal->duration(), 8.0);
  EXPECT_TRUE(internal->isMuted());
  EXPECT_EQ(internal->videoPlaybackState(), 0);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"mute"}));
}

// The app's commands reach the creative in call order, from the main queue.
TEST_F(TVXVideoControllersTest, CommandsReachTheCreativeInOrder) {
  controller->play();
  controller->pause();
  controller->setMute(true);
  controller->setMute(false);
  controller->stop();
  ASSERT_TRUE(waitForCommands(5));
  internal->setInitialStateWithConfigurations(Value::dictionary({{"customControlsRequested", true}}));
  internal->setInitialStateWithConfigurations(Value());  // nothing
  ASSERT_TRUE(waitForCommands(6));
  runUntilIdle();
  const std::vector<Value> got = commands();
  ASSERT_EQ(got.size(), 6u);
  std::vector<std::string> actions;
  for (const Value& c : got) actions.push_back(c["action"].stringValue());
  EXPECT_EQ(actions, (std::vector<std::string>{"play", "pause", "mute", "unmute", "stop", "initialState"}));
  EXPECT_EQ(got[5], Value::dictionary({{"action", "initialState"},
                                       {"muteStart", true},
                                       {"customControlsRequested", true},
                                       {"clickToExpandRequested", false}}));

  // A released view receives nothing and nothing fails.
  auto orphan = TVXAdVideoController::create(view, TVXWebAdView::create(tvx::Rect(0, 0, 10, 10), nullptr));
  orphan->play();
  runUntilIdle();
  EXPECT_EQ(commands().size(), 6u);
}

// Custom controls need both sides; click to expand needs both sides and no custom controls.
TEST_F(TVXVideoControllersTest, ControlPermissionsCombineTheAppsRequestsWithTheCreatives) {
  struct Case {
    bool customRequested, clickRequested, customAllowed, clickAllowed;
    bool custom, click;
  };
  const Case cases[] = {
      {true, true, true, true, true, false},   {true, false, true, false, true, false},
      {false, true, true, true, false, true},  {true, true, false, true, false, true},
      {false, true, false, false, false, false}, {false, false, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.customRequested << c.clickRequested << c.customAllowed << c.clickAllowed);
    internal->setInitialStateWithConfigurations(
        Value::dictionary({{"customControlsRequested", c.customRequested}, {"clickToExpandRequested", c.clickRequested}}));
    meta(std::string("customControlsAllowed=") + (c.customAllowed ? "1" : "0") +
         "&clickToExpandAllowed=" + (c.clickAllowed ? "true" : "false"));
    EXPECT_EQ(controller->customControlsEnabled(), c.custom);
    EXPECT_EQ(controller->clickToExpandEnabled(), c.click);
  }
}

// Unbound, the controller answers NO and ignores commands; rebound, it hears only the new binding.
TEST_F(TVXVideoControllersTest, BindingDecidesWhatTheDelegateHears) {
  auto unbound = TVXVideoController::create();
  auto other = std::make_shared<RecordingDelegate>();
  unbound->setDelegate(other);
  unbound->play();
  unbound->setMute(true);
  EXPECT_FALSE(unbound->isMuted());
  EXPECT_FALSE(unbound->customControlsEnabled());
  EXPECT_FALSE(unbound->clickToExpandEnabled());
  EXPECT_EQ(tvx::VideoControllerState::boundVideo(*unbound), nullptr);

  auto second = TVXAdVideoController::create(view, view);
  tvx::VideoControllerState::bind(controller, second);
  EXPECT_EQ(tvx::VideoControllerState::boundVideo(*controller), second);
  internal->setVideoPlaybackState(1);
  runUntilIdle();
  EXPECT_TRUE(delegate->calls.empty());
  second->setVideoPlaybackState(3);
  runUntilIdle();
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"pause"}));
  EXPECT_TRUE(other->calls.empty());
  tvx::VideoControllerState::bind(controller, nullptr);
  second->setVideoPlaybackState(4);
  runUntilIdle();
  EXPECT_EQ(delegate->calls.size(), 1u);
  runUntilIdle();
  EXPECT_EQ(commands().size(), 0u);
}

// A video that started before the binding (one that plays at once, as the ad is shown) is heard as
// played, once; one bound while paused, or unbound before the event runs, is not.
TEST_F(TVXVideoControllersTest, AVideoPlayingAtTheBindingIsHeardAsPlayedOnce) {
  struct Case {
    int64_t state;
    bool rebindAtOnce;
    std::vector<std::string> heard;
  } cases[] = {
      {1, false, {"play"}},
      {2, false, {"play"}},
      {3, false, {}},
      {1, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << c.rebindAtOnce);
    auto video = TVXAdVideoController::create(view, view);
    video->setVideoPlaybackState(c.state);
    auto fresh = TVXVideoController::create();
    auto heard = std::make_shared<RecordingDelegate>();
    fresh->setDelegate(heard);
    tvx::VideoControllerState::bind(fresh, video);
    if (c.rebindAtOnce) tvx::VideoControllerState::bind(fresh, nullptr);
    runUntilIdle();
    EXPECT_EQ(heard->calls, c.heard);
    // Later changes are heard as usual, and the start is not heard again.
    video->setVideoPlaybackState(c.state);
    runUntilIdle();
    EXPECT_EQ(heard->calls, c.heard);
  }
}

// Calls and delegate callbacks are logged under their names; unimplemented callbacks are neither
// called nor logged.
TEST_F(TVXVideoControllersTest, PublicUseIsLoggedAndUnimplementedCallbacksAreSkipped) {
  tvx::testing::EventRecorder recorder({TVXNotificationApplicationDidCallPublicAPI});
  tvx::setSettingValueForKey("api_logging_ratio", 1.0);
  auto partial = std::make_shared<RecordingDelegate>(std::set<std::string>{"videoControllerDidPauseVideo:"});
  controller->setDelegate(partial);
  controller->play();
  controller->customControlsEnabled();
  (void)controller->isMuted();
  internal->setVideoPlaybackState(1);
  internal->setVideoPlaybackState(3);
  runUntilIdle();
  recorder.settle();
  EXPECT_EQ(partial->calls, (std::vector<std::string>{"pause"}));
  std::vector<std::string> logged = recorder.descriptions();
  std::sort(logged.begin(), logged.end());  // the reporter delivers them from several threads
  EXPECT_EQ(logged, (std::vector<std::string>{"-[TVXVideoController customControlsEnabled]", "-[TVXVideoController play]",
                                              "-[TVXVideoController videoControllerDidPauseVideo:]"}));
  tvx::setSettingValueForKey("api_logging_ratio", Value());
}

// Mute changes from two threads at once: each change is stored and posted once, so the posts
// end one mute ahead of the unmutes when the last state is muted.
TEST_F(TVXVideoControllersTest, MuteChangesFromTwoThreadsPostOncePerChange) {
  std::atomic<int> mutes{0}, unmutes{0};
  auto center = TVXNotificationCenter::sharedInstance();
  auto muted = center->addObserverForName(TVXNotificationVideoMuted, internal, nullptr, [&](const tvx::Notification&) { ++mutes; });
  auto unmuted =
      center->addObserverForName(TVXNotificationVideoUnmuted, internal, nullptr, [&](const tvx::Notification&) { ++unmutes; });
  std::thread other([&] {
    for (int i = 0; i < 300; ++i) {
      internal->setVideoMuted(i % 2 == 0);
      internal->setDuration(i);
    }
  });
  for (int i = 0; i < 300; ++i) {
    internal->setVideoMuted(i % 3 == 0);
    (void)internal->duration();
  }
  other.join();
  internal->setVideoMuted(true);
  center->removeEventObserver(muted);
  center->removeEventObserver(unmuted);
  EXPECT_TRUE(internal->isMuted());
  EXPECT_EQ(mutes.load(), unmutes.load() + 1);
  EXPECT_EQ(internal->duration(), 299);
}

}  // namespace
