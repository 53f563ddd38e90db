// The record of one HTTP exchange: request, response, body (or only its length and MD5), error
// and an event context of its own; it posts the URL-transaction notifications and calls its
// sender's completion handler at most once.
// Driven from one thread or serial queue at a time (the URL session's delegate queue); the
// readers may be called from any thread. Notifications are posted and the handler is called on
// the driving thread.
// Recorded requests and responses keep no values of the Cookie, Set-Cookie, Authorization and
// Proxy-Authorization fields; the handler still gets the response as it arrived.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXEventContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/network/HTTPURLResponse.h"
#include "platform/network/URLRequest.h"
#include "platform/security/Digest.h"

extern const char* const TVXNotificationURLTransactionRequestWill;         // "com.tavrix.url-transaction.request.will"
extern const char* const TVXNotificationURLTransactionResponseHeaderDid;  // "com.tavrix.url-transaction.response-header.did"
extern const char* const TVXNotificationURLTransactionRedirectWill;       // "com.tavrix.url-transaction.redirect.will"
extern const char* const TVXNotificationURLTransactionResponseDataDid;    // "com.tavrix.url-transaction.response-data.did"
extern const char* const TVXNotificationURLTransactionRequestDid;         // "com.tavrix.url-transaction.request.did"

// Response (null when none arrived), body (nullopt unless the policy keeps bodies) and error.
using TVXURLSessionCompletionHandler =
    std::function<void(const tvx::HTTPURLResponseRef& response, const std::optional<tvx::Data>& body, const tvx::ErrorRef& error)>;

class TVXURLSessionTransaction : public tvx::Object, public TVXEventContextSource {
 public:
  // Policy 0: nothing of the body; 1: length and digest; 2: body kept, observers log digest;
  // 3: body kept and loggable. Other values behave like 0.
  static std::shared_ptr<TVXURLSessionTransaction> create(const tvx::URLRequest& request, TVXEventContextRef parentContext,
                                                          long notificationPolicy, TVXURLSessionCompletionHandler completionHandler);
  // A transaction finished from the start (policy 3, no handler); posts nothing.
  static std::shared_ptr<TVXURLSessionTransaction> createFinished(const tvx::URLRequest& request, TVXEventContextRef parentContext,
                                                                  tvx::HTTPURLResponseRef response,
                                                                  std::optional<tvx::Data> responseBody, tvx::ErrorRef requestError);

  // A redirect successor: takes this transaction's handler; its context is a sibling of this one.
  std::shared_ptr<TVXURLSessionTransaction> successorWithURLRequest(const tvx::URLRequest& request);

  // Keeps at most `bytes` of the body in memory: past the bound the body is dropped (nullopt)
  // while its length and digest are still counted. Negative: no bound (the default). Call before
  // data arrives.
  void setMaximumBodyLengthInMemory(int64_t bytes);
  // Ends the exchange once its body is known to pass `bytes`, from Content-Length or as it
  // arrives: the kept body goes, and the handler gets kURLErrorDataLengthExceedsMaximum instead
  // of the driver's cancellation. Negative: no limit (the default). Call before data arrives.
  void setMaximumResponseLength(int64_t bytes);
  // Whether the body passed that limit; the driver then stops the task, so the rest is not read.
  bool exceededMaximumResponseLength() const;

  void willSendRequest();
  void didReceiveResponse(const tvx::HTTPURLResponseRef& response);
  void didReceiveData(const tvx::Data& data);
  void willRedirectToURL(const std::string& url);
  void didCompleteWithError(const tvx::ErrorRef& error);

  TVXURLSessionCompletionHandler completionHandler() const;
  long notificationPolicy() const { return notificationPolicy_; }
  const tvx::URLRequest& request() const { return request_; }
  tvx::HTTPURLResponseRef response() const;
  std::optional<std::string> redirectURL() const;
  std::optional<tvx::Data> responseBody() const;
  int64_t responseLength() const;
  std::optional<tvx::Data> responseDigest() const;
  tvx::ErrorRef error() const;
  TVXEventContextRef context() const override { return context_; }

  std::string description() const override;

  TVXURLSessionTransaction(const tvx::URLRequest& request, TVXEventContextRef parentContext, long notificationPolicy,
                           TVXURLSessionCompletionHandler completionHandler);

 private:
  bool keepsBody() const { return notificationPolicy_ == 2 || notificationPolicy_ == 3; }
  bool countsBody() const { return notificationPolicy_ >= 1 && notificationPolicy_ <= 3; }
  // The field as read on lockQueue_.
  template <class T>
  T locked(const T& field) const {
    return lockQueue_->sync([&] { return field; });
  }

  // Whether the body counted so far is all in responseBody_, so that its digest can wait for
  // the first read. REQUIRES: lockQueue_.
  bool bodyHeldWhole() const { return keepsBody() && !bodyDropped_ && responseBody_.has_value(); }
  // Stops holding the body, its bytes kept in the digest state. REQUIRES: lockQueue_.
  void dropBody();

  // On lockQueue_. The digest state has the counted bytes that are not held in responseBody_;
  // the held ones are digested at the first read of responseDigest (digestPending_).
  mutable tvx::DigestState responseDigestState_{tvx::DigestAlgorithm::MD5};
  mutable bool digestPending_ = false;
  TVXURLSessionCompletionHandler completionHandler_;
  tvx::HTTPURLResponseRef response_;          // as received, for the handler
  tvx::HTTPURLResponseRef recordedResponse_;  // without secret field values
  std::optional<tvx::Data> responseBody_;
  int64_t responseLength_ = 0;
  mutable std::optional<tvx::Data> responseDigest_;
  tvx::ErrorRef error_;
  std::optional<std::string> redirectURL_;
  int64_t maximumBodyLengthInMemory_ = -1;
  bool bodyDropped_ = false;
  int64_t maximumResponseLength_ = -1;
  bool responseTooLong_ = false;

  tvx::DispatchQueueRef lockQueue_;
  TVXEventContextRef context_;
  const long notificationPolicy_;
  const tvx::URLRequest request_;  // without secret field values
};

using TVXURLSessionTransactionRef = std::shared_ptr<TVXURLSessionTransaction>;

namespace tvx {
// The request or response with the values of Cookie, Set-Cookie, Authorization and
// Proxy-Authorization emptied (the field names stay).
URLRequest TVXRedactedRequest(const URLRequest& request);
HTTPURLResponseRef TVXRedactedResponse(const HTTPURLResponseRef& response);
}  // namespace tvx
