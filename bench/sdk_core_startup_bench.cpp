// A start of the SDK against the local ad server, from the host's launch notification to the
// app's start handler (with the SDK core page's constants written), against the irreducible
// work: the page fetched (same URL, same TLS exchange through the route table) and loaded into
// a bare web view, and the page's remote-configuration and constants functions called in it.
// Each framework iteration starts a fresh process state (the reset hooks, outside the timing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "bench/BenchGoals.h"
#include "core/TVXRemoteConfigurationSource.h"
#include "core/TVXSDKCoreContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/URLRouteTable.h"
#include "platform/uikit/Application.h"
#include "platform/webkit/WebView.h"
#include "settings/TVXSettings.h"
#include "testing/adserver/LocalAdServer.h"
#include "testing/adserver/SDKCorePage.h"

namespace {

// The start runs three stages across queues, makes the script context's web view controller,
// the remote-configuration operation and the constants' signal collection, which the bare load
// does not.
TVX_BENCH_GOAL("sdk_core_startup", 2.5);

constexpr double kWait = 30;  // seconds

struct Server {
  tvx::adserver::LocalAdServer server;
  std::unique_ptr<tvx::adserver::SDKCorePage> page;
  Server() {
    server.start();
    page = std::make_unique<tvx::adserver::SDKCorePage>(server);
    page->setConfiguration(R"({"appSettings":{"status":1,"cache_ttl_sec":3600,"initializer_settings":{"config":{}}},)"
                           R"("sdkConstants":{"refresh_interval":45}})");
  }
};

Server& server() {
  static auto* s = new Server();
  s->page->routeFrameworkHosts();
  return *s;
}

void useStartableApp() {
  tvx::Bundle::setMainInfoDictionaryForTesting({{"CFBundleIdentifier", "com.tavrix.bench"},
                                                {"CFBundleShortVersionString", "1.0"},
                                                {"TVXApplicationIdentifier", "vt-app-pid-3940256099942544~1458002511"}});
}

std::string pageURL() {
  return TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeySDKCoreHTMLURLString);
}

void startFramework(benchmark::State& state) {
  // The benchmark links the framework's static library, which keeps only the objects something
  // names; the shared image keeps them all. Naming the source keeps its start-up registration.
  TVXRemoteConfigurationSource::sharedInstance();
  server();
  useStartableApp();
  for (auto _ : state) {
    state.PauseTiming();
    tvx::runResetHooks();
    useStartableApp();
    server();
    bool started = false;
    bool constants = false;
    auto observers = std::make_shared<TVXObserverCollection>();
    observers->addObserverForName(TVXNotificationDidUpdateSDKCoreExperimentIDs, TVXObserverCollection::allObjects(), nullptr,
                                  [&constants](const tvx::Notification&) { constants = true; });
    state.ResumeTiming();

    tvx::Application::sharedApplication()->finishLaunchingForTesting();
    TVXMobileAds::sharedInstance()->startWithCompletionHandler([&started](const std::shared_ptr<TVXInitializationStatus>&) {
      started = true;
    });
    if (!tvx::RunLoop::main().runUntil([&] { return started && constants; }, kWait)) {
      std::fprintf(stderr, "started %d constants %d\n", started, constants);
      state.SkipWithError("no start");
      break;
    }
    state.PauseTiming();
    observers.reset();
    state.ResumeTiming();
  }
}

struct FinishDelegate : tvx::WebNavigationDelegate {
  bool finished = false;
  bool failed = false;
  void webViewDidFinishNavigation(const tvx::WebViewRef&) override { finished = true; }
  void webViewDidFailProvisionalNavigation(const tvx::WebViewRef&, const tvx::ErrorRef&) override { failed = finished = true; }
  void webViewDidFailNavigation(const tvx::WebViewRef&, const tvx::ErrorRef&) override { failed = finished = true; }
};

bool callPage(const tvx::WebViewRef& view, const std::string& function, const tvx::Value& argument) {
  bool done = false, ok = false;
  view->callAsyncJavaScript("return " + function + "(x);", tvx::Dictionary{{"x", argument}}, nullptr, tvx::ContentWorld::Page,
                            [&](const tvx::Value& result, const tvx::ErrorRef& error) {
                              ok = !error && result.isDictionary();
                              done = true;
                            });
  return tvx::RunLoop::main().runUntil([&] { return done; }, kWait) && ok;
}

void loadBaseline(benchmark::State& state) {
  server();
  useStartableApp();
  const std::string url = pageURL();
  const tvx::Value signals = tvx::Value::dictionary({{"app_id", "vt-app-pid-3940256099942544~1458002511"}, {"pn", "com.tavrix.bench"}});
  for (auto _ : state) {
    auto delegate = std::make_shared<FinishDelegate>();
    auto view = tvx::WebView::create(100, 100);
    view->setNavigationDelegate(delegate);
    view->loadRequest(tvx::WebRequest(url));
    if (!tvx::RunLoop::main().runUntil([&] { return delegate->finished; }, kWait) || delegate->failed ||
        !callPage(view, "ZEPH_fetchAppSettingsUnwrapped", signals) || !callPage(view, "ZEPH_getSdkConstantsUnwrapped", signals)) {
      state.SkipWithError("no page");
    }
  }
}

BENCHMARK(startFramework)->Name("sdk_core_startup/framework")->Unit(benchmark::kMillisecond);
BENCHMARK(loadBaseline)->Name("sdk_core_startup/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
