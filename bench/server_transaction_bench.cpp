// One server transaction against the local ad server: the SDK core page builds the ad request
// from the signals, the request goes out over the network source's shared session, and the
// page normalises the answer into the transaction. The baseline does the irreducible work on the
// same page and server: the same two page calls made directly on the context, and the same
// exchange over a bare libcurl easy handle (kept, so its connection stays alive as the session's
// does) routed to the same server.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "bench/BenchCurl.h"
#include "bench/BenchGoals.h"
#include "bench/BenchMemory.h"
#include "core/TVXNetworkServerTransactionSource.h"
#include "core/TVXSDKCoreContext.h"
#include "core/TVXServerRequest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/network/URLRouteTable.h"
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

size_t keepBytes(char* data, size_t size, size_t count, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * count);
  return size * count;
}

// What a bare client keeps of the header fields, as the transaction hands them to the page.
size_t keepField(char* data, size_t size, size_t count, void* userdata) {
  if (auto field = tvx::bench::headerField(data, size * count)) {
    static_cast<tvx::Value*>(userdata)->set(std::string(field->first), tvx::Value::array({std::string(field->second)}));
  }
  return size * count;
}

// One POST over the kept easy handle, to where the route table sends the URL's host.
bool postThroughCurl(CURL* easy, const std::string& url, const std::string& body, const std::string& contentType,
                     std::string* answer, tvx::Value* headers, long* status) {
  auto parsed = tvx::URL::parse(url);
  if (!parsed) return false;
  std::string host = parsed->percentEncodedHost();
  int port = parsed->port().value_or(parsed->scheme() == "https" ? 443 : 80);
  std::string target = url;
  curl_slist* connectTo = nullptr;
  static std::string pem = tvx::URLRouteTable::shared().trustedCertificatesForRoutedConnections();
  if (auto route = tvx::URLRouteTable::shared().lookup(host, port)) {
    connectTo = curl_slist_append(nullptr, (host + ":" + std::to_string(port) + ":" + route->address + ":" +
                                            std::to_string(route->port)).c_str());
    if (route->plainHTTP) {
      std::string path = parsed->percentEncodedPath().empty() ? "/" : parsed->percentEncodedPath();
      target = "http://" + host + ":" + std::to_string(port) + path + (parsed->query() ? "?" + *parsed->query() : "");
    }
  }
  curl_slist* fields = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
  fields = curl_slist_append(fields, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
  if (!pem.empty()) {
    curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keepBytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, answer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &keepField);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, headers);
  bool ok = curl_easy_perform(easy) == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, status) == CURLE_OK;
  curl_slist_free_all(fields);
  curl_slist_free_all(connectTo);
  return ok;
}

void baseline(benchmark::State& state) {
  auto& f = fixture();
  if (!f.context) {
    state.SkipWithError("no page");
    return;
  }
  CURL* easy = curl_easy_init();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    f.context->adDictionaryFromSignals(signals(), [&](const tvx::Value& ad, const tvx::ErrorRef& error) {
      if (error) {
        done = true;
        return;
      }
      std::string answer;
      tvx::Value headers = tvx::Value::dictionary();
      long status = 0;
      if (!postThroughCurl(easy, ad["url"].stringValue(), ad["post_body"].stringValue(), ad["content_type"].stringValue(),
                           &answer, &headers, &status)) {
        done = true;
        return;
      }
      f.context->normalizeAdBody(answer, headers, status, signals(), ad["base_uri"].stringValue(),
                                 [&](const tvx::Value& result, const tvx::ErrorRef& error) {
                                   ok = !error && result["responses"][size_t{0}]["ad_configs"].size() == 1;
                                   done = true;
                                 });
    });
    if (!tvx::RunLoop::main().runUntil([&] { return done.load(); }, kWait) || !ok) {
      state.SkipWithError("failed exchange");
      break;
    }
  }
  curl_easy_cleanup(easy);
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
