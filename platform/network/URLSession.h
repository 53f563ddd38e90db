// URL sessions and data tasks over the network thread (NetworkThread.h).
// Every method may be called from any thread. Delegate calls and completion handlers of one
// session run one at a time, in order, on its delegate queue (a serial operation queue; one is
// made when none is given). Redirects are never followed behind the delegate's back: each hop asks
// willPerformHTTPRedirection. Only http and https URLs are loaded (URL::isHTTPURL of the one URL
// parser, URL.h, whose parts go to libcurl as parsed), with TLS certificate and host checks
// always on; the route table (URLRouteTable.h) may send a host to another address.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPURLResponse.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLSessionConfiguration.h"

namespace tvx {

class URLSession;
class URLSessionDataTask;
class TimeoutWatch;
using URLSessionRef = std::shared_ptr<URLSession>;
using URLSessionDataTaskRef = std::shared_ptr<URLSessionDataTask>;

enum class URLSessionResponseDisposition { Cancel = 0, Allow = 1 };

// The session's delegate. Every method has the platform's default behaviour, so a delegate
// overrides only what it needs. Called on the session's delegate queue.
class URLSessionDelegate {
 public:
  virtual ~URLSessionDelegate() = default;

  // A final (non-redirect) response arrived. Data waits until `completionHandler` is called
  // (any thread); Cancel ends the task with the cancellation error. Default: Allow.
  virtual void didReceiveResponse(const URLSessionRef& session, const URLSessionDataTaskRef& task,
                                  const HTTPURLResponseRef& response,
                                  std::function<void(URLSessionResponseDisposition)> completionHandler);
  virtual void didReceiveData(const URLSessionRef& session, const URLSessionDataTaskRef& task, const Data& data);
  // One call per redirect hop. Answer the request to send (the given one or another), or
  // nullopt to take the redirect response as the final one. Default: follow unchanged.
  virtual void willPerformHTTPRedirection(const URLSessionRef& session, const URLSessionDataTaskRef& task,
                                          const HTTPURLResponseRef& response, const URLRequest& newRequest,
                                          std::function<void(std::optional<URLRequest>)> completionHandler);
  // The task ended; `error` is null on success, else in kURLErrorDomain (cancellation:
  // kURLErrorCancelled).
  virtual void didCompleteWithError(const URLSessionRef& session, const URLSessionDataTaskRef& task,
                                    const ErrorRef& error);
  // The session is invalid and its last task has ended; the session drops the delegate after it.
  virtual void didBecomeInvalidWithError(const URLSessionRef& session, const ErrorRef& error);
};

class URLSessionDataTask : public Object {
 public:
  enum class State { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };
  using CompletionHandler = std::function<void(std::optional<Data> data, HTTPURLResponseRef response, ErrorRef error)>;

  uint64_t taskIdentifier() const { return identifier_; }
  URLRequest originalRequest() const;
  // The request of the current hop.
  URLRequest currentRequest() const;
  // The final response, once it arrived.
  HTTPURLResponseRef response() const;
  ErrorRef error() const;
  State state() const;
  int64_t countOfBytesReceived() const;

  // Starts the task (once; later calls do nothing).
  void resume();
  // Ends the task with kURLErrorCancelled unless it has ended already.
  void cancel();

  std::string description() const override;

  struct Core;
  URLSessionDataTask(uint64_t identifier, std::shared_ptr<Core> core) : identifier_(identifier), core_(std::move(core)) {}
  ~URLSessionDataTask() override;

 private:
  friend class URLSession;
  friend class TimeoutWatch;
  uint64_t identifier_;
  std::shared_ptr<Core> core_;
};

class URLSession : public Object {
 public:
  // `delegate` is held strongly until the session became invalid. `delegateQueue` is made
  // serial (at most one operation at a time); null makes one.
  static URLSessionRef create(URLSessionConfiguration configuration = URLSessionConfiguration::defaultSessionConfiguration(),
                              std::shared_ptr<URLSessionDelegate> delegate = nullptr,
                              OperationQueueRef delegateQueue = nullptr);

  // The process's shared session: default configuration, no delegate, its own delegate queue.
  // It cannot be invalidated (both invalidate calls do nothing on it).
  static URLSessionRef sharedSession();

  const URLSessionConfiguration& configuration() const { return configuration_; }
  const OperationQueueRef& delegateQueue() const { return delegateQueue_; }
  std::shared_ptr<URLSessionDelegate> delegate() const;

  // A suspended task for the request; resume() starts it. On an invalidated session the task
  // ends with kURLErrorCancelled when resumed.
  URLSessionDataTaskRef dataTaskWithRequest(const URLRequest& request);
  // As above, but the task gathers the body and calls `completionHandler` once on the delegate
  // queue instead of the delegate's response, data and completion calls (redirects still ask
  // the delegate).
  URLSessionDataTaskRef dataTaskWithRequest(const URLRequest& request, URLSessionDataTask::CompletionHandler completionHandler);

  // Cancels every task; once they ended the delegate hears didBecomeInvalidWithError(null).
  void invalidateAndCancel();
  // Lets the running tasks finish, then didBecomeInvalidWithError(null).
  void finishTasksAndInvalidate();
  bool isValid() const { return valid_.load(); }

  std::string description() const override;

  // Internal, network thread: a task of this session ended.
  void taskDidEnd(const URLSessionDataTaskRef& task);
  // Internal: runs `block` on the delegate queue.
  void performOnDelegateQueue(Block block);

  URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate, OperationQueueRef queue);
  ~URLSession() override;

 private:
  void becomeInvalidIfDone();  // network thread
  URLSessionDataTaskRef makeTask(const URLRequest& request, URLSessionDataTask::CompletionHandler handler);

  URLSessionConfiguration configuration_;
  OperationQueueRef delegateQueue_;
  mutable std::mutex mutex_;
  std::shared_ptr<URLSessionDelegate> delegate_;
  std::atomic<bool> valid_{true};
  friend struct URLSessionDataTask::Core;
  // Network thread only.
  bool invalidated_ = false;
  std::set<URLSessionDataTaskRef> running_;
  bool invalidationNotified_ = false;
};

// An error of kURLErrorDomain with the platform's description of the code and the failing URL.
ErrorRef makeURLError(long code, const std::string& url, const std::string& description = "");

}  // namespace tvx
