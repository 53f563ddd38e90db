/*
 * Turns notifications about HTTP transactions into JSON records and prints them to the console in
 * lines of bounded length. start() reads the text settings and subscribes to the settings update
 * and to the transaction notifications. A notification passes the filter in observeEvent() to a
 * handler that picks the params; logEvent() wraps them in a record and logMessage() prints it on
 * the serial log queue. The texts, the line length and the excluded names stay as read at the
 * start, while the on/off settings are read again at each settings update.
 */
#include "diagnostics/TVXNetworkLogger.h"

#include <cctype>
#include <cstdlib>

#include "diagnostics/TVXReferenceFiles.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXHTTPRecord.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStrings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "settings/TVXSettings.h"

namespace {

TVX_REFERENCE_FILE_MARKER(TVXNetworkLogger)

// Secrets that no server setting can bring into the console.
constexpr const char* kAlwaysExcludedHeaders[] = {"cookie", "set-cookie", "authorization", "proxy-authorization"};

std::string lowercased(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and a plain char can be negative
  // for bytes above 127, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::shared_ptr<TVXNetworkLogger> TVXNetworkLogger::sharedInstance() {
  // The cache is allocated once and never freed, so it stays usable while other statics are
  // destroyed.
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXNetworkLogger>>(
      "diagnostics.network-logger", []() -> std::shared_ptr<TVXNetworkLogger> {
        // start() takes weak references to the logger, so it runs once a shared_ptr owns the
        // object and not in the constructor.
        auto logger = std::make_shared<TVXNetworkLogger>();
        if (!logger->start()) return nullptr;
        return logger;
      });
  return cache->get();
}

TVXNetworkLogger::TVXNetworkLogger()
    : observers_(std::make_shared<TVXObserverCollection>()),
      logQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.network-logging", tvx::DispatchQueue::Type::Serial,
                                               tvx::QoS::Utility)) {}

// Returns false before any observer is added, so a refused logger leaves no subscription behind.
bool TVXNetworkLogger::start() {
  using namespace tvx::settings;
  auto values = TVXSettings::sharedInstance()->stringsForKeys(
      {std::string(VerboseLoggingMaxLineLength.name), std::string(VerboseLoggingInitialMessage.name),
       std::string(VerboseLoggingPrefix.name), std::string(VerboseLoggingFinalMessage.name),
       std::string(VerboseLoggingExcludedHeaders.name)});
  // A key without a value reads as an empty string, which turns into a line length of 0 below and
  // so refuses the logger.
  auto value = [&](const auto& key) {
    auto it = values.find(std::string(key.name));
    return it == values.end() ? std::string() : it->second;
  };
  // strtoll gives 0 for text that does not begin with a number, so "abc" ends in the same refusal
  // as "0".
  maxLineLength_ = std::strtoll(value(VerboseLoggingMaxLineLength).c_str(), nullptr, 10);
  initialMessage_ = value(VerboseLoggingInitialMessage);
  logPrefix_ = value(VerboseLoggingPrefix);
  finalMessage_ = value(VerboseLoggingFinalMessage);
  const std::string excluded = value(VerboseLoggingExcludedHeaders);
  // Splits at colons and skips empty names. "X-Drop::Via" inserts "x-drop" (0 to 6), finds nothing
  // at 7, inserts "via" (8 to 11), then start becomes 12, past the size of 11, and the loop ends.
  for (size_t start = 0; start <= excluded.size();) {
    size_t end = excluded.find(':', start);
    if (end == std::string::npos) end = excluded.size();
    if (end > start) excludedHeaders_.insert(lowercased(excluded.substr(start, end - start)));
    start = end + 1;
  }
  for (const char* name : kAlwaysExcludedHeaders) excludedHeaders_.insert(name);

  // logMessage() casts the length to size_t, where a negative value would become a huge one; this
  // check keeps it at 1 or more.
  if (maxLineLength_ < 1) {
    TVXPostErrorEvent(nullptr, "Received invalid debug line length %ld.", static_cast<long>(maxLineLength_));
    return false;
  }

  verboseLoggingEnabled_.store(false);
  updateLoggingEnabled();
  std::weak_ptr<TVXNetworkLogger> weakSelf = tvx::weakFrom(this);
  observers_->addObserverForName(TVXNotificationDidUpdateSettings, TVXObserverCollection::allObjects(), nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->updateLoggingEnabled();
                                 });

  observeEvent(TVXNotificationURLTransactionRequestWill, [weakSelf](const TVXURLSessionTransactionRef& transaction,
                                                                    const std::set<std::string>& excluded) {
    if (auto self = weakSelf.lock()) {
      self->logEvent("onNetworkRequest", transaction->context(),
                     TVXDictionaryFromHTTPRequest(transaction->request(), excluded));
    }
  });
  observeEvent(TVXNotificationURLTransactionResponseHeaderDid, [weakSelf](const TVXURLSessionTransactionRef& transaction,
                                                                          const std::set<std::string>& excluded) {
    if (auto self = weakSelf.lock()) {
      // Without a response the record is still printed, with empty params.
      auto response = transaction->response();
      self->logEvent("onNetworkResponse", transaction->context(),
                     response ? TVXDictionaryFromHTTPResponse(response, excluded) : tvx::Dictionary{});
    }
  });
  observeEvent(TVXNotificationURLTransactionResponseDataDid, [weakSelf](const TVXURLSessionTransactionRef& transaction,
                                                                        const std::set<std::string>&) {
    if (auto self = weakSelf.lock()) {
      tvx::Dictionary params;
      auto body = transaction->responseBody();
      auto digest = transaction->responseDigest();
      // The body itself is printed only under policy 3; otherwise the digest and the length stand
      // in for it, and with neither the params stay empty.
      if (body && transaction->notificationPolicy() == 3) {
        params = TVXDictionaryFromHTTPBody(*body);
      } else if (digest) {
        params = TVXDictionaryFromHTTPBodyDigest(*digest, transaction->responseLength());
      }
      self->logEvent("onNetworkResponseBody", transaction->context(), params);
    }
  });
  observeEvent(TVXNotificationURLTransactionRequestDid, [weakSelf](const TVXURLSessionTransactionRef& transaction,
                                                                   const std::set<std::string>&) {
    auto self = weakSelf.lock();
    auto error = transaction->error();
    // A transaction that ended without an error adds no record here.
    if (!self || !error) return;
    self->logEvent("onNetworkRequestError", transaction->context(),
                   tvx::Dictionary{{"error_description", error->localizedDescription()}});
  });
  return true;
}

