/*
 * Checks playback end to end, with media that comes from a test server, from an in-memory resource
 * loader or from a file. The tests wait with runUntil until the media state they need is there,
 * then switch to mock time and move playback with advance, so that positions can be compared
 * closely. Notification counters are set up before play so that nothing sent during playback is
 * missed. Several tests drain the main queue before they look at what callbacks recorded. The last
 * two tests turn to the layer's geometry and to the audio session's effect on players.
 */
#include "platform/media/Player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/media/AudioSession.h"
#include "platform/media/PlayerLayer.h"
#include "testing/AdServerTest.h"
#include "testing/media/MediaFiles.h"

namespace tvx {
namespace {

using adserver::Response;

// Counts an item's notifications on the default centre.
struct ItemNotifications {
  explicit ItemNotifications(const std::shared_ptr<PlayerItem>& item) {
    for (const char* name : {kPlayerItemDidPlayToEndTimeNotification, kPlayerItemPlaybackStalledNotification,
                             kPlayerItemFailedToPlayToEndTimeNotification}) {
      // The callback holds `this`, so the counter has to stay where it was built until its
      // destructor has removed the tokens; a copy would leave the observers writing to the first
      // object.
      tokens.push_back(NotificationCenter::defaultCenter()->addObserver(name, item, nullptr, [this](const Notification& n) {
        names.push_back(n.name);
        if (n.name == kPlayerItemFailedToPlayToEndTimeNotification) {
          // Only the failure notification is asked for an error, so `error` stays null after a
          // normal end or a stall.
          error = n.userInfo[kPlayerItemFailedToPlayToEndTimeErrorKey].objectAs<Error>();
        }
      }));
    }
  }
  ~ItemNotifications() {
    for (auto& t : tokens) NotificationCenter::defaultCenter()->removeObserver(t);
  }
  size_t count(const char* name) const { return static_cast<size_t>(std::count(names.begin(), names.end(), name)); }
  std::vector<NotificationObserverTokenRef> tokens;
  std::vector<std::string> names;
  ErrorRef error;
};

class PlayerTest : public testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    clip = testing::mediaFile("clip.mp4");
    // Sizes and offsets in the tests are worked out from the clip's length, so an empty clip stops
    // the test here.
    ASSERT_FALSE(clip.empty());
  }

  std::shared_ptr<PlayerItem> itemFor(const std::string& path) {
    return PlayerItem::createWithURL(*URL::parse(server().urlFor(path)));
  }
  // Plays `item` on mock time once its first bytes are in.
  std::shared_ptr<Player> playerFor(const std::shared_ptr<PlayerItem>& item, bool autoWait = true) {
    auto player = Player::create();
    player->setAutomaticallyWaitsToMinimizeStalling(autoWait);
    player->replaceCurrentItemWithPlayerItem(item);
    // A failed item ends this wait as well as a ready one, which is why tests that need a playable
    // item assert ReadyToPlay afterwards. EXPECT is used because gtest's ASSERT cannot return from
    // a function that yields a value.
    EXPECT_TRUE(runUntil([&] { return item->status() != PlayerItem::Status::Unknown; }));
    return player;
  }
  double now(const std::shared_ptr<Player>& player) { return player->currentTime().seconds(); }

  std::string clip;
};

