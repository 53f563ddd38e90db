// The local ad server as a program of its own, for host apps that link only the installed
// library: it serves the SDK core page (with a remote configuration) and the ad endpoint, which
// answers a banner, then an interstitial, then a native ad (whose images it serves), then no
// fill; a request for the partner banner's ad unit ("/6499/example/partner-banner") gets a mediated
// banner for the partner adapter, whatever else is queued. It prints, one per line,
//   TVX_URL_ROUTES=<routes of the framework's hosts to this server>
//   TVX_URL_ROUTES_CA_FILE=<the server's authority, PEM, in a file of the temporary folder>
//   ready
// and serves until its standard input ends (the host app closes it or exits) or it is signalled.
// Its SDK core constants switch on, for the launches after the first, the event logger, the
// app's performance metrics (one-second windows) and crash reporting to this server; the page
// sends the logged event batches back, and for each performance-metrics event it prints
//   performance_metrics=<the event's metrics, JSON>
// and for each crash report
//   crash_report=<the report's parameters, a JSON object>
// After the native ad it answers one banner whose server actions put the app in test mode and
// point the ad inspector at our own inspector page on the inspector host, which it serves, then
// the banner of the page's out-of-context test load; the page posts a summary of the state once
// its test ad is shown, and the server prints
//   inspector_report=<that summary, JSON>
// The remote configuration names the bidding adapter "HostAppBidder" for the banner's ad unit,
// the page sends each ad request's signals as a JSON body, and the banner carries a fill URL; for
// each fill ping it prints
//   fill_ping=<the ping's statistics>
//   fill_request_rtb=<the "rtb" entries of the banner's latest ad request, JSON>
// The ad units "/6499/example/mediated/<format>" (banner, interstitial, rewarded,
// rewarded-interstitial, app-open, native) are each answered once, whenever they are asked, with an ad of
// the host app's current-interface adapter "HostAppMediatedAdapter".
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include <unistd.h>

#include "TavrixMobileAds/TVXAdSize.h"
#include "foundation/TVXJSON.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/adserver/AdEndpoint.h"
#include "testing/adserver/LocalAdServer.h"
#include "testing/adserver/NativeAdUnit.h"
#include "testing/adserver/SDKCorePage.h"