void TVXNetworkLogger::updateLoggingEnabled() {
  // Both settings must be on. The flag is atomic because posting threads read it while a settings
  // update may store it.
  verboseLoggingEnabled_.store(tvx::setting(tvx::settings::SDKAllowsVerboseLogging) &&
                               tvx::setting(tvx::settings::PublisherEnabledVerboseLogging));
}

// The flag is checked at each delivery, so switching printing on or off needs no new subscription.
// The excluded names are passed by reference without a lock, which holds because only start()
// changes them, before it subscribes.
void TVXNetworkLogger::observeEvent(const std::string& name, TransactionHandler block) {
  std::weak_ptr<TVXNetworkLogger> weakSelf = tvx::weakFrom(this);
  observers_->addObserverForName(name, TVXObserverCollection::allObjects(), nullptr,
                                 [weakSelf, block = std::move(block)](const tvx::Notification& notification) {
                                   auto self = weakSelf.lock();
                                   if (!self || !self->verboseLoggingEnabled()) return;
                                   auto transaction = std::dynamic_pointer_cast<TVXURLSessionTransaction>(notification.object);
                                   if (transaction) block(transaction, self->excludedHeaders_);
                                 });
}

void TVXNetworkLogger::logEvent(const std::string& event, const TVXEventContextRef& context, const tvx::Dictionary& params) {
  tvx::Array components;
  if (context) {
    for (const auto& component : context->componentPath()) components.push_back(component);
  }
  // The clock gives seconds; the factor of 1000 makes the timestamp milliseconds.
  tvx::Dictionary record = {
      {"timestamp", tvx::Clock::shared().secondsSince1970() * 1000},
      {"event", event},
      {"components", components},
      {"params", params},
  };
  auto json = TVXJSONSerialize(record);
  // A record that cannot be encoded is reported, then tried again in a JSON-safe form. If that
  // fails too, the text is empty and logMessage() prints nothing.
  if (!json) {
    TVXPostErrorEvent(nullptr, "Network log events must be JSON-encodable. %@", tvx::Value(record));
    json = TVXJSONSerialize(TVXJSONSafeDictionary(record));
  }
  const std::string text = json.value_or("");
  // The call waits until the lines are printed, so the text can be captured by reference and the
  // caller finds the output complete on return.
  logQueue_->sync([&] { logMessage(text); });
}

// Does not look at the enabled flag and prints on the calling thread; the filter and the queue are
// up to the callers.
void TVXNetworkLogger::logMessage(const std::string& text) {
  if (text.empty()) return;
  tvx::consoleLog("<Tavrix> " + initialMessage_);
  // A text of no more bytes than the length has no more UTF-16 units either: one piece.
  if (text.size() <= static_cast<size_t>(maxLineLength_)) {
    tvx::consoleLog("<Tavrix> " + logPrefix_ + text);
  } else {
    // Each piece gets the full prefix, so a reader joins the pieces back into the JSON by removing
    // it from every line.
    for (const auto& piece : TVXFixedLengthSubstringsForString(text, static_cast<size_t>(maxLineLength_))) {
      tvx::consoleLog("<Tavrix> " + logPrefix_ + piece);
    }
  }
  tvx::consoleLog("<Tavrix> " + finalMessage_);
}
