// The ad server's ad endpoint on the local ad server: kPath (the path of the ad URL that the
// SDK core page builds) records each request with its cookies and answers with the responses a
// test or the demo configures: queued ones first, in order, then the standing one.
// Any thread; the handler runs on the server's worker threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/adserver/LocalAdServer.h"

namespace tvx::adserver {

struct AdRequest {
  RecordedRequest http;
  // The Cookie field's pairs (later ones of the same name win); empty without the field.
  std::map<std::string, std::string> cookies;
};

class AdEndpoint {
 public:
  static constexpr const char* kPath = "/mads/gma";

  // Serves kPath on the server (any method). The standing answer is an empty ad response.
  explicit AdEndpoint(LocalAdServer& server);
  ~AdEndpoint();
  AdEndpoint(const AdEndpoint&) = delete;
  AdEndpoint& operator=(const AdEndpoint&) = delete;

  // The answer of every request that finds no queued one.
  void setResponse(Response response);
  void setResponseJSON(const std::string& json) { setResponse(Response::json(json)); }
  // Answers the next request (after the ones queued before).
  void enqueueResponse(Response response);
  // Answers every request whose query names `adUnitID` (a value equal to it), before the queued
  // ones, which such a request leaves in place.
  void setResponseForAdUnit(std::string adUnitID, Response response);

  // A JSON response body as the SDK core page normalises it: the common configuration, the ad
  // configurations and the server actions.
  static std::string responseJSON(const std::string& commonJSON, const std::string& adConfigurationsJSON,
                                  const std::string& actionsJSON = "[]");

  std::vector<AdRequest> requests() const;
  // Blocks until `count` requests arrived or `timeoutSeconds` of real time passed.
  bool waitForRequests(size_t count, double timeoutSeconds = 10) const;

  // The pairs of a Cookie field ("a=1; b=2").
  static std::map<std::string, std::string> parseCookieHeader(const std::string& header);

 private:
  // Shared with the handler, which may still run on a server thread after this is gone.
  struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    Response standing;
    std::deque<Response> queued;
    std::map<std::string, Response> byAdUnit;
    std::vector<AdRequest> requests;
  };
  LocalAdServer& server_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tvx::adserver
