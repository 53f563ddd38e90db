/*
 * Sends tracking requests and, for background pings, keeps an application background task open
 * around the request. TVXPingURLUsingBackgroundTask makes a TVXBackgroundTaskPinger, which moves
 * to the main thread, opens the task and hands its URL to the shared TVXPinger. The outcome
 * returns on the main queue, where the caller's completion runs before the task is ended. Expiry
 * can end the task earlier, and both ways meet in endBackgroundTask, which acts once per task.
 */
#include "foundation/TVXPinger.h"

#include "foundation/TVXReporting.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNetwork.h"
#include "foundation/TVXResettableCache.h"
#include "platform/foundation/ThreadChecks.h"

std::shared_ptr<TVXPinger> TVXPinger::sharedInstance() {
  // The cache is allocated and never deleted, so no destructor runs at process exit while other
  // threads may still ping.
  static auto* instance =
      new tvx::ResettableCache<std::shared_ptr<TVXPinger>>("foundation.pinger", [] { return std::make_shared<TVXPinger>(); });
  return instance->get();
}

TVXPinger::TVXPinger() : pingerSession_(TVXURLSession::create()) {}

void TVXPinger::pingURL(const std::optional<tvx::URL>& url, const TVXEventContextRef& context, const tvx::DispatchQueueRef& queue,
                        TVXPingCompletionBlock completionBlock) {
  bool callBack = queue && completionBlock;
  // A URL that is not http or https is refused by the session with the same error.
  if (!url) {
    if (callBack) {
      // Even this immediate failure is queued, so the caller is not called back from inside its
      // own call.
      queue->async([completionBlock] {
        completionBlock(std::nullopt, TVXErrorWithInternalCodeAndDescription(8, "Invalid URL request"));
      });
    }
    return;
  }
  tvx::URLRequest request(*url);
  std::string userAgent = TVXNetwork::sharedInstance()->userAgentString();
  if (!userAgent.empty()) request.setValueForHTTPHeaderField(userAgent, "User-Agent");
  // An answer from the local cache would complete the ping without the server having seen it.
  request.setCachePolicy(tvx::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
  pingerSession_->sendRequest(request, context, 0,
                              [callBack, queue, completionBlock](const tvx::HTTPURLResponseRef& response,
                                                                 const std::optional<tvx::Data>&, const tvx::ErrorRef& error) {
                                if (!callBack) return;
                                std::optional<tvx::URL> finalURL;
                                // Taken from the response, not the request, so after redirects it
                                // is the address that finally answered.
                                if (response) finalURL = tvx::URL::parse(response->url());
                                queue->async([completionBlock, finalURL, error] { completionBlock(finalURL, error); });
                              });
}

std::shared_ptr<TVXBackgroundTaskPinger> TVXBackgroundTaskPinger::create(const tvx::URL& url, TVXEventContextRef context,
                                                                         TVXPingCompletionBlock completion) {
  return std::make_shared<TVXBackgroundTaskPinger>(url, std::move(context), std::move(completion));
}

void TVXBackgroundTaskPinger::ping() {
  // ping needs an object owned by a shared_ptr, as create makes it; the reference held here keeps
  // it alive until the main thread gets to it.
  auto self = tvx::sharedFrom(this);
  TVXDispatchAsyncSafeMainQueue([self] { self->pingOnMainThread(); });
}

void TVXBackgroundTaskPinger::pingOnMainThread() {
  TVX_CHECK_MAIN_THREAD();
  // The URL is gone after the first ping, so a second one stops here instead of overwriting the
  // identifier of a task still open.
  if (!url_) return;
  auto self = tvx::sharedFrom(this);
  // The expiry handler holds the pinger strongly, so it outlives a caller that drops it right
  // after ping.
  backgroundTaskIdentifier_ = tvx::Application::sharedApplication()->beginBackgroundTaskWithName(
      "com.tavrix.backgroundPing", [self] { self->endBackgroundTask(); });
  std::weak_ptr<TVXBackgroundTaskPinger> weakSelf = self;
  // The caller's completion is held by the block, not the pinger, so it runs after an expiry too.
  TVXPinger::sharedInstance()->pingURL(url_, context_, tvx::DispatchQueue::main(),
                                       [weakSelf, completion = std::move(completion_)](const std::optional<tvx::URL>& url,
                                                                                      const tvx::ErrorRef& error) {
                                         if (completion) completion(url, error);
                                         if (auto pinger = weakSelf.lock()) pinger->endBackgroundTask();
                                       });
  // Cleared only after the call, because pingURL receives url_ by reference.
  url_.reset();
}

void TVXBackgroundTaskPinger::endBackgroundTask() {
  TVX_CHECK_MAIN_THREAD();
  // Completion and expiry can come in either order; the later one finds the identifier already
  // invalid and does nothing.
  if (backgroundTaskIdentifier_ == tvx::kBackgroundTaskInvalid) return;
  tvx::Application::sharedApplication()->endBackgroundTask(backgroundTaskIdentifier_);
  backgroundTaskIdentifier_ = tvx::kBackgroundTaskInvalid;
}

void TVXPingURLUsingBackgroundTask(const std::optional<tvx::URL>& url, const TVXEventContextRef& context,
                                   TVXPingCompletionBlock completion) {
  if (!url) {
    TVXPostErrorEvent(context, "Cannot ping nil URL.");
    return;
  }
  TVXBackgroundTaskPinger::create(*url, context, std::move(completion))->ping();
}
