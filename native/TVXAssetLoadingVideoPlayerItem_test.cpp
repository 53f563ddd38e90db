/*
 * Plays a test clip from a local ad server through an asset-loading item on a platform player, and
 * checks what reaches the item, what ranges the server was asked for and how failures surface. The
 * playback tests load in real time first, until the item is ready or its buffer is where the test
 * wants it, then switch to mock time and play. That order matters, since a clock moved by hand
 * gives exact positions only once the bytes it needs are there. Other tests need no playback: they
 * read the facts an item reports, or hand loading requests straight to its delegate methods.
 */
#include "native/TVXAssetLoadingVideoPlayerItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "foundation/TVXBase64.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXSettingsSeam.h"
#include "native/TVXNetworkVideoPlayerItem.h"
#include "platform/foundation/FileManager.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformBackedPlayer.h"
#include "testing/media/MediaFiles.h"

namespace {

using tvx::URL;
using tvx::Value;
using tvx::adserver::RecordedRequest;
using tvx::adserver::Response;

using tvx::testing::PlatformBackedPlayer;

// Counts how often one item plays to its end, for as long as the struct lives. The callback
// captures this, so the object has to stay where it was built; a copy would not be counted into
// and would remove the same observer a second time.
struct EndNotifications {
  explicit EndNotifications(const std::shared_ptr<tvx::PlayerItem>& item) {
    token = tvx::NotificationCenter::defaultCenter()->addObserver(tvx::kPlayerItemDidPlayToEndTimeNotification, item, nullptr,
                                                                   [this](const tvx::Notification&) { ++ended; });
  }
  ~EndNotifications() { tvx::NotificationCenter::defaultCenter()->removeObserver(token); }
  tvx::NotificationObserverTokenRef token;
  int ended = 0;
};

// Keeps the loading requests an asset makes, unanswered.
struct RequestCatcher : tvx::AssetResourceLoaderDelegate {
  // Returning true without finishing the request keeps it pending, so a test can pass it to an
  // item later. The call arrives on the delegate queue while the test looks from its own thread,
  // hence the mutex.
  bool shouldWaitForLoadingOfRequestedResource(const std::shared_ptr<tvx::AssetResourceLoader>&,
                                               const std::shared_ptr<tvx::AssetResourceLoadingRequest>& request) override {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    return true;
  }
  // Null until a request has come, which lets a waiting loop poll it.
  std::shared_ptr<tvx::AssetResourceLoadingRequest> first() {
    std::lock_guard lock(mutex);
    return requests.empty() ? nullptr : requests.front();
  }
  std::mutex mutex;
  std::vector<std::shared_ptr<tvx::AssetResourceLoadingRequest>> requests;
};

class TVXAssetLoadingVideoPlayerItemTest : public tvx::testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    clip = tvx::testing::mediaFile("clip.mp4");
    // An empty clip would turn the sizes taken from it, such as a quarter or half of its length,
    // into zero and leave the tests with nothing to play.
    ASSERT_FALSE(clip.empty());
  }

  TVXAssetLoadingVideoPlayerItemRef itemFor(const std::string& path, const Value& configuration = Value()) {
    return tvx::testing::assetLoadingItem(*URL::parse(server().urlFor(path)), TVXVideoConfiguration::create(configuration));
  }
  std::shared_ptr<PlatformBackedPlayer> play(const TVXAssetLoadingVideoPlayerItemRef& item) {
    return tvx::testing::playOnPlatformPlayer(item);
  }
  static double now(const std::shared_ptr<PlatformBackedPlayer>& player) { return player->player->currentTime().seconds(); }
  // Gives one entry per request, with an empty string where the Range header is absent, so that
  // positions still match the requests.
  std::vector<std::string> ranges(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : server().requestsForPath(path)) out.push_back(r.header("Range").value_or(""));
    return out;
  }

  std::string clip;
};

