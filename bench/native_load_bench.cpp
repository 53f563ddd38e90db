// A native ad load on loopback, from the ad loader's loadRequest() to the delegate's
// did-receive-native-ad, through the ad source, the single native renderer and the public native
// ad, against the sum of its irreducible parts measured in the same run:
//   - the HTTP exchanges one load makes (the ad request and the icon, image and AdChoices
//     downloads, recorded by the server during a load and replayed one after another over a
//     bare libcurl easy handle against the same server, TLS included);
//   - the SDK core page's functions the load calls, with the arguments the load passed, called
//     in the same page in a bare web view as the load calls them (a classic one in a timer turn
//     until its posted answer reaches the main thread, an async one until its promise answers);
//   - the decoding of every downloaded image.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "bench/BenchBarePage.h"
#include "bench/BenchExchanger.h"
#include "bench/BenchGoals.h"
#include "bench/BenchLoopback.h"
#include "native_ads/TVXInlineSingleNativeAdRenderer.h"
#include "native_ads/TVXNativeAdLoaderKinds.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/URLRouteTable.h"
#include "platform/uikit/Image.h"
#include "platform/webkit/WebView.h"
#include "testing/NativeAdConfigurations.h"
#include "testing/adserver/AdEndpoint.h"
#include "testing/adserver/LocalAdServer.h"
#include "testing/adserver/SDKCorePage.h"

namespace {

// The framework adds the request's signal collection and targeting, the hops between the ad
// source's queues and the main thread, the renderer's asset queue, media content, overlay and
// monitors, the shared native script context and the public ad, and it downloads the images at
// once where the baseline fetches them one by one.
TVX_BENCH_GOAL("native_load/manual_time", 3.0);

constexpr double kWait = 30;  // seconds
constexpr char kAdUnitID[] = "/123/native";
constexpr char kImageHost[] = "pages.tavrix.example";

std::string nativeResponseJSON() {
  tvx::Value configuration = *tvx::parseJSON(tvx::testing::kNativeAdConfigurationJSON);
  configuration.set("renderers", tvx::Value::array({"FirstPartyRendererSingleNative"}));
  configuration.set("render_timeout_ms", 10000);
  configuration.set("allocation_id", "bench");
  configuration.set("ad_source_name", "bench");
  return tvx::adserver::AdEndpoint::responseJSON("{}", "[" + tvx::writeJSON(configuration).value_or("{}") + "]");
}

struct Delegate : TVXNativeAdLoaderDelegate {
  int received = 0;
  int failed = 0;
  std::string lastError;
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>&, const tvx::ErrorRef& error) override {
    ++failed;
    lastError = error ? error->localizedDescription() : std::string();
  }
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXNativeAd>&) override { ++received; }
};

struct Fixture {
  tvx::adserver::LocalAdServer server;
  std::unique_ptr<tvx::adserver::SDKCorePage> page;
  std::unique_ptr<tvx::adserver::AdEndpoint> endpoint;
  std::string png;
  std::vector<tvx::adserver::RecordedRequest> exchanges;
  std::vector<tvx::bench::PageCall> calls;  // the load's page calls
  std::string error;

  Fixture() {
    // The static library keeps only the objects something names.
    std::make_shared<TVXInlineSingleNativeAdRenderer>();
    TVXRegisterNativeAdLoaderKinds();
    if (!tvx::bench::startLoopbackAdServer(server, page, endpoint, tvx::adserver::Response::json(nativeResponseJSON()))) {
      error = "the server did not start";
      return;
    }
    tvx::URLRouteTable::shared().addRoute(kImageHost, 0, server.host(), server.port());
    tvx::URLRouteTable::shared().addRoute(kImageHost, 443, server.host(), server.tlsPort());
    tvx::URLRouteTable::shared().setTrustedCertificatesForRoutedConnections(server.certificateAuthorityPEM());
    png = tvx::Image::imageWithPixels(64, 64, std::vector<uint8_t>(64 * 64 * 4, 0x7f))->pngData().toString();
    for (const char* path : {"/icon.png", "/main.png", "/square.png", "/adchoices.png"}) {
      server.respond(path, tvx::adserver::Response::text(png, 200, "image/png"));
    }
  }

