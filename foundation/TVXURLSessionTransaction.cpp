/*
 * Keeps the state of one HTTP exchange as a driver reports it step by step, and turns those steps
 * into notifications and one handler call. Each step changes the fields inside a sync block on
 * lockQueue_ and only then posts, so an observer that calls a reader sees the new state and does
 * not wait on the block it runs in. Body bytes go either into responseBody_ or into the running
 * MD5 state, and dropBody() moves them from the first to the second. Completion settles error and
 * digest, then gives up the handler. Secret header values are blanked in the copies that readers
 * get.
 */
#include "foundation/TVXURLSessionTransaction.h"

#include <algorithm>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/network/URLSession.h"

const char* const TVXNotificationURLTransactionRequestWill = "com.tavrix.url-transaction.request.will";
const char* const TVXNotificationURLTransactionResponseHeaderDid = "com.tavrix.url-transaction.response-header.did";
const char* const TVXNotificationURLTransactionRedirectWill = "com.tavrix.url-transaction.redirect.will";
// Posted from didCompleteWithError, once for the whole body and not per chunk; an exchange that
// counted no bytes does not post it.
const char* const TVXNotificationURLTransactionResponseDataDid = "com.tavrix.url-transaction.response-data.did";
const char* const TVXNotificationURLTransactionRequestDid = "com.tavrix.url-transaction.request.did";

namespace {
// The most that a declared Content-Length reserves for a kept body up front.
constexpr long long kMaximumBodyReservation = 1LL << 30;
}  // namespace

namespace tvx {
namespace {
constexpr const char* kSecretFields[] = {"Cookie", "Set-Cookie", "Authorization", "Proxy-Authorization"};

HTTPHeaders redactedHeaders(const HTTPHeaders& headers) {
  HTTPHeaders out = headers;
  for (const char* name : kSecretFields) {
    // The contains() test keeps set() from adding an empty field that the message never had.
    if (out.contains(name)) out.set(name, "");
  }
  return out;
}
}  // namespace

URLRequest TVXRedactedRequest(const URLRequest& request) {
  URLRequest copy = request;
  copy.setAllHTTPHeaderFields(redactedHeaders(request.allHTTPHeaderFields()));
  return copy;
}

HTTPURLResponseRef TVXRedactedResponse(const HTTPURLResponseRef& response) {
  if (!response) return nullptr;
  // Built anew without the optional cookie lines argument, so the raw Set-Cookie lines are left
  // behind along with the blanked field value.
  return std::make_shared<HTTPURLResponse>(response->url(), response->statusCode(), redactedHeaders(response->allHeaderFields()),
                                           response->httpVersion());
}

}  // namespace tvx

// request_ is const and redacted from the start, so it serves as a record; a sender has to send
// its own request, since this one has lost its credentials.
TVXURLSessionTransaction::TVXURLSessionTransaction(const tvx::URLRequest& request, TVXEventContextRef parentContext,
                                                   long notificationPolicy, TVXURLSessionCompletionHandler completionHandler)
    : completionHandler_(std::move(completionHandler)),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.url-session-transaction", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Default)),
      context_(TVXEventContext::createWithParent(std::move(parentContext), std::string(TVXEventContextComponentNetworkRequest))),
      notificationPolicy_(notificationPolicy),
      request_(tvx::TVXRedactedRequest(request)) {}

std::shared_ptr<TVXURLSessionTransaction> TVXURLSessionTransaction::create(const tvx::URLRequest& request,
                                                                           TVXEventContextRef parentContext, long notificationPolicy,
                                                                           TVXURLSessionCompletionHandler completionHandler) {
  return std::make_shared<TVXURLSessionTransaction>(request, std::move(parentContext), notificationPolicy,
                                                    std::move(completionHandler));
}

// Fills the fields directly instead of running the driver's calls, which is why nothing is posted.
// The digest is computed at once, so responseDigest() finds it ready with digestPending_ still
// false. An empty but present body gets a digest here, while a driven exchange with zero counted
// bytes has none.
std::shared_ptr<TVXURLSessionTransaction> TVXURLSessionTransaction::createFinished(
    const tvx::URLRequest& request, TVXEventContextRef parentContext, tvx::HTTPURLResponseRef response,
    std::optional<tvx::Data> responseBody, tvx::ErrorRef requestError) {
  auto t = create(request, std::move(parentContext), 3, nullptr);
  t->response_ = response;
  t->recordedResponse_ = tvx::TVXRedactedResponse(response);
  if (responseBody) {
    t->responseDigest_ = tvx::digest(tvx::DigestAlgorithm::MD5, *responseBody);
    t->responseLength_ = static_cast<int64_t>(responseBody->length());
  }
  // Moved only after the digest and length above have read it.
  t->responseBody_ = std::move(responseBody);
  t->error_ = std::move(requestError);
  return t;
}