TEST_F(PlayerTest, PlaysAWholeFileOnMockTimeWithRateVolumeObserversAndEnd) {
  server().respond("/clip.mp4", Response::text(clip, 200, "video/mp4"));
  auto item = itemFor("/clip.mp4");
  auto player = playerFor(item);
  ASSERT_EQ(item->status(), PlayerItem::Status::ReadyToPlay);
  // With the whole file buffered before the clock is replaced, playback cannot run short of data,
  // and the stall count checked at the end can be zero.
  ASSERT_TRUE(runUntil([&] { return item->isPlaybackBufferFull(); }));
  useMockTime();
  EXPECT_NEAR(item->duration().seconds(), 4.0, 0.05);
  EXPECT_EQ(item->presentationSize(), (Size{160, 90}));
  EXPECT_EQ(item->tracks().size(), 2u);
  EXPECT_TRUE(item->isPlaybackLikelyToKeepUp());
  EXPECT_EQ(item->accessLog()[0].numberOfBytesTransferred, static_cast<int64_t>(clip.size()));

  std::vector<double> ticks;
  int boundary = 0;
  // The interval is 1/2 s, so one second of play at rate 1 gives ticks at 0, 0.5 and 1.0.
  player->addPeriodicTimeObserverForInterval(MediaTime::make(1, 2), nullptr, [&](MediaTime t) { ticks.push_back(t.seconds()); });
  player->addBoundaryTimeObserverForTimes({MediaTime::make(3, 1)}, nullptr, [&] { ++boundary; });
  ItemNotifications notes(item);

  player->play();
  EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Playing);
  advance(1.0);
  drainMainQueue();
  EXPECT_NEAR(now(player), 1.0, 1e-6);
  EXPECT_GE(ticks.size(), 3u);  // at the start, 0.5 and 1.0
  EXPECT_NEAR(ticks.back(), 1.0, 1e-6);

  player->setRate(2.0f);
  // Volume is held to at most 1, so 1.5 reads back as 1.0; muting is a separate flag and leaves
  // that value alone.
  player->setVolume(1.5f);
  player->setMuted(true);
  EXPECT_EQ(player->volume(), 1.0f);
  EXPECT_TRUE(player->isMuted());
  player->setRate(-1.0f);  // no reverse play
  EXPECT_EQ(player->rate(), 2.0f);
  // 0.75 s at rate 2 adds 1.5 s to the position of 1.0, which gives 2.5.
  advance(0.75);
  EXPECT_NEAR(now(player), 2.5, 1e-6);
  player->pause();
  // The clock runs on while the player is paused, but the position must not. At 2.5 it is still
  // short of the boundary at 3, so that observer has not fired.
  advance(5.0);
  EXPECT_NEAR(now(player), 2.5, 1e-6);
  EXPECT_EQ(boundary, 0);

  player->play();
  // Only about 1.5 s of media is left, so ten seconds carry playback over the boundary once and on
  // to the end, where the position stops at the duration and the player pauses itself.
  advance(10.0);
  drainMainQueue();
  EXPECT_NEAR(now(player), item->duration().seconds(), 1e-6);
  EXPECT_EQ(boundary, 1);
  EXPECT_EQ(notes.count(kPlayerItemDidPlayToEndTimeNotification), 1u);
  EXPECT_EQ(notes.count(kPlayerItemPlaybackStalledNotification), 0u);
  EXPECT_EQ(player->rate(), 0.0f);
  EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Paused);
}

