/*
 * Plays clips from a local server through a web ad view and compares the platform player's state,
 * the events the creative's script collected and the audio/video manager's sets. The usual path is
 * to load the recorder page, create a player for that view, wait until it has loaded, and then
 * send requests. Requests and events cross queues, so an outcome is awaited with a condition, or
 * the queues are drained, before it is asserted. Playback checks run on mock time, which lets
 * positions be compared almost exactly.
 */
#include "native/TVXVideoPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include "foundation/TVXFormat.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "native/TVXAssetLoadingVideoPlayerItem.h"
#include "native/TVXCacheMonitor.h"
#include "native/TVXNetworkVideoPlayerItem.h"
#include "native/TVXVideoPlayerView.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Application.h"
#include "signals/TVXDevice.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"
#include "testing/media/MediaFiles.h"
#include "testing/media/VideoResponses.h"
#include "web/TVXWebAdView.h"

namespace {

using tvx::URL;
using tvx::Value;
using tvx::adserver::RecordedRequest;
using tvx::adserver::Response;

// A creative that records the player's events.
constexpr const char* kRecorderPage = R"(<!DOCTYPE html><html><head><script>
window.video = []; window.metadata = []; window.vxcache = [];
function ZEPH_ReceiveMessage(name, e) {
  if (name == 'onVideoEvent') window.video.push(e);
  if (name == 'onMetadataEvent') window.metadata.push(e);
  if (name == 'onVxcacheInfoEvent') window.vxcache.push(e);
}
</script></head><body></body></html>)";

// Gives each test the clip at /clip.mp4, the recorder page and a fresh manager. Players made
// through playerFor share that manager, so its sets of playing IDs are looked up by playerID.
class TVXVideoPlayerTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    clip = tvx::testing::mediaFile("clip.mp4");
    ASSERT_FALSE(clip.empty());
    server().respond("/clip.mp4", Response::text(clip, 200, "video/mp4"));
    servePage("/video.html", kRecorderPage);
    manager = TVXAudioVideoManager::create();
  }
  std::shared_ptr<TVXWebAdView> makeView() {
    auto view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 180), TVXEventContext::rootContext());
    bool done = false;
    view->loadURL(pageURL("/video.html"), [&](const tvx::ErrorRef& e) {
      EXPECT_EQ(e, nullptr);
      done = true;
    });
    // The load callback writes to a local through a reference, so the wait has to happen before
    // this function returns. It also ensures that the page's ZEPH_ReceiveMessage exists before a
    // player can send to it.
    EXPECT_TRUE(runUntil([&] { return done; }));
    return view;
  }
  TVXVideoPlayerRef playerFor(const std::shared_ptr<TVXWebAdView>& view, const std::string& path,
                              const Value& configuration = Value(), const tvx::ObjectRef& visibilitySource = nullptr) {
    // A new provider for each call gives each player its own item, even when two players use the
    // same path.
    auto provider = std::make_shared<TVXNetworkVideoPlayerItem>(*URL::parse(server().urlFor(path)));
    return TVXVideoPlayer::create(view, provider, visibilitySource, TVXVideoConfiguration::create(configuration),
                                  TVXEventContext::rootContext(), manager);
  }
  // The "event" values the creative received, time updates left out.
  std::vector<std::string> events(const std::shared_ptr<TVXWebAdView>& view) {
    // Time updates are dropped because their number follows the length of playback, which would
    // make exact comparisons of the sequence impossible. A result that is not an array yields an
    // empty list.
    Value list = evaluateInWebView(view->webViewController()->webView(),
                                   "window.video.filter(e => e.event != 'timeupdate').map(e => e.event)");
    std::vector<std::string> out;
    if (list.isArray()) {
      for (const auto& v : list.arrayValue()) out.push_back(v.stringValue());
    }
    return out;
  }
  Value received(const std::shared_ptr<TVXWebAdView>& view, const std::string& expression) {
    return evaluateInWebView(view->webViewController()->webView(), expression);
  }
  static double now(const TVXVideoPlayerRef& player) { return player->player()->currentTime().seconds(); }

  std::string clip;
  std::shared_ptr<TVXAudioVideoManager> manager;
};

