/*
 * Tests the manager in two parts: the volume and mute state with its notifications, and the
 * handling of players. The first fixture records each volume notification with its sender and
 * thread. The second sets a session as the app would, drives fake players through will-change and
 * did-change reports, and compares the delegate's calls, the ID sets and the platform session.
 * Work passes through the main queue, global queues and the session's own queues, so the helpers
 * let these run dry before a check.
 */
#include "TavrixMobileAds/TVXAudioVideoManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "diagnostics/TVXEventPosting.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "testing/EventRecorder.h"
#include "native/TVXAudioSession.h"
#include "platform/media/AudioSession.h"
#include "testing/PlatformTest.h"

namespace {

class TVXAudioVideoManagerTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationApplicationVolumeDidChange, nullptr, nullptr, [this](const tvx::Notification& notification) {
          // Notifications arrive on a global queue's thread while the test thread reads the lists.
          std::lock_guard lock(mutex);
          senders.push_back(notification.object);
          onMainThread.push_back(tvx::isMainThread());
        });
  }
  void TearDown() override {
    // Lets notifications already posted arrive while the observer and the lists still exist.
    runUntilIdle();
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    PlatformTest::TearDown();
  }
  size_t notificationCount() {
    // The post is asynchronous, so counting without this could miss the last change.
    runUntilIdle();
    std::lock_guard lock(mutex);
    return senders.size();
  }

  tvx::NotificationObserverTokenRef token;
  std::mutex mutex;
  std::vector<tvx::ObjectRef> senders;
  std::vector<bool> onMainThread;
};

TEST_F(TVXAudioVideoManagerTest, VolumeAndMuteNotifyOnlyOnChange) {
  auto sender = std::make_shared<tvx::Object>();
  auto manager = TVXAudioVideoManager::create(sender);
  EXPECT_EQ(manager->applicationVolume(), 1.0f);
  EXPECT_FALSE(manager->applicationMuted());

  struct Step {
    const char* what;
    bool isVolume;
    float volume;
    bool muted;
    size_t notifications;  // in all, after the step
  };
  // The steps build on each other: 0.5, 2.0, -1.0 and NaN are four changes from the default 1.0,
  // then mute and unmute make six. Repeats add nothing.
  const Step steps[] = {
      {"default volume again", true, 1.0f, false, 0},
      {"new volume", true, 0.5f, false, 1},
      {"same volume", true, 0.5f, false, 1},
      {"no range check", true, 2.0f, false, 2},
      {"negative kept as well", true, -1.0f, false, 3},
      {"NaN is a change once", true, std::nanf(""), false, 4},
      {"NaN again", true, std::nanf(""), false, 4},
      {"default mute again", false, 0, false, 4},
      {"mute", false, 0, true, 5},
      {"mute again", false, 0, true, 5},
      {"unmute", false, 0, false, 6},
  };
  for (const Step& step : steps) {
    if (step.isVolume) {
      manager->setApplicationVolume(step.volume);
      float read = manager->applicationVolume();  // a read after a set sees it
      // NaN is not equal to itself, so it needs its own check.
      if (std::isnan(step.volume)) {
        EXPECT_TRUE(std::isnan(read)) << step.what;
      } else {
        EXPECT_EQ(read, step.volume) << step.what;
      }
    } else {
      manager->setApplicationMuted(step.muted);
      EXPECT_EQ(manager->applicationMuted(), step.muted) << step.what;
    }
    EXPECT_EQ(notificationCount(), step.notifications) << step.what;
  }
  std::lock_guard lock(mutex);
  for (size_t i = 0; i < senders.size(); ++i) {
    EXPECT_EQ(senders[i], sender);
    EXPECT_FALSE(onMainThread[i]);  // posted from a global queue
  }
}

TEST_F(TVXAudioVideoManagerTest, WithoutSenderTheManagerCarriesTheNotification) {
  auto manager = TVXAudioVideoManager::create();
  manager->setApplicationMuted(true);
  ASSERT_EQ(notificationCount(), 1u);
  std::lock_guard lock(mutex);
  // The recorded object is the manager itself, as create got no sender.
  EXPECT_EQ(senders[0], manager);
}

TEST_F(TVXAudioVideoManagerTest, SetsFromManyThreadsEndOnTheLastValueWithOneNotificationPerChange) {
  auto manager = TVXAudioVideoManager::create();
  auto queue = tvx::DispatchQueue::global();
  tvx::DispatchGroup group;
  // Whichever set runs first changes 1.0 to 0.25; the other 49 find 0.25 already there and post
  // nothing.
  for (int i = 0; i < 50; ++i) {
    group.async(queue, [manager] { manager->setApplicationVolume(0.25f); });
  }
  // When the group is done, all sets are on the manager's serial queue, so the read below comes
  // after them.
  ASSERT_TRUE(group.wait(tvx::kDispatchTimeForever));
  EXPECT_EQ(manager->applicationVolume(), 0.25f);
  EXPECT_EQ(notificationCount(), 1u);
}

