// Creating a web view and loading a 20 KB page with three scripts into it: the time per web
// view, and the resident memory each loaded web view keeps.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchGoals.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/webkit/WebView.h"

namespace {

struct FinishDelegate : tvx::WebNavigationDelegate {
  int finished = 0;
  void webViewDidFinishNavigation(const tvx::WebViewRef&) override { finished++; }
  void webViewDidFailProvisionalNavigation(const tvx::WebViewRef&, const tvx::ErrorRef&) override { finished++; }
};

// About 20 KB: a creative's markup with three scripts (head, body, end of body).
const std::string& page() {
  static const std::string html = [] {
    std::string s = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>creative</title>"
                    "<script>window.state = {clicks: 0, items: []};"
                    "function track(n) { state.items.push({n: n, at: Date.now()}); }</script></head><body>";
    int i = 0;
    while (s.size() < 19000) {
      s += "<div class='row' id='r" + std::to_string(i) + "' style='height:20px'><span>item " + std::to_string(i) +
           "</span><a href='https://landing.example/p?i=" + std::to_string(i) + "'>open</a></div>\n";
      ++i;
    }
    s += "<script>document.querySelectorAll('.row').forEach(function(r, i) { if (i % 10 === 0) track(i); });</script>"
         "<script>document.addEventListener('DOMContentLoaded', function() {"
         "  var h = document.body.getBoundingClientRect().height; track(h); });"
         "window.addEventListener('load', function() { state.loaded = true; });</script>"
         "</body></html>";
    return s;
  }();
  return html;
}

// The rows of page().
int pageRows() {
  static const int rows = [] {
    int n = 0;
    for (size_t at = page().find("class='row'"); at != std::string::npos; at = page().find("class='row'", at + 1)) ++n;
    return n;
  }();
  return rows;
}

// The page for a bare realm: the same markup and scripts, after a script that gives them what
// they ask of the DOM without one (the rows a class query finds, the body's height, event
// listeners) and before one that fires the page's DOMContentLoaded and load, so that the three
// scripts do the work they do in a web view. Building the DOM and laying it out are the web
// view's own work.
const std::string& bareRealmPage() {
  static const std::string html = [] {
    std::string rows = std::to_string(pageRows());
    std::string stand =
        "<script>var window = this; (function () { var listeners = [], rows = [];"
        "for (var i = 0; i < " + rows + "; i++) rows.push({id: 'r' + i, className: 'row'});"
        "function target(o) { o.addEventListener = function (type, f) { listeners.push({target: o, type: type, f: f}); }; return o; }"
        "window.document = target({querySelectorAll: function () { return rows.slice(); },"
        "  body: {getBoundingClientRect: function () { return {x: 0, y: 0, width: 320, height: rows.length * 20}; }}});"
        "target(window);"
        "window.fireForBench = function (o, type) { listeners.forEach(function (l) {"
        "  if (l.target === o && l.type === type) l.f({type: type, target: o}); }); };"
        "})();</script>";
    return stand + page() + "<script>fireForBench(document, 'DOMContentLoaded'); fireForBench(window, 'load');</script>";
  }();
  return html;
}

long residentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * sysconf(_SC_PAGESIZE);
}

void loadInto(const tvx::WebViewRef& view, FinishDelegate& delegate) {
  int before = delegate.finished;
  view->loadHTMLString(page(), "https://ads.example/creative.html");
  tvx::RunLoop::main().runUntil([&] { return delegate.finished > before; }, 30);
}

constexpr double kTimerPeriodMs = 1;

struct MainThreadHold {
  double gapMs = 0;    // the longest gap between two firings of a 1 ms main-queue timer
  double blockMs = 0;  // the longest block the run loop ran
};