// The clip from the local ad server, driven as a creative drives it, on mock time.
TEST_F(TVXVideoPlayerTest, PlaysARealFileWithItsEventsInOrder) {
  auto view = makeView();
  auto player = playerFor(view, "/clip.mp4", Value::dictionary({{"playerId", 7}}));
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(runUntil([&] { return player->hasPostedCanPlayThrough(); }));
  EXPECT_TRUE(player->loaded());
  // The count is static and shared by all players, so exactly 1 also requires that no player from
  // an earlier test is still attached.
  EXPECT_EQ(TVXVideoPlayer::attachedPlayerCount(), 1);
  EXPECT_EQ(player->player()->currentItem(), player->playerItem());
  // Pausing before playing: the rate does not change, so no event.
  useMockTime();
  player->playUserInitiated(true);
  // A request only schedules a flush, so the rate is awaited and not read straight after the call.
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() > 0; }));
  EXPECT_TRUE(player->playing());
  EXPECT_EQ(manager->playerIDsPlayingVideo().count(player->playerID()), 1u);
  advance(1.0);
  EXPECT_NEAR(now(player), 1.0, 1e-6);
  player->pauseUserInitiated(true);
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() == 0; }));
  EXPECT_FALSE(player->playing());
  EXPECT_EQ(manager->playerIDsPlayingVideo().count(player->playerID()), 0u);
  player->seekToTime(3.0);
  player->setVolumeUserInitiated(0.25f, true);
  player->setMutedUserInitiated(true, true);
  // Volume and mute may be taken by the same flush or by two, so the wait asks for both values
  // together. The seek made before them needs no flush, and its position is checked afterwards.
  ASSERT_TRUE(runUntil([&] { return player->player()->isMuted() && player->player()->volume() == 0.25f; }));
  EXPECT_NEAR(now(player), 3.0, 1e-6);
  player->playUserInitiated(false);
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() > 0; }));
  // The clip lasts 4 seconds and playback restarts at 3.0, so 1.5 seconds of mock time runs half a
  // second past the end.
  advance(1.5);
  // The ended flag may be set from any thread while the wanted state changes on the main thread,
  // so seeing one does not prove the other.
  ASSERT_TRUE(runUntil([&] { return player->hasPlaybackEnded() && !player->playing(); }));
  // Reaching the end reports a "pause" before "ended", which is why two plays and a single pause
  // request give two pauses.
  EXPECT_EQ(events(view), (std::vector<std::string>{"canplaythrough", "play", "pause", "play", "pause", "ended"}));
  EXPECT_EQ(manager->playerIDsPlayingVideo().count(player->playerID()), 0u);

  Value first = received(view, "window.video.find(e => e.event == 'canplaythrough')");
  EXPECT_EQ(first["duration"], Value("4"));
  EXPECT_EQ(first["playerId"], Value(7));
  double density = TVXDevice::sharedInstance()->mainScreenDensity();
  // The creative receives points, not pixels: at a density of 2, the 160 by 90 track is reported
  // as 80 by 45.
  EXPECT_DOUBLE_EQ(first["videoWidth"].doubleValue(), 160 / density);
  EXPECT_DOUBLE_EQ(first["videoHeight"].doubleValue(), 90 / density);
  // Time updates every quarter second, as decimal strings.
  Value times = received(view, "window.video.filter(e => e.event == 'timeupdate').map(e => e.time)");
  ASSERT_TRUE(times.isArray());
  bool sawQuarter = false;
  // 0.25 is the first quarter-second step from the start and 3.25 the first after the seek to 3.0.
  // Either one proves the interval and the string format.
  for (const auto& t : times.arrayValue()) sawQuarter |= t == Value("0.25") || t == Value("3.25");
  EXPECT_TRUE(sawQuarter) << tvx::describeValue(times);
}