TEST_F(TVXAudioVideoManagerTest, CreationMarksTheSessionNotAppManagedThroughThePublicSetter) {
  tvx::testing::EventRecorder recorder({TVXNotificationApplicationDidCallPublicAPI});
  tvx::setSettingValueForKey("api_logging_ratio", 1.0);
  auto manager = TVXAudioVideoManager::create();
  EXPECT_FALSE(manager->audioSessionIsApplicationManaged());
  manager->setAudioSessionIsApplicationManaged(true);
  EXPECT_TRUE(manager->audioSessionIsApplicationManaged());
  recorder.settle();
  // One entry comes from create, which calls the setter at once on the main thread, and one from
  // the explicit call above.
  EXPECT_EQ(recorder.descriptions(),
            (std::vector<std::string>(2, "-[TVXAudioVideoManager setAudioSessionIsApplicationManaged:]")));

  // Made on another thread, the setter runs on the main queue.
  std::shared_ptr<TVXAudioVideoManager> other;
  tvx::DispatchGroup made;
  made.async(tvx::DispatchQueue::global(), [&other] { other = TVXAudioVideoManager::create(); });
  ASSERT_TRUE(made.wait());
  // The main thread was blocked in the wait, so the setter queued there has not run and the count
  // is still two.
  EXPECT_EQ(recorder.descriptions().size(), 2u);
  // Running the main queue lets that setter run, which adds the third entry.
  ASSERT_TRUE(runUntil([&] { return recorder.settle(), recorder.descriptions().size() == 3; }));
  tvx::setSettingValueForKey("api_logging_ratio", tvx::Value());
}

// A player as the manager sees it: it records its momentary pauses.
class FakePlayer : public TVXAudioVideoManagedPlayer {
 public:
  explicit FakePlayer(std::string id) : id_(std::move(id)) {}
  std::string playerID() const override { return id_; }
  // Runs the block at once and counts the resume apart from the pause, so a test sees whether the
  // player was allowed to go on.
  void momentarilyPauseAndExecuteBlock(std::function<void(std::function<void()> resume)> block) override {
    ++pauses;
    block([this] { ++resumes; });
  }
  int pauses = 0;
  int resumes = 0;

 private:
  std::string id_;
};

class RecordingDelegate : public TVXAudioVideoManagerDelegate {
 public:
  // Answers yes to every selector, so no call is held back and the list shows the full order.
  bool respondsToSelector(std::string_view) const override { return true; }
  void audioVideoManagerWillPlayVideo(const std::shared_ptr<TVXAudioVideoManager>&) override { calls.push_back("willPlayVideo"); }
  void audioVideoManagerWillPlayAudio(const std::shared_ptr<TVXAudioVideoManager>&) override { calls.push_back("willPlayAudio"); }
  void audioVideoManagerDidStopPlayingAudio(const std::shared_ptr<TVXAudioVideoManager>&) override { calls.push_back("didStopAudio"); }
  void audioVideoManagerDidPauseAllVideo(const std::shared_ptr<TVXAudioVideoManager>&) override { calls.push_back("didPauseAllVideo"); }
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class AudioVideoManagerPlayersTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    platform = tvx::AudioSession::sharedInstance();
    ASSERT_TRUE(platform->setCategory(tvx::kAudioSessionCategoryPlayback, tvx::kAudioSessionModeMoviePlayback, 0));
    manager = TVXAudioVideoManager::create();
    // The manager holds its delegate weakly; the fixture's member keeps it alive.
    manager->setDelegate(delegate);
  }
  // A player's will-change step followed, once its completion ran, by its did-change report.
  void change(const std::shared_ptr<FakePlayer>& player, bool playing, bool muted, bool userInitiated = true) {
    bool done = false;
    manager->playerWillChangeStateToPlaying(player, playing, muted, userInitiated, nullptr, [&] {
      EXPECT_TRUE(tvx::isMainThread());
      done = true;
    });
    // The did-change report has to wait for the completion, as with a player that starts once it
    // may.
    ASSERT_TRUE(runUntil([&] { return done; }));
    manager->playerDidChangeStateToPlaying(player, playing, muted, userInitiated);
    settle();
  }
  void settle() {
    ASSERT_TRUE(runUntilIdle());
    // Main queue work can queue session changes, so the session is drained after it.
    TVXAudioSession::sharedInstance()->waitUntilIdleForTesting();
  }
  // Empties the list as well, so each check sees the calls since the previous one.
  Calls takeCalls() { return std::exchange(delegate->calls, {}); }

  std::shared_ptr<tvx::AudioSession> platform;
  std::shared_ptr<TVXAudioVideoManager> manager;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(AudioVideoManagerPlayersTest, FirstSoundTakesTheSessionAndTheLastStopGivesItBack) {
  auto first = std::make_shared<FakePlayer>("p1");
  change(first, true, false);
  // The sets were empty and the player is unmuted, so it is both the first video and the first
  // sound.
  EXPECT_EQ(takeCalls(), (Calls{"willPlayVideo", "willPlayAudio"}));
  EXPECT_EQ(platform->category(), tvx::kAudioSessionCategorySoloAmbient);
  EXPECT_EQ(manager->playerIDsPlayingUserInitiatedSound(), std::set<std::string>{"p1"});

  // A second, muted video changes neither the session nor tells the delegate.
  auto second = std::make_shared<FakePlayer>("p2");
  // Taken after the first switch; an equal size later shows that the muted video caused no
  // platform change.
  const auto logSize = platform->changeLog().size();
  change(second, true, true);
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(platform->changeLog().size(), logSize);
  EXPECT_EQ(manager->playerIDsPlayingVideo(), (std::set<std::string>{"p1", "p2"}));

  // The sound stops: the silent video that is left keeps a mixable session.
  change(first, false, false);
  // Sounds go from one to none while p2 still plays, so the end of the audio is reported but not
  // of all video.
  EXPECT_EQ(takeCalls(), (Calls{"didStopAudio"}));
  EXPECT_EQ(platform->category(), tvx::kAudioSessionCategoryAmbient);
  // p2 is the one video left, so it is paused for the resume step. No other app was interrupted,
  // so that step changes nothing and the category stays ambient.
  EXPECT_EQ(second->pauses, 1);
  EXPECT_EQ(second->resumes, 1);

  // The last video goes without reporting that it stopped: the app's session comes back.
  manager->playerWillDealloc("p2");
  settle();
  EXPECT_EQ(takeCalls(), (Calls{"didPauseAllVideo"}));
  EXPECT_EQ(platform->category(), tvx::kAudioSessionCategoryPlayback);
  EXPECT_EQ(platform->mode(), tvx::kAudioSessionModeMoviePlayback);
  EXPECT_TRUE(manager->playerIDsPlayingVideo().empty());
}

