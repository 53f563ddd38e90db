/*
 * Turns a server request into a transaction in two halves that meet in handleServerResponse. The
 * first half takes the body from the request's ad string or from the network; the second passes
 * status, headers and body to the SDK core context's script and builds the transaction from its
 * answer. Failures found before the script is called go through completeLater, which moves the
 * completion to a global queue. The URL session is state shared between sources, and sessionMutex
 * guards it.
 */
#include "core/TVXNetworkServerTransactionSource.h"

#include <mutex>
#include <string_view>

#include "core/TVXSDKCoreContext.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXNetwork.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/UTF8.h"
#include "settings/TVXSettings.h"
#include "web/TVXJSContextController.h"

namespace {

std::mutex sessionMutex;
TVXURLSessionRef sharedSession;

// The registration runs as a side effect of initialising this constant. The hook takes the same
// lock as sharedURLSession(), and the next call after a reset builds a new session that reads the
// settings again.
const bool kSharedSessionResetRegistered =
    tvx::registerResetHook("network_server_transaction_source.session", [] {
      std::lock_guard lock(sessionMutex);
      sharedSession.reset();
    });

// Counted in bytes: 10 * 1024 * 1024 = 10485760.
constexpr int64_t kDefaultMaximumResponseLength = 10 * 1024 * 1024;

using Once = tvx::OnceCallback<const TVXServerTransactionRef&, const tvx::Value&, const tvx::ErrorRef&>;

// The arguments are taken by value and moved into the block, since the caller's locals may be gone
// when it runs.
void completeLater(const Once& once, TVXServerTransactionRef transaction, tvx::Value actions, tvx::ErrorRef error) {
  tvx::DispatchQueue::global()->async([once, transaction = std::move(transaction), actions = std::move(actions),
                                       error = std::move(error)] { once(transaction, actions, error); });
}

}  // namespace

TVXURLSessionRef TVXNetworkServerTransactionSource::sharedURLSession() {
  // Held while the session is built as well, so two threads making the first call cannot create
  // two sessions.
  std::lock_guard lock(sessionMutex);
  if (!sharedSession) {
    auto configuration = tvx::URLSessionConfiguration::defaultSessionConfiguration();
    std::string userAgent = TVXNetwork::sharedInstance()->userAgentString();
    // Without a user agent the configuration gets no such header, rather than an empty one.
    if (!userAgent.empty()) configuration.httpAdditionalHeaders.set("User-Agent", userAgent);
    auto settings = TVXSettings::sharedInstance();
    configuration.timeoutIntervalForRequest = settings->timeoutSetting(TVXSettingsKeyNetworkAdLoaderRequestTimeout);
    configuration.timeoutIntervalForResource = settings->timeoutSetting(TVXSettingsKeyNetworkAdLoaderResourceTimeout);
    sharedSession = TVXURLSession::createWithConfiguration(configuration);
  }
  return sharedSession;
}

void TVXNetworkServerTransactionSource::createServerTransactionForServerRequest(const TVXServerRequestRef& serverRequest,
                                                                                 TVXServerTransactionCompletion completion) {
  Once once(std::move(completion));
  if (!serverRequest) {
    completeLater(once, nullptr, tvx::Value(), TVXErrorWithInternalCodeAndDescription(8, "Invalid URL request."));
    return;
  }
  // The network callback holds this reference, so the source lives until the answer comes even if
  // the caller drops it. The source itself must be owned by a shared_ptr.
  auto self = std::static_pointer_cast<TVXNetworkServerTransactionSource>(shared_from_this());
  const auto& targeting = serverRequest->targeting();
  // Tested before URLRequest(), so a request with an ad string needs no usable URL request. This
  // path also returns before the network notifications are posted.
  if (targeting && targeting->adString()) {
    auto response = std::make_shared<tvx::HTTPURLResponse>("", 200, tvx::HTTPHeaders(), "");
    handleServerResponse(response, tvx::Data::fromString(*targeting->adString()), serverRequest, once);
    return;
  }
  auto request = serverRequest->URLRequest();
  if (!request) {
    completeLater(once, nullptr, tvx::Value(), TVXErrorWithInternalCodeAndDescription(8, "Invalid URL request."));
    return;
  }
  TVXPostNotification(TVXNotificationServerRequestNetworkRequestWill, serverRequest);
  // Read at each load; a larger answer is not read on and fails as a network failure does. A
  // limit of 0 or less would fail every load or none, so it reads as the built-in one.
  int64_t maximumLength = TVXSettings::sharedInstance()->integerForKey(TVXSettingsKeyNetworkAdLoaderMaximumResponseLength);
  if (maximumLength <= 0) maximumLength = kDefaultMaximumResponseLength;
  // The limit is captured by value, so the message below names the one this load was sent with
  // even if the setting changes meanwhile.
  sharedURLSession()->sendRequest(
      *request, serverRequest->context(), 3, maximumLength,
      [self, serverRequest, once, maximumLength](const tvx::HTTPURLResponseRef& response, const std::optional<tvx::Data>& body,
                                                 const tvx::ErrorRef& error) {
        TVXPostNotification(TVXNotificationServerRequestNetworkResponseDid, serverRequest);
        // Has to come before the general check below, which would match this error too but post no
        // event and use the error's own description.
        if (error && error->domain() == tvx::kURLErrorDomain && error->code() == tvx::kURLErrorDataLengthExceedsMaximum) {
          TVXPostErrorEvent(serverRequest->context(), "Ad response is larger than the limit of %@ bytes.", maximumLength);
          completeLater(once, nullptr, tvx::Value(),
                        TVXErrorWithRequestCodeAndDescription(
                            2, tvx::formatString("Ad response is larger than the limit of %@ bytes.", maximumLength)));
          return;
        }
        // A body that came together with an error is dropped. A missing body without an error
        // fails as well, with code 2 and no description.
        if (!body || error) {
          completeLater(once, nullptr, tvx::Value(),
                        TVXErrorWithRequestCodeAndDescription(2, error ? std::optional<std::string>(error->localizedDescription())
                                                                       : std::nullopt));
          return;
        }
        // The status code alone never fails the load: the script judges it.
        self->handleServerResponse(response, *body, serverRequest, once);
      });
  TVXPostNotification(TVXNotificationAdNetworkAdLoadBeginDid, serverRequest);
}

