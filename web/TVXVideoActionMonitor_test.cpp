#include "web/TVXVideoActionMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "TavrixMobileAds/TVXVideoController.h"
#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXMonitorRecipes.h"
#include "native/TVXAssetLoadingVideoPlayerItem.h"
#include "native/TVXCacheMonitor.h"
#include "native/TVXNetworkVideoPlayerItem.h"
#include "native/TVXVideoAnimationConfig.h"
#include "native/TVXVideoControllerState.h"
#include "platform/foundation/FileManager.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "testing/SDKCoreTest.h"
#include "testing/media/MediaFiles.h"
#include "testing/media/VideoResponses.h"
#include "web/TVXAnimateViewActionMonitor.h"
#include "web/TVXJSContextController.h"
#include "web/TVXWebAdView.h"

namespace {

using tvx::Rect;
using tvx::URL;
using tvx::Value;
using tvx::adserver::RecordedRequest;
using tvx::adserver::Response;

constexpr const char* kHost = "video.tavrix.example";

// What the app's delegate hears, in order.
class Delegate : public TVXVideoControllerDelegate {
 public:
  bool respondsToSelector(std::string_view) const override { return true; }
  void videoControllerDidPlayVideo(const std::shared_ptr<TVXVideoController>&) override { calls.push_back("play"); }
  void videoControllerDidPauseVideo(const std::shared_ptr<TVXVideoController>&) override { calls.push_back("pause"); }
  void videoControllerDidEndVideoPlayback(const std::shared_ptr<TVXVideoController>&) override { calls.push_back("end"); }
  void videoControllerDidMuteVideo(const std::shared_ptr<TVXVideoController>&) override { calls.push_back("mute"); }
  void videoControllerDidUnmuteVideo(const std::shared_ptr<TVXVideoController>&) override { calls.push_back("unmute"); }
  std::vector<std::string> calls;
};

// The video creative in a web ad view inside a container view of the key window, with its
// monitor made by the recipes' factory and a public video controller bound to its ad's.
class TVXVideoActionMonitorTest : public tvx::testing::SDKCoreTest {
 protected:
  void SetUp() override {
    SDKCoreTest::SetUp();
    routeHostToServer(kHost);
    tvx::testing::serveCreatives(server());
    clip = tvx::testing::mediaFile("clip.mp4");
    ASSERT_FALSE(clip.empty());
    server().respond("/clip.mp4", Response::text(clip, 200, "video/mp4"));
    server().respond("/other.mp4", Response::text(clip, 200, "video/mp4"));
    keyWindow = tvx::testing::makeKeyWindow();
    container = tvx::View::create(Rect(0, 0, 320, 180));
    keyWindow.root->view()->addSubview(container);
    view = TVXWebAdView::create(Rect(0, 0, 320, 180), TVXEventContext::rootContext());
    container->addSubview(view);
    bool done = false;
    view->loadURL(tvx::testing::AdServerTest::hostURL(kHost, "/creatives/video_ad.html"), [&](const tvx::ErrorRef& error) {
      EXPECT_EQ(error, nullptr);
      done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    adVideoController = TVXAdVideoController::create(view, view);
    publicController = TVXVideoController::create();
    tvx::VideoControllerState::bind(publicController, adVideoController);
    delegate = std::make_shared<Delegate>();
    publicController->setDelegate(delegate);
    TVXInstallVideoActionMonitorFactory();  // the test reset cleared the one of start-up
    monitor = std::dynamic_pointer_cast<TVXVideoActionMonitor>(
        TVXCreateVideoActionMonitor(container, view, view, nullptr, adVideoController));
    ASSERT_NE(monitor, nullptr);
  }
  void TearDown() override {
    monitor.reset();
    TVXJSContextController::sharedInstance()->setSDKCoreContext(nullptr);
    SDKCoreTest::TearDown();
  }

  Value evaluate(const std::string& script) {
    runUntilIdle();
    bool done = false;
    Value out;
    view->webViewController()->webView()->evaluateJavaScript(script, [&](const Value& v, const tvx::ErrorRef&) {
      out = v;
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return out;
  }
  // The creative sends the video action with its parameters (a JSON object).
  void video(const std::string& action, const std::string& parameters = "{}") {
    evaluate("video('" + action + "', " + parameters + "); true");
    runUntilIdle();
  }
  std::string url(const std::string& path) { return hostURL(kHost, path); }
  // A media-cache URL for the server's file at `path` (one path component).
  std::string vxcache(const std::string& path) { return std::string("vxcache://v?url=http%3A%2F%2F") + kHost + "%2F" + path.substr(1); }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    const Value names = evaluate("eventNames()");
    for (const Value& v : names.arrayValue()) out.push_back(v.stringValue());
    return out;
  }
  bool canPlayThrough() {
    return runUntil([&] { return monitor->videoPlayer() && monitor->videoPlayer()->hasPostedCanPlayThrough(); }, 20);
  }
  double now() { return monitor->videoPlayer()->player()->currentTime().seconds(); }
  std::string sourceURL() {
    auto player = monitor->videoPlayer();
    return player ? player->playerItemProvider()->videoURL().absoluteString() : std::string();
  }

  std::string clip;
  tvx::testing::KeyWindow keyWindow;
  tvx::ViewRef container;
  std::shared_ptr<TVXWebAdView> view;
  std::shared_ptr<TVXAdVideoController> adVideoController;
  std::shared_ptr<TVXVideoController> publicController;
  std::shared_ptr<Delegate> delegate;
  std::shared_ptr<TVXVideoActionMonitor> monitor;
};

// The creative places a video, plays, pauses, seeks, changes the volume and mute, and plays to
// the end, hearing the player's events on mock time; its reports reach the app's delegate.
TEST_F(TVXVideoActionMonitorTest, ACreativeDrivesANetworkVideoToItsEnd) {
  evaluate("window.reportState = true");
  video("new", "{x: 10, y: 20, w: 160, h: 90, playerId: 3}");
  video("src", "{src: '" + url("/clip.mp4") + "'}");
  ASSERT_TRUE(canPlayThrough());
  auto player = monitor->videoPlayer();
  EXPECT_NE(std::dynamic_pointer_cast<TVXNetworkVideoPlayerItem>(player->playerItemProvider()), nullptr);
  ASSERT_TRUE(runUntil([&] { return !container->subviews().empty() && container->subviews()[0] == monitor->videoPlayerView(); }));
  EXPECT_EQ(container->subviews()[1], view);  // the web content stays on top
  EXPECT_EQ(monitor->videoPlayerView()->frame(), Rect(10, 20, 160, 90));
  EXPECT_EQ(monitor->videoPlayerView()->player(), player);

  useMockTime();
  video("play", "{user_initiated: true}");
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() > 0; }));
  advance(1.0);
  EXPECT_NEAR(now(), 1.0, 1e-6);
  video("pause");
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() == 0; }));
  video("currentTime", "{time: 3}");
  video("volume", "{volume: 0.25}");
  video("muted", "{muted: true, user_initiated: true}");
  ASSERT_TRUE(runUntil([&] { return player->player()->isMuted() && player->player()->volume() == 0.25f; }));
  EXPECT_NEAR(now(), 3.0, 1e-6);
  evaluate("report({muted: 1}); report({muted: 0})");
  video("play");
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() > 0; }));
  advance(1.5);
  ASSERT_TRUE(runUntil([&] { return player->hasPlaybackEnded() && !player->playing(); }));
  runUntilIdle();
  EXPECT_EQ(events(), (std::vector<std::string>{"canplaythrough", "play", "pause", "play", "pause", "ended"}));
  EXPECT_EQ(evaluate("window.videoEvents[0].playerId"), Value(3));
  EXPECT_EQ(adVideoController->videoPlaybackState(), 4);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"play", "pause", "mute", "unmute", "play", "pause", "end"}));
}