// While `until` is false: how long the main thread was held at most. The timer's gap also
// holds what the machine adds (the thread waiting for a core); the block figure is ours alone.
MainThreadHold longestMainTask(const std::function<bool()>& until, double timeoutSeconds) {
  double last = tvx::Clock::shared().secondsSinceBoot(), longest = 0;
  tvx::RunLoop::main().resetTaskDurations();
  auto timer = tvx::RunLoopTimer::scheduled(kTimerPeriodMs / 1000, true, [&](tvx::RunLoopTimer&) {
    double now = tvx::Clock::shared().secondsSinceBoot();
    longest = std::max(longest, now - last);
    last = now;
  });
  tvx::RunLoop::main().runUntil(until, timeoutSeconds);
  timer->invalidate();
  double block = static_cast<double>(tvx::RunLoop::main().taskDurations().longestNanoseconds) / 1e6;
  return {longest * 1000.0, block};
}

// The web view adds the DOM's build and layout, the content thread's hops and the view itself:
// at most twice the parse and the scripts.
TVX_BENCH_GOAL("webview_create_and_load_20KB", 3.0);

// Both sides leave whole realms behind; they are collected every few iterations off the clock,
// so that neither side's figure grows with the garbage of the iterations before it (a bare
// realm's parse allocates too little to start a collection by itself).
void collectOffTheClock(benchmark::State& state, int iteration) {
  if (iteration % 32 != 31) return;
  state.PauseTiming();
  tvx::WebView::engineHeapBytes(true);
  state.ResumeTiming();
}

// Creating a web view and loading the page until it finished, against the same parse and
// scripts in a bare engine realm: a new global, the HTML parser's tree of the page, and the
// page's three scripts run there with the DOM's answers given by a script.
void BM_WebViewLoad_Framework(benchmark::State& state) {
  auto delegate = std::make_shared<FinishDelegate>();
  int iteration = 0;
  for (auto _ : state) {
    {
      auto view = tvx::WebView::create(tvx::Rect(0, 0, 320, 480));
      view->setNavigationDelegate(delegate);
      loadInto(view, *delegate);
      benchmark::DoNotOptimize(view.get());
    }
    collectOffTheClock(state, iteration++);
  }
  state.counters["page_bytes"] = static_cast<double>(page().size());
}
BENCHMARK(BM_WebViewLoad_Framework)->Name("webview_create_and_load_20KB/framework")->Unit(benchmark::kMillisecond);

void BM_WebViewLoad_Baseline(benchmark::State& state) {
  int iteration = 0;
  for (auto _ : state) {
    tvx::WebView::runInBareRealmForBenchmark(bareRealmPage());
    collectOffTheClock(state, iteration++);
  }
}
BENCHMARK(BM_WebViewLoad_Baseline)->Name("webview_create_and_load_20KB/baseline")->Unit(benchmark::kMillisecond);

// For information (no goal): the framework's figure without the content threads' spare realms,
// every document making its realm and running the DOM bootstrap at load. Registered after
// the baseline, so that the baseline never waits for a thread that makes its spare anew.
void BM_WebViewLoad_FrameworkNoSpare(benchmark::State& state) {
  tvx::WebView::setSpareRealmsForTesting(false);
  BM_WebViewLoad_Framework(state);
  tvx::WebView::setSpareRealmsForTesting(true);
}
BENCHMARK(BM_WebViewLoad_FrameworkNoSpare)->Name("webview_create_and_load_20KB/framework_no_spare")->Unit(benchmark::kMillisecond);

// For information: web views made a while apart (as ads are), the content threads idle before
// each (off the clock), with and without spare realms.
void spacedLoads(benchmark::State& state) {
  auto delegate = std::make_shared<FinishDelegate>();
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    tvx::RunLoop::main().runUntil([] { return true; }, 0);
    state.ResumeTiming();
    auto view = tvx::WebView::create(tvx::Rect(0, 0, 320, 480));
    view->setNavigationDelegate(delegate);
    loadInto(view, *delegate);
  }
}
void BM_WebViewLoadSpaced(benchmark::State& state) { spacedLoads(state); }
BENCHMARK(BM_WebViewLoadSpaced)->Name("webview_create_and_load_20KB/spaced")->Unit(benchmark::kMillisecond)->Iterations(100);
void BM_WebViewLoadSpacedNoSpare(benchmark::State& state) {
  tvx::WebView::setSpareRealmsForTesting(false);
  spacedLoads(state);
  tvx::WebView::setSpareRealmsForTesting(true);
}
BENCHMARK(BM_WebViewLoadSpacedNoSpare)->Name("webview_create_and_load_20KB/spaced_no_spare")->Unit(benchmark::kMillisecond)->Iterations(100);