// Without the platform's automatic waiting, a stall pauses the player until enough is buffered
// ahead, and it plays on: over a slow body, and over a body cut off and resumed.
TEST_F(TVXVideoPlayerTest, BuffersOverASlowAndATruncatedResponseAndRecovers) {
  tvx::testing::serveSlowAndCutVideo(server(), clip, 0.6);
  useMockTime();
  for (const char* path : {"/slow.mp4", "/cut.mp4"}) {
    SCOPED_TRACE(path);
    auto view = makeView();
    // The maximum buffer is set so that the 500 ms threshold takes effect; without a maximum, any
    // bytes ahead would end the wait.
    auto player = playerFor(view, path, Value::dictionary({{"maxBufferMs", 30000}, {"bufferForPlaybackMs", 500}}));
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(runUntil([&] { return player->loaded(); }));
    player->playUserInitiated(false);
    bool waited = false;
    ASSERT_TRUE(pumpUntil([&] {
      // The wait for data is a passing state, so it is sampled on each turn of the pump. A single
      // check after the end would miss it.
      waited |= player->isWaitingForBuffer();
      return player->hasPlaybackEnded();
    }));
    EXPECT_TRUE(waited);
    // Ending at 4.0 shows that the whole clip was played in spite of the stalls, and was not cut
    // short where the data ran out.
    EXPECT_NEAR(now(player), 4.0, 1e-6);
    auto seen = events(view);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "ended");
    // Recovering from a stall can make the item ready again, but the creative must hear
    // "canplaythrough" a single time for each player.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "canplaythrough"), 1);
  }
}

// The buffer gate: with a maximum buffer the start threshold holds playback back; without one
// any bytes ahead resume it, so a threshold above what will ever load does not stall for good.
TEST_F(TVXVideoPlayerTest, TheBufferingThresholdAppliesOnlyWithAMaximumBuffer) {
  server().respond("/slow.mp4", Response::paced(clip, clip.size() / 8, 0.4, "video/mp4"));
  struct Case {
    Value configuration;
  } cases[] = {{Value::dictionary({{"bufferForPlaybackMs", 600000}})},
               {Value::dictionary({{"maxBufferMs", 2000}, {"bufferForPlaybackMs", 600000}})}};
  useMockTime();
  for (const auto& c : cases) {
    auto view = makeView();
    auto player = playerFor(view, "/slow.mp4", c.configuration);
    ASSERT_TRUE(runUntil([&] { return player->loaded(); }));
    player->playUserInitiated(false);
    ASSERT_TRUE(pumpUntil([&] { return player->hasPlaybackEnded(); })) << tvx::describeValue(c.configuration);
  }
}

// An item that cannot load becomes the "error" event, with the source URL.
TEST_F(TVXVideoPlayerTest, AFailedItemIsReportedAsAnErrorEvent) {
  server().respond("/missing.mp4", Response::notFound());
  auto view = makeView();
  auto player = playerFor(view, "/missing.mp4", Value::dictionary({{"playerId", 3}}));
  ASSERT_TRUE(runUntil([&] { return player->playerItem()->status() == tvx::PlayerItem::Status::Failed; }));
  // The item's status changes before the script has received the event, so the page is polled
  // separately after the status wait.
  ASSERT_TRUE(runUntil([&] { return !events(view).empty(); }));
  EXPECT_EQ(events(view), std::vector<std::string>{"error"});
  Value error = received(view, "window.video.find(e => e.event == 'error')");
  EXPECT_EQ(error["what"], Value("Item/2"));
  // The creative gets the full URL that the provider was created with, and its own playerId, so it
  // can tell which of its videos failed.
  EXPECT_EQ(error["videoURL"], Value(server().urlFor("/missing.mp4")));
  EXPECT_EQ(error["playerId"], Value(3));
  EXPECT_TRUE(error["errorDomain"].isString());
  EXPECT_TRUE(error["errorFailureReason"].isString());
  EXPECT_FALSE(player->hasPostedCanPlayThrough());
}

