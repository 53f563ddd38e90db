// The consent server's endpoint on the local ad server: "/a/consent" answers with a reply that
// a test or the demo sets, and the reply can carry the test consent form page. Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "testing/adserver/LocalAdServer.h"

namespace tvx::adserver {

class ConsentEndpoint {
 public:
  static constexpr const char* kPath = "/a/consent";

  // Serves kPath on `server` and routes https://`host` to it.
  ConsentEndpoint(LocalAdServer& server, const std::string& host);
  ~ConsentEndpoint();

  // The next replies: a JSON object text (or any body, to test bad replies).
  void setReply(Response response);
  void setReplyJSON(const std::string& json) { setReply(Response::json(json)); }

  // A reply with the consent signal, optional privacy-options text and form page.
  static std::string replyJSON(const std::string& signal, const std::string& privacyOptions = "",
                               const std::optional<std::string>& formHTML = std::nullopt,
                               const std::string& formBaseURL = "");

  // The test form page. It reports "load_complete" with `loadStatus` once loaded (nothing
  // when absent), records the calls of its CNS_ functions in window.cnsCalls, and offers
  // window.cnsSend(action, args) and window.cnsChoose(signal, tcString) (write, then dismiss).
  static std::string formPage(const std::optional<std::string>& loadStatus = std::string("ok"));

  // Base URL of the form page on the server.
  std::string formBaseURL() const;

 private:
  // Shared with the handler, which may still run on a server thread after this is gone.
  struct State {
    std::mutex mutex;
    Response reply;
  };
  LocalAdServer& server_;
  std::string host_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tvx::adserver