// The calling thread's share of loadHTMLString for a 2 MB page (moved in, as a caller that owns
// its page does): nothing of the page is copied, parsed or freed there. Iteration time is the
// call alone (goal: at most 0.1 ms); the parse and run on the content thread are not timed.
void BM_WebViewLoadHTMLStringCallingThread2MB(benchmark::State& state) {
  std::string big = "<!DOCTYPE html><html><head><title>big</title></head><body>";
  while (big.size() < (2u << 20)) big += "<div class='row'><span>item</span><a href='https://landing.example/p'>open</a></div>\n";
  big += "</body></html>";
  std::vector<double> calls;
  {
    // The process's first load sets up what every later one shares.
    auto delegate = std::make_shared<FinishDelegate>();
    auto view = tvx::WebView::create(tvx::Rect(0, 0, 320, 480));
    view->setNavigationDelegate(delegate);
    loadInto(view, *delegate);
  }
  for (auto _ : state) {
    auto delegate = std::make_shared<FinishDelegate>();
    auto view = tvx::WebView::create(tvx::Rect(0, 0, 320, 480));
    view->setNavigationDelegate(delegate);
    std::string html = big;
    auto started = std::chrono::steady_clock::now();
    view->loadHTMLString(std::move(html), "https://ads.example/big.html");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    calls.push_back(seconds * 1e3);
    tvx::RunLoop::main().runUntil([&] { return delegate->finished > 0; }, 30);
  }
  std::sort(calls.begin(), calls.end());
  state.counters["call_ms_p50"] = calls[calls.size() / 2];
  state.counters["call_ms_max"] = calls.back();
  std::printf("loadHTMLString of 2 MB on the calling thread: %.3f ms median, %.3f ms max (goal: at most 0.1 ms)\n",
              calls[calls.size() / 2], calls.back());
}
BENCHMARK(BM_WebViewLoadHTMLStringCallingThread2MB)->Name("webview_load_html_2MB_calling_thread")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// How long the main thread is held at most: while a web view is made and loads the page, and
// while a page runs an endless loop (until its script is stopped). The reference is the same
// timer over an idle second with no web view: whatever its longest gap took beyond the timer's
// period the machine added (timer latency, a core's wait), and the verdict takes that off the
// longest block.
void BM_WebViewLongestMainThreadTask(benchmark::State& state) {
  MainThreadHold duringLoad, duringLoop, idle;
  auto keepLongest = [](MainThreadHold& into, const MainThreadHold& figure) {
    into.gapMs = std::max(into.gapMs, figure.gapMs);
    into.blockMs = std::max(into.blockMs, figure.blockMs);
  };
  for (auto _ : state) {
    auto delegate = std::make_shared<FinishDelegate>();
    {
      auto view = tvx::WebView::create(tvx::Rect(0, 0, 320, 480));
      view->setNavigationDelegate(delegate);
      view->loadHTMLString(page(), "https://ads.example/creative.html");
      keepLongest(duringLoad, longestMainTask([&] { return delegate->finished > 0; }, 30));
    }
    tvx::WebView::setScriptTimeLimitForTesting(1.0);
    auto looping = tvx::WebView::create(tvx::Rect(0, 0, 320, 480));
    looping->setNavigationDelegate(delegate);
    looping->loadHTMLString("<script>for (;;) {}</script>", "https://ads.example/loop.html");
    keepLongest(duringLoop, longestMainTask([&] { return looping->isWebContentProcessTerminated(); }, 30));
    tvx::WebView::setScriptTimeLimitForTesting(10.0);
    double started = tvx::Clock::shared().secondsSinceBoot();
    keepLongest(idle, longestMainTask([&] { return tvx::Clock::shared().secondsSinceBoot() - started > 1.0; }, 5));
  }
  const double machine = std::max(0.0, idle.gapMs - kTimerPeriodMs);
  const double ours = std::max(0.0, std::max(duringLoad.blockMs, duringLoop.blockMs) - machine);
  state.counters["longest_main_task_ms_load"] = duringLoad.gapMs;
  state.counters["longest_main_task_ms_endless_loop"] = duringLoop.gapMs;
  state.counters["longest_main_task_ms_idle"] = idle.gapMs;
  state.counters["longest_main_block_ms_load"] = duringLoad.blockMs;
  state.counters["longest_main_block_ms_endless_loop"] = duringLoop.blockMs;
  state.counters["longest_main_block_less_machine_ms"] = ours;
  std::printf("longest main-thread gap of a %.0f ms timer: %.2f ms during a load, %.2f ms during an endless loop;"
              " reference, idle with no web view: %.2f ms\n",
              kTimerPeriodMs, duringLoad.gapMs, duringLoop.gapMs, idle.gapMs);
  std::printf("longest main-thread block: %.3f ms during a load, %.3f ms during an endless loop; less the %.2f ms the"
              " machine added: %.3f ms (goal < 4 ms: %s)\n",
              duringLoad.blockMs, duringLoop.blockMs, machine, ours, ours < 4.0 ? "met" : "missed");
}
BENCHMARK(BM_WebViewLongestMainThreadTask)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kMemoryViews = 20;
// More than there are content threads, so that each has started its engine before the count.
constexpr int kWarmViews = 8;

