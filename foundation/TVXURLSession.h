// The SDK's one-shot HTTP sender: each send becomes a data task of a platform session whose
// delegate, a TVXURLSessionTransactionMonitor, records it as TVXURLSessionTransactions and calls
// the completion handler once.
// Any thread. A send starts its task on the caller's thread; its bookkeeping (transaction,
// notifications), invalidations and the platform session's delegate calls run one at a time
// on the session's serial operation queue, where completion handlers run too. Exceptions: the
// networking-gate refusal calls the handler on the caller's thread before returning; the
// invalid-session and invalid-URL refusals call it on the default global queue.
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXURLSessionTransaction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/network/URLSession.h"

class TVXURLSessionTransactionMonitor : public tvx::Object, public tvx::URLSessionDelegate {
 public:
  static std::shared_ptr<TVXURLSessionTransactionMonitor> create() { return std::make_shared<TVXURLSessionTransactionMonitor>(); }
  ~TVXURLSessionTransactionMonitor() override;

  void addTransactionForTask(const TVXURLSessionTransactionRef& transaction, const tvx::URLSessionDataTaskRef& task);
  void removeTask(const tvx::URLSessionDataTaskRef& task);
  // Runs the block on the default global queue once no task is pending.
  void waitForTransactionsWithCompletion(tvx::Block block);
  void invalidateAllTasksWithError(const tvx::ErrorRef& error);
  size_t pendingTaskCount() const { return transactionsByTask_.size(); }

  void didReceiveResponse(const tvx::URLSessionRef& session, const tvx::URLSessionDataTaskRef& task,
                          const tvx::HTTPURLResponseRef& response,
                          std::function<void(tvx::URLSessionResponseDisposition)> completionHandler) override;
  void didReceiveData(const tvx::URLSessionRef& session, const tvx::URLSessionDataTaskRef& task, const tvx::Data& data) override;
  void willPerformHTTPRedirection(const tvx::URLSessionRef& session, const tvx::URLSessionDataTaskRef& task,
                                  const tvx::HTTPURLResponseRef& response, const tvx::URLRequest& newRequest,
                                  std::function<void(std::optional<tvx::URLRequest>)> completionHandler) override;
  void didCompleteWithError(const tvx::URLSessionRef& session, const tvx::URLSessionDataTaskRef& task,
                            const tvx::ErrorRef& error) override;
  void didBecomeInvalidWithError(const tvx::URLSessionRef& session, const tvx::ErrorRef& error) override;

  std::string description() const override { return "<TVXURLSessionTransactionMonitor>"; }

 private:
  TVXURLSessionTransactionRef transactionForTask(const tvx::URLSessionDataTaskRef& task) const;

  // The session's operation queue only (release aside).
  std::map<tvx::URLSessionDataTaskRef, TVXURLSessionTransactionRef> transactionsByTask_;
  tvx::DispatchGroup completionGroup_;
};

class TVXURLSession : public tvx::Object {
 public:
  // With the platform's default configuration.
  static std::shared_ptr<TVXURLSession> create();
  static std::shared_ptr<TVXURLSession> createWithConfiguration(const tvx::URLSessionConfiguration& configuration);

  // `notificationPolicy` 0 to 3, see TVXURLSessionTransaction.h.
  void sendRequest(const tvx::URLRequest& request, const TVXEventContextRef& context, long notificationPolicy,
                   TVXURLSessionCompletionHandler completionHandler);
  // The same with a limit on the response body (negative: none): a longer one is not read on and
  // fails with kURLErrorDataLengthExceedsMaximum (see TVXURLSessionTransaction).
  void sendRequest(const tvx::URLRequest& request, const TVXEventContextRef& context, long notificationPolicy,
                   int64_t maximumResponseLength, TVXURLSessionCompletionHandler completionHandler);
  // Cancels the running tasks (their handlers get the cancellation error); later sends fail
  // with request error 11.
  void invalidateAndCancel();

  // Release of a valid session lets the pending requests finish, then invalidates.
  ~TVXURLSession() override;

  explicit TVXURLSession(const tvx::URLSessionConfiguration& configuration);

 private:
  tvx::URLSessionRef session_;
  std::shared_ptr<TVXURLSessionTransactionMonitor> taskMonitor_;
  std::shared_ptr<std::atomic<bool>> valid_;      // on lockQueue_: false once invalidated
  std::shared_ptr<std::atomic<bool>> invalidating_;  // any thread: invalidateAndCancel was called
  tvx::OperationQueueRef lockQueue_;
};

using TVXURLSessionRef = std::shared_ptr<TVXURLSession>;