  // One load through a new loader, started from a main-queue block as an app's code runs.
  bool load() {
    auto delegate = std::make_shared<Delegate>();
    std::shared_ptr<TVXAdLoader> loader;
    tvx::DispatchQueue::main()->async([&] {
      loader = TVXAdLoader::create(kAdUnitID, nullptr, {TVXAdLoaderAdTypeNative});
      loader->setDelegate(delegate);
      loader->loadRequest();
    });
    bool ok = tvx::RunLoop::main().runUntil([&] { return delegate->received + delegate->failed > 0; }, kWait) && delegate->received == 1;
    if (!ok) lastError = delegate->lastError;
    return ok;
  }
  std::string lastError;

  tvx::Value pageValue(const std::string& expression) { return tvx::bench::sdkCorePageValue(expression, kWait); }

  // A first load (the pages load with it), then a second one whose requests and page calls the
  // baseline repeats.
  void record() {
    if (!load()) {
      error = "the first native load failed: " + lastError;
      return;
    }
    pageValue("window.calls = [], true");
    server.clearRequests();
    if (!load()) {
      error = "the native load failed: " + lastError;
      return;
    }
    exchanges = server.requests();
    calls = tvx::bench::pageCallsFrom(pageValue("window.calls"));
    std::string callNames = tvx::bench::describePageCalls(calls);
    std::string paths;
    for (const auto& exchange : exchanges) paths += (paths.empty() ? "" : ", ") + exchange.method + " " + exchange.path;
    std::printf("one native load: %zu HTTP exchange(s) [%s]; page calls [%s]\n", exchanges.size(), paths.c_str(), callNames.c_str());
    if (exchanges.empty()) error = "the load made no request";
  }
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* made = new Fixture();  // lives for the process, as the server's routes do
    if (made->error.empty()) made->record();
    return made;
  }();
  return *f;
}

double secondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void native_load_framework(benchmark::State& state) {
  auto& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  for (auto _ : state) {
    bool loaded = false;
    state.SetIterationTime(secondsOf([&] { loaded = f.load(); }));
    if (!loaded) {
      state.SkipWithError("the native load failed");
      break;
    }
    tvx::RunLoop::main().drain();
  }
}

// The SDK core page alone in a bare web view.
tvx::bench::BarePage& barePage() {
  static auto page = tvx::bench::loadBareSDKCorePage(fixture().page->configuration());
  return *page;
}

void native_load_baseline(benchmark::State& state) {
  auto& f = fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  tvx::bench::Exchanger exchanger(f.server);
  double http = 0, calls = 0, decode = 0;
  for (auto _ : state) {
    bool ok = true;
    std::vector<std::string> images;
    double exchanges = secondsOf([&] {
      for (const auto& request : f.exchanges) {
        auto body = exchanger.exchange(request);
        ok = body.has_value() && ok;
        if (body && request.path.size() > 4 && request.path.compare(request.path.size() - 4, 4, ".png") == 0) images.push_back(*body);
      }
    });
    double scriptCalls = secondsOf([&] { ok = barePage().makeCalls(f.calls, kWait) && ok; });
    double decoding = secondsOf([&] {
      for (const auto& image : images) ok = tvx::Image::imageWithData(tvx::Data::fromString(image), 2) != nullptr && ok;
    });
    if (!ok) {
      state.SkipWithError("a bare part failed");
      break;
    }
    state.SetIterationTime(exchanges + scriptCalls + decoding);
    http += exchanges;
    calls += scriptCalls;
    decode += decoding;
  }
  if (state.iterations() > 0) {
    auto n = static_cast<double>(state.iterations());
    state.counters["http_ms"] = http / n * 1000;
    state.counters["script_calls_ms"] = calls / n * 1000;
    state.counters["image_decode_ms"] = decode / n * 1000;
  }
}

BENCHMARK(native_load_framework)->Name("native_load/framework")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(native_load_baseline)->Name("native_load/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