// Frames, rotation, visibility and colours of the surface; values that are not finite are
// refused with an error event and change nothing.
TEST_F(TVXVideoActionMonitorTest, ViewActionsPlaceRotateShowAndColourTheSurface) {
  tvx::testing::EventRecorder recorder;
  video("playerBackground", "{color: '#00ff00'}");  // kept for the coming view
  video("new", "{x: 0, y: 0, w: 100, h: 50}");
  video("playerBackground", "{color: '#0000ff'}");  // "new" forgot the earlier one
  video("src", "{src: '" + url("/clip.mp4") + "'}");
  ASSERT_TRUE(runUntil([&] { return monitor->videoPlayerView() && monitor->videoPlayerView()->superview() == container; }));
  auto surface = monitor->videoPlayerView();
  EXPECT_EQ(surface->backgroundColor(), std::optional<tvx::Color>(tvx::Color{0, 0, 1, 1}));
  EXPECT_EQ(surface->frame(), Rect(0, 0, 100, 50));

  video("position", "{x: 5, y: 6}");  // not all four: fill the container and follow it
  EXPECT_EQ(surface->frame(), container->bounds());
  EXPECT_EQ(surface->autoresizingMask(), 18u);
  EXPECT_FALSE(surface->translatesAutoresizingMaskIntoConstraints());
  video("position", "{x: 1, y: 2, w: 30, h: 40}");
  EXPECT_EQ(surface->frame(), Rect(1, 2, 30, 40));
  EXPECT_EQ(surface->autoresizingMask(), 0u);
  video("position", "{x: 1, y: 2, w: '1e999', h: 40}");
  EXPECT_EQ(surface->frame(), Rect(1, 2, 30, 40));

  video("rotation", "{degrees: 90}");
  video("rotation", "{degrees: 45}");  // replaces, does not add up
  tvx::AffineTransform t = surface->transform();
  EXPECT_NEAR(t.a, std::cos(std::numbers::pi / 4), 1e-12);
  EXPECT_NEAR(t.b, std::sin(std::numbers::pi / 4), 1e-12);
  video("rotation", "{degrees: '-1e999'}");
  video("currentTime", "{time: '1e999'}");  // the player refuses it
  EXPECT_NEAR(surface->transform().a, std::cos(std::numbers::pi / 4), 1e-12);
  video("rotation");  // no degrees: upright again
  EXPECT_TRUE(surface->transform().isIdentity());

  video("hide");
  EXPECT_TRUE(surface->isHidden());
  video("show");
  EXPECT_FALSE(surface->isHidden());

  video("background", "{color: 'ff8000'}");
  EXPECT_EQ(container->backgroundColor(), std::optional<tvx::Color>(tvx::Color{1, 128.0 / 255, 0, 1}));
  video("background", "{color: 'zz'}");
  video("background");
  video("playerBackground", "{color: 'nope'}");
  video("playerBackground");
  EXPECT_EQ(container->backgroundColor(), std::optional<tvx::Color>(tvx::Color{1, 128.0 / 255, 0, 1}));
  EXPECT_EQ(surface->backgroundColor(), std::optional<tvx::Color>(tvx::Color{0, 0, 1, 1}));

  // Animations: the marker frame keeps the view's frame.
  auto post = [&](const char* name, const Rect& initial, const Rect& final) {
    auto config = std::make_shared<TVXVideoAnimationConfig>(initial, final);
    TVXPostNotification(name, view,
                        Value::dictionary({{"parameters", Value::dictionary({{TVXAnimateViewNotificationUserInfoKeyAnimations,
                                                                              Value::array({Value(tvx::ObjectRef(config))})}})}}));
  };
  post(TVXMainThreadNotificationAnimateViewPrepareAnimation, Rect(7, 7, 70, 70), TVXVideoAnimationConfig::currentFrameMarker());
  EXPECT_EQ(surface->frame(), Rect(7, 7, 70, 70));
  post(TVXMainThreadNotificationAnimateViewPerformAnimation, Rect(7, 7, 70, 70), TVXVideoAnimationConfig::currentFrameMarker());
  EXPECT_EQ(surface->frame(), Rect(7, 7, 70, 70));
  post(TVXMainThreadNotificationAnimateViewPerformAnimation, Rect(), Rect(8, 9, 80, 90));
  EXPECT_EQ(surface->frame(), Rect(8, 9, 80, 90));

  // Skip marks the video ended though the player keeps its item.
  video("skip");
  EXPECT_EQ(adVideoController->videoPlaybackState(), 4);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"end"}));
  ASSERT_NE(monitor->videoPlayer(), nullptr);
  EXPECT_NE(monitor->videoPlayer()->playerItem(), nullptr);

  runUntilIdle();
  recorder.settle();
  std::vector<std::string> colourErrors, refused;
  for (const std::string& m : recorder.errorMessages()) {
    if (m.find("hexadecimal") != std::string::npos) colourErrors.push_back(m);
    if (m.rfind("Invalid video", 0) == 0 || m.rfind("Video seek time must be finite", 0) == 0) refused.push_back(m);
  }
  EXPECT_EQ(colourErrors, (std::vector<std::string>{"Error parsing hexadecimal color value zz.",
                                                    "Error parsing hexadecimal color value (null).",
                                                    "Error parsing hexadecimal color value nope.",
                                                    "No hexadecimal color value passed in."}));
  EXPECT_EQ(refused.size(), 3u);  // frame, rotation, seek time
}

