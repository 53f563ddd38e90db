// One server transaction against the local ad server: the SDK core page builds the ad request
// from the signals, the request goes out over the network source's shared session, and the
// page normalises the answer into the transaction. The baseline does the irreducible work on the
// same page and server: the same two page calls made directly on the context, and the same
// exchange over a bare platform session.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchGoals.h"
#include "bench/BenchMemory.h"
#include "core/TVXNetworkServerTransactionSource.h"
#include "core/TVXSDKCoreContext.h"
#include "core/TVXServerRequest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/URLSession.h"
#include "settings/TVXSettings.h"
#include "testing/adserver/AdEndpoint.h"
#include "testing/adserver/LocalAdServer.h"
#include "testing/adserver/SDKCorePage.h"
#include "web/TVXJSContextController.h"

namespace {

// The framework adds the request object's stages, the transaction record of the session and
// the hops between global queues, the session's queue and the main queue.
TVX_BENCH_GOAL("server_transaction", 1.5);

constexpr double kWait = 30;  // seconds

struct Fixture {
  tvx::adserver::LocalAdServer server;
  std::unique_ptr<tvx::adserver::SDKCorePage> page;
  std::unique_ptr<tvx::adserver::AdEndpoint> endpoint;
  std::shared_ptr<TVXSDKCoreContext> context;

  Fixture() {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
    server.start();
    page = std::make_unique<tvx::adserver::SDKCorePage>(server);
    page->setConfiguration(R"({"adRequest":{"post_body":"{\"q\":1}","content_type":"application/json","cookies_include":false}})");
    page->routeFrameworkHosts();
    endpoint = std::make_unique<tvx::adserver::AdEndpoint>(server);
    endpoint->setResponseJSON(tvx::adserver::AdEndpoint::responseJSON(
        R"({"prx_query_id":"q"})", R"([{"ad_html":"<div>ad</div>","ad_type":"html","ad_sizes":[{"width":320,"height":50}]}])"));
    std::atomic<bool> done{false};
    TVXSDKCoreContext::loadWithEventContext(TVXEventContext::rootContext(), [&](const std::shared_ptr<TVXSDKCoreContext>& c, const tvx::ErrorRef&) {
      context = c;
      done = true;
    });
    tvx::RunLoop::main().runUntil([&] { return done.load(); }, kWait);
    TVXJSContextController::sharedInstance()->setSDKCoreContext(context);
  }
};

Fixture& fixture() {
  static auto* f = new Fixture();
  return *f;
}

const tvx::Value& signals() {
  static const tvx::Value value = tvx::Value::dictionary(
      {{"slotname", "/123/banner"}, {"format", "320x50"}, {"seq_num", 3}, {"app_name", "bench"}, {"js", "zeph-sdk-i-v11.8.0"}});
  return value;
}

void framework(benchmark::State& state) {
  auto& f = fixture();
  if (!f.context) {
    state.SkipWithError("no page");
    return;
  }
  auto source = std::make_shared<TVXNetworkServerTransactionSource>();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    auto request = TVXServerRequest::create(nullptr);
    request->setSignals(signals());
    request->updateAdReferencesAfterSDKCoreLoad(f.context, [&, request](const tvx::ErrorRef& error) {
      if (error) {
        done = true;
        return;
      }
      source->createServerTransactionForServerRequest(
          request, [&](const TVXServerTransactionRef& transaction, const tvx::Value&, const tvx::ErrorRef& failure) {
            ok = !failure && transaction && transaction->serverResponse()->adConfigurations().size() == 1;
            done = true;
          });
    });
    if (!tvx::RunLoop::main().runUntil([&] { return done.load(); }, kWait) || !ok) {
      state.SkipWithError("failed transaction");
      break;
    }
  }
}

void baseline(benchmark::State& state) {
  auto& f = fixture();
  if (!f.context) {
    state.SkipWithError("no page");
    return;
  }
  auto session = tvx::URLSession::create();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    f.context->adDictionaryFromSignals(signals(), [&](const tvx::Value& ad, const tvx::ErrorRef& error) {
      if (error) {
        done = true;
        return;
      }
      tvx::URLRequest request(ad["url"].stringValue());
      request.setHTTPMethod("POST");
      request.setHTTPBody(tvx::Data::fromString(ad["post_body"].stringValue()));
      request.setValueForHTTPHeaderField(ad["content_type"].stringValue(), "Content-Type");
      request.setHTTPShouldHandleCookies(false);
      session
          ->dataTaskWithRequest(request,
                                [&, ad](std::optional<tvx::Data> body, tvx::HTTPURLResponseRef response, tvx::ErrorRef failure) {
                                  if (failure || !body || !response) {
                                    done = true;
                                    return;
                                  }
                                  tvx::Value headers = tvx::Value::dictionary();
                                  for (const auto& [name, value] : response->allHeaderFields().fields()) {
                                    headers.set(name, tvx::Value::array({value}));
                                  }
                                  f.context->normalizeAdBody(body->toString(), headers, response->statusCode(), signals(),
                                                             ad["base_uri"].stringValue(),
                                                             [&](const tvx::Value& result, const tvx::ErrorRef& error) {
                                                               ok = !error && result["responses"][size_t{0}]["ad_configs"].size() == 1;
                                                               done = true;
                                                             });
                                })
          ->resume();
    });
    if (!tvx::RunLoop::main().runUntil([&] { return done.load(); }, kWait) || !ok) {
      state.SkipWithError("failed exchange");
      break;
    }
  }
}

// Resident memory while one answer just below the size limit (9 MB of text that is no JSON) goes
// through a transaction: the peak growth over the body's length
// ("peak_per_body"; the goal is at most 3) and the time until the completion.
using tvx::bench::residentKB;

void largeAnswer(benchmark::State& state) {
  auto& f = fixture();
  if (!f.context) {
    state.SkipWithError("no page");
    return;
  }
  constexpr size_t kLength = 9 * 1024 * 1024;
  const std::string body(kLength, 'x');
  auto source = std::make_shared<TVXNetworkServerTransactionSource>();
  double peak = 0;
  for (auto _ : state) {
    f.endpoint->enqueueResponse(tvx::adserver::Response::text(body));
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    auto request = TVXServerRequest::create(nullptr);
    request->setSignals(signals());
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = residentKB("VmRSS:");
    request->updateAdReferencesAfterSDKCoreLoad(f.context, [&, request](const tvx::ErrorRef& error) {
      if (error) {
        done = true;
        return;
      }
      source->createServerTransactionForServerRequest(
          request, [&](const TVXServerTransactionRef&, const tvx::Value&, const tvx::ErrorRef& failure) {
            ok = !failure;
            done = true;
          });
    });
    if (!tvx::RunLoop::main().runUntil([&] { return done.load(); }, kWait) || !ok) {
      state.SkipWithError("failed transaction");
      break;
    }
    peak = std::max(peak, static_cast<double>(residentKB("VmHWM:") - before) * 1024 / kLength);
  }
  state.counters["peak_per_body"] = peak;
}

BENCHMARK(framework)->Name("server_transaction/framework")->Unit(benchmark::kMicrosecond);
BENCHMARK(baseline)->Name("server_transaction/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(largeAnswer)->Name("server_transaction/large_answer")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
