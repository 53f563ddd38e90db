// The ad server's answer to one server request, parsed by the SDK core script: the normalised
// response (its common configuration and ordered ad configurations) with the HTTP response and
// body as received, and the transaction pairing it with its request. Both are immutable once
// made; any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/TVXServerRequest.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPURLResponse.h"

class TVXServerResponse : public tvx::Object {
 public:
  // `configuration`: one normalised response of the script, holding "common" and "ad_configs".
  TVXServerResponse(tvx::Dictionary configuration, tvx::HTTPURLResponseRef response, tvx::Data responseBody);

  // The dictionary under "common", or an empty one.
  tvx::Dictionary common() const;
  // The array under "ad_configs", or an empty one. Elements are not checked; readers use typed
  // lookups.
  tvx::Array adConfigurations() const;
  const tvx::Dictionary& configuration() const { return configuration_; }
  const tvx::HTTPURLResponseRef& rawResponse() const { return rawResponse_; }
  const tvx::Data& rawResponseData() const { return rawResponseData_; }

  std::string description() const override { return "<TVXServerResponse>"; }

 private:
  tvx::Dictionary configuration_;
  tvx::HTTPURLResponseRef rawResponse_;
  tvx::Data rawResponseData_;
};
using TVXServerResponseRef = std::shared_ptr<TVXServerResponse>;

class TVXServerTransaction : public tvx::Object {
 public:
  TVXServerTransaction(TVXServerRequestRef serverRequest, TVXServerResponseRef serverResponse)
      : serverRequest_(std::move(serverRequest)), serverResponse_(std::move(serverResponse)) {}

  const TVXServerRequestRef& serverRequest() const { return serverRequest_; }
  const TVXServerResponseRef& serverResponse() const { return serverResponse_; }

  std::string description() const override { return "<TVXServerTransaction>"; }

 private:
  TVXServerRequestRef serverRequest_;
  TVXServerResponseRef serverResponse_;
};
using TVXServerTransactionRef = std::shared_ptr<TVXServerTransaction>;

// The transaction (null when the answer held no response), the server actions (an array, or
// null) and the error (null on success).
using TVXServerTransactionCompletion =
    std::function<void(const TVXServerTransactionRef& transaction, const tvx::Value& actions, const tvx::ErrorRef& error)>;

// Turns a prepared server request into a server transaction. The completion runs exactly once,
// on any queue.
class TVXServerTransactionSource {
 public:
  virtual ~TVXServerTransactionSource() = default;
  virtual void createServerTransactionForServerRequest(const TVXServerRequestRef& serverRequest,
                                                       TVXServerTransactionCompletion completion) = 0;
};

// What the script's normalised answer yields: the first response when "responses" is an array
// whose first element is a dictionary with a dictionary (or no) "common" and an array (or no)
// "ad_configs"; the actions when "actions" is an array. Any other shape of either gives nothing
// of it and a description of the fault in `problems`.
struct TVXNormalizedAnswer {
  std::optional<tvx::Dictionary> response;
  tvx::Value actions;  // an array or null
  std::vector<std::string> problems;
};
TVXNormalizedAnswer TVXNormalizedAnswerFromResult(const tvx::Value& result);
