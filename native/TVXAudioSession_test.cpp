/*
 * Checks the audio session switches against the platform's change log and its current values. The
 * fixture first sets a session as the app would, and each test then drives the shared
 * TVXAudioSession through switches, restores and resumes. The log lists real changes, so a step
 * that sets a value already held leaves no entry. Since the work is asynchronous, await runs the
 * main queue until the completion came, and changes drains the session's queues before it reads
 * the log.
 */
#include "native/TVXAudioSession.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/TVXSettingsSeam.h"
#include "platform/media/AudioSession.h"
#include "testing/PlatformTest.h"

namespace {

using Log = std::vector<std::string>;

class TVXAudioSessionTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    platform = tvx::AudioSession::sharedInstance();
    // The app's own session.
    ASSERT_TRUE(platform->setCategory(tvx::kAudioSessionCategoryPlayback, tvx::kAudioSessionModeMoviePlayback,
                                      tvx::kAudioSessionCategoryOptionDuckOthers));
    // The log may already hold entries, among them the app's own setup above; counting starts
    // after them.
    base = platform->changeLog().size();
    session = TVXAudioSession::sharedInstance();
  }
  // The platform changes since the app set its session.
  Log changes() {
    session->waitUntilIdleForTesting();
    auto log = platform->changeLog();
    Log recent(log.begin() + static_cast<long>(base), log.end());
    // Moves the start forward, so the next call returns just the entries added after this one.
    base = log.size();
    return recent;
  }
  // Runs the call and waits for its completion; the error it got.
  tvx::ErrorRef await(const std::function<void(TVXAudioSession::Completion)>& call) {
    bool done = false;
    tvx::ErrorRef error;
    call([&](const tvx::ErrorRef& e) {
      // The tests that use this helper pass no queue, and the completion then has to arrive on the
      // main queue.
      EXPECT_TRUE(tvx::isMainThread());
      error = e;
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return error;
  }
  void expectAppSession() {
    EXPECT_EQ(platform->category(), tvx::kAudioSessionCategoryPlayback);
    EXPECT_EQ(platform->mode(), tvx::kAudioSessionModeMoviePlayback);
    EXPECT_EQ(platform->categoryOptions(), uint64_t{tvx::kAudioSessionCategoryOptionDuckOthers});
  }

  std::shared_ptr<tvx::AudioSession> platform;
  std::shared_ptr<TVXAudioSession> session;
  size_t base = 0;
};

TEST_F(TVXAudioSessionTest, SwitchesSaveTheAppsSessionOnceAndRestoreBringsItBack) {
  EXPECT_EQ(await([&](auto done) { session->setMixable(false, nullptr, done); }), nullptr);
  EXPECT_EQ(changes(), (Log{"category AVAudioSessionCategorySoloAmbient 0", "mode AVAudioSessionModeDefault", "active 1"}));
  // Mode and activation already hold from the first switch, so the category is the one entry.
  EXPECT_EQ(await([&](auto done) { session->setMixable(true, nullptr, done); }), nullptr);
  EXPECT_EQ(changes(), (Log{"category AVAudioSessionCategoryAmbient 1"}));
  session->restoreState();
  EXPECT_EQ(changes(), (Log{"category AVAudioSessionCategoryPlayback 2", "mode AVAudioSessionModeMoviePlayback"}));
  expectAppSession();
  session->restoreState();  // nothing saved any more
  EXPECT_TRUE(changes().empty());

  // Disabled, nothing changes and a saved session is forgotten.
  EXPECT_EQ(await([&](auto done) { session->setMixable(false, nullptr, done); }), nullptr);
  // Drops the entries of the switch, so the checks below see just what happens once disabled.
  changes();
  session->disable();
  // The completion still comes, with no error, although the session is left alone.
  EXPECT_EQ(await([&](auto done) { session->setMixable(true, nullptr, done); }), nullptr);
  session->restoreState();
  EXPECT_TRUE(changes().empty());
  session->enable();
  session->restoreState();
  EXPECT_TRUE(changes().empty());
  // Enabling again does not bring the forgotten session back: the category stays where the last
  // switch left it.
  EXPECT_EQ(platform->category(), tvx::kAudioSessionCategorySoloAmbient);
}

TEST_F(TVXAudioSessionTest, TheOtherAppsAudioResumesOnlyWhenTheSDKSilencedIt) {
  EXPECT_EQ(await([&](auto done) { session->resumeBackgroundAppAudioIfInterrupted(nullptr, done); }), nullptr);
  EXPECT_TRUE(changes().empty());

  // With other audio playing, the switch to solo ambient notes the interruption, and its
  // activation stops that audio.
  platform->setOtherAudioPlayingForTesting(true);
  EXPECT_EQ(await([&](auto done) { session->setMixable(false, nullptr, done); }), nullptr);
  EXPECT_FALSE(platform->isOtherAudioPlaying());
  changes();
  auto queue = tvx::DispatchQueue::create("test.audio", tvx::DispatchQueue::Type::Serial);
  std::atomic<bool> done{false};
  session->resumeBackgroundAppAudioIfInterrupted(queue, [&](const tvx::ErrorRef& error) {
    EXPECT_EQ(tvx::DispatchQueue::current(), queue);
    EXPECT_EQ(error, nullptr);
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done.load(); }));
  // The mode is already the default one, so it adds no entry. Ambient comes here without
  // mix-with-others, hence the 0.
  EXPECT_EQ(changes(), (Log{"category AVAudioSessionCategoryAmbient 0", "active 0"}));
  EXPECT_TRUE(platform->isOtherAudioPlaying());
  // Once only.
  EXPECT_EQ(await([&](auto done) { session->resumeBackgroundAppAudioIfInterrupted(nullptr, done); }), nullptr);
  EXPECT_TRUE(changes().empty());
}

TEST_F(TVXAudioSessionTest, FailedStepsReachTheCompletionAndRestoreMayDeactivateFirst) {
  // The interruption makes activation fail while category and mode still change; the app's session
  // was saved before that, so the restore below works.
  platform->beginInterruptionForTesting();
  auto error = await([&](auto done) { session->setMixable(false, nullptr, done); });
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), tvx::kAudioSessionErrorCannotInterruptOthers);
  platform->endInterruptionForTesting(false);
  session->restoreState();
  changes();
  expectAppSession();

  // An app that plays solo ambient while the other app's audio plays: the restore first lets
  // the other app go on when the setting asks for it.
  ASSERT_TRUE(platform->setCategory(tvx::kAudioSessionCategorySoloAmbient, 0));
  platform->setOtherAudioPlayingForTesting(true);
  tvx::setSetting(tvx::settings::AudioSessionDeactivationEnabled, true);
  ASSERT_TRUE(platform->setActive(true));
  // Activating solo ambient stopped the other audio, so it is set playing again; otherwise the
  // restore would skip its deactivation.
  platform->setOtherAudioPlayingForTesting(true);
  changes();
  EXPECT_EQ(await([&](auto done) { session->setMixable(true, nullptr, done); }), nullptr);
  session->restoreState();
  // The saved mode is still movie playback, because the setCategory call above gave a category and
  // options but no mode.
  EXPECT_EQ(changes(), (Log{"category AVAudioSessionCategoryAmbient 1", "mode AVAudioSessionModeDefault", "active 0",
                            "category AVAudioSessionCategorySoloAmbient 0", "mode AVAudioSessionModeMoviePlayback"}));
}

}  // namespace