// Volume and mute asked for before any source apply to the first player, not user-initiated.
TEST_F(TVXVideoActionMonitorTest, CachedVolumeAndMuteReachTheFirstPlayer) {
  video("volume", "{volume: 0.5}");
  video("muted", "{muted: true}");
  EXPECT_EQ(monitor->videoPlayer(), nullptr);
  video("src", "{src: '" + url("/clip.mp4") + "'}");  // before "new": the empty configuration
  ASSERT_TRUE(canPlayThrough());
  auto player = monitor->videoPlayer();
  ASSERT_TRUE(runUntil([&] { return player->player()->isMuted() && player->player()->volume() == 0.5f; }));
  EXPECT_EQ(player->playerItemProvider()->videoURL().absoluteString(), url("/clip.mp4"));
}

// A source plays from the precache's buffer, from a media-cache file, or from the network; URLs
// that are neither http(s) nor inside the SDK's cache directory are refused.
TEST_F(TVXVideoActionMonitorTest, SourcesPlayFromThePrecacheTheMediaCacheOrTheNetwork) {
  tvx::testing::EventRecorder recorder;
  // Precached: the creative precaches the clip, then plays the cached file.
  evaluate("window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/precache?src=' + encodeURIComponent('" +
           url("/clip.mp4") + "')); true");
  ASSERT_TRUE(runUntil([&] {
    return evaluate("window.received.some(m => m.parameters && m.parameters.event == 'precacheComplete')").boolValue();
  }, 20));
  const std::string cached =
      evaluate("window.received.find(m => m.parameters && m.parameters.event == 'precacheComplete').parameters.cachedSrc")
          .stringValue();
  ASSERT_EQ(cached.rfind("file://", 0), 0u) << cached;
  video("src", "{src: '" + cached + "'}");
  ASSERT_TRUE(canPlayThrough());
  auto precached = std::dynamic_pointer_cast<TVXAssetLoadingVideoPlayerItem>(monitor->videoPlayer()->playerItemProvider());
  ASSERT_NE(precached, nullptr);
  EXPECT_EQ(precached->videoURL().absoluteString(), url("/clip.mp4"));
  EXPECT_FALSE(precached->vxcacheUsed());
  EXPECT_EQ(server().requestCount("/clip.mp4"), 1u);  // played from the precached bytes

  // Refused: nothing loads, the player stays.
  auto before = monitor->videoPlayer();
  for (const std::string& src : {std::string("file:///etc/hosts"), std::string("ftp://") + kHost + "/clip.mp4",
                                 std::string("data:video/mp4;base64,AAAA"), std::string("javascript:alert(1)")}) {
    video("src", "{src: '" + src + "'}");
    EXPECT_EQ(monitor->videoPlayer(), before) << src;
  }

  // A file inside the cache directory that no precache holds: an error event, then played as a URL.
  const std::string stray = TVXCacheDirectoryURL(std::nullopt)->appendingPathComponent("stray.mp4").absoluteString();
  video("src", "{src: '" + stray + "'}");
  ASSERT_NE(monitor->videoPlayer(), before);
  EXPECT_EQ(sourceURL(), stray);

  // Media cache without an SDK core script: the http(s) URL inside plays; of two resolutions in
  // quick succession only the newer counts.
  const std::string first = vxcache("/clip.mp4");
  const std::string second = vxcache("/other.mp4");
  evaluate("video('src', {src: '" + first + "'}); video('src', {src: '" + second + "'}); true");
  ASSERT_TRUE(runUntil([&] { return sourceURL() == url("/other.mp4"); }));
  runUntilIdle();
  EXPECT_EQ(sourceURL(), url("/other.mp4"));
  // A network source right after a media-cache one is not replaced by the late resolution.
  monitor->setVideoSource(Value::dictionary({{"src", first}}));
  monitor->setVideoSource(Value::dictionary({{"src", url("/clip.mp4?direct")}}));
  ASSERT_TRUE(runUntil([&] { return sourceURL() == url("/clip.mp4?direct"); }));
  ASSERT_TRUE(runUntil([&] { return monitor->videoPlayer()->loaded(); }));
  runUntilIdle();
  EXPECT_EQ(sourceURL(), url("/clip.mp4?direct"));

  recorder.settle();
  size_t refusedFiles = 0, refusedSchemes = 0;
  for (const std::string& m : recorder.errorMessages()) {
    refusedFiles += m.rfind("Can't load video from no precached file.", 0) == 0;
    refusedSchemes += m.rfind("Unsupported video source URL", 0) == 0;
  }
  EXPECT_EQ(refusedFiles, 2u);  // /etc/hosts, and the stray file
  EXPECT_EQ(refusedSchemes, 3u);
}

