// A banner load on loopback, from loadRequest() to the delegate's did-receive, through the
// internal banner view and its own ad source, against the sum of its irreducible parts measured
// in the same run:
//   - the HTTP exchanges one load makes (the same requests, recorded by the server during a
//     load, replayed over a bare libcurl easy handle against the same server, TLS included);
//   - the SDK core page's functions the load calls, with the arguments the load passed, called
//     in the same page in a bare web view as the load calls them (a classic one in a timer turn
//     until its posted answer reaches the main thread, an async one until its promise answers);
//   - the creative's page loaded in a bare web view until it finished.
// Also: the resident memory each extra loaded banner keeps (a fresh process), the longest
// main-thread task during a load (the main run loop's task histogram), an interstitial load
// (load call to its handler) against the same kind of parts, and 50 banner loads at once: the
// time per banner against one alone, and the longest main-thread block while they run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/BenchBarePage.h"
#include "bench/BenchExchanger.h"
#include "bench/BenchGoals.h"
#include "bench/BenchLoopback.h"
#include "bench/BenchRenderers.h"
#include "formats/TVXInlineBannerAdRenderer.h"
#include "formats/TVXInternalBannerView.h"
#include "formats/TVXRefreshMonitor.h"
#include "foundation/TVXJSON.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/webkit/WebView.h"
#include "TavrixMobileAds/TVXInterstitialAd.h"
#include "testing/KeyWindow.h"
#include "testing/adserver/AdEndpoint.h"
#include "testing/adserver/LocalAdServer.h"
#include "testing/adserver/SDKCorePage.h"

