// One video's bytes from the local ad server to a player: the framework downloads the file into
// a resource buffer's cache file (a ranged request) and feeds it through the platform asset's
// resource loader to the player item until every byte is held. The baseline is the load's
// irreducible parts: the same ranged request over a bare libcurl easy handle, the body gathered
// in memory, and the platform asset reading the container from those bytes as it does when the
// first two bytes and then the rest arrive (the player's share, which the framework's path holds
// too). For information, the same download over a platform session (the layer the framework's
// buffer downloads through), and the container read on its own.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>

#include "bench/BenchGoals.h"
#include "native/TVXAssetLoadingVideoPlayerItem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MediaContainer.h"
#include "platform/network/URLSession.h"
#include "testing/PlatformBackedPlayer.h"
#include "testing/adserver/LocalAdServer.h"
#include "testing/media/MediaFiles.h"

namespace {

// The framework adds the platform session, the cache file's write and read-back (66 KB each) and
// the hops between the item's queue, the buffer's queues and the main thread.
TVX_BENCH_GOAL("video_loading/real_time", 3.0);

constexpr double kWait = 30;  // seconds

struct Fixture {
  tvx::adserver::LocalAdServer server;
  std::string clip = tvx::testing::mediaFile("clip.mp4");
  bool started = server.start();
  tvx::URL url = *tvx::URL::parse(server.urlFor("/clip.mp4"));

  Fixture() { server.respond("/clip.mp4", tvx::adserver::Response::text(clip, 200, "video/mp4")); }
};

Fixture& fixture() {
  static auto* f = new Fixture();
  return *f;
}

void video_loading_framework(benchmark::State& state) {
  auto& f = fixture();
  if (f.clip.empty() || !f.started) {
    state.SkipWithError("no clip");
    return;
  }
  auto configuration = TVXVideoConfiguration::create();
  for (auto _ : state) {
    auto item = tvx::testing::assetLoadingItem(f.url, configuration);
    auto player = tvx::testing::playOnPlatformPlayer(item);
    auto held = [&] { return item->playerItem()->isPlaybackBufferFull(); };
    if (!tvx::RunLoop::main().runUntil(held, kWait)) {
      state.SkipWithError("the item did not get every byte");
      break;
    }
    player->player->replaceCurrentItemWithPlayerItem(nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.clip.size()));
}

size_t gather(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// The player's share: the container read from the first two bytes, then from all of them.
bool readContainer(const std::string& body) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
  tvx::MediaByteStore store;
  store.add(0, bytes, 2);
  benchmark::DoNotOptimize(tvx::parseMediaContainer(store, static_cast<int64_t>(body.size())).status);
  store.add(2, bytes + 2, body.size() - 2);
  return tvx::parseMediaContainer(store, static_cast<int64_t>(body.size())).status == tvx::MediaContainerParse::Status::Parsed;
}

// One easy handle for the run, so that it keeps its connection as the framework's sessions keep
// theirs in the shared connection pool.
void video_loading_baseline(benchmark::State& state) {
  auto& f = fixture();
  CURL* easy = curl_easy_init();
  std::string url = f.url.absoluteString(), body;
  curl_slist* fields = curl_slist_append(nullptr, "Range: bytes=0-");  // the same ranged request
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &gather);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    body.clear();
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK || curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 206 || body.size() != f.clip.size() || !readContainer(body)) {
      state.SkipWithError("failed download");
      break;
    }
  }
  curl_slist_free_all(fields);
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.clip.size()));
}

void video_loading_platform_session(benchmark::State& state) {
  auto& f = fixture();
  tvx::URLRequest request(f.url);
  request.setValueForHTTPHeaderField("bytes=0-", "Range");  // the same ranged request
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    auto session = tvx::URLSession::create();
    session
        ->dataTaskWithRequest(request, [&](std::optional<tvx::Data> body, tvx::HTTPURLResponseRef, tvx::ErrorRef error) {
          ok = !error && body && body->length() == f.clip.size();
          done = true;
        })
        ->resume();
    if (!tvx::RunLoop::main().runUntil([&] { return done.load(); }, kWait) || !ok) {
      state.SkipWithError("failed download");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.clip.size()));
}

void video_loading_container_read(benchmark::State& state) {
  auto& f = fixture();
  if (f.clip.empty()) {
    state.SkipWithError("no clip");
    return;
  }
  for (auto _ : state) {
    if (!readContainer(f.clip)) {
      state.SkipWithError("the clip did not parse");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.clip.size()));
}

}  // namespace

BENCHMARK(video_loading_framework)->Name("video_loading/framework")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(video_loading_baseline)->Name("video_loading/baseline")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(video_loading_platform_session)->Name("video_loading/platform_session")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(video_loading_container_read)->Name("video_loading/container_read")->UseRealTime()->Unit(benchmark::kMicrosecond);