// Handler and limit are taken in one block on lockQueue_. Afterwards this transaction can still
// complete and post its notifications, but calls nobody, so the sender hears only from the
// successor.
std::shared_ptr<TVXURLSessionTransaction> TVXURLSessionTransaction::successorWithURLRequest(const tvx::URLRequest& request) {
  TVXURLSessionCompletionHandler handler;
  int64_t maximumResponseLength = -1;
  lockQueue_->sync([&] {
    handler = std::move(completionHandler_);
    // A moved-from std::function has an unspecified value, so it is cleared explicitly;
    // completionHandler() and didCompleteWithError rely on it testing as empty.
    completionHandler_ = nullptr;
    maximumResponseLength = maximumResponseLength_;
  });
  auto successor = create(request, context_->parent(), notificationPolicy_, std::move(handler));
  successor->setMaximumResponseLength(maximumResponseLength);
  return successor;
}

void TVXURLSessionTransaction::setMaximumBodyLengthInMemory(int64_t bytes) {
  lockQueue_->sync([&] { maximumBodyLengthInMemory_ = bytes; });
}

void TVXURLSessionTransaction::setMaximumResponseLength(int64_t bytes) {
  lockQueue_->sync([&] { maximumResponseLength_ = bytes; });
}

bool TVXURLSessionTransaction::exceededMaximumResponseLength() const { return locked(responseTooLong_); }

void TVXURLSessionTransaction::willSendRequest() {
  TVXPostNotification(TVXNotificationURLTransactionRequestWill, tvx::sharedFrom(this));
}

// The driver's calls run their part on lockQueue_ in place (an idle serial queue runs a sync
// block on the calling thread), so that an exchange does not hop threads per call.
void TVXURLSessionTransaction::didReceiveResponse(const tvx::HTTPURLResponseRef& response) {
  lockQueue_->sync([&] {
    response_ = response;
    recordedResponse_ = tvx::TVXRedactedResponse(response);
    long long announced = response ? response->expectedContentLength() : -1;
    // An announced length equal to the limit passes. With limit 14 and Content-Length 20 the
    // exchange is marked too long before any byte arrives, and later data is ignored. An unknown
    // length is negative and never trips this.
    if (maximumResponseLength_ >= 0 && announced > maximumResponseLength_) {
      responseTooLong_ = true;
      dropBody();
    }
    // A further response in the same exchange leaves bytes already held alone. Creating the empty
    // body here lets a keeping policy report empty data, not nullopt, when no data follows.
    if (keepsBody() && !responseBody_ && !bodyDropped_) {
      responseBody_ = tvx::Data();
      // Room for the announced body up front, so that growing it never holds two copies.
      long long length = response ? response->expectedContentLength() : -1;
      int64_t bound = maximumBodyLengthInMemory_;
      // A body announced above the memory bound would be dropped anyway, so nothing is reserved
      // for it. The cap limits what a header alone can allocate: 5 GiB announced reserves 1 GiB.
      if (length > 0 && (bound < 0 || length <= bound)) {
        responseBody_->mutableVector().reserve(static_cast<size_t>(std::min(length, kMaximumBodyReservation)));
      }
    }
  });
  TVXPostNotification(TVXNotificationURLTransactionResponseHeaderDid, tvx::sharedFrom(this));
}

void TVXURLSessionTransaction::dropBody() {
  // Must come before the reset and the flag, since bodyHeldWhole() reads both. On a second drop it
  // is false, so no byte is digested twice.
  if (bodyHeldWhole()) responseDigestState_.update(responseBody_->bytes(), responseBody_->length());
  responseBody_.reset();
  bodyDropped_ = true;
}