// The bytes go from the local ad server into a resource buffer's file and from there, through
// the asset's resource loader, into the platform item, which plays them to the end.
TEST_F(TVXAssetLoadingVideoPlayerItemTest, BytesFromTheServerReachThePlayerThroughTheResourceLoader) {
  server().respond("/clip.mp4", Response::text(clip, 200, "video/mp4"));
  auto item = itemFor("/clip.mp4");
  // No player is set yet and nothing has been fetched, so the length is unknown, reported as -1,
  // and the type has its placeholder text.
  EXPECT_EQ(item->totalBytes(), -1);
  EXPECT_EQ(item->MIMEType(), std::optional<std::string>("UNKNOWN"));
  auto player = play(item);
  // With the buffer full before the clock is mocked, the exact position checks below cannot be
  // upset by a stall.
  ASSERT_TRUE(runUntil([&] { return item->playerItem()->isPlaybackBufferFull(); }));
  EXPECT_EQ(item->playerItem()->status(), tvx::PlayerItem::Status::ReadyToPlay);
  EXPECT_EQ(item->playerItem()->asset()->url().scheme(), "video");
  EXPECT_EQ(item->playerItem()->asset()->contentType(), "public.mpeg-4");
  EXPECT_EQ(item->totalBytes(), static_cast<int64_t>(clip.size()));
  EXPECT_EQ(item->MIMEType(), std::optional<std::string>("video/mp4"));
  EXPECT_GE(item->loadedBytes(), static_cast<int64_t>(clip.size()));
  // A result of 0 from rfind with start 0 means the text begins with the prefix; a request without
  // a range gives an empty string and fails here.
  for (const auto& range : ranges("/clip.mp4")) EXPECT_EQ(range.rfind("bytes=", 0), 0u) << range;

  useMockTime();
  EndNotifications ends(item->playerItem());
  player->player->play();
  advance(2.0);
  EXPECT_NEAR(now(player), 2.0, 1e-6);
  // The two steps add up to 5 seconds, which carries playback past the end of the clip; the end
  // must be announced exactly once.
  advance(3.0);
  EXPECT_EQ(ends.ended, 1);
  EXPECT_EQ(item->numberOfFailedResourceBuffer(), 0);
}

TEST_F(TVXAssetLoadingVideoPlayerItemTest, ASlowResponseStallsPlaybackUntilItsBytesArrive) {
  // Parts far apart in real time, so that playback on mock time drains each one even on a
  // loaded machine before the next arrives.
  server().respond("/slow.mp4", Response::paced(clip, clip.size() / 4, 2.0, "video/mp4"));
  auto item = itemFor("/slow.mp4");
  auto player = play(item);
  // Waiting for any status but Unknown also ends on a failure, which the next check then reports
  // at once instead of letting the wait run out.
  ASSERT_TRUE(runUntil([&] { return item->playerItem()->status() != tvx::PlayerItem::Status::Unknown; }));
  ASSERT_EQ(item->playerItem()->status(), tvx::PlayerItem::Status::ReadyToPlay);
  useMockTime();
  EndNotifications ends(item->playerItem());
  player->player->play();
  // Playback has to have moved first, so that the empty buffer found next is a stall in the middle
  // and not the state before the start.
  ASSERT_TRUE(pumpUntil([&] { return now(player) > 0; }));
  ASSERT_TRUE(pumpUntil([&] { return item->playerItem()->isPlaybackBufferEmpty(); }));
  EXPECT_EQ(player->player->timeControlStatus(), tvx::Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate);
  EXPECT_LT(now(player), 4.0);
  // The rest arrives, the item passes it on and playback goes on to the end.
  ASSERT_TRUE(pumpUntil([&] { return ends.ended == 1; }));
  // Ending at exactly the item's duration shows that the stall held the position still and skipped
  // no media.
  EXPECT_NEAR(now(player), item->playerItem()->duration().seconds(), 1e-6);
}