// A media-cache hit plays the file that the SDK core script names, from the media-cache
// configuration, and tells the player it was a hit; a completed caching reaches the creative
// only for its own file.
TEST_F(TVXVideoActionMonitorTest, AMediaCacheHitPlaysTheCachedFile) {
  tvx::setSetting(tvx::settings::EnableVideoMetricsVQM, true);
  auto loaded = load();
  ASSERT_TRUE(loaded.context);
  TVXJSContextController::sharedInstance()->setSDKCoreContext(loaded.context);
  ASSERT_TRUE(runUntil([&] { return TVXJSContextController::sharedInstance()->SDKCoreContext() == loaded.context; }));
  const URL file = TVXCacheDirectoryURL(TVXCacheMonitorDirectoryName)->appendingPathComponent("hit.cache");
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data(clip.data(), clip.size()), file.path()));
  configureLoadedPage(loaded.context, Value::dictionary({{"cache", Value::dictionary({{"fileurl", file.absoluteString()},
                                                                                     {"content-type", "video/mp4"},
                                                                                     {"content-length", static_cast<int64_t>(clip.size())},
                                                                                     {"is_hit", true}})}}));
  const std::string source = vxcache("/clip.mp4");
  video("src", "{src: '" + source + "'}");
  ASSERT_TRUE(canPlayThrough());
  auto item = std::dynamic_pointer_cast<TVXAssetLoadingVideoPlayerItem>(monitor->videoPlayer()->playerItemProvider());
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->vxcacheUsed());
  EXPECT_TRUE(item->vxcacheHit());
  EXPECT_EQ(item->videoURL().absoluteString(), source);
  EXPECT_EQ(item->assetLoader()->mainResourceBuffer()->fileURL().path(), file.path());
  EXPECT_EQ(server().requestCount("/clip.mp4"), 0u);

  const URL otherFile = TVXCacheDirectoryURL(TVXCacheMonitorDirectoryName)->appendingPathComponent("other.cache");
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString("x"), otherFile.path()));
  auto other = TVXResourceBuffer::create(tvx::URLRequest(url("/other.mp4")), otherFile, "video/mp4", 1, false);
  for (const auto& buffer : {other, item->assetLoader()->mainResourceBuffer()}) {
    TVXPostNotification(TVXNotificationCacheMonitorDidCompleteCaching, std::make_shared<tvx::Object>(),
                        Value::dictionary({{TVXCacheMonitorNotificationKeyResourceBuffer, Value(tvx::ObjectRef(buffer))},
                                           {TVXCacheMonitorNotificationKeyCacheID, "c1"}}));
  }
  const Value writes = evaluate(
      "window.received.filter(m => m.name == 'onVxcacheInfoEvent' && m.parameters.isWrite).map(m => m.parameters.vxcacheFileName)");
  EXPECT_EQ(writes, Value::array({"hit.cache"}));
}