void TVXURLSessionTransaction::didReceiveData(const tvx::Data& data) {
  lockQueue_->sync([&] {
    if (responseTooLong_) return;
    // A chunk that would pass the limit is discarded whole and not counted: with limit 14 and 13
    // bytes counted, a 5-byte chunk leaves responseLength_ at 13.
    if (maximumResponseLength_ >= 0 && responseLength_ + static_cast<int64_t>(data.length()) > maximumResponseLength_) {
      responseTooLong_ = true;
      dropBody();
      return;
    }
    if (keepsBody() && !bodyDropped_) {
      if (!responseBody_) responseBody_ = tvx::Data();
      int64_t bound = maximumBodyLengthInMemory_;
      if (bound >= 0 && static_cast<int64_t>(responseBody_->length() + data.length()) > bound) {
        dropBody();
      } else {
        responseBody_->append(data.bytes(), data.length());
      }
    }
    if (countsBody()) {
      responseLength_ += static_cast<int64_t>(data.length());
      // Evaluated after a possible drop above. With bound 8, 6 bytes held and 7 arriving,
      // dropBody() digests the 6 and this line the 7, keeping the stream order.
      if (!bodyHeldWhole()) responseDigestState_.update(data.bytes(), data.length());
    }
  });
}

void TVXURLSessionTransaction::willRedirectToURL(const std::string& url) {
  lockQueue_->sync([&] { redirectURL_ = url; });
  TVXPostNotification(TVXNotificationURLTransactionRedirectWill, tvx::sharedFrom(this));
}

void TVXURLSessionTransaction::didCompleteWithError(const tvx::ErrorRef& error) {
  bool bodyArrived = false;
  TVXURLSessionCompletionHandler handler;
  tvx::HTTPURLResponseRef response;
  tvx::ErrorRef endError = error;
  lockQueue_->sync([&] {
    if (responseTooLong_) endError = tvx::makeURLError(tvx::kURLErrorDataLengthExceedsMaximum, request_.url());
    // A later completion without an error does not erase one already recorded.
    if (endError) error_ = endError;
    // The two digest checks keep a repeated completion from finishing the state again or posting
    // the data notification twice.
    if (responseLength_ > 0 && !responseDigest_ && !digestPending_) {
      if (bodyHeldWhole()) {
        // MD5 over a fully held body is put off, so an exchange whose digest nobody reads does not
        // pay for it.
        digestPending_ = true;
      } else {
        responseDigest_ = responseDigestState_.finish();
      }
      bodyArrived = true;
    }
    handler = std::move(completionHandler_);
    completionHandler_ = nullptr;
    response = response_;
  });
  auto self = tvx::sharedFrom(this);
  if (bodyArrived) TVXPostNotification(TVXNotificationURLTransactionResponseDataDid, self);
  TVXPostNotification(TVXNotificationURLTransactionRequestDid, self);
  // The handler reads the kept body where it is: no data arrives after the end, and readers on
  // other threads only copy it.
  static const std::optional<tvx::Data> kNoBody;
  // Both arms are lvalues, so the body is passed by reference without a copy. Without a response
  // the handler gets nullopt.
  if (handler) handler(response, response ? responseBody_ : kNoBody, endError);
}

TVXURLSessionCompletionHandler TVXURLSessionTransaction::completionHandler() const { return locked(completionHandler_); }

// Returns the redacted copy; response_ itself goes only to the handler.
tvx::HTTPURLResponseRef TVXURLSessionTransaction::response() const { return locked(recordedResponse_); }

std::optional<std::string> TVXURLSessionTransaction::redirectURL() const { return locked(redirectURL_); }

std::optional<tvx::Data> TVXURLSessionTransaction::responseBody() const { return locked(responseBody_); }

int64_t TVXURLSessionTransaction::responseLength() const { return locked(responseLength_); }

// Const for callers, yet the first read may do the postponed MD5, hence the mutable fields.
// Clearing digestPending_ inside the block makes concurrent first readers digest the body once.
// Before completion the result is nullopt.
std::optional<tvx::Data> TVXURLSessionTransaction::responseDigest() const {
  return lockQueue_->sync([&] {
    if (digestPending_) {
      digestPending_ = false;
      responseDigestState_.update(responseBody_->bytes(), responseBody_->length());
      responseDigest_ = responseDigestState_.finish();
    }
    return responseDigest_;
  });
}

tvx::ErrorRef TVXURLSessionTransaction::error() const { return locked(error_); }

std::string TVXURLSessionTransaction::description() const {
  return "<TVXURLSessionTransaction " + request_.url() + ">";
}
