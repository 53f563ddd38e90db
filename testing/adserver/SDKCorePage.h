// The local ad server's SDK core page (testing/pages/sdk_core.html, a stand-in for the ad
// server's script), served under the framework's own host names: the plain page at the default
// sc_html_url path of the ad server's host, the signed page at the default sc_html_url_jw path
// of the regional host. The page answers from a configuration object (JSON text) described at
// the top of the page. Any thread; the server answers on its worker threads.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "testing/adserver/LocalAdServer.h"

namespace tvx::adserver {

inline constexpr char kSDKCorePagePath[] = "/mads/static/sdk/native/sdk-core-v40.html";
inline constexpr char kSignedSDKCorePagePath[] = "/mads/static/mad/sdk/native/sdk-core-loader-inline.html";
// The default native_ad_html_url path: the same page, with the native-ads functions.
inline constexpr char kNativeAdsPagePath[] = "/mads/static/mad/sdk/native/production/native_ads.html";

// The page's HTML with `configurationJSON` as its configuration object ("</" escaped, so the
// text cannot end the script).
std::string sdkCorePageHTML(const std::string& configurationJSON = "{}");

class SDKCorePage {
 public:
  // Signs a body: the web-safe base64 signature that goes into the signature header.
  using Signer = std::function<std::string(const std::string& body)>;

  // Registers the three paths on the server.
  explicit SDKCorePage(LocalAdServer& server);
  SDKCorePage(const SDKCorePage&) = delete;
  SDKCorePage& operator=(const SDKCorePage&) = delete;

  // Sends the ad server's hosts (plain and TLS) to the server through the URL layer's route
  // table and trusts the server's authority for routed connections.
  void routeFrameworkHosts();

  void setConfiguration(std::string configurationJSON);
  std::string configuration() const;
  // The signed page's body is "<timestamp ms>:<html>", signed by the signer; with no signer the
  // header is left out. `timestampMilliseconds` answers the timestamp at each request.
  void setSigner(Signer signer, std::function<long long()> timestampMilliseconds);
  // Replaces the signed page's whole answer (for bodies a test builds itself).
  void setSignedAnswer(std::function<Response()> answer);
  // Replaces the plain page's answer (a broken server; the native-ads page's too); null serves
  // the page again.
  void setPlainAnswer(std::function<Response()> answer);

 private:
  LocalAdServer& server_;
  mutable std::mutex mutex_;
  std::string configuration_ = "{}";
  Signer signer_;
  std::function<long long()> timestamp_;
  std::function<Response()> signedAnswer_;
  std::function<Response()> plainAnswer_;
};

}  // namespace tvx::adserver
