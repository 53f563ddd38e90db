// A named step that must end in time: the operation block gets a finish block, and whichever
// comes first, the finish block or the time-out, decides the outcome. The completion block runs
// exactly once, on the default global queue, never on the caller's thread. start may be called
// from any thread (once counts); the finish block may be called from any thread, any number of
// times (the first call counts). The operation may be released after start.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class TVXOperation : public tvx::Object {
 public:
  using FinishBlock = std::function<void(tvx::Value result, tvx::ErrorRef error)>;
  using OperationBlock = std::function<void(FinishBlock finish)>;
  using CompletionBlock = std::function<void(tvx::Value result, tvx::ErrorRef error)>;

  // `timeout` in seconds; 0 or less waits for the finish block for ever. Nothing runs yet.
  static std::shared_ptr<TVXOperation> create(std::string operationName, double timeout,
                                              OperationBlock operationBlock, CompletionBlock completionBlock);

  // Calls the operation block on this thread and arms the time-out. A second call does nothing.
  void start();

  const std::string& operationName() const { return operationName_; }
  double timeout() const { return timeout_; }
  // What decided the outcome: the finish block's result and error, or the time-out error.
  tvx::Value result() const;
  tvx::ErrorRef error() const;

  TVXOperation(std::string operationName, double timeout, OperationBlock operationBlock,
               CompletionBlock completionBlock);

 private:
  void record(tvx::Value result, tvx::ErrorRef error);

  OperationBlock operationBlock_;
  std::atomic<bool> hasStarted_{false};
  std::shared_ptr<tvx::DispatchGroup> completionGroup_;
  mutable std::mutex mutex_;  // guards result_ and error_
  tvx::Value result_;
  tvx::ErrorRef error_;
  std::string operationName_;
  double timeout_;
  CompletionBlock completionBlock_;
};