TEST_F(PlayerTest, ASlowBodyStallsPlaybackUntilItsBytesArriveAndASeekAsksForARange) {
  server().respond("/slow.mp4", Response::paced(clip, clip.size() * 2 / 5, 1.5, "video/mp4"));
  auto item = itemFor("/slow.mp4");
  auto player = playerFor(item);
  ASSERT_EQ(item->status(), PlayerItem::Status::ReadyToPlay);
  // At least the first two fifths of the body must be in before the clock changes, or playback
  // might have nothing to start from.
  ASSERT_TRUE(runUntil([&] { return item->asset()->bytesTransferred() >= static_cast<int64_t>(clip.size() * 2 / 5); }));
  runUntilIdle();
  useMockTime();
  ItemNotifications notes(item);
  std::vector<std::string> changes;
  for (const char* key : {"playbackBufferEmpty", "playbackLikelyToKeepUp"}) {
    // The key is captured by value because the loop variable is gone by the time the observer
    // runs; `changes` outlives the loop and can be held by reference.
    item->addValueObserver(key, [&changes, key] { changes.push_back(key); });
  }

  player->play();
  // Four seconds are asked of a clip that is only partly there. Two fifths of 4 s would be 1.6 s
  // if the bytes were spread evenly over time; the bounds of 0.5 and 3 leave room for their not
  // being so.
  advance(4.0);
  double stalledAt = now(player);
  EXPECT_GT(stalledAt, 0.5);
  EXPECT_LT(stalledAt, 3.0);
  EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate);
  EXPECT_EQ(player->reasonForWaitingToPlay(), std::optional<std::string>(kPlayerWaitingToMinimizeStallsReason));
  EXPECT_EQ(player->rate(), 1.0f);  // waiting keeps the rate
  EXPECT_TRUE(item->isPlaybackBufferEmpty());
  EXPECT_FALSE(item->isPlaybackLikelyToKeepUp());
  EXPECT_EQ(notes.count(kPlayerItemPlaybackStalledNotification), 1u);
  EXPECT_FALSE(changes.empty());

  // The rest arrives: playback goes on by itself and reaches the end.
  ASSERT_TRUE(runUntil([&] { return item->isPlaybackBufferFull(); }));
  EXPECT_EQ(player->timeControlStatus(), Player::TimeControlStatus::Playing);
  // Five seconds is more than the whole clip lasts, so the end is reached from wherever playback
  // stalled.
  advance(5.0);
  EXPECT_NEAR(now(player), item->duration().seconds(), 1e-6);
  EXPECT_EQ(notes.count(kPlayerItemDidPlayToEndTimeNotification), 1u);

  // A seek into media that is not there asks for the bytes from there on.
  server().clearRequests();
  // A new item starts with its own loading state; the first one already holds the whole file and
  // would have no reason to ask for a range.
  auto later = itemFor("/slow.mp4");
  auto second = playerFor(later);
  second->seekToTime(MediaTime::make(35, 10));
  ASSERT_TRUE(runUntil([&] {
    // An opening request may carry "bytes=0-" or no Range at all, so only a different range shows
    // that the seek caused a request of its own.
    for (const auto& r : server().requestsForPath("/slow.mp4")) {
      auto range = r.header("Range");
      if (range && *range != "bytes=0-") return true;
    }
    return false;
  }));
  // 35/10 is 3.5 s. The emptiness test comes first because it guards the index, and the first
  // loaded range must be the one that holds the target.
  ASSERT_TRUE(runUntil([&] { return !later->loadedTimeRanges().empty() && later->loadedTimeRanges()[0].containsTime(MediaTime::make(35, 10)); }));
}

TEST_F(PlayerTest, ATruncatedBodyPlaysWhatCameAndThenFailsTheItem) {
  Response cut = Response::paced(clip, 8 * 1024, 0.01, "video/mp4");
  cut.fault = Response::Fault::TruncateBody;
  // The body breaks off after half of the clip's bytes, so the start is playable but the end never
  // comes.
  cut.sentBytes = clip.size() / 2;
  server().respond("/cut.mp4", cut);
  auto item = itemFor("/cut.mp4");
  auto player = playerFor(item, /*autoWait=*/false);
  ASSERT_EQ(item->status(), PlayerItem::Status::ReadyToPlay) << (item->error() ? item->error()->description() : "");
  // Loading must have ended in an error before play starts. Running out of media is then a failure
  // of the item and not a stall that later bytes could mend.
  ASSERT_TRUE(runUntil([&] { return item->asset()->state().loadError != nullptr; }));
  runUntilIdle();
  EXPECT_GE(server().requestCount("/cut.mp4"), 2u);  // the broken transfer was resumed once
  useMockTime();
  ItemNotifications notes(item);
  player->play();
  advance(5.0);
  // Half of a 4 s clip is about 2 s; the bounds allow a second either way because bytes and time
  // do not run evenly.
  EXPECT_GT(now(player), 1.0);
  EXPECT_LT(now(player), 3.0);
  EXPECT_EQ(item->status(), PlayerItem::Status::Failed);
  ASSERT_NE(item->error(), nullptr);
  EXPECT_EQ(item->error()->domain(), kMediaErrorDomain);
  // The failure notification takes the place of the normal end notification; an item sends one or
  // the other here, not both.
  EXPECT_EQ(notes.count(kPlayerItemFailedToPlayToEndTimeNotification), 1u);
  EXPECT_EQ(notes.count(kPlayerItemDidPlayToEndTimeNotification), 0u);
  EXPECT_EQ(player->rate(), 0.0f);
}

