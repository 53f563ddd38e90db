/*
 * Plays a consent server for a client that calls a real https host. The constructor puts a default
 * reply in the shared state, registers the POST handler and then adds a route that sends the
 * host's port 443 to the local server; the destructor undoes the route and the handler. Replies
 * are built by replyJSON, which can embed the page from formPage, and setReply swaps them under
 * the same mutex that the handler reads with.
 */
#include "testing/adserver/ConsentEndpoint.h"

#include <nlohmann/json.hpp>

#include "platform/network/URLRouteTable.h"

namespace tvx::adserver {

ConsentEndpoint::ConsentEndpoint(LocalAdServer& server, const std::string& host)
    : server_(server), host_(host) {
  // Set before the handler is registered, so that the first request already finds a reply.
  state_->reply = Response::json(replyJSON("CONSENT_SIGNAL_NOT_REQUIRED"));
  // The lambda owns a share of the state instead of `this`, so a call still running after the
  // destructor reads live memory.
  server_.handle("POST", kPath, [state = state_](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    return state->reply;
  });
  // port() is -1 until the server has started, so start() must come before this constructor.
  tvx::URLRouteTable::shared().addPlainHTTPRoute(host_, 443, server_.host(), server_.port());
}

ConsentEndpoint::~ConsentEndpoint() {
  tvx::URLRouteTable::shared().removeRoute(host_, 443);
  server_.removeHandler(kPath);
}

void ConsentEndpoint::setReply(Response response) {
  std::lock_guard lock(state_->mutex);
  state_->reply = std::move(response);
}

// An empty `privacyOptions` or an absent `formHTML` leaves its keys out; an empty but present
// `formHTML` still writes both form keys.
std::string ConsentEndpoint::replyJSON(const std::string& signal, const std::string& privacyOptions,
                                       const std::optional<std::string>& formHTML, const std::string& formBaseURL) {
  nlohmann::json reply = {{"consent_signal", signal}};
  if (!privacyOptions.empty()) reply["privacy_options_required"] = privacyOptions;
  if (formHTML) {
    reply["consent_form_payload"] = *formHTML;
    reply["consent_form_base_url"] = formBaseURL;
  }
  return reply.dump();
}

std::string ConsentEndpoint::formPage(const std::optional<std::string>& loadStatus) {
  // Dumping as JSON yields a quoted and escaped script literal: ok becomes "ok" with its quotes,
  // and an absent status becomes the bare word null, which the page tests for.
  std::string status = loadStatus ? nlohmann::json(*loadStatus).dump() : "null";
  return R"(<!doctype html>
<html><head><title>Your privacy choices</title></head>
<body><h1>Your privacy choices</h1>
<script>
window.cnsCalls = [];
var cnsQueue = [];
// One action per turn, so that no navigation replaces another.
function cnsPump() {
  if (!cnsQueue.length) return;
  window.location = cnsQueue.shift();
  setTimeout(cnsPump, 0);
}
window.cnsSend = function (action, args) {
  var url = 'consent://form?action=' + encodeURIComponent(action);
  if (args !== undefined) url += '&args=' + encodeURIComponent(typeof args === 'string' ? args : JSON.stringify(args));
  cnsQueue.push(url);
  if (cnsQueue.length === 1) setTimeout(cnsPump, 0);
};
window.cnsChoose = function (signal, tcString) {
  cnsSend('write', {IABTCF_TCString: tcString, IABTCF_gdprApplies: 1});
  cnsSend('dismiss', {status: signal});
};
function CNS_configureFormWithAppAssets(assets) { cnsCalls.push({fn: 'assets', arg: assets}); }
function CNS_setTransparencyAuthorizationStatus(status) { cnsCalls.push({fn: 'att', arg: status}); }
function CNS_messagePresented() { cnsCalls.push({fn: 'presented'}); }
var loadStatus = )" + status + R"(;
window.addEventListener('load', function () {
  if (loadStatus !== null) cnsSend('load_complete', {status: loadStatus});
});
</script></body></html>
)";
}

std::string ConsentEndpoint::formBaseURL() const { return server_.urlFor("/consent/"); }

}  // namespace tvx::adserver
