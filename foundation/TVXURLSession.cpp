/*
 * Sends HTTP requests through a platform URL session and pairs each network task with a
 * transaction that is told of its response, data, redirects and end. The caller's thread creates
 * and resumes the task, while registration runs on a serial operation queue. The platform session
 * delivers its delegate calls on that same queue, so they find the transaction registered. A
 * dispatch group counts the registered tasks, which lets a released session finish its running
 * requests before it is invalidated.
 */
#include "foundation/TVXURLSession.h"

#include "foundation/TVXReporting.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNetworkGate.h"
#include "foundation/TVXURLUtilities.h"

namespace {

// Request error 7: the owner cancelled.
tvx::ErrorRef ownerCancelledError(std::string description) {
  return TVXErrorWithRequestCodeAndDescription(7, std::move(description));
}

// The check of the platform session's own parser, so that what passes here is what it loads.
bool isHTTPURL(const std::string& text) {
  auto url = tvx::URL::parse(text);
  return url && url->isHTTPURL();
}

}  // namespace

// ---- Monitor ----

TVXURLSessionTransactionMonitor::~TVXURLSessionTransactionMonitor() {
  if (transactionsByTask_.empty()) return;
  tvx::Array pending;
  for (const auto& [task, transaction] : transactionsByTask_) pending.push_back(tvx::Value(transaction));
  std::string message = tvx::formatString(
      "URL session monitor was released before its network tasks were completed.\nMonitor: %@\nTasks: %@", description(),
      tvx::Value(pending));
  // Ends each leftover transaction with an error and leaves the group once per task, so a block
  // waiting on the group can still run.
  invalidateAllTasksWithError(ownerCancelledError(message));
}

void TVXURLSessionTransactionMonitor::addTransactionForTask(const TVXURLSessionTransactionRef& transaction,
                                                            const tvx::URLSessionDataTaskRef& task) {
  if (!transaction || !task) return;
  // The group counts tasks, not transactions. A redirect stores a new transaction under the same
  // task, and a second enter would have no matching leave, so the wait would never end.
  if (!transactionsByTask_.count(task)) completionGroup_.enter();
  transactionsByTask_[task] = transaction;
}

void TVXURLSessionTransactionMonitor::removeTask(const tvx::URLSessionDataTaskRef& task) {
  // Leaves only if the task was still registered. A task dropped by an invalidation may still
  // report its completion, and a second leave would unbalance the group.
  if (transactionsByTask_.erase(task)) completionGroup_.leave();
}

void TVXURLSessionTransactionMonitor::waitForTransactionsWithCompletion(tvx::Block block) {
  completionGroup_.notify(tvx::DispatchQueue::global(tvx::QoS::Default), std::move(block));
}

void TVXURLSessionTransactionMonitor::invalidateAllTasksWithError(const tvx::ErrorRef& error) {
  // Works on a copy, because removeTask erases from the map during the loop.
  auto entries = transactionsByTask_;
  for (const auto& [task, transaction] : entries) {
    transaction->didCompleteWithError(error);
    removeTask(task);
  }
}

TVXURLSessionTransactionRef TVXURLSessionTransactionMonitor::transactionForTask(const tvx::URLSessionDataTaskRef& task) const {
  auto it = transactionsByTask_.find(task);
  return it == transactionsByTask_.end() ? nullptr : it->second;
}

void TVXURLSessionTransactionMonitor::didReceiveResponse(const tvx::URLSessionRef&, const tvx::URLSessionDataTaskRef& task,
                                                         const tvx::HTTPURLResponseRef& response,
                                                         std::function<void(tvx::URLSessionResponseDisposition)> completionHandler) {
  auto transaction = transactionForTask(task);
  if (transaction) transaction->didReceiveResponse(response);
  // The handler is called even for a task without a transaction, which is allowed to go on; the
  // task waits for this answer.
  completionHandler(transaction && transaction->exceededMaximumResponseLength() ? tvx::URLSessionResponseDisposition::Cancel
                                                                                : tvx::URLSessionResponseDisposition::Allow);
}

void TVXURLSessionTransactionMonitor::didReceiveData(const tvx::URLSessionRef&, const tvx::URLSessionDataTaskRef& task,
                                                     const tvx::Data& data) {
  auto transaction = transactionForTask(task);
  if (!transaction) return;
  transaction->didReceiveData(data);
  // The transaction stays registered after the cancel; it is didCompleteWithError that ends and
  // removes it.
  if (transaction->exceededMaximumResponseLength()) task->cancel();
}

void TVXURLSessionTransactionMonitor::willPerformHTTPRedirection(
    const tvx::URLSessionRef&, const tvx::URLSessionDataTaskRef& task, const tvx::HTTPURLResponseRef& response,
    const tvx::URLRequest& newRequest, std::function<void(std::optional<tvx::URLRequest>)> completionHandler) {
  if (auto transaction = transactionForTask(task)) {
    transaction->didReceiveResponse(response);
    // Each hop of a redirect gets its own transaction. The old one receives the redirect response
    // and finishes without an error, then the successor takes its place under the same task. One
    // redirect therefore means two transactions, one task and one group entry.
    auto successor = transaction->successorWithURLRequest(newRequest);
    transaction->didCompleteWithError(nullptr);
    addTransactionForTask(successor, task);
    successor->willSendRequest();
  }
  completionHandler(newRequest);
}

void TVXURLSessionTransactionMonitor::didCompleteWithError(const tvx::URLSessionRef&, const tvx::URLSessionDataTaskRef& task,
                                                           const tvx::ErrorRef& error) {
  // The transaction ends before the task is removed, since the removal may empty the group and
  // start the session's shutdown.
  if (auto transaction = transactionForTask(task)) transaction->didCompleteWithError(error);
  removeTask(task);
}