TEST_F(PlayerTest, WithoutWaitingAStallDropsTheRateAndSeeksReplaceEachOther) {
  server().respond("/slow.mp4", Response::paced(clip, clip.size() / 2, 1.5, "video/mp4"));
  auto item = itemFor("/slow.mp4");
  auto player = playerFor(item, /*autoWait=*/false);
  ASSERT_EQ(item->status(), PlayerItem::Status::ReadyToPlay);
  useMockTime();
  int rateChanges = 0;
  // The observer is added after the player is set up, so it counts just two changes: play raises
  // the rate from 0 to 1 and the stall drops it back to 0.
  player->addValueObserver("rate", [&] { ++rateChanges; });
  player->play();
  advance(4.0);
  EXPECT_EQ(player->rate(), 0.0f);  // the stall paused it
  EXPECT_EQ(rateChanges, 2);
  EXPECT_LT(now(player), 4.0);

  std::vector<bool> finished;
  // The second seek overtakes the first, whose handler is then told false while the second is told
  // true. The handlers are looked at only after the main queue is drained, and the position is the
  // second target, 1/2 s.
  player->seekToTime(MediaTime::make(1, 1), [&](bool f) { finished.push_back(f); });
  player->seekToTime(MediaTime::make(1, 2), [&](bool f) { finished.push_back(f); });
  drainMainQueue();
  EXPECT_EQ(finished, (std::vector<bool>{false, true}));
  EXPECT_NEAR(now(player), 0.5, 1e-6);
  player->seekToTime(MediaTime::make(100, 1));
  EXPECT_NEAR(now(player), item->duration().seconds(), 1e-6);  // clamped to the item
}

