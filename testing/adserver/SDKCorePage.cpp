/*
 * Fills an HTML template read from disk with a configuration and serves it on the plain,
 * native-ads and signed paths. The setters store their values under the mutex, and the handlers
 * read them at each request, so a change shows from the next request on. The handlers hold `this`,
 * so the object must live for as long as the server may call them.
 */
#include "testing/adserver/SDKCorePage.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/network/URLRouteTable.h"
#include "settings/TVXSettingsDefaults.h"

namespace tvx::adserver {

namespace {

constexpr char kConfigurationMarker[] = "/*@config*/{}";

// The file is read once per process, on first use, so later edits to it need a restart. An
// unreadable file gives an empty page.
const std::string& pageTemplate() {
  static const std::string page = [] {
    // The source path as the compiler was given it: relative paths start at the build folder,
    // where the executables are.
    std::filesystem::path source(__FILE__);
    if (source.is_relative()) {
      std::error_code ec;
      auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
      if (!ec) source = exe.parent_path() / source;
    }
    // Going up twice leads from testing/adserver/SDKCorePage.cpp to testing, and from there to
    // pages/sdk_core.html.
    std::filesystem::path path = source.parent_path().parent_path() / "pages" / "sdk_core.html";
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }();
  return page;
}

}  // namespace

std::string sdkCorePageHTML(const std::string& configurationJSON) {
  std::string json;
  json.reserve(configurationJSON.size());
  for (size_t i = 0; i < configurationJSON.size(); i++) {
    json += configurationJSON[i];
    // "</script>" becomes "<\/script>", which no longer closes the script element, while "\/" in a
    // JSON string still reads as "/".
    if (configurationJSON[i] == '<' && i + 1 < configurationJSON.size() && configurationJSON[i + 1] == '/') json += '\\';
  }
  std::string page = pageTemplate();
  size_t at = page.find(kConfigurationMarker);
  if (at != std::string::npos) page.replace(at, sizeof(kConfigurationMarker) - 1, json);
  return page;
}

SDKCorePage::SDKCorePage(LocalAdServer& server) : server_(server) {
  for (const char* path : {kSDKCorePagePath, kNativeAdsPagePath}) {
    server_.handle(path, [this](const RecordedRequest&) {
      std::function<Response()> answer;
      {
        // The callback is copied under the lock and called after it is released. configuration()
        // takes the same non-recursive mutex, so calling it with the lock held would deadlock, as
        // would a callback that uses a setter.
        std::lock_guard lock(mutex_);
        answer = plainAnswer_;
      }
      return answer ? answer() : Response::html(sdkCorePageHTML(configuration()));
    });
  }
  server_.handle(kSignedSDKCorePagePath, [this](const RecordedRequest&) {
    std::function<Response()> answer;
    Signer signer;
    std::function<long long()> timestamp;
    {
      std::lock_guard lock(mutex_);
      answer = signedAnswer_;
      signer = signer_;
      timestamp = timestamp_;
    }
    if (answer) return answer();
    // The signer must get exactly the text that is sent, timestamp prefix included, so the body is
    // complete before it is signed. Without a timestamp function the prefix is "0:".
    std::string body = std::to_string(timestamp ? timestamp() : 0) + ":" + sdkCorePageHTML(configuration());
    Response response = Response::html(body);
    if (signer) response.withHeader("x-tavr-signature-sdk-1", signer(body));
    return response;
  });
}

// The ports are read at the time of the call, so the server must be listening already; the routes
// for port 443 are added only when it has a TLS port.
void SDKCorePage::routeFrameworkHosts() {
  auto& routes = URLRouteTable::shared();
  for (const char* host : {kSettingsAdServerHost, kSettingsRegionalAdServerHost}) {
    routes.addRoute(host, 0, server_.host(), server_.port());
    if (server_.tlsPort() > 0) routes.addRoute(host, 443, server_.host(), server_.tlsPort());
  }
  routes.setTrustedCertificatesForRoutedConnections(server_.certificateAuthorityPEM());
}

void SDKCorePage::setConfiguration(std::string configurationJSON) {
  std::lock_guard lock(mutex_);
  configuration_ = std::move(configurationJSON);
}

std::string SDKCorePage::configuration() const {
  std::lock_guard lock(mutex_);
  return configuration_;
}

// Both values change under one lock, so a request cannot pair a new signer with an old timestamp
// function.
void SDKCorePage::setSigner(Signer signer, std::function<long long()> timestampMilliseconds) {
  std::lock_guard lock(mutex_);
  signer_ = std::move(signer);
  timestamp_ = std::move(timestampMilliseconds);
}

void SDKCorePage::setSignedAnswer(std::function<Response()> answer) {
  std::lock_guard lock(mutex_);
  signedAnswer_ = std::move(answer);
}

void SDKCorePage::setPlainAnswer(std::function<Response()> answer) {
  std::lock_guard lock(mutex_);
  plainAnswer_ = std::move(answer);
}

}  // namespace tvx::adserver