void TVXURLSessionTransactionMonitor::didBecomeInvalidWithError(const tvx::URLSessionRef&, const tvx::ErrorRef& error) {
  // A null error marks a normal finish elsewhere in this class, so an invalidation without an
  // error gets one of its own.
  invalidateAllTasksWithError(error ? error : ownerCancelledError("URL session was cancelled by owner."));
}

// ---- Session ----

TVXURLSession::TVXURLSession(const tvx::URLSessionConfiguration& configuration)
    : taskMonitor_(TVXURLSessionTransactionMonitor::create()),
      valid_(std::make_shared<std::atomic<bool>>(true)),
      invalidating_(std::make_shared<std::atomic<bool>>(false)),
      lockQueue_(tvx::OperationQueue::create("com.tavrix.morvik.n.url-session")) {
  // One operation at a time makes the queue serial. Registration, invalidation and delegate calls
  // depend on running in the order in which they were queued.
  lockQueue_->setMaxConcurrentOperationCount(1);
  session_ = tvx::URLSession::create(configuration, taskMonitor_, lockQueue_);
}

std::shared_ptr<TVXURLSession> TVXURLSession::create() {
  return createWithConfiguration(tvx::URLSessionConfiguration::defaultSessionConfiguration());
}

std::shared_ptr<TVXURLSession> TVXURLSession::createWithConfiguration(const tvx::URLSessionConfiguration& configuration) {
  return std::make_shared<TVXURLSession>(configuration);
}

void TVXURLSession::sendRequest(const tvx::URLRequest& request, const TVXEventContextRef& context, long notificationPolicy,
                                TVXURLSessionCompletionHandler completionHandler) {
  sendRequest(request, context, notificationPolicy, -1, std::move(completionHandler));
}

void TVXURLSession::sendRequest(const tvx::URLRequest& request, const TVXEventContextRef& context, long notificationPolicy,
                                int64_t maximumResponseLength, TVXURLSessionCompletionHandler completionHandler) {
  if (!TVXNetworkUseAllowed()) {
    TVXPostErrorEvent(nullptr, "SDK tried to call %s before being initialized.",
                      "-[TVXURLSession sendRequest:withContext:notificationPolicy:completionHandler:]");
    // This refusal calls the handler on the caller's thread before returning, unlike the later
    // ones, which use a global queue. A caller must not hold a lock that its handler takes.
    if (completionHandler) {
      completionHandler(nullptr, std::nullopt,
                        TVXErrorWithRequestCodeAndDescription(2, "SDK tried to perform a networking task before being initialized."));
    }
    return;
  }
  // The task starts from here rather than from the queue, so that the exchange does not wait
  // for a turn of the queue: its delegate calls queue behind the bookkeeping below.
  tvx::URLSessionDataTaskRef task;
  // No task is made for a URL that is not HTTP or once an invalidation has begun; the queued block
  // below turns the null task into an error.
  if (!invalidating_->load() && isHTTPURL(request.url())) task = session_->dataTaskWithRequest(request);
  // The block holds the monitor and the flag themselves and not this object, which may be released
  // before the block runs.
  auto monitor = taskMonitor_;
  auto valid = valid_;
  lockQueue_->addOperation([monitor, valid, task, request, context, notificationPolicy, maximumResponseLength, completionHandler] {
    auto refuse = [&completionHandler](tvx::ErrorRef error) {
      if (!completionHandler) return;
      tvx::DispatchQueue::global(tvx::QoS::Default)->async([completionHandler, error] {
        completionHandler(nullptr, std::nullopt, error);
      });
    };
    // Checked before the null task: after an invalidation has run, new requests have no task
    // either, and the other order would blame their URL.
    if (!valid->load()) {
      if (task) task->cancel();  // sent while an invalidation was on its way
      return refuse(TVXErrorWithRequestCodeAndDescription(11, "Request cannot be sent because the URL session is not valid."));
    }
    if (!task) return refuse(TVXErrorWithInternalCodeAndDescription(8, "Invalid URL request"));
    auto transaction = TVXURLSessionTransaction::create(request, context, notificationPolicy, completionHandler);
    transaction->setMaximumResponseLength(maximumResponseLength);
    monitor->addTransactionForTask(transaction, task);
    transaction->willSendRequest();
  });
  // Must follow addOperation. If the task were resumed first, a quick response could queue its
  // delegate call ahead of the registration and find no transaction.
  if (task) task->resume();
}

void TVXURLSession::invalidateAndCancel() {
  // Two flags cover two moments. This one stops new tasks at once, from the calling thread, while
  // valid_ changes only in the queue's turn, after requests queued earlier have been registered.
  invalidating_->store(true);
  auto session = session_;
  auto valid = valid_;
  lockQueue_->addOperation([session, valid] {
    session->invalidateAndCancel();
    valid->store(false);
  });
}

TVXURLSession::~TVXURLSession() {
  auto session = session_;
  auto monitor = taskMonitor_;
  auto valid = valid_;
  auto queue = lockQueue_;
  // Queued behind pending sends, so that their tasks have entered the group before the wait
  // begins. Asked directly, an empty group would let the session be invalidated too early.
  queue->addOperation([session, monitor, valid] {
    // After invalidateAndCancel has run, the platform session needs no second shutdown.
    if (!valid->load()) return;
    monitor->waitForTransactionsWithCompletion([session] { session->finishTasksAndInvalidate(); });
  });
  // Keeps the queue, the monitor and the platform session alive until the pending work is over.
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([queue, session, monitor] { queue->waitUntilAllOperationsAreFinished(); });
}
