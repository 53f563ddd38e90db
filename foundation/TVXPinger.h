// Pings: fire-and-forget GET requests to tracking URLs, sent through the pinger's own URL
// session; only their arrival matters. TVXPingURLUsingBackgroundTask wraps one ping in a
// background task so that it still leaves when the app is about to be suspended.
// TVXPinger: any thread; completions run on the caller's queue. TVXBackgroundTaskPinger and
// TVXPingURLUsingBackgroundTask: any thread; the background task is begun and ended on the main
// queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXURLSession.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/Application.h"

// The final URL of the response (nullopt when none arrived) and the error.
using TVXPingCompletionBlock = std::function<void(const std::optional<tvx::URL>& url, const tvx::ErrorRef& error)>;

class TVXPinger : public tvx::Object {
 public:
  static std::shared_ptr<TVXPinger> sharedInstance();
  TVXPinger();

  // The completion runs only when both queue and block are given, always asynchronously on the
  // queue. Any HTTP status completes without error; a missing or non-http(s) URL fails with
  // internal error 8 "Invalid URL request" without a request.
  void pingURL(const std::optional<tvx::URL>& url, const TVXEventContextRef& context, const tvx::DispatchQueueRef& queue,
               TVXPingCompletionBlock completionBlock);

 private:
  TVXURLSessionRef pingerSession_;
};

class TVXBackgroundTaskPinger : public tvx::Object {
 public:
  // `completion`, when given, runs on the main queue with the ping's outcome, before the task ends.
  static std::shared_ptr<TVXBackgroundTaskPinger> create(const tvx::URL& url, TVXEventContextRef context,
                                                         TVXPingCompletionBlock completion = nullptr);
  TVXBackgroundTaskPinger(const tvx::URL& url, TVXEventContextRef context, TVXPingCompletionBlock completion = nullptr)
      : context_(std::move(context)), url_(url), completion_(std::move(completion)) {}

  // Sends the ping once, inside a background task that its completion ends.
  void ping();
  // Ends the open background task, if any. Main queue.
  void endBackgroundTask();

 private:
  void pingOnMainThread();

  TVXEventContextRef context_;
  tvx::BackgroundTaskIdentifier backgroundTaskIdentifier_ = tvx::kBackgroundTaskInvalid;
  std::optional<tvx::URL> url_;  // nullopt once handed to the pinger
  TVXPingCompletionBlock completion_;
};

// A nil URL posts the error event "Cannot ping nil URL." and does nothing else.
// `completion`, when given, runs on the main queue with the ping's outcome (not for a nil URL).
void TVXPingURLUsingBackgroundTask(const std::optional<tvx::URL>& url, const TVXEventContextRef& context,
                                   TVXPingCompletionBlock completion = nullptr);
