// The server-transaction source of the system: sends a server request's ad request over the
// shared URL session and has the SDK core script normalise whatever the server answered. A
// load from an ad string makes up a successful response whose body is the ad string and sends
// nothing.
// Any thread. The completion runs once, on the default global queue, never on the caller's
// stack.
#pragma once

#include <memory>

#include "core/TVXServerTransaction.h"
#include "foundation/TVXURLSession.h"

class TVXNetworkServerTransactionSource : public tvx::Object, public TVXServerTransactionSource {
 public:
  // One per process (reset between tests): the default configuration with the SDK's user agent
  // and the network_ad_loader_request_timeout / network_ad_loader_resource_timeout time-outs,
  // read when it is made.
  static TVXURLSessionRef sharedURLSession();

  void createServerTransactionForServerRequest(const TVXServerRequestRef& serverRequest,
                                               TVXServerTransactionCompletion completion) override;
  // The normalising half: `response` may be null (status 0, no headers).
  void handleServerResponse(const tvx::HTTPURLResponseRef& response, const tvx::Data& body, const TVXServerRequestRef& serverRequest,
                            TVXServerTransactionCompletion completion);

  std::string description() const override { return "<TVXNetworkServerTransactionSource>"; }
};
