// An MRAID creative from load to "ready": a web ad view with the MRAID script, the MRAID and
// expand monitors of a banner in a window, until the creative's ready listener answers through
// the bridge; against loading the same page in a bare web view until it finished.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchGoals.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Window.h"
#include "platform/webkit/WebView.h"
#include "settings/TVXSettings.h"
#include "testing/Creatives.h"
#include "web/TVXExpandActionMonitor.h"
#include "web/TVXMRAIDActionMonitor.h"
#include "web/TVXSwappableView.h"
#include "web/TVXWebAdView.h"

namespace {

TVX_BENCH_GOAL("mraid_load_to_ready", 2.5);

constexpr char kBaseURL[] = "https://pages.tavrix.example/bench/";

// The test creative with the MRAID script inline, so both sides parse the same text and no
// request leaves the page.
const std::string& page() {
  // Built on the first call and reused by both benchmarks. The ready listener posts a vmsg URL
  // whose last part, benchReady, is also the end of the notification name the framework side waits
  // for, so the two must change together.
  static const std::string html =
      "<!DOCTYPE html><html><head><meta name='viewport' content='width=device-width'><script>" +
      tvx::testing::creativeFile("mraid/mraid.js") +
      "</script></head><body><div id='ad' style='width:320px;height:50px'>MRAID</div><script>"
      "if (window.mraid) mraid.addEventListener('ready', function () {"
      "  window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/benchReady'); });"
      "</script></body></html>";
  return html;
}

// One key window serves both benchmarks and stays for the process. The traffic setting is added in
// the same one-time step, before either benchmark loads a page.
std::shared_ptr<tvx::Window> benchWindow() {
  static std::shared_ptr<tvx::Window> window = [] {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
    auto w = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
    w->makeKeyAndVisible();
    return w;
  }();
  return window;
}

void framework(benchmark::State& state) {
  // Fetched ahead of the loop, so making the window is not timed.
  auto window = benchWindow();
  for (auto _ : state) {
    // Everything from here to the ready answer is made anew in each iteration and counts as
    // measured time. The web view, the swappable view and the ad share one event context.
    auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
    auto configuration = std::make_shared<TVXWebViewConfiguration>();
    configuration->setMRAIDURLString(TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyBannerMRAIDURLString));
    auto view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), configuration, ad->context());
    auto swappable = TVXSwappableView::create(view, ad->context());
    window->addSubview(swappable);
    auto monitorConfiguration = TVXExpandActionMonitorConfiguration::createWithSwappableView(
        swappable, swappable, false, TVXClickProtection::create(), {});
    // Both monitors take the same configuration object, and both are added before the page starts
    // to load.
    ad->addMonitor(TVXMRAIDActionMonitor::create(ad, ad, view, monitorConfiguration));
    ad->addMonitor(TVXExpandActionMonitor::create(ad, view, view, monitorConfiguration));
    // Declared before the observers, so the flag outlives the collection whose callback writes to
    // it.
    bool ready = false;
    auto observers = std::make_shared<TVXObserverCollection>();
    // Observing starts before the load, so an early ready message cannot be missed.
    observers->addObserverForName("com.tavrix.ad.action.received.benchReady", view, nullptr,
                                  [&](const tvx::Notification&) { ready = true; });
    view->loadHTMLString(page(), kBaseURL, nullptr);
    if (!tvx::RunLoop::main().runUntil([&] { return ready; }, 30)) state.SkipWithError("no ready");
    // Only the removal from the window is left out of the time; the local references are dropped
    // after timing resumes.
    state.PauseTiming();
    swappable->removeFromSuperview();
    state.ResumeTiming();
  }
}

// A finished and a failed provisional navigation both raise the count, so either one ends the
// wait.
struct FinishDelegate : tvx::WebNavigationDelegate {
  int finished = 0;
  void webViewDidFinishNavigation(const tvx::WebViewRef&) override { finished++; }
  void webViewDidFailProvisionalNavigation(const tvx::WebViewRef&, const tvx::ErrorRef&) override { finished++; }
};

void baseline(benchmark::State& state) {
  auto window = benchWindow();
  auto delegate = std::make_shared<FinishDelegate>();
  for (auto _ : state) {
    auto view = tvx::WebView::create(tvx::Rect(0, 0, 320, 50));
    view->setNavigationDelegate(delegate);
    window->addSubview(view);
    // The delegate is shared by all iterations and its count is never reset, so each waits for a
    // rise: with 2 loads behind it, the third ends at 3.
    int before = delegate->finished;
    view->loadHTMLString(page(), kBaseURL);
    if (!tvx::RunLoop::main().runUntil([&] { return delegate->finished > before; }, 30)) state.SkipWithError("no load");
    state.PauseTiming();
    view->removeFromSuperview();
    state.ResumeTiming();
  }
}

// The two names differ only after the slash; the part before it is the name given to the goal
// above.
BENCHMARK(framework)->Name("mraid_load_to_ready/framework")->Unit(benchmark::kMillisecond);
BENCHMARK(baseline)->Name("mraid_load_to_ready/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