// Lets the content threads go idle after a load (they collect then).
void settle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tvx::RunLoop::main().runUntil([] { return true; }, 0);
}
constexpr const char* kMemoryChildVariable = "TVX_WEBVIEW_MEMORY_CHILD";

// In a fresh process (this binary started again with the variable set): the resident growth
// per loaded web view while 20 are alive, after a warm-up view on each content thread (which
// starts its engine with the first); printed on stdout. The views
// come one after another, each once the one before has settled (as ad views do, seconds
// apart), and both figures are read after the same collection.
[[maybe_unused]] const bool kMemoryChild = [] {
  if (!std::getenv(kMemoryChildVariable)) return false;
  tvx::RunLoop::designateMainThread();
  auto delegate = std::make_shared<FinishDelegate>();
  std::vector<tvx::WebViewRef> warm;
  for (int i = 0; i < kWarmViews; ++i) {
    warm.push_back(tvx::WebView::create(tvx::Rect(0, 0, 320, 480)));
    warm.back()->setNavigationDelegate(delegate);
    loadInto(warm.back(), *delegate);
    settle();
  }
  size_t heapBefore = tvx::WebView::engineHeapBytes(true);
  long before = residentBytes();
  std::vector<tvx::WebViewRef> views;
  for (int i = 0; i < kMemoryViews; ++i) {
    auto view = tvx::WebView::create(tvx::Rect(0, 0, 320, 480));
    view->setNavigationDelegate(delegate);
    loadInto(view, *delegate);
    settle();
    views.push_back(view);
  }
  double heap = static_cast<double>(tvx::WebView::engineHeapBytes(true) - heapBefore) / kMemoryViews;
  double resident = static_cast<double>(residentBytes() - before) / kMemoryViews;
  std::printf("%.0f %.0f\n", resident, heap);
  std::fflush(stdout);
  std::_Exit(0);
}();

void BM_WebViewMemoryPerLoadedView(benchmark::State& state) {
  double residentPerView = 0, heapPerView = 0;
  for (auto _ : state) {
    std::string command = std::string(kMemoryChildVariable) + "=1 /proc/" + std::to_string(getpid()) + "/exe";
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
      state.SkipWithError("cannot start the child process");
      return;
    }
    if (std::fscanf(child, "%lf %lf", &residentPerView, &heapPerView) != 2) state.SkipWithError("no figures from the child");
    pclose(child);
  }
  state.counters["resident_bytes_per_view"] = residentPerView;
  state.counters["engine_heap_bytes_per_view"] = heapPerView;
  std::printf("resident memory per extra loaded web view: %.0f KB (goal: under 1024 KB)\n", residentPerView / 1024);
}
BENCHMARK(BM_WebViewMemoryPerLoadedView)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