// Serves one file from memory through the resource loader, in two parts per request.
class MemoryLoader : public AssetResourceLoaderDelegate {
 public:
  explicit MemoryLoader(std::string bytes) : bytes_(std::move(bytes)) {}
  bool shouldWaitForLoadingOfRequestedResource(const std::shared_ptr<AssetResourceLoader>&,
                                               const std::shared_ptr<AssetResourceLoadingRequest>& request) override {
    // Returning false turns down addresses of other schemes before anything is recorded or
    // answered.
    if (request->request().url().rfind("memory:", 0) != 0) return false;
    {
      // The delegate is called on the loader's queue while the test reads the list from its own
      // thread. The lock covers only the list and is released before the request is answered.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // Only a request that asks for content information gets it; for others the pointer is null and
    // the answer is data alone.
    if (auto info = request->contentInformationRequest()) {
      info->setContentType("public.mpeg-4");
      info->setContentLength(static_cast<int64_t>(bytes_.size()));
      info->setByteRangeAccessSupported(true);
    }
    auto data = request->dataRequest();
    // The end is cut to the file's size, so a request reaching past it gets what exists. For
    // offset 0 and length 2, `end` is 2 and `middle` is 1, which makes two parts of one byte each.
    int64_t end = std::min<int64_t>(static_cast<int64_t>(bytes_.size()), data->requestedOffset() + data->requestedLength());
    int64_t offset = data->requestedOffset();
    int64_t middle = offset + (end - offset) / 2;
    data->respondWithData(Data(bytes_.data() + offset, static_cast<size_t>(middle - offset)));
    data->respondWithData(Data(bytes_.data() + middle, static_cast<size_t>(end - middle)));
    // All the data is handed over before the request is finished, and both happen before this call
    // returns.
    request->finishLoading();
    return true;
  }
  std::vector<std::shared_ptr<AssetResourceLoadingRequest>> requests() const {
    // The list is copied under the lock, so the caller can index its copy while new requests are
    // still being added.
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::string bytes_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<AssetResourceLoadingRequest>> requests_;
};

TEST_F(PlayerTest, ACustomSchemeIsFedByTheResourceLoaderDelegate) {
  auto loader = std::make_shared<MemoryLoader>(clip);
  auto asset = URLAsset::create(*URL::parse("memory://video/clip"));
  // The delegate is in place before any value is asked for, since nothing else can serve this
  // scheme.
  asset->resourceLoader()->setDelegate(loader, DispatchQueue::create("test.loader"));
  std::atomic<bool> keysLoaded{false};  // set on a global queue
  asset->loadValuesAsynchronouslyForKeys({"duration", "tracks"}, [&] { keysLoaded = true; });
  ASSERT_TRUE(runUntil([&] { return keysLoaded.load(); }));
  EXPECT_EQ(asset->statusOfValueForKey("duration"), KeyValueStatus::Loaded);
  EXPECT_NEAR(asset->duration().seconds(), 4.0, 0.05);
  EXPECT_EQ(asset->tracksWithMediaType(kMediaTypeVideo).size(), 1u);
  EXPECT_EQ(asset->contentLength(), static_cast<int64_t>(clip.size()));
  EXPECT_EQ(asset->contentType(), "public.mpeg-4");

  // The container reads from the first part of the second request's bytes; wait for its end.
  ASSERT_TRUE(runUntil([&] { return loader->requests().size() >= 2 && loader->requests()[1]->isFinished(); }));
  auto first = loader->requests()[0];
  ASSERT_NE(first->contentInformationRequest(), nullptr);
  EXPECT_EQ(first->dataRequest()->requestedOffset(), 0);
  // The first request is a probe of two bytes that brings the content information; the second
  // needs none and reads from its offset to the end of the resource.
  EXPECT_EQ(first->dataRequest()->requestedLength(), 2);
  auto second = loader->requests()[1];
  EXPECT_EQ(second->contentInformationRequest(), nullptr);
  EXPECT_TRUE(second->dataRequest()->requestsAllDataToEndOfResource());
  EXPECT_TRUE(second->isFinished());

  auto item = PlayerItem::createWithAsset(asset);
  auto player = playerFor(item);
  ASSERT_TRUE(runUntil([&] { return item->isPlaybackBufferFull(); }));
  useMockTime();
  ItemNotifications notes(item);
  player->play();
  advance(4.5);
  EXPECT_EQ(notes.count(kPlayerItemDidPlayToEndTimeNotification), 1u);

  // A scheme nobody serves fails the asset.
  auto orphan = URLAsset::create(*URL::parse("nobody://video/x"));
  std::atomic<bool> done{false};
  orphan->loadValuesAsynchronouslyForKeys({"duration"}, [&] { done = true; });
  // The completion handler runs after a failure too, so it says only that loading is over; the
  // key's status tells how it went.
  ASSERT_TRUE(runUntil([&] { return done.load(); }));
  ErrorRef error;
  EXPECT_EQ(orphan->statusOfValueForKey("duration", &error), KeyValueStatus::Failed);
  EXPECT_NE(error, nullptr);
}

TEST_F(PlayerTest, ARotatedTrackReportsItsTransformAndTheLayerShowsItUpright) {
  std::string path = (testing::mediaFilesFolder() / "rotated.mp4").string();
  auto item = PlayerItem::createWithURL(URL::fileURL(path));
  auto player = playerFor(item);
  ASSERT_EQ(item->status(), PlayerItem::Status::ReadyToPlay);
  auto video = item->asset()->tracksWithMediaType(kMediaTypeVideo);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0]->naturalSize(), (Size{160, 90}));
  // The quarter turn swaps the sides and leaves a negative height. The item's presentation size
  // drops the sign, giving 90x160, and the layer works from that.
  Size turned = video[0]->preferredTransform().apply(video[0]->naturalSize());
  EXPECT_EQ(turned, (Size{90, -160}));  // the transform as written, signs and all
  EXPECT_EQ(item->presentationSize(), (Size{90, 160}));

  auto layer = PlayerLayer::create(player);
  layer->setFrame(Rect(0, 0, 320, 320));
  EXPECT_TRUE(layer->isReadyForDisplay());
  // The ratios are 320/90 = 3.56 and 320/160 = 2. The smaller gives 180x320, and half of the spare
  // 140 puts it at x 70.
  EXPECT_EQ(layer->videoRect(), Rect(70, 0, 180, 320));
  layer->setVideoGravity(kLayerVideoGravityResizeAspectFill);
  // With the ratio 3.56 the height becomes 568.9, and (320 - 568.9) / 2 puts the top at -124.4,
  // outside the bounds.
  EXPECT_EQ(layer->videoRect(), Rect(0, -124.44444444444446, 320, 568.8888888888889));
  layer->setVideoGravity("sideways");
  EXPECT_EQ(layer->videoGravity(), kLayerVideoGravityResizeAspectFill);
}