// NaN is tried beside a negative volume because each comparison with NaN is false, so a plain
// "less than zero" check would let it through. Infinity and NaN are both tried for the seek, and
// each refused call must post its own error event.
TEST_F(TVXVideoPlayerTest, RequestsThatAreNotFiniteOrNegativeAreRefused) {
  auto view = makeView();
  auto player = playerFor(view, "/clip.mp4");
  ASSERT_TRUE(runUntil([&] { return player->hasPostedCanPlayThrough(); }));
  tvx::testing::EventRecorder recorder;
  player->setVolumeUserInitiated(-0.5f, true);
  player->setVolumeUserInitiated(std::numeric_limits<float>::quiet_NaN(), true);
  player->seekToTime(std::numeric_limits<double>::infinity());
  player->seekToTime(std::nan(""));
  // Draining the queues first gives a wrongly accepted request time to take effect, so the
  // unchanged volume of 1.0 and position of 0 at the end mean something.
  runUntilIdle();
  recorder.settle();
  auto messages = recorder.errorMessages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("Video volume must be positive.") != std::string::npos; }),
            2);
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("Video seek time must be finite.") != std::string::npos; }),
            2);
  EXPECT_EQ(player->player()->volume(), 1.0f);
  EXPECT_EQ(now(player), 0.0);
}

// Bursts of play and pause end paused; volume 0 counts as muted for the manager while the
// platform keeps its mute state.
TEST_F(TVXVideoPlayerTest, RequestsAreCoalescedAndAppliedInOrder) {
  auto view = makeView();
  auto player = playerFor(view, "/clip.mp4");
  ASSERT_TRUE(runUntil([&] { return player->hasPostedCanPlayThrough(); }));
  // Forty requests are sent without letting the main loop run between them. Those that arrive
  // before a flush takes the scheduled state overwrite each other, and the last is a pause.
  for (int i = 0; i < 20; ++i) {
    player->playUserInitiated(true);
    player->pauseUserInitiated(false);
  }
  player->setVolumeUserInitiated(0.0f, false);
  runUntilIdle();
  EXPECT_FALSE(player->playing());
  EXPECT_EQ(player->player()->rate(), 0.0f);
  // The manager treats volume 0 as silence, but the platform's mute flag must stay as it was.
  // Otherwise raising the volume later would leave the player muted.
  EXPECT_FALSE(player->player()->isMuted());
  EXPECT_EQ(player->player()->volume(), 0.0f);
  // A flush may have taken a play before its pause came; the last word is the pause.
  auto seen = events(view);
  // A size of 1 means that only "canplaythrough" arrived, because the burst collapsed into a pause
  // of a player that was already paused. If a play did get through, a pause must have followed it.
  EXPECT_TRUE(seen.size() == 1 || seen.back() == "pause") << seen.size();
  // Eleven is "canplaythrough" plus five play and pause pairs. Applying all forty requests one by
  // one would give 41 events.
  EXPECT_LE(seen.size(), 11u);
  player->playUserInitiated(true);
  player->setVolumeUserInitiated(0.5f, true);
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() > 0 && player->player()->volume() == 0.5f; }));
  // Raising the volume from 0 to 0.5 is enough to count as playing sound, since the mute flag was
  // never set.
  EXPECT_EQ(manager->playerIDsPlayingSound().count(player->playerID()), 1u);
}

