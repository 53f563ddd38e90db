#include "native/TVXAudioVideoManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "diagnostics/TVXEventPosting.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

class TVXAudioVideoManagerTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationApplicationVolumeDidChange, nullptr, nullptr, [this](const tvx::Notification& notification) {
          std::lock_guard lock(mutex);
          senders.push_back(notification.object);
          onMainThread.push_back(tvx::isMainThread());
        });
  }
  void TearDown() override {
    runUntilIdle();
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    PlatformTest::TearDown();
  }
  size_t notificationCount() {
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
  EXPECT_EQ(senders[0], manager);
}

TEST_F(TVXAudioVideoManagerTest, SetsFromManyThreadsEndOnTheLastValueWithOneNotificationPerChange) {
  auto manager = TVXAudioVideoManager::create();
  auto queue = tvx::DispatchQueue::global();
  tvx::DispatchGroup group;
  for (int i = 0; i < 50; ++i) {
    group.async(queue, [manager] { manager->setApplicationVolume(0.25f); });
  }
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
  EXPECT_EQ(recorder.descriptions(),
            (std::vector<std::string>(2, "-[TVXAudioVideoManager setAudioSessionIsApplicationManaged:]")));

  // Made on another thread, the setter runs on the main queue.
  std::shared_ptr<TVXAudioVideoManager> other;
  tvx::DispatchGroup made;
  made.async(tvx::DispatchQueue::global(), [&other] { other = TVXAudioVideoManager::create(); });
  ASSERT_TRUE(made.wait());
  EXPECT_EQ(recorder.descriptions().size(), 2u);
  ASSERT_TRUE(runUntil([&] { return recorder.settle(), recorder.descriptions().size() == 3; }));
  tvx::setSettingValueForKey("api_logging_ratio", tvx::Value());
}

}  // namespace
