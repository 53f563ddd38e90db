// Creating a web view and loading a 20 KB page with three scripts into it: the time per web
// view, and the resident memory each loaded web view keeps.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

void BM_WebViewCreateAndLoad20KBPage(benchmark::State& state) {
  auto delegate = std::make_shared<FinishDelegate>();
  for (auto _ : state) {
    auto view = tvx::WebView::create(tvx::Rect(0, 0, 320, 480));
    view->setNavigationDelegate(delegate);
    loadInto(view, *delegate);
    benchmark::DoNotOptimize(view.get());
  }
  state.counters["page_bytes"] = static_cast<double>(page().size());
}
BENCHMARK(BM_WebViewCreateAndLoad20KBPage)->Unit(benchmark::kMillisecond);

// Memory: what each loaded web view keeps while 20 are alive at once: the engine's heap after
// a full collection, and the process's resident growth (which the allocator may hide).
void BM_WebViewMemoryPerLoadedView(benchmark::State& state) {
  auto delegate = std::make_shared<FinishDelegate>();
  constexpr int kViews = 20;
  double heapPerView = 0, residentPerView = 0;
  for (auto _ : state) {
    std::vector<tvx::WebViewRef> views;
    // One warm-up view so that the engine's one-time costs are not counted.
    auto warm = tvx::WebView::create(tvx::Rect(0, 0, 320, 480));
    warm->setNavigationDelegate(delegate);
    loadInto(warm, *delegate);
    size_t heapBefore = tvx::WebView::engineHeapBytes(true);
    long before = residentBytes();
    for (int i = 0; i < kViews; ++i) {
      auto view = tvx::WebView::create(tvx::Rect(0, 0, 320, 480));
      view->setNavigationDelegate(delegate);
      loadInto(view, *delegate);
      views.push_back(view);
    }
    heapPerView = static_cast<double>(tvx::WebView::engineHeapBytes(true) - heapBefore) / kViews;
    residentPerView = static_cast<double>(residentBytes() - before) / kViews;
  }
  state.counters["engine_heap_bytes_per_view"] = heapPerView;
  state.counters["resident_bytes_per_view"] = residentPerView;
}
BENCHMARK(BM_WebViewMemoryPerLoadedView)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