// Accepts a null serverRequest: the script then gets a null value for the signals and no base URL,
// and error events carry no context.
void TVXNetworkServerTransactionSource::handleServerResponse(const tvx::HTTPURLResponseRef& response, const tvx::Data& body,
                                                             const TVXServerRequestRef& serverRequest,
                                                             TVXServerTransactionCompletion completion) {
  Once once(std::move(completion));
  long statusCode = 0;
  tvx::Dictionary headers;
  if (response) {
    statusCode = response->statusCode();
    // The script expects a list of values per name, so a header X-A: 1 becomes "X-A": ["1"].
    for (const auto& [name, value] : response->allHeaderFields().fields()) headers[name] = tvx::Value::array({value});
  }
  TVXPostNotification(TVXNotificationServerRequestNormalizeResponseWill, serverRequest);
  auto context = std::dynamic_pointer_cast<TVXSDKCoreContext>(TVXJSContextController::sharedInstance()->SDKCoreContext());
  if (!context) {
    static constexpr char kNoContext[] = "SDK Core context does not exist to handle server response.";
    TVXPostErrorEvent(serverRequest ? serverRequest->context() : nullptr, "%@", kNoContext);
    completeLater(once, nullptr, tvx::Value(), TVXErrorWithInternalCodeAndDescription(22, kNoContext));
    return;
  }
  // One copy of the body for the transaction and one text for the script; both are handed on, not copied.
  auto kept = std::make_shared<tvx::Data>(body);
  std::string_view text(reinterpret_cast<const char*>(kept->bytes()), kept->length());
  std::optional<std::string> bodyText;
  // Text that is not valid UTF-8 leaves bodyText unset, while `kept` still carries the raw bytes
  // to the transaction.
  if (tvx::isValidUTF8(text)) bodyText.emplace(text);
  std::optional<std::string> baseURL;
  if (auto url = serverRequest ? serverRequest->baseURL() : std::nullopt) baseURL = url->absoluteString();
  context->normalizeAdBody(
      std::move(bodyText), tvx::Value(std::move(headers)), statusCode, serverRequest ? serverRequest->signals() : tvx::Value(),
      baseURL,
      // Runs on a global queue, where the page's answer is parsed too: nothing of it is on main.
      [once, serverRequest, response, kept](const tvx::Value& result, const tvx::ErrorRef& error) {
        TVXPostNotification(TVXNotificationServerRequestNormalizeResponseDid, serverRequest);
        // An error from the script ends the load and is passed on unchanged.
        if (error) {
          once(nullptr, tvx::Value(), error);
          return;
        }
        TVXNormalizedAnswer answer = TVXNormalizedAnswerFromResult(result);
        // Problems do not fail the load: each one is posted as an event, and the parts of the
        // answer that could be read are still delivered.
        for (const auto& problem : answer.problems) {
          TVXPostErrorEvent(serverRequest ? serverRequest->context() : nullptr, "Invalid normalized ad response: %@", problem);
        }
        // Stays null when the answer has no usable response. The completion then gets neither a
        // transaction nor an error, so a caller has to test the transaction as well as the error.
        TVXServerTransactionRef transaction;
        if (answer.response) {
          // Moving the data out empties `kept`; nothing reads it after this point.
          transaction = std::make_shared<TVXServerTransaction>(
              serverRequest, std::make_shared<TVXServerResponse>(std::move(*answer.response), response, std::move(*kept)));
        }
        // Called directly instead of through completeLater, because this callback already runs on
        // the global queue.
        once(transaction, answer.actions, nullptr);
      },
      tvx::DispatchQueue::global());
}