// An inactive app pauses the platform player without changing what the creative wants; coming
// back plays on, and a stall meanwhile starts no buffer wait.
TEST_F(TVXVideoPlayerTest, AnInactiveAppPausesAndComingBackPlaysOn) {
  auto app = tvx::Application::sharedApplication();
  app->finishLaunchingForTesting();
  // The app is made active before the player exists, so the later move to inactive is a real
  // change for it.
  app->moveToStateForTesting(tvx::ApplicationState::Active);
  auto view = makeView();
  auto player = playerFor(view, "/clip.mp4");
  ASSERT_TRUE(runUntil([&] { return player->hasPostedCanPlayThrough(); }));
  useMockTime();
  player->playUserInitiated(false);
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() > 0; }));
  app->moveToStateForTesting(tvx::ApplicationState::Inactive);
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() == 0; }));
  // playing() is the state the creative asked for, not the platform's rate. It stays true here,
  // and that is what lets playback resume without another play request.
  EXPECT_TRUE(player->playing());
  EXPECT_FALSE(player->isWaitingForBuffer());
  double paused = now(player);
  advance(1.0);
  EXPECT_EQ(now(player), paused);
  app->moveToStateForTesting(tvx::ApplicationState::Active);
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() > 0; }));
  advance(0.5);
  // Playback continues from where it stopped: the second that passed while inactive is not added,
  // only the half second after the return.
  EXPECT_NEAR(now(player), paused + 0.5, 1e-6);
}

TEST_F(TVXVideoPlayerTest, MomentaryPausesNestAndEachResumesOnce) {
  auto view = makeView();
  auto player = playerFor(view, "/clip.mp4");
  ASSERT_NE(player, nullptr);
  // Before loading the block runs at once with a resume block that does nothing.
  bool ranEarly = false;
  player->momentarilyPauseAndExecuteBlock([&](std::function<void()> resume) {
    ranEarly = true;
    resume();
  });
  EXPECT_TRUE(ranEarly);
  ASSERT_TRUE(runUntil([&] { return player->hasPostedCanPlayThrough(); }));
  player->playUserInitiated(false);
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() > 0; }));

  std::function<void()> first, second;
  player->momentarilyPauseAndExecuteBlock([&](std::function<void()> resume) { first = resume; });
  player->momentarilyPauseAndExecuteBlock([&](std::function<void()> resume) { second = resume; });
  // Checked without running the main loop, because the pause must already be in effect when the
  // block is executed.
  EXPECT_EQ(player->player()->rate(), 0.0f);
  first();
  // Two pauses are open. If the repeated call also counted, the number of open pauses would go
  // from 2 to 1 to 0, and playback would start while the second block still needs it stopped.
  first();  // a second call changes nothing
  // Gives a mistaken resume the chance to run before the rate is checked to be still 0.
  runUntilIdle();
  EXPECT_EQ(player->player()->rate(), 0.0f);
  second();
  ASSERT_TRUE(runUntil([&] { return player->player()->rate() > 0; }));
  EXPECT_TRUE(player->playing());
  // Momentary pauses are not reported to the creative.
  EXPECT_EQ(events(view), (std::vector<std::string>{"canplaythrough", "play"}));
}

