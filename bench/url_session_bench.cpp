// One GET round trip on loopback through the SDK's URL session (transaction, notifications,
// network thread, delegate queue), against a bare libcurl easy handle on the same server.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>

#include "foundation/TVXURLSession.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/adserver/LocalAdServer.h"

namespace {

tvx::adserver::LocalAdServer& benchServer() {
  static tvx::adserver::LocalAdServer* server = [] {
    auto* s = new tvx::adserver::LocalAdServer();
    s->respond("/ping", tvx::adserver::Response::text(std::string(512, 'x')));
    if (!s->start()) std::abort();
    return s;
  }();
  return *server;
}

void openNetworkGate() {
  static const bool done = [] {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
    return true;
  }();
  (void)done;
}

void getThroughURLSession(benchmark::State& state) {
  openNetworkGate();
  auto session = TVXURLSession::create();
  tvx::URLRequest request(benchServer().urlFor("/ping"));
  for (auto _ : state) {
    tvx::DispatchSemaphore done;
    bool ok = false;
    session->sendRequest(request, nullptr, 3,
                         [&](const tvx::HTTPURLResponseRef& response, const std::optional<tvx::Data>& body, const tvx::ErrorRef& error) {
                           ok = !error && response && response->statusCode() == 200 && body && body->length() == 512;
                           done.signal();
                         });
    done.wait();
    if (!ok) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

size_t discard(char*, size_t size, size_t count, void* userdata) {
  *static_cast<size_t*>(userdata) += size * count;
  return size * count;
}

void getThroughCurl(benchmark::State& state) {
  std::string url = benchServer().urlFor("/ping");
  CURL* easy = curl_easy_init();
  size_t received = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");  // the same request on the wire
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  for (auto _ : state) {
    received = 0;
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK || curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200 || received != 512) {
      state.SkipWithError("request failed");
      break;
    }
  }
  curl_easy_cleanup(easy);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(getThroughURLSession)->Name("url_session_get/framework");
BENCHMARK(getThroughCurl)->Name("url_session_get/baseline");

}  // namespace