TEST_F(TVXAssetLoadingVideoPlayerItemTest, ATruncatedResponseIsReplacedByARangeFromWhereItStopped) {
  const size_t half = clip.size() / 2;
  std::atomic<int> answers{0};
  server().handle("/cut.mp4", [&](const RecordedRequest&) {
    Response r = Response::paced(clip, 4 * 1024, 0.05, "video/mp4");
    // Only the first answer is cut: the counter reads 0 for it and at least 1 for each later one,
    // which is sent without the fault.
    if (answers++ == 0) {
      r.fault = Response::Fault::TruncateBody;
      r.sentBytes = half;
    }
    return r;
  });
  auto item = itemFor("/cut.mp4");
  auto player = play(item);
  ASSERT_TRUE(runUntil([&] { return item->playerItem()->status() != tvx::PlayerItem::Status::Unknown; }));
  ASSERT_EQ(item->playerItem()->status(), tvx::PlayerItem::Status::ReadyToPlay)
      << item->playerItem()->error()->description();
  useMockTime();
  EndNotifications ends(item->playerItem());
  player->player->play();
  ASSERT_TRUE(pumpUntil([&] { return ends.ended == 1; }));
  EXPECT_EQ(item->playerItem()->status(), tvx::PlayerItem::Status::ReadyToPlay);
  auto asked = ranges("/cut.mp4");
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], "bytes=0-");
  // A last request of "bytes=0-" would mean the item had started over instead of going on from the
  // bytes it already held.
  EXPECT_NE(asked.back(), "bytes=0-");
  EXPECT_LE(item->numberOfFailedResourceBuffer(), 1);
}

// With a limit of one failed buffer, the failure ends the data: the item plays what came and fails.
TEST_F(TVXAssetLoadingVideoPlayerItemTest, AfterTheConfiguredFailedBuffersTheDataRequestFails) {
  Response cut = Response::paced(clip, 4 * 1024, 0.05, "video/mp4");
  cut.fault = Response::Fault::TruncateBody;
  cut.sentBytes = clip.size() / 2;  // every range stops there
  server().respond("/cut.mp4", cut);
  // The limit of 1 makes the first failed buffer the last one, so no second range can rescue the
  // item.
  auto item = itemFor("/cut.mp4", Value::dictionary({{"assetLoadingPlayerItemMaxDataLoadingFailedAttempts", 1}}));
  auto player = play(item);
  ASSERT_TRUE(runUntil([&] { return item->playerItem()->status() != tvx::PlayerItem::Status::Unknown; }));
  ASSERT_EQ(item->playerItem()->status(), tvx::PlayerItem::Status::ReadyToPlay);
  useMockTime();
  player->player->play();
  ASSERT_TRUE(pumpUntil([&] { return item->playerItem()->status() == tvx::PlayerItem::Status::Failed; }));
  // The bounds show that playback used the bytes that did arrive before failing, and that it
  // stopped short of the end.
  EXPECT_GT(now(player), 0.5);
  EXPECT_LT(now(player), 3.5);
  EXPECT_EQ(item->numberOfFailedResourceBuffer(), 1);
  bool sawLimit = false;
  // The item's own error may sit below the platform's, so the whole chain is searched and code 14
  // counts at any depth.
  for (auto e = item->playerItem()->error(); e; e = e->underlyingError()) sawLimit |= e->code() == 14;
  EXPECT_TRUE(sawLimit) << item->playerItem()->error()->description();
}