// Over the limit, a hidden, paused player that can play through gives its item back, once;
// play takes it again.
TEST_F(TVXVideoPlayerTest, HiddenPausedPlayersOverTheLimitGiveTheirItemBack) {
  tvx::setSetting(tvx::settings::VideoMaxLoadedPlayer, int64_t{1});
  auto view = makeView();
  auto source = std::make_shared<tvx::Object>();
  // Both players listen to the same visibility source, so one notification hides or shows the two
  // together.
  auto a = playerFor(view, "/clip.mp4", Value(), source);
  auto b = playerFor(view, "/clip.mp4", Value(), source);
  ASSERT_TRUE(runUntil([&] { return a->hasPostedCanPlayThrough() && b->hasPostedCanPlayThrough(); }));
  // Two items are held although the limit is 1: loading is not held back by the limit, which
  // matters only once a player can give its item back.
  EXPECT_EQ(TVXVideoPlayer::attachedPlayerCount(), 2);
  auto visible = [&](bool v) {
    TVXPostNotification(TVXNotificationViewVisibilityDidChange, source, Value::dictionary({{"visible", v}}));
    runUntilIdle();
  };
  // A player starts out as not visible, so it is shown first to make the hiding that follows a
  // real change.
  visible(true);
  // With two attached and a limit of 1, the first player sees 2 > 1 and detaches. The second then
  // sees 1, which is not over the limit, and keeps its item.
  visible(false);  // the first to run detaches; the other finds the count at the limit
  EXPECT_EQ(TVXVideoPlayer::attachedPlayerCount(), 1);
  // Comparing the two null checks for inequality requires exactly one player to be without an
  // item, whichever of them ran first.
  EXPECT_NE(a->player()->currentItem() == nullptr, b->player()->currentItem() == nullptr);
  auto detached = a->player()->currentItem() ? b : a;
  detached->pauseUserInitiated(false);  // a pause of a detached player keeps it detached
  runUntilIdle();
  EXPECT_EQ(TVXVideoPlayer::attachedPlayerCount(), 1);
  detached->playUserInitiated(false);
  ASSERT_TRUE(runUntil([&] { return detached->player()->currentItem() != nullptr; }));
  // Taking the item back goes over the limit again: play always wins, and the other player is not
  // made to give up its item.
  EXPECT_EQ(TVXVideoPlayer::attachedPlayerCount(), 2);
  std::weak_ptr<TVXVideoPlayer> weakA = a, weakB = b;
  // This is a second strong reference to a or b, so it has to go too before that player can
  // expire.
  detached.reset();
  a.reset();
  b.reset();
  runUntilIdle();
  EXPECT_TRUE(weakA.expired());
  EXPECT_TRUE(weakB.expired());
  // Both players were attached when released, so a count of 0 shows that destruction takes an
  // attached player out of the count.
  EXPECT_EQ(TVXVideoPlayer::attachedPlayerCount(), 0);
}

// A track turned by 90 degrees reports its size turned, in positive numbers; metadata and the
// player view follow the player.
TEST_F(TVXVideoPlayerTest, ARotatedVideoReportsItsAbsoluteSize) {
  server().respond("/rotated.mp4", Response::text(tvx::testing::mediaFile("rotated.mp4"), 200, "video/mp4"));
  std::vector<Value> metadata;
  // No object is given, so the handler hears this notification from any sender, and the single
  // entry expected below also rules out repeats. It writes to a local vector by reference and is
  // therefore removed before the test ends.
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationVideoPlayerMetadataAvailable, nullptr, nullptr,
      [&](const tvx::Notification& n) { metadata.push_back(n.userInfo); });
  auto view = makeView();
  auto player = playerFor(view, "/rotated.mp4");
  ASSERT_TRUE(runUntil([&] { return player->hasPostedCanPlayThrough(); }));
  double density = TVXDevice::sharedInstance()->mainScreenDensity();
  // The 160 by 90 picture is turned, so width and height change places: at a density of 2 the size
  // is 45 by 80 points. A rotation can make one side negative, hence the absolute value.
  EXPECT_DOUBLE_EQ(player->videoSize().width, 90 / density);
  EXPECT_DOUBLE_EQ(player->videoSize().height, 160 / density);
  ASSERT_EQ(metadata.size(), 1u);
  EXPECT_EQ(metadata[0][TVXVideoPlayerMetadataKeyVideoSize],
            Value(tvx::formatString("{%@, %@}", 90 / density, 160 / density)));
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);

  auto playerView = TVXVideoPlayerView::create(tvx::Rect(0, 0, 100, 50));
  playerView->setUpWithPlayer(player);
  ASSERT_NE(playerView->playerLayer(), nullptr);
  EXPECT_EQ(playerView->playerLayer()->player(), player->player());
  playerView->setFrame(tvx::Rect(0, 0, 200, 100));
  // The layer is not resized by its parent here; setFrame has to pass on the new bounds, 200 by
  // 100 from the origin.
  EXPECT_EQ(playerView->playerLayer()->frame(), tvx::Rect(0, 0, 200, 100));
}