namespace {

// The framework adds the request's signal collection and targeting, the hops between the ad
// source's queues and the main thread, the renderer's view stack and monitors, and the web ad
// view's bridge and built-in scripts, which none of the bare parts has.
TVX_BENCH_GOAL("banner_load/manual_time", 2.0);
// The interstitial's renderer presents nothing at load; its parts are the banner's.
TVX_BENCH_GOAL("interstitial_load/manual_time", 2.0);
// Loads at once share the main thread and the connections; each should cost little more than
// one alone.
TVX_BENCH_GOAL("banner_concurrent/iterations:10/manual_time", 1.5);
constexpr int kConcurrentBanners = 50;
constexpr int kConcurrentRounds = 10;  // the goal's name above has it
// Per banner: a web view with its page (a bare one keeps well under 1 MB) plus the ad's views,
// monitors and response info.
constexpr double kMemoryGoalKB = 1536;
// The longest block the main run loop ran during a load, less what the machine added to the
// longest reference block: a frame's budget.
constexpr double kLongestTaskGoalMs = 4.0;
// What the main run loop's blocks took together during one load, less what the machine added to
// the same count of reference blocks: the view work and the delegate calls.
constexpr double kMainThreadPerLoadGoalMs = 1.0;

constexpr double kWait = 30;  // seconds
constexpr char kAdUnitID[] = "/123/unit";
constexpr char kCreativeBaseURL[] = "https://creatives.tavrix.example/";

// A 320x50 creative with its style, markup and a small script, self-contained.
const std::string& creativeHTML() {
  static const std::string html =
      "<!DOCTYPE html><html><head><meta name='viewport' content='width=device-width'><style>"
      "body{margin:0}#ad{width:320px;height:50px;display:flex;align-items:center;background:#134}"
      "#ad span{color:#fff;font:14px sans-serif;padding:0 8px}#ad a{margin-left:auto;color:#9cf}</style></head>"
      "<body><div id='ad'><span id='title'>Banner</span><a href='https://landing.tavrix.example/p?c=1'>Open</a></div>"
      "<script>var t = document.getElementById('title'); t.textContent = 'Banner ' + (Date.now() % 100);"
      "document.getElementById('ad').setAttribute('data-shown', '1');</script></body></html>";
  return html;
}

// The same creative as a first-party interstitial.
std::string interstitialResponseJSON() {
  tvx::Value configuration(tvx::Dictionary{
      {"renderers", tvx::Value::array({"FirstPartyRendererInterstitial"})},
      {"render_timeout_ms", 10000},
      {"ad_type", "interstitial"},
      {"allocation_id", "bench"},
      {"ad_source_name", "bench"},
      {"ad", tvx::Dictionary{{"ad_html", creativeHTML()}, {"ad_base_url", kCreativeBaseURL}}}});
  return tvx::adserver::AdEndpoint::responseJSON("{}", "[" + tvx::writeJSON(configuration).value_or("{}") + "]");
}

std::string adResponseJSON() {
  tvx::Value configuration(tvx::Dictionary{
      {"renderers", tvx::Value::array({"FirstPartyRendererBanner"})},
      {"render_timeout_ms", 10000},
      {"allocation_id", "bench"},
      {"ad_source_name", "bench"},
      {"ad", tvx::Dictionary{{"ad_html", creativeHTML()}, {"ad_base_url", kCreativeBaseURL}}},
      {"ad_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
      {"container_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}});
  return tvx::adserver::AdEndpoint::responseJSON("{}", "[" + tvx::writeJSON(configuration).value_or("{}") + "]");
}

struct Delegate : TVXInternalBannerViewDelegate {
  int received = 0;
  int failed = 0;
  void bannerViewDidReceiveAd(TVXInternalBannerView&) override { ++received; }
  void bannerViewDidFailToReceiveAdWithError(TVXInternalBannerView&, const tvx::ErrorRef&) override { ++failed; }
  void adViewIntrinsicContentSizeDidChange(TVXInternalBannerView&) override {}
};

struct Banner {
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  std::shared_ptr<TVXInternalBannerView> view;
};

struct FinishDelegate : tvx::WebNavigationDelegate {
  int finished = 0;
  int failed = 0;
  void webViewDidFinishNavigation(const tvx::WebViewRef&) override { finished++; }
  void webViewDidFailProvisionalNavigation(const tvx::WebViewRef&, const tvx::ErrorRef&) override { failed++; }
  void webViewDidFailNavigation(const tvx::WebViewRef&, const tvx::ErrorRef&) override { failed++; }
};

// What one steady-state load does: its HTTP exchanges and its page calls.
struct Recording {
  std::vector<tvx::adserver::RecordedRequest> exchanges;
  std::string callNames;
  std::vector<tvx::bench::PageCall> calls;  // the load's page calls
  std::string error;
};

// The local ad server with the SDK core page and the ad endpoint, a key window, and what one
// steady-state banner load does (read from a load after the first, which also loads the SDK
// core page).
struct Fixture : Recording {
  tvx::adserver::LocalAdServer server;
  std::unique_ptr<tvx::adserver::SDKCorePage> page;
  std::unique_ptr<tvx::adserver::AdEndpoint> endpoint;
  tvx::testing::KeyWindow window;
  std::shared_ptr<TVXInterstitialAd> interstitial;  // the last one loaded

  Fixture() {
    // The static library keeps only the objects something names: the banner renderer's
    // registration and the refresh monitor's factory.
    std::make_shared<TVXInlineBannerAdRenderer>();
    tvx::bench::keepInterstitialRenderer();
    TVXInstallRefreshMonitorFactory();
    if (!tvx::bench::startLoopbackAdServer(server, page, endpoint, tvx::adserver::Response::json(adResponseJSON()))) {
      error = "the server did not start";
      return;
    }
    window = tvx::testing::makeKeyWindow();
  }

  // Loads one banner into the window, the load started from a main-queue block as an app's
  // code runs. False when it failed or timed out.
  bool load(Banner& banner) {
    tvx::DispatchQueue::main()->async([this, &banner] {
      banner.view = TVXInternalBannerView::create(TVXAdSizeBanner, {0, 100}, banner.delegate);
      banner.view->setAdUnitID(std::string(kAdUnitID));
      window.window->addSubview(banner.view);
      banner.view->loadRequest(nullptr);
    });
    return tvx::RunLoop::main().runUntil([&] { return banner.delegate->received + banner.delegate->failed > 0; }, kWait) &&
           banner.delegate->received == 1;
  }

  // Loads one interstitial through the public call, from a main-queue block, until its handler.
  bool loadInterstitial() {
    bool done = false, loaded = false;
    tvx::DispatchQueue::main()->async([this, &done, &loaded] {
      TVXInterstitialAd::loadWithAdUnitID(kAdUnitID, nullptr,
                                          [this, &done, &loaded](const std::shared_ptr<TVXInterstitialAd>& ad, const tvx::ErrorRef& error) {
                                            loaded = ad && !error;
                                            interstitial = ad;
                                            done = true;
                                          });
    });
    return tvx::RunLoop::main().runUntil([&] { return done; }, kWait) && loaded;
  }

  // The endpoint's answer for the loads that follow.
  void answerWith(const std::string& json) { endpoint->setResponse(tvx::adserver::Response::json(json)); }

  tvx::Value pageValue(const std::string& expression) { return tvx::bench::sdkCorePageValue(expression, kWait); }

  // A first load (the SDK core page loads with it), then a second one whose requests and page
  // calls the baseline repeats.
  void recordOneLoad() {
    static_cast<Recording&>(*this) = record("banner", [this] {
      Banner banner;
      bool ok = load(banner);
      if (banner.view) banner.view->removeFromSuperview();
      return ok;
    });
  }

  Recording record(const char* kind, const std::function<bool()>& loadOnce) {
    Recording out;
    if (!loadOnce()) {
      out.error = std::string("the first ") + kind + " load failed";
      return out;
    }
    pageValue("window.calls = [], true");
    server.clearRequests();
    if (!loadOnce()) {
      out.error = std::string("the ") + kind + " load failed";
      return out;
    }
    auto& exchanges = out.exchanges;
    auto& callNames = out.callNames;
    auto& error = out.error;
    exchanges = server.requests();
    out.calls = tvx::bench::pageCallsFrom(pageValue("window.calls"));
    callNames = tvx::bench::describePageCalls(out.calls);
    std::string paths;
    for (const auto& exchange : exchanges) paths += (paths.empty() ? "" : ", ") + exchange.method + " " + exchange.path;
    std::printf("one %s load: %zu HTTP exchange(s) [%s]; page calls [%s]\n", kind, exchanges.size(), paths.c_str(),
                callNames.c_str());
    if (exchanges.empty()) error = "the load made no request";
    return out;
  }
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* made = new Fixture();  // lives for the process, as the server's routes do
    if (made->error.empty()) made->recordOneLoad();
    return made;
  }();
  return *f;
}

double secondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The framework: a banner view made, placed in the window and loaded until did-receive.
void banner_load_framework(benchmark::State& state) {
  auto& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    Banner banner;
    bool loaded = false;
    state.SetIterationTime(secondsOf([&] { loaded = f.load(banner); }));
    if (!loaded) {
      state.SkipWithError("the banner load failed");
      break;
    }
    banner.view->removeFromSuperview();
    banner.view.reset();
    tvx::RunLoop::main().drain();
  }
}

// The SDK core page alone in a bare web view.
tvx::bench::BarePage& barePage() {
  static auto page = tvx::bench::loadBareSDKCorePage(fixture().page->configuration());
  return *page;
}

// The baseline: the load's exchanges, then its page calls, then the creative's page in a bare
// web view of the ad's frame in the same window.
void partsOfLoad(benchmark::State& state, const Recording& recording, const tvx::Rect& frame) {
  auto& f = fixture();
  if (!recording.error.empty()) {
    state.SkipWithError(recording.error.c_str());
    return;
  }
  tvx::bench::Exchanger exchanger(f.server);
  auto delegate = std::make_shared<FinishDelegate>();
  double http = 0, calls = 0, page = 0;
  for (auto _ : state) {
    bool ok = true;
    double exchanges = secondsOf([&] {
      for (const auto& request : recording.exchanges) ok = exchanger.exchange(request).has_value() && ok;
    });
    double scriptCalls = secondsOf([&] { ok = barePage().makeCalls(recording.calls, kWait) && ok; });
    tvx::WebViewRef view;
    double load = secondsOf([&] {
      view = tvx::WebView::create(frame);
      view->setNavigationDelegate(delegate);
      f.window.window->addSubview(view);
      int before = delegate->finished + delegate->failed;
      view->loadHTMLString(creativeHTML(), kCreativeBaseURL);
      ok = tvx::RunLoop::main().runUntil([&] { return delegate->finished + delegate->failed > before; }, kWait) && ok;
    });
    if (!ok || delegate->failed) {
      state.SkipWithError("a bare part failed");
      break;
    }
    view->removeFromSuperview();
    view.reset();
    tvx::RunLoop::main().drain();
    state.SetIterationTime(exchanges + scriptCalls + load);
    http += exchanges;
    calls += scriptCalls;
    page += load;
  }
  if (state.iterations() > 0) {
    auto n = static_cast<double>(state.iterations());
    state.counters["http_ms"] = http / n * 1000;
    state.counters["script_calls_ms"] = calls / n * 1000;
    state.counters["creative_page_ms"] = page / n * 1000;
  }
}

void banner_load_baseline(benchmark::State& state) { partsOfLoad(state, fixture(), tvx::Rect(0, 100, 320, 50)); }

BENCHMARK(banner_load_framework)->Name("banner_load/framework")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(banner_load_baseline)->Name("banner_load/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);

// The longest block the main run loop ran, in milliseconds.
double longestTaskMs() { return static_cast<double>(tvx::RunLoop::main().taskDurations().longestNanoseconds) / 1e6; }

// Sorts and answers {largest, median}.
std::pair<double, double> largestAndMedian(std::vector<double> figures) {
  std::sort(figures.begin(), figures.end());
  return {figures.back(), figures[figures.size() / 2]};
}

// The longest block the main run loop ran during each of 20 loads (from the block that makes
// and loads the view to did-receive): the largest and the median. Beside it, what the machine
// adds: the same count of blocks of a fixed 0.25 ms of work, measured alike; whatever their
// longest took beyond 0.25 ms was the machine's (preemption, a core's wait), and the verdict
// takes that off the load's figure.
void banner_longest_main_task(benchmark::State& state) {
  auto& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  std::vector<double> longest, reference, busy, referenceBusy;
  uint64_t blocks = 0;
  for (auto _ : state) {
    Banner banner;
    tvx::RunLoop::main().resetTaskDurations();
    if (!f.load(banner)) {
      state.SkipWithError("the banner load failed");
      return;
    }
    longest.push_back(longestTaskMs());
    busy.push_back(static_cast<double>(tvx::RunLoop::main().taskDurations().totalNanoseconds) / 1e6);
    blocks += tvx::RunLoop::main().taskDurations().total();
    banner.view->removeFromSuperview();
    banner.view.reset();
    tvx::RunLoop::main().drain();
  }
  const uint64_t blocksPerLoad = blocks / longest.size();
  static constexpr double kReferenceBlockMs = 0.25;
  for (size_t round = 0; round < longest.size(); ++round) {
    tvx::RunLoop::main().resetTaskDurations();
    for (uint64_t i = 0; i < blocksPerLoad; ++i) {
      tvx::DispatchQueue::main()->async([] {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(kReferenceBlockMs);
        while (std::chrono::steady_clock::now() < until) {
        }
      });
    }
    tvx::RunLoop::main().drain();
    reference.push_back(longestTaskMs());
    referenceBusy.push_back(static_cast<double>(tvx::RunLoop::main().taskDurations().totalNanoseconds) / 1e6);
  }
  // Main-thread time per load: the median load's, less what the median reference round took
  // beyond its blocks' fixed work.
  const double busyMedian = largestAndMedian(busy).second;
  const double busyMachine =
      std::max(0.0, largestAndMedian(referenceBusy).second - static_cast<double>(blocksPerLoad) * kReferenceBlockMs);
  const double busyOurs = std::max(0.0, busyMedian - busyMachine);
  state.counters["main_thread_ms_per_load"] = busyMedian;
  state.counters["main_thread_less_machine_ms"] = busyOurs;
  std::printf("main-thread time per banner load: median %.2f ms; the reference rounds added %.2f ms beyond their"
              " work; less that: %.2f ms (goal <= %.2f: %s)\n",
              busyMedian, busyMachine, busyOurs, kMainThreadPerLoadGoalMs, busyOurs <= kMainThreadPerLoadGoalMs ? "met" : "missed");
  auto [most, median] = largestAndMedian(longest);
  auto [referenceMost, referenceMedian] = largestAndMedian(reference);
  const double machine = std::max(0.0, referenceMost - kReferenceBlockMs);
  const double ours = std::max(0.0, most - machine);
  state.counters["longest_main_task_ms"] = most;
  state.counters["median_longest_main_task_ms"] = median;
  state.counters["reference_longest_ms"] = referenceMost;
  state.counters["longest_less_machine_ms"] = ours;
  state.counters["blocks_per_load"] = static_cast<double>(blocksPerLoad);
  std::printf("longest main-thread block during a banner load: at most %.2f ms, median %.2f ms;"
              " reference (%llu blocks of %.2f ms): at most %.2f ms, median %.2f ms; the load's longest less the"
              " %.2f ms the machine added: %.2f ms (goal <= %.2f: %s)\n",
              most, median, static_cast<unsigned long long>(blocksPerLoad), kReferenceBlockMs, referenceMost, referenceMedian,
              machine, ours, kLongestTaskGoalMs, ours <= kLongestTaskGoalMs ? "met" : "missed");
}
BENCHMARK(banner_longest_main_task)->Unit(benchmark::kMillisecond)->Iterations(20);

// An interstitial's answer and what one of its loads does, recorded once.
const Recording& interstitialRecording() {
  static const Recording recording = [] {
    auto& f = fixture();
    if (!f.error.empty()) return static_cast<const Recording&>(f);
    f.answerWith(interstitialResponseJSON());
    Recording made = f.record("interstitial", [&f] { return f.loadInterstitial(); });
    f.answerWith(adResponseJSON());
    return made;
  }();
  return recording;
}

// The framework: the public interstitial load, from the call to its handler.
void interstitial_load_framework(benchmark::State& state) {
  auto& f = fixture();
  const Recording& recording = interstitialRecording();
  if (!recording.error.empty()) {
    state.SkipWithError(recording.error.c_str());
    return;
  }
  f.answerWith(interstitialResponseJSON());
  for (auto _ : state) {
    bool loaded = false;
    state.SetIterationTime(secondsOf([&] { loaded = f.loadInterstitial(); }));
    f.interstitial.reset();
    if (!loaded) {
      state.SkipWithError("the interstitial load failed");
      break;
    }
    tvx::RunLoop::main().drain();
  }
  f.answerWith(adResponseJSON());
}

// The baseline: its exchanges, its page calls and the creative in a bare full-screen web view.
void interstitial_load_baseline(benchmark::State& state) {
  partsOfLoad(state, interstitialRecording(), fixture().window.window->bounds());
}

BENCHMARK(interstitial_load_framework)->Name("interstitial_load/framework")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(interstitial_load_baseline)->Name("interstitial_load/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);

// The longest of `rounds` runs of `blocks` main-queue blocks of a fixed 0.25 ms of work: what
// the machine added to such a block is its excess over 0.25 ms.
constexpr double kReferenceBlockMs = 0.25;
double longestReferenceMs(uint64_t blocks, size_t rounds) {
  double most = 0;
  for (size_t round = 0; round < rounds; ++round) {
    tvx::RunLoop::main().resetTaskDurations();
    for (uint64_t i = 0; i < blocks; ++i) {
      tvx::DispatchQueue::main()->async([] {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(kReferenceBlockMs);
        while (std::chrono::steady_clock::now() < until) {
        }
      });
    }
    tvx::RunLoop::main().drain();
    most = std::max(most, longestTaskMs());
  }
  return most;
}

// The framework: 50 banners made and loaded from 50 main-queue blocks queued at once, as an
// app's screen of banners starts; the time until the last did-receive, per banner. Beside it the longest
// main-thread block while they ran, judged as banner_longest_main_task judges.
void banner_concurrent_framework(benchmark::State& state) {
  auto& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  double most = 0;
  uint64_t blocks = 0;
  for (auto _ : state) {
    std::vector<Banner> banners(kConcurrentBanners);
    tvx::RunLoop::main().resetTaskDurations();
    bool ok = false;
    state.SetIterationTime(secondsOf([&] {
                             for (size_t i = 0; i < banners.size(); ++i) {
                               tvx::DispatchQueue::main()->async([&f, &banner = banners[i], i] {
                                 banner.view = TVXInternalBannerView::create(TVXAdSizeBanner, {0, 100.0 + static_cast<double>(i)}, banner.delegate);
                                 banner.view->setAdUnitID(std::string(kAdUnitID));
                                 f.window.window->addSubview(banner.view);
                                 banner.view->loadRequest(nullptr);
                               });
                             }
                             auto ended = [&] {
                               for (const auto& banner : banners) {
                                 if (banner.delegate->received + banner.delegate->failed == 0) return false;
                               }
                               return true;
                             };
                             ok = tvx::RunLoop::main().runUntil(ended, kWait) &&
                                  std::all_of(banners.begin(), banners.end(), [](const Banner& b) { return b.delegate->received == 1; });
                           }) /
                           kConcurrentBanners);
    most = std::max(most, longestTaskMs());
    blocks += tvx::RunLoop::main().taskDurations().total();
    for (auto& banner : banners) {
      if (banner.view) banner.view->removeFromSuperview();
    }
    banners.clear();
    tvx::RunLoop::main().drain();
    if (!ok) {
      state.SkipWithError("a banner load failed");
      return;
    }
  }
  const auto iterations = static_cast<size_t>(state.iterations());
  const double reference = longestReferenceMs(blocks / std::max<size_t>(1, iterations), iterations);
  const double machine = std::max(0.0, reference - kReferenceBlockMs);
  const double ours = std::max(0.0, most - machine);
  state.counters["longest_main_task_ms"] = most;
  state.counters["reference_longest_ms"] = reference;
  state.counters["longest_less_machine_ms"] = ours;
  std::printf("longest main-thread block with %d banner loads at once: %.2f ms; reference blocks of %.2f ms: at most"
              " %.2f ms; less the %.2f ms the machine added: %.2f ms (goal <= %.2f: %s)\n",
              kConcurrentBanners, most, kReferenceBlockMs, reference, machine, ours, kLongestTaskGoalMs,
              ours <= kLongestTaskGoalMs ? "met" : "missed");
}

// The baseline: one banner loaded alone, as banner_load/framework.
void banner_concurrent_baseline(benchmark::State& state) { banner_load_framework(state); }

BENCHMARK(banner_concurrent_framework)->Name("banner_concurrent/framework")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kConcurrentRounds);
BENCHMARK(banner_concurrent_baseline)->Name("banner_concurrent/baseline")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kConcurrentRounds);

long residentBytes() {
  long pages = 0, resident = 0;
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return 0;
  if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(file);
  return resident * sysconf(_SC_PAGESIZE);
}

// Lets the content threads go idle after a load (they collect then) and the pings settle.
void settle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tvx::RunLoop::main().runFor(0.05);
}

constexpr int kMemoryBanners = 20;
// More than there are content threads, so that each has started its engine before the count.
constexpr int kWarmBanners = 8;
constexpr char kMemoryChildVariable[] = "TVX_BANNER_MEMORY_CHILD";

// In the child (this binary again, run with the variable naming the file for its figures):
// warm-up banners, then the resident and engine-heap growth per banner while 20 more are
// loaded and kept, one after another as an app's banners come.
void memoryChild(const char* output) {
  auto& f = fixture();
  std::vector<Banner> banners(kWarmBanners + kMemoryBanners);
  bool ok = f.error.empty();
  for (int i = 0; ok && i < kWarmBanners; ++i) {
    ok = f.load(banners[i]);
    settle();
  }
  size_t heapBefore = tvx::WebView::engineHeapBytes(true);
  long before = residentBytes();
  for (int i = kWarmBanners; ok && i < kWarmBanners + kMemoryBanners; ++i) {
    ok = f.load(banners[i]);
    settle();
  }
  double heap = static_cast<double>(tvx::WebView::engineHeapBytes(true) - heapBefore) / kMemoryBanners;
  double resident = static_cast<double>(residentBytes() - before) / kMemoryBanners;
  std::ofstream(output) << (ok ? 1 : 0) << " " << resident << " " << heap << "\n";
  std::_Exit(0);
}

// The median of three children: the resident figure moves with the allocator's arenas.
void banner_memory_per_banner(benchmark::State& state) {
  if (const char* output = std::getenv(kMemoryChildVariable)) memoryChild(output);
  std::vector<double> residents, heaps;
  for (auto _ : state) {
    std::string output = tvx::Sandbox::root() + "/banner-memory.txt";
    std::string command = std::string(kMemoryChildVariable) + "=" + output + " /proc/" + std::to_string(getpid()) +
                          "/exe --benchmark_filter=^banner_memory_per_banner/ >/dev/null 2>&1";
    int ok = 0;
    double resident = 0, heap = 0;
    if (std::system(command.c_str()) != 0 || !(std::ifstream(output) >> ok >> resident >> heap) || !ok) {
      state.SkipWithError("no figures from the child process");
      return;
    }
    residents.push_back(resident);
    heaps.push_back(heap);
  }
  double resident = largestAndMedian(residents).second, heap = largestAndMedian(heaps).second;
  state.counters["resident_bytes_per_banner"] = resident;
  state.counters["engine_heap_bytes_per_banner"] = heap;
  std::printf("resident memory per extra loaded banner: %.0f KB, engine heap %.0f KB (goal <= %.0f KB: %s)\n",
              resident / 1024, heap / 1024, kMemoryGoalKB, resident / 1024 <= kMemoryGoalKB ? "met" : "missed");
}
BENCHMARK(banner_memory_per_banner)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