// Loading stops once the maximum buffer time is ahead (with the check timer) and starts again
// when playback reaches the end of what was loaded, so the video still plays to its end.
TEST_F(TVXAssetLoadingVideoPlayerItemTest, TheLoadingGateClosesAtTheMaximumBufferAndReopensAtItsEnd) {
  server().respond("/clip.mp4", Response::text(clip, 200, "video/mp4"));
  // A maximum of 1000 ms with chunks of 2048 bytes makes the item load in small steps, so the gate
  // can close while part of the clip is still missing.
  auto item = itemFor("/clip.mp4", Value::dictionary({{"maxBufferMs", 1000},
                                                                {"videoBufferShouldIgnoreCanPlayThrough", true},
                                                                {"videoAssetMaxLoadableChunkSizeInBytes", 2048}}));
  auto player = play(item);
  // The gate starts open, so finding it closed means a decision was made; the ranges must not be
  // empty because the first one is read below.
  ASSERT_TRUE(runUntil([&] { return !item->playerItem()->loadedTimeRanges().empty() && !item->loadingEnabled(); }));
  // The gate changes on the lock queue but the timer stops on the main thread, so the timer can
  // still be running for a moment after the gate closes.
  ASSERT_TRUE(runUntil([&] { return !item->checkTimerRunning(); }));
  runUntilIdle();
  auto loaded = item->playerItem()->loadedTimeRanges();
  // A range holds a start and a length, so a start of 0 and a duration of 1.5 would end at 1.5.
  // The end must cover the configured second yet stay below 4.0.
  double end = loaded[0].start.seconds() + loaded[0].duration.seconds();
  EXPECT_GE(end, 1.0);
  EXPECT_LT(end, 4.0);

  useMockTime();
  EndNotifications ends(item->playerItem());
  player->player->play();
  // The loaded part ended early, so the end can be reached only if the gate opens again during
  // playback.
  ASSERT_TRUE(pumpUntil([&] { return ends.ended == 1; }));
}

TEST_F(TVXAssetLoadingVideoPlayerItemTest, ProvidersReportTheirFactsAndAnItemWithoutAPlayerLoadsNothing) {
  TVXNetworkVideoPlayerItem network(*URL::parse("https://cdn.example/a.mp4"));
  EXPECT_EQ(network.totalBytes(), -1);
  EXPECT_EQ(network.MIMEType(), std::optional<std::string>("UNKNOWN"));
  EXPECT_FALSE(network.vxcacheUsed() || network.vxcacheHit() || network.vxcacheDownloaded());
  EXPECT_EQ(network.cachedBytes(), 0);
  EXPECT_EQ(network.loadedBytes(), 0);
  EXPECT_EQ(network.playerItem()->asset()->url().absoluteString(), "https://cdn.example/a.mp4");
  // Both calls must return the same object; an item built anew on each call would not be the one
  // being played.
  EXPECT_EQ(network.playerItem(), network.playerItem());

  // A media-cache hit over a complete file reports its first bytes.
  std::string path = sandboxPath() + "/Library/Caches/hit.mp4";
  ASSERT_TRUE(tvx::FileManager::defaultManager()->writeData(tvx::Data::fromString(clip), path));
  // The stated content length equals the size of the file just written, which is what makes the
  // buffer complete and the hit count as downloaded.
  auto main = TVXResourceBuffer::create(tvx::URLRequest(std::string("https://cdn.example/a.mp4")), URL::fileURL(path), "video/mp4",
                                        static_cast<int64_t>(clip.size()), false);
  // Set before the item is created, because the item's getter only returns a stored value. Six
  // bytes encode to eight Base64 characters, so no padding is involved.
  tvx::setSetting(tvx::settings::VXCacheReportedByteCount, int64_t{6});
  auto source = *URL::parse("vxcache://v?url=https%3A%2F%2Fcdn.example%2Fa.mp4");
  auto config = TVXVideoConfiguration::create();
  auto hit = TVXAssetLoadingVideoPlayerItem::create(source, std::make_shared<TVXVideoAssetLoader>(source, main, config), config,
                                                    true, true);
  EXPECT_TRUE(hit->vxcacheUsed());
  EXPECT_TRUE(hit->vxcacheDownloaded());
  EXPECT_EQ(hit->cachedBytes(), static_cast<int64_t>(clip.size()));
  EXPECT_EQ(hit->vxcacheFirstNBytes(), std::optional<std::string>(TVXBase64WebSafeEncodedStringForData(tvx::Data(clip.data(), 6))));
  // The scheme is swapped for the private one and the query is dropped, leaving only the host.
  EXPECT_EQ(hit->playerItem()->asset()->url().absoluteString(), "video://v");

  tvx::testing::EventRecorder events;
  server().respond("/clip.mp4", Response::text(clip, 200, "video/mp4"));
  auto orphan = itemFor("/clip.mp4");
  // A plain object is not a player interface, so the item reports an error and is left without a
  // player.
  orphan->setPlayer(std::make_shared<tvx::Object>());
  auto holder = std::make_shared<tvx::Object>();
  auto platform = tvx::Player::create();
  platform->replaceCurrentItemWithPlayerItem(orphan->playerItem());
  // Attaching the item to a platform player makes its asset ask for data; with no player of its
  // own the item closes the gate, and no request may reach the server.
  ASSERT_TRUE(runUntil([&] { return !orphan->loadingEnabled(); }));
  runUntilIdle();
  EXPECT_EQ(server().requestCount("/clip.mp4"), 0u);
  events.settle();
  auto messages = events.errorMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Invalid player object."), messages.end());
}