TEST_F(AudioVideoManagerPlayersTest, AnAppManagedSessionIsLeftAloneUnlessTheSettingSaysOtherwise) {
  manager->setAudioSessionIsApplicationManaged(true);
  const auto logSize = platform->changeLog().size();
  auto player = std::make_shared<FakePlayer>("p");
  change(player, true, false);
  EXPECT_EQ(takeCalls(), (Calls{"willPlayVideo", "willPlayAudio"}));
  change(player, false, false);
  // The single player was both the last sound and the last video, so both calls come, audio first.
  EXPECT_EQ(takeCalls(), (Calls{"didStopAudio", "didPauseAllVideo"}));
  // The delegate was told all along, yet the disabled session made no platform change.
  EXPECT_EQ(platform->changeLog().size(), logSize);

  // With the setting off, unmuted video takes the session although the app manages it.
  tvx::setSetting(tvx::settings::PublisherUnmutedVideoAudioCategoryControlEnabled, false);
  change(player, true, false);
  EXPECT_EQ(platform->category(), tvx::kAudioSessionCategorySoloAmbient);
  change(player, false, false);
  // Stopping the sound restores the app's category before the session is disabled again.
  EXPECT_EQ(platform->category(), tvx::kAudioSessionCategoryPlayback);
}

TEST_F(AudioVideoManagerPlayersTest, CompletionsRunOnceOnTheirQueueAlsoWithoutAChange) {
  auto queue = tvx::DispatchQueue::create("test.player", tvx::DispatchQueue::Type::Serial);
  auto player = std::make_shared<FakePlayer>("p");
  // The completions run on the test queue while this thread polls, so the counter and the flag are
  // atomic.
  std::atomic<int> runs{0};
  std::atomic<bool> onQueue{true};
  auto completion = [&] {
    ++runs;
    if (tvx::DispatchQueue::current() != queue) onQueue = false;
  };
  manager->playerWillChangeStateToPlaying(player, false, false, true, queue, completion);  // a pause
  manager->playerWillChangeStateToPlaying(player, true, false, true, queue, completion);   // takes the session
  // The step before already put p in the video and sound sets, so another sound the user did not
  // start finds the session as it needs it.
  manager->playerWithIDWillChangeStateToPlaying("other", true, false, false, queue, completion);  // no change needed
  ASSERT_TRUE(runUntil([&] { return runs == 3; }));
  settle();
  // Checked again after everything has settled, so a completion that ran twice would show.
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(onQueue);
  // The pause and the second sound tell the delegate nothing; both calls come from the start of p.
  EXPECT_EQ(takeCalls(), (Calls{"willPlayVideo", "willPlayAudio"}));
}

}  // namespace