namespace {

constexpr char kAppID[] = "vt-app-pid-3940256099942544~1458002511";
constexpr char kCollectMetrics[] = "com.tavrix.app.collect-metrics.did";
constexpr char kEventLogPath[] = "/host-app/event-logs";
constexpr char kCrashReportPath[] = "/host-app/crash-reports";
constexpr char kFillPath[] = "/host-app/fill";
constexpr char kBannerAdUnit[] = "/6499/example/banner";
constexpr char kBidderName[] = "HostAppBidder";

// Prints the performance metrics of each such event of a batch the page sent back.
tvx::adserver::Response printPerformanceMetrics(const tvx::adserver::RecordedRequest& request) {
  static std::mutex printing;
  tvx::Value batch = tvx::parseJSON(request.body).value_or(tvx::Value());
  for (const auto& event : batch["events_array"].arrayValue()) {
    if (event["name"].stringValue() != kCollectMetrics) continue;
    std::string metrics = tvx::writeJSON(event["info"]["performance_metrics"]).value_or("null");
    std::lock_guard lock(printing);
    std::printf("performance_metrics=%s\n", metrics.c_str());
    std::fflush(stdout);
  }
  return tvx::adserver::Response::json("{}");
}

// Prints the parameters of a crash report as one JSON object.
tvx::adserver::Response printCrashReport(const tvx::adserver::RecordedRequest& request) {
  static std::mutex printing;
  tvx::Dictionary parameters;
  for (const auto& [name, value] : request.query) parameters[name] = value;
  std::string report = tvx::writeJSON(tvx::Value(parameters)).value_or("{}");
  std::lock_guard lock(printing);
  std::printf("crash_report=%s\n", report.c_str());
  std::fflush(stdout);
  return tvx::adserver::Response::text("");
}

// Prints a fill ping's statistics and the bidding entries of the ad request that led to it.
tvx::adserver::Response printFillPing(const tvx::adserver::RecordedRequest& request, const tvx::adserver::AdEndpoint& ads) {
  static std::mutex printing;
  // The latest ad request for the banner's ad unit (an interstitial's may have come since).
  tvx::Value body;
  for (const auto& ad : ads.requests()) {
    if (ad.http.body.find(kBannerAdUnit) != std::string::npos) body = tvx::parseJSON(ad.http.body).value_or(tvx::Value());
  }
  std::string rtb = tvx::writeJSON(body["rtb"]).value_or("null");
  std::lock_guard lock(printing);
  std::printf("fill_ping=%s\nfill_request_rtb=%s\n", request.queryValue("s").value_or("").c_str(), rtb.c_str());
  std::fflush(stdout);
  return tvx::adserver::Response::text("");
}

// The banner's ad unit names the host app's bidding adapter, with the network's credentials.
tvx::Value adUnitSettings() {
  tvx::Value network = tvx::Value::dictionary(
      {{"rtb_adapters", tvx::Value::array({kBidderName})}, {"data", tvx::Value::dictionary({{"placement", "host-placement"}})}});
  return tvx::Value::array({tvx::Value::dictionary(
      {{"ad_unit_id", kBannerAdUnit},
       {"format", "banner"},
       {"mediation_config", tvx::Value::dictionary({{"ad_networks", tvx::Value::array({network})}})}})});
}

std::string pageConfiguration(const tvx::adserver::LocalAdServer& server) {
  tvx::Value configuration = tvx::Value::dictionary({
      {"appSettings", tvx::Value::dictionary({{"status", 1},
                                              {"cache_ttl_sec", 3600},
                                              {"app_id", kAppID},
                                              {"initializer_settings", tvx::Value::dictionary({{"config", tvx::Dictionary()}})},
                                              {"ad_unit_id_settings", adUnitSettings()}})},
      {"signalsInBody", true},
      {"sdkConstants", tvx::Value::dictionary({{"host_app_experiment_id", "318500"},
                                               {"logger_reporting_probability", 1},
                                               {"logger_whitelisted_events", tvx::Value::array({kCollectMetrics})},
                                               {"logger_flush_events_interval", 1},
                                               {"app_metrics_collection_probability", 1},
                                               {"app_metrics_interval", 1},
                                               {"cr:should_report", true},
                                               {"cr:base_url", server.urlFor(kCrashReportPath)}})},
      {"eventLogURL", kEventLogPath},
  });
  return tvx::writeJSON(configuration).value_or("{}");
}

std::string bannerConfigurations(const tvx::adserver::LocalAdServer& server) {
  tvx::Value size = TVXDictionaryFromTVXAdSize(TVXAdSizeBanner);
  tvx::Dictionary configuration{
      {"renderers", tvx::Value::array({"FirstPartyRendererBanner"})},
      {"render_timeout_ms", 10000},
      {"ad_source_name", "Host app banner"},
      {"allocation_id", "host-alloc"},
      {"fill_urls", tvx::Value::array({server.urlFor(std::string(kFillPath) + "?s=@qz_adnetstatus@&t=@qz_ttr@")})},
      {"impression_type", 1},
      {"ad_sizes", tvx::Value::array({size})},
      {"container_sizes", tvx::Value::array({size})},
      {"ad", tvx::Dictionary{{"ad_html", R"(<div style="height: 50px; background: #34a853; color: #fff;">Host app banner</div>)"},
                             {"ad_base_url", server.urlFor("/creatives/")}}}};
  return tvx::writeJSON(tvx::Value::array({tvx::Value(configuration)})).value_or("[]");
}

// Once shown, the interstitial closes itself a moment later.
std::string interstitialConfigurations(const tvx::adserver::LocalAdServer& server) {
  const char* html = R"(<!DOCTYPE html><html><body style="margin: 0; background: #1a73e8;">Host app interstitial<script>
var shown = false;
function ZEPH_ReceiveMessage(name) {
  if (name !== 'onshow' || shown) return;
  shown = true;
  setTimeout(function () { window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/close'); }, 300);
}
</script></body></html>)";
  tvx::Dictionary configuration{{"renderers", tvx::Value::array({"FirstPartyRendererInterstitial"})},
                                {"render_timeout_ms", 10000},
                                {"ad_type", "interstitial"},
                                {"ad_source_name", "Host app interstitial"},
                                {"impression_type", 1},
                                {"ad", tvx::Dictionary{{"ad_html", html}, {"ad_base_url", server.urlFor("/creatives/")}}}};
  return tvx::writeJSON(tvx::Value::array({tvx::Value(configuration)})).value_or("[]");
}

constexpr char kInspectorReportPath[] = "/inspector/report";
constexpr char kInspectorTestAdUnit[] = "/6499/example/inspector-test";

// testing/pages/inspector.html of the source tree, above this program (build folders sit in the
// tree) or the working directory; empty when it is not found.
std::string inspectorPage() {
  std::error_code ec;
  for (auto dir : {std::filesystem::read_symlink("/proc/self/exe", ec).parent_path(), std::filesystem::current_path(ec)}) {
    for (; !dir.empty(); dir = dir.parent_path()) {
      auto page = dir / "testing" / "pages" / "inspector.html";
      if (std::filesystem::is_regular_file(page, ec)) {
        std::ifstream in(page, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      if (dir == dir.parent_path()) break;
    }
  }
  return "";
}

// The banner of the inspector step, with the server actions that enable the inspector.
std::string inspectorStepResponse(const tvx::adserver::LocalAdServer& server) {
  std::string page = std::string("https://") + tvx::kSettingsInspectorHost + "/pages/inspector.html?report=" +
                     kInspectorReportPath + "&test=" + kInspectorTestAdUnit;
  tvx::Value actions = tvx::Value::array(
      {tvx::Value::dictionary({{"name", "storeSetting"}, {"info", tvx::Value::dictionary({{"key", "inspector_url_string"}, {"value", page}})}}),
       tvx::Value::dictionary({{"name", "setTestMode"}, {"info", tvx::Value::dictionary({{"test_mode_enabled", true}})}})});
  return tvx::adserver::AdEndpoint::responseJSON("{}", bannerConfigurations(server), tvx::writeJSON(actions).value_or("[]"));
}

tvx::adserver::Response printInspectorReport(const tvx::adserver::RecordedRequest& request) {
  static std::mutex printing;
  std::string report = tvx::writeJSON(tvx::parseJSON(request.body).value_or(tvx::Value())).value_or("null");
  std::lock_guard lock(printing);
  std::printf("inspector_report=%s\n", report.c_str());
  std::fflush(stdout);
  return tvx::adserver::Response::json("{}");
}

// One ad of the host app's mediated adapter for the format's renderer key (with a reward for the
// rewarded formats).
std::string mediatedConfigurations(const char* rendererKey, const char* adType, bool rewarded) {
  tvx::Value size = TVXDictionaryFromTVXAdSize(TVXAdSizeBanner);
  tvx::Dictionary configuration{{"renderers", tvx::Value::array({rendererKey})},
                                {"render_timeout_ms", 10000},
                                {"ad_source_name", "Host app mediated network"},
                                {"impression_type", 1},
                                {"adapters", tvx::Value::array({"HostAppMediatedAdapter"})},
                                {"data", tvx::Dictionary{{"placement", "host-mediated"}}},
                                {"ad_sizes", tvx::Value::array({size})},
                                {"container_sizes", tvx::Value::array({size})}};
  if (adType) configuration["ad_type"] = adType;
  if (std::string_view(rendererKey).ends_with("Native")) {
    configuration["options"] = tvx::Dictionary{{"native", tvx::Dictionary{{"max_num_ads", 1}}}};
  }
  if (rewarded) configuration["rewards"] = tvx::Value::array({tvx::Dictionary{{"rb_type", "coins"}, {"rb_amount", 5}}});
  return tvx::writeJSON(tvx::Value::array({tvx::Value(configuration)})).value_or("[]");
}

void serveMediatedAds(tvx::adserver::AdEndpoint& ads) {
  struct Unit {
    const char* adUnitID;
    const char* rendererKey;
    const char* adType;
    bool rewarded;
  };
  const Unit units[] = {
      {"/6499/example/mediated/banner", "ThirdPartyUnifiedRendererBanner", nullptr, false},
      {"/6499/example/mediated/interstitial", "ThirdPartyUnifiedRendererInterstitial", nullptr, false},
      {"/6499/example/mediated/rewarded", "RtbRendererRewarded", nullptr, true},
      {"/6499/example/mediated/rewarded-interstitial", "ThirdPartyRendererRewardedAd", "rewarded_interstitial", true},
      {"/6499/example/mediated/app-open", "ThirdPartyRendererAppOpen", nullptr, false},
      {"/6499/example/mediated/native", "ThirdPartyUnifiedRendererNative", nullptr, false},
  };
  for (const Unit& unit : units) {
    ads.enqueueResponseForAdUnit(unit.adUnitID, tvx::adserver::Response::json(tvx::adserver::AdEndpoint::responseJSON(
                                                    "{}", mediatedConfigurations(unit.rendererKey, unit.adType, unit.rewarded))));
  }
}

// A banner of the partner network, served through the partner adapter by its class name.
std::string partnerBannerConfigurations() {
  tvx::Value size = TVXDictionaryFromTVXAdSize(TVXAdSizeBanner);
  tvx::Dictionary configuration{
      {"renderers", tvx::Value::array({"RtbRendererBanner"})},
      {"render_timeout_ms", 10000},
      {"ad_source_name", "Host app partner banner"},
      {"impression_type", 1},
      {"adapters", tvx::Value::array({"ZNTTVXMediationAdapter"})},
      {"data", tvx::Dictionary{{"parameter", R"({"placement_id": "host-partner-placement", "endpoint_id": "host-partner-endpoint"})"}}},
      {"ad_sizes", tvx::Value::array({size})},
      {"container_sizes", tvx::Value::array({size})}};
  return tvx::writeJSON(tvx::Value::array({tvx::Value(configuration)})).value_or("[]");
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  tvx::adserver::LocalAdServer server;
  if (!server.start() || server.tlsPort() <= 0) {
    std::fprintf(stderr, "tvx_local_adserver: could not listen\n");
    return 1;
  }
  server.handle("POST", kEventLogPath, printPerformanceMetrics);
  server.handle("GET", kCrashReportPath, printCrashReport);
  tvx::adserver::SDKCorePage page(server);
  page.setConfiguration(pageConfiguration(server));
  tvx::adserver::AdEndpoint ads(server);
  server.handle(kFillPath, [&ads](const tvx::adserver::RecordedRequest& request) { return printFillPing(request, ads); });
  using tvx::adserver::AdEndpoint;
  ads.enqueueResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", bannerConfigurations(server))));
  ads.enqueueResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", interstitialConfigurations(server))));
  tvx::adserver::serveNativeAdImages(server);
  ads.enqueueResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", tvx::adserver::nativeAdConfigurationsJSON(server))));
  ads.enqueueResponse(tvx::adserver::Response::json(inspectorStepResponse(server)));
  ads.enqueueResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", bannerConfigurations(server))));
  server.respond("/pages/inspector.html", tvx::adserver::Response::html(inspectorPage()));
  server.handle("POST", kInspectorReportPath, printInspectorReport);
  serveMediatedAds(ads);
  ads.enqueueResponseForAdUnit("/6499/example/partner-banner",
                              tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", partnerBannerConfigurations())));

  std::error_code ec;
  auto caPath = std::filesystem::temp_directory_path(ec) / ("tvx-local-adserver-" + std::to_string(::getpid()) + ".pem");
  std::ofstream(caPath) << server.certificateAuthorityPEM();

  std::string routes;
  for (const char* host : {tvx::kSettingsAdServerHost, tvx::kSettingsRegionalAdServerHost, tvx::kSettingsInspectorHost}) {
    if (!routes.empty()) routes += ",";
    routes += std::string(host) + "=" + server.host() + ":" + std::to_string(server.port()) + "," + host + ":443=" +
              server.host() + ":" + std::to_string(server.tlsPort());
  }
  std::printf("TVX_URL_ROUTES=%s\nTVX_URL_ROUTES_CA_FILE=%s\nready\n", routes.c_str(), caPath.c_str());
  std::fflush(stdout);

  // Serves until the standard input ends.
  char buffer[256];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  std::fprintf(stderr, "tvx_local_adserver: %zu requests served\n", server.requestCount());
  server.stop();
  std::filesystem::remove(caPath, ec);
  return 0;
}
