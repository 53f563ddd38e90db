// The out-of-context tester's banner load on loopback, from its load call to its completion,
// against its irreducible part measured in the same run: the same banner loaded through a public
// banner view straight from the app, with the same answer from the same server. The difference is
// the tester's bookkeeping, its request with the inspector's origin and its test screen as the
// banner's root view controller.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXBannerView.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "bench/BenchGoals.h"
#include "bench/BenchLoopback.h"
#include "diagnostics/TVXOutOfContextTester.h"
#include "formats/TVXInlineBannerAdRenderer.h"
#include "formats/TVXRefreshMonitor.h"
#include "foundation/TVXJSON.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "testing/KeyWindow.h"
#include "testing/adserver/AdEndpoint.h"
#include "testing/adserver/LocalAdServer.h"
#include "testing/adserver/SDKCorePage.h"

namespace {

// The tester adds a few map entries and a request field to a public banner load.
TVX_BENCH_GOAL("OutOfContextBannerLoad/manual_time", 1.2);

constexpr double kWait = 30;  // seconds
constexpr char kAdUnitID[] = "/123/ooct";

std::string adResponseJSON() {
  tvx::Value configuration(tvx::Dictionary{
      {"renderers", tvx::Value::array({"FirstPartyRendererBanner"})},
      {"render_timeout_ms", 10000},
      {"ad", tvx::Dictionary{{"ad_html", "<div style='width:320px;height:50px;background:#134'>Banner</div>"},
                             {"ad_base_url", "https://creatives.tavrix.example/"}}},
      {"ad_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
      {"container_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}});
  return tvx::adserver::AdEndpoint::responseJSON("{}", "[" + tvx::writeJSON(configuration).value_or("{}") + "]");
}

struct BannerDelegate : TVXBannerViewDelegate {
  bool respondsToSelector(std::string_view) const override { return true; }
  void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>&) override { ++received; }
  void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>&, const tvx::ErrorRef&) override { ++failed; }
  int received = 0;
  int failed = 0;
};

// The local ad server with the SDK core page and a standing banner answer, and a key window.
struct Fixture {
  tvx::adserver::LocalAdServer server;
  std::unique_ptr<tvx::adserver::SDKCorePage> page;
  std::unique_ptr<tvx::adserver::AdEndpoint> endpoint;
  tvx::testing::KeyWindow window;
  std::shared_ptr<TVXOutOfContextTester> tester;
  std::string error;

  Fixture() {
    // The static library keeps only the objects something names.
    std::make_shared<TVXInlineBannerAdRenderer>();
    TVXInstallRefreshMonitorFactory();
    if (!tvx::bench::startLoopbackAdServer(server, page, endpoint, tvx::adserver::Response::json(adResponseJSON()))) {
      error = "the server did not start";
      return;
    }
    window = tvx::testing::makeKeyWindow();
    tester = TVXOutOfContextTester::create();
    // The first load also loads the SDK core page.
    if (!loadThroughTester() || !loadThroughBannerView()) error = "a first load failed";
  }

  bool loadThroughTester() {
    bool done = false, loaded = false;
    tvx::DispatchQueue::main()->async([&] {
      tester->loadOutOfContextAdWithAdUnitIDAdTypeCompletionHandler(kAdUnitID, "banner",
                                                                   [&](const tvx::ObjectRef& ad, const tvx::ErrorRef& e) {
                                                                     loaded = ad && !e;
                                                                     done = true;
                                                                   });
    });
    return tvx::RunLoop::main().runUntil([&] { return done; }, kWait) && loaded;
  }

  bool loadThroughBannerView() {
    auto delegate = std::make_shared<BannerDelegate>();
    std::shared_ptr<TVXBannerView> banner;
    tvx::DispatchQueue::main()->async([&] {
      banner = TVXBannerView::create(TVXAdSizeBanner);
      banner->setAdUnitID(std::string(kAdUnitID));
      banner->setRootViewController(window.root);
      banner->setDelegate(delegate);
      banner->loadRequest(TVXRequest::request());
    });
    return tvx::RunLoop::main().runUntil([&] { return delegate->received + delegate->failed > 0; }, kWait) &&
           delegate->received == 1;
  }
};

Fixture& fixture() {
  static Fixture* made = new Fixture();
  return *made;
}

template <bool (Fixture::*Load)()>
void run(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bool ok = (f.*Load)();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) {
      state.SkipWithError("a load failed");
      return;
    }
  }
}

BENCHMARK(run<&Fixture::loadThroughTester>)->Name("OutOfContextBannerLoad/framework")->UseManualTime();
BENCHMARK(run<&Fixture::loadThroughBannerView>)->Name("OutOfContextBannerLoad/baseline")->UseManualTime();

}  // namespace
