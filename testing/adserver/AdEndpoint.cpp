/*
 * Serves scripted ad responses from a local server and keeps the requests that arrive. A request
 * is answered from a queue for an ad unit it names, then from the general queue, and otherwise
 * with the standing response, which is not used up. Test calls and the server's handler meet in
 * one shared, mutex-guarded state.
 */
#include "testing/adserver/AdEndpoint.h"

#include <chrono>

namespace tvx::adserver {

namespace {

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// In the body the quotes are part of the match, so "unit1" is not found inside "unit12"; a query
// value must be equal as a whole.
bool namesAdUnit(const RecordedRequest& request, const std::string& adUnitID) {
  for (const auto& [name, value] : request.query) {
    if (value == adUnitID) return true;
  }
  return request.body.find("\"" + adUnitID + "\"") != std::string::npos;
}

}  // namespace

AdEndpoint::AdEndpoint(LocalAdServer& server) : server_(server) {
  state_->standing = Response::json(responseJSON("{}", "[]"));
  // The handler shares ownership of the state, so a call still running does not depend on the
  // endpoint object.
  server_.handle(kPath, [state = state_](const RecordedRequest& request) {
    AdRequest recorded{request, {}};
    if (auto cookie = request.header("Cookie")) recorded.cookies = parseCookieHeader(*cookie);
    std::lock_guard lock(state->mutex);
    state->requests.push_back(std::move(recorded));
    // The lock is held until the response is chosen, so a test woken by waitForRequests() can
    // change responses without affecting this request.
    state->arrived.notify_all();
    for (auto& [adUnitID, queued] : state->queuedByAdUnit) {
      if (queued.empty() || !namesAdUnit(request, adUnitID)) continue;
      Response next = std::move(queued.front());
      queued.pop_front();
      return next;
    }
    if (state->queued.empty()) return state->standing;
    Response next = std::move(state->queued.front());
    state->queued.pop_front();
    return next;
  });
}

// Uses the server reference, so the server must outlive the endpoint.
AdEndpoint::~AdEndpoint() { server_.removeHandler(kPath); }

void AdEndpoint::setResponse(Response response) {
  std::lock_guard lock(state_->mutex);
  state_->standing = std::move(response);
}

void AdEndpoint::enqueueResponse(Response response) {
  std::lock_guard lock(state_->mutex);
  state_->queued.push_back(std::move(response));
}

void AdEndpoint::enqueueResponseForAdUnit(const std::string& adUnitID, Response response) {
  std::lock_guard lock(state_->mutex);
  state_->queuedByAdUnit[adUnitID].push_back(std::move(response));
}

// The arguments are pasted in unchecked and must already be JSON text.
std::string AdEndpoint::responseJSON(const std::string& commonJSON, const std::string& adConfigurationsJSON,
                                     const std::string& actionsJSON) {
  return "{\"common\":" + commonJSON + ",\"ad_configs\":" + adConfigurationsJSON + ",\"actions\":" + actionsJSON + "}";
}

std::vector<AdRequest> AdEndpoint::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// Counts all requests since construction, not new ones; returns false on timeout.
bool AdEndpoint::waitForRequests(size_t count, double timeoutSeconds) const {
  std::unique_lock lock(state_->mutex);
  return state_->arrived.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [&] { return state_->requests.size() >= count; });
}

// "a=1; b=x=y; c" gives a "1", b "x=y" and c an empty value. Pairs without a name are skipped, and
// a repeated name keeps its last value.
std::map<std::string, std::string> AdEndpoint::parseCookieHeader(const std::string& header) {
  std::map<std::string, std::string> cookies;
  size_t start = 0;
  while (start <= header.size()) {
    size_t end = header.find(';', start);
    std::string pair = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t equals = pair.find('=');
    std::string name = trimmed(pair.substr(0, equals));
    if (!name.empty()) cookies[name] = equals == std::string::npos ? "" : trimmed(pair.substr(equals + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return cookies;
}

}  // namespace tvx::adserver