// A new loading request finishes the one still pending with error 11; the new one stays with the item.
TEST_F(TVXAssetLoadingVideoPlayerItemTest, ANewLoadingRequestFinishesThePendingOneWithError11) {
  auto catcher = std::make_shared<RequestCatcher>();
  auto queue = tvx::DispatchQueue::create("test.catcher");
  // Makes an asset whose first loading request is caught and returned unanswered. The asset is
  // returned with it, both to keep it alive and because its state is checked at the end.
  auto requestOf = [&](const std::string& url) {
    auto asset = tvx::URLAsset::create(*URL::parse(url));
    asset->resourceLoader()->setDelegate(catcher, queue);
    asset->startLoading();
    EXPECT_TRUE(runUntil([&] { return catcher->first() != nullptr; }));
    auto request = catcher->first();
    // Locked only after first() has returned, since that takes the same non-recursive mutex.
    // Clearing the list keeps the next call from getting this request again.
    std::lock_guard lock(catcher->mutex);
    catcher->requests.clear();
    return std::make_pair(asset, request);
  };
  const auto firstPair = requestOf("video://127.0.0.1/first.mp4");
  const auto secondPair = requestOf("video://127.0.0.1/second.mp4");
  const auto& firstAsset = firstPair.first;
  const auto& first = firstPair.second;
  const auto& secondAsset = secondPair.first;
  const auto& second = secondPair.second;
  ASSERT_TRUE(first && second);

  server().respond("/clip.mp4", Response::text(clip, 200, "video/mp4"));
  auto item = itemFor("/clip.mp4");
  const auto& loader = item->playerItem()->asset()->resourceLoader();
  std::atomic<bool> handed{false};
  std::atomic<bool> firstPendingAlone{false};
  std::atomic<bool> onlyFirstFinished{false};
  // The lambda holds references to the locals of the test, so the test has to wait for it to
  // finish before going on.
  loader->delegateQueue()->async([&] {  // off the main thread, as the asset asks
    bool taken = item->shouldWaitForLoadingOfRequestedResource(loader, first);
    firstPendingAlone = taken && !first->isFinished();
    // The call stands before the && so that the second request is handed over even if the first
    // was refused.
    taken = item->shouldWaitForLoadingOfRequestedResource(loader, second) && taken;
    onlyFirstFinished = first->isFinished() && !second->isFinished();
    // Stored last, so once the main thread sees it the other two results are already written. A
    // refused request leaves it false and the wait fails.
    handed = taken;
  });
  ASSERT_TRUE(runUntil([&] { return handed.load(); }));
  EXPECT_TRUE(firstPendingAlone);
  EXPECT_TRUE(onlyFirstFinished);
  // The asset of the first request ends with the item's error.
  ASSERT_TRUE(runUntil([&] { return firstAsset->state().failure != nullptr; }));
  tvx::ErrorRef cause;
  // Errors of other domains may wrap the item's own, so the chain is filtered by domain before the
  // code and text are compared.
  for (auto e = firstAsset->state().failure; e; e = e->underlyingError()) {
    if (e->domain() == TVXErrorDomainInternal) cause = e;
  }
  ASSERT_TRUE(cause) << firstAsset->state().failure->description();
  EXPECT_EQ(cause->code(), 11);
  EXPECT_EQ(cause->localizedDescription(), "Video asset loader's loading cancelled by new request.");
  EXPECT_EQ(secondAsset->state().failure, nullptr);
  runUntilIdle();
}

}  // namespace
