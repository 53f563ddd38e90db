// Prints the SDK's own HTTP traffic to the console as JSON records while both
// "tvx:network_logger:allowed" and "verbose_logging" are on: each record is a BEGIN line, the JSON
// cut into CONTENT lines of "tvx:network_logger:max_line_length" characters, and a FINISH line,
// each after "<Tavrix> ". The header names of "tvx:network_logger:excluded_headers" are left out,
// and so, always, are Cookie, Set-Cookie, Authorization and Proxy-Authorization. One shared
// instance for the process, absent when the line length is below 1. Handlers run on the posting
// thread; printing runs on the log queue, so the lines of two records never interleave.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXURLSessionTransaction.h"
#include "platform/foundation/Dispatch.h"

class TVXNetworkLogger : public tvx::Object {
 public:
  using TransactionHandler =
      std::function<void(const TVXURLSessionTransactionRef& transaction, const std::set<std::string>& excludedHeaders)>;

  // Null for the rest of the process when the line length setting is below 1.
  static std::shared_ptr<TVXNetworkLogger> sharedInstance();

  TVXNetworkLogger();

  bool verboseLoggingEnabled() const { return verboseLoggingEnabled_.load(); }
  void updateLoggingEnabled();
  // Calls `block` for each notification of `name` while printing is on (posting thread).
  void observeEvent(const std::string& name, TransactionHandler block);
  void logEvent(const std::string& event, const TVXEventContextRef& context, const tvx::Dictionary& params);
  void logMessage(const std::string& text);
  const std::set<std::string>& excludedHeaders() const { return excludedHeaders_; }

 private:
  bool start();

  std::shared_ptr<TVXObserverCollection> observers_;
  tvx::DispatchQueueRef logQueue_;
  int64_t maxLineLength_ = 0;
  std::string initialMessage_;
  std::string logPrefix_;
  std::string finalMessage_;
  std::atomic<bool> verboseLoggingEnabled_{false};
  std::set<std::string> excludedHeaders_;  // lower case
};