TEST_F(PlayerTest, TheAudioSessionChangesCategoriesSilencesOthersAndInterruptionsPausePlayers) {
  auto session = AudioSession::sharedInstance();
  EXPECT_EQ(session->category(), kAudioSessionCategorySoloAmbient);
  struct Case {
    const char* category;
    uint64_t options;
    bool ok;
  } cases[] = {
      {kAudioSessionCategoryAmbient, kAudioSessionCategoryOptionMixWithOthers, true},
      {kAudioSessionCategoryPlayback, kAudioSessionCategoryOptionDuckOthers, true},
      {kAudioSessionCategoryPlayback, kAudioSessionCategoryOptionDefaultToSpeaker, false},
      {kAudioSessionCategoryPlayAndRecord, kAudioSessionCategoryOptionDefaultToSpeaker, true},
      {"NoSuchCategory", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.category);
    // A refused change must leave the category as it was, so the earlier value is kept to compare
    // with; it must also set the error, which stays null on success.
    std::string before = session->category();
    ErrorRef error;
    EXPECT_EQ(session->setCategory(c.category, c.options, &error), c.ok);
    EXPECT_EQ(session->category(), c.ok ? std::string(c.category) : before);
    EXPECT_EQ(error == nullptr, c.ok);
  }

  // Another app plays: a session that mixes leaves it alone, one that does not silences it
  // until it deactivates and tells the others.
  session->setOtherAudioPlayingForTesting(true);
  ASSERT_TRUE(session->setCategory(kAudioSessionCategoryAmbient, kAudioSessionModeDefault, 0));
  ASSERT_TRUE(session->setActive(true));
  EXPECT_TRUE(session->secondaryAudioShouldBeSilencedHint());
  // The session is still active, so the change of category alone is enough to silence the other
  // audio.
  ASSERT_TRUE(session->setCategory(kAudioSessionCategorySoloAmbient, 0));
  EXPECT_FALSE(session->isOtherAudioPlaying());
  ASSERT_TRUE(session->setActive(false, kAudioSessionSetActiveOptionNotifyOthersOnDeactivation));
  EXPECT_TRUE(session->isOtherAudioPlaying());

  // A call interrupts: playing players pause, activation fails until it ends.
  server().respond("/clip.mp4", Response::text(clip, 200, "video/mp4"));
  auto item = itemFor("/clip.mp4");
  auto player = playerFor(item);
  useMockTime();
  std::vector<int64_t> interruptions;
  auto token = NotificationCenter::defaultCenter()->addObserver(
      kAudioSessionInterruptionNotification, session, nullptr, [&](const Notification& n) {
        interruptions.push_back(n.userInfo[kAudioSessionInterruptionTypeKey].integerValue());
        // Type 0 marks the end of an interruption, and only then is the option read. One full
        // interruption therefore records 1, then 0, then the option.
        if (interruptions.back() == 0) interruptions.push_back(n.userInfo[kAudioSessionInterruptionOptionKey].integerValue());
      });
  ASSERT_TRUE(session->setActive(true));
  player->play();
  advance(0.5);
  session->beginInterruptionForTesting();
  drainMainQueue();
  EXPECT_EQ(player->rate(), 0.0f);
  EXPECT_FALSE(session->isActive());
  ErrorRef error;
  EXPECT_FALSE(session->setActive(true, 0, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kAudioSessionErrorCannotInterruptOthers);
  // Passing true makes the end notification carry the should-resume option; activation works again
  // from here on.
  session->endInterruptionForTesting(true);
  EXPECT_TRUE(session->setActive(true));
  EXPECT_EQ(interruptions, (std::vector<int64_t>{1, 0, kAudioSessionInterruptionOptionShouldResume}));
  // The handler refers to the local vector, so it must be removed before the test returns.
  NotificationCenter::defaultCenter()->removeObserver(token);
  EXPECT_EQ(session->changeLog().back(), "active 1");
}

}  // namespace
}  // namespace tvx