// Media-cache facts go to the creative at creation, and a completed caching only when the
// buffer is this player's own.
TEST_F(TVXVideoPlayerTest, CachingCompletedReachesOnlyThePlayerOfItsBuffer) {
  tvx::setSetting(tvx::settings::EnableVideoMetricsVQM, true);
  std::string path = sandboxPath() + "/Library/Caches/own.mp4";
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString(clip), path));
  auto url = *URL::parse(server().urlFor("/clip.mp4"));
  // The buffer is built over a file that already holds the whole clip, with the clip's size as its
  // length, so the first cache event reports a hit that is fully downloaded.
  auto own = TVXResourceBuffer::create(tvx::URLRequest(url), URL::fileURL(path), "video/mp4",
                                       static_cast<int64_t>(clip.size()), false);
  auto configuration = TVXVideoConfiguration::create();
  auto loader = std::make_shared<TVXVideoAssetLoader>(url, own, configuration);
  auto item = TVXAssetLoadingVideoPlayerItem::create(url, loader, configuration, true, true);
  auto view = makeView();
  auto player = TVXVideoPlayer::create(view, item, nullptr, configuration, TVXEventContext::rootContext(), manager);
  // The item is the player's provider and must exist first, so the link back to the player can
  // only be set after creation.
  item->setPlayer(player);
  ASSERT_TRUE(runUntil([&] { return player->hasPostedCanPlayThrough(); }));
  std::string otherPath = sandboxPath() + "/Library/Caches/other.mp4";
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString("x"), otherPath));
  auto other = TVXResourceBuffer::create(tvx::URLRequest(url), URL::fileURL(otherPath), "video/mp4", 1, false);
  auto sender = std::make_shared<tvx::Object>();
  // The two buffers share the request URL, and both notifications have the same sender and cache
  // ID, so only the buffer itself tells them apart. The foreign one goes first: if it were let
  // through, it would take the place of the own event at index 1.
  for (const auto& buffer : {other, own}) {
    TVXPostNotification(TVXNotificationCacheMonitorDidCompleteCaching, sender,
                        Value::dictionary({{TVXCacheMonitorNotificationKeyResourceBuffer, Value(buffer)},
                                           {TVXCacheMonitorNotificationKeyCacheID, "c1"}}));
  }
  runUntilIdle();
  Value events = received(view, "window.vxcache");
  ASSERT_TRUE(events.isArray());
  // One event comes from creation and one from the player's own buffer; a third would mean that
  // the foreign buffer was reported too.
  ASSERT_EQ(events.arrayValue().size(), 2u) << tvx::describeValue(events);
  EXPECT_EQ(events[0]["isWrite"], Value(false));
  EXPECT_EQ(events[0]["vxcacheHit"], Value(true));
  EXPECT_EQ(events[0]["vxcacheDownloaded"], Value(true));
  EXPECT_EQ(events[1]["isWrite"], Value(true));
  EXPECT_EQ(events[1]["vxcacheCacheId"], Value("c1"));
  EXPECT_EQ(events[1]["vxcacheWrittenBytes"], Value(static_cast<int64_t>(clip.size())));
  EXPECT_EQ(events[1]["vxcacheFileName"], Value("own.mp4"));
  Value metadata = received(view, "window.metadata");
  ASSERT_TRUE(metadata.isArray());
  ASSERT_FALSE(metadata.arrayValue().empty());
  // The resolution is in pixels and is not divided by the screen density, unlike videoWidth and
  // videoHeight in the video events.
  EXPECT_EQ(metadata[0]["resolution"], Value("160x90"));
  EXPECT_EQ(metadata[0]["videoMime"], Value("video/mp4"));
}

}  // namespace