// Over a slow response the player waits for its buffer and the creative hears the stall as a
// pause and the recovery as a play; a truncated response is resumed by a range. Both play to the
// end.
TEST_F(TVXVideoActionMonitorTest, BufferingStallsAndRecoversOverSlowAndTruncatedResponses) {
  tvx::testing::serveSlowAndCutVideo(server(), clip, 2.0);
  for (const char* path : {"/slow.mp4", "/cut.mp4"}) {
    SCOPED_TRACE(path);
    evaluate("window.videoEvents = []");
    video("new", "{maxBufferMs: 30000, bufferForPlaybackMs: 500}");
    video("src", "{src: '" + url(path) + "'}");
    ASSERT_TRUE(runUntil([&] { return monitor->videoPlayer() && monitor->videoPlayer()->loaded(); }, 20));
    auto player = monitor->videoPlayer();
    EXPECT_NE(std::dynamic_pointer_cast<TVXAssetLoadingVideoPlayerItem>(player->playerItemProvider()), nullptr);
    useMockTime();
    video("play");
    bool waited = false;
    ASSERT_TRUE(pumpUntil([&] {
      waited |= player->isWaitingForBuffer();
      return player->hasPlaybackEnded();
    }, 30));
    EXPECT_TRUE(waited);
    EXPECT_NEAR(now(), player->playerItem()->duration().seconds(), 1e-6);
    runUntilIdle();
    std::vector<std::string> got = events();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "ended");
    EXPECT_EQ(std::count(got.begin(), got.end(), "canplaythrough"), 1);
    if (std::string(path) == "/slow.mp4") {
      // The stall reaches the creative as a pause, the recovery as a play.
      auto stall = std::find(got.begin(), got.end(), "pause");
      EXPECT_NE(std::find(stall, got.end(), "play"), got.end());
    }
  }
  EXPECT_GE(server().requestCount("/cut.mp4"), 2u);  // the cut answer was resumed
}

}  // namespace
