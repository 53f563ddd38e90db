// Operation queues: block operations run on the global dispatch queue of the queue's QoS, at
// most maxConcurrentOperationCount at a time, in the order they were added. The main operation
// queue runs its operations one at a time on the main queue. Any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/foundation/Dispatch.h"

namespace tvx {

// An operation object. A queue runs start() on its target queue; a synchronous operation is
// done when start() returns, an asynchronous one when it announces a change of "isFinished"
// (Object::didChangeValueForKey) while isFinished() is true. Any thread.
class Operation : public Object {
 public:
  virtual void start() = 0;
  virtual bool isAsynchronous() const { return false; }
  virtual bool isExecuting() const = 0;
  virtual bool isFinished() const = 0;
};

class OperationQueue : public Object {
 public:
  static constexpr long kDefaultMaxConcurrentOperationCount = -1;  // no limit

  static std::shared_ptr<OperationQueue> create(std::string name = "", QoS qos = QoS::Default);
  static std::shared_ptr<OperationQueue> mainQueue();

  const std::string& name() const { return name_; }
  bool isMain() const { return isMain_; }

  long maxConcurrentOperationCount() const;
  // Values below 1 other than -1 are taken as 1. Ignored on the main operation queue.
  void setMaxConcurrentOperationCount(long count);
  bool isSuspended() const;
  // A suspended queue starts no operation; running ones go on.
  void setSuspended(bool suspended);

  void addOperation(Block block);
  // Counts as running until the operation is done (see Operation).
  void addOperation(std::shared_ptr<Operation> operation);
  // Drops the operations that have not started.
  void cancelAllOperations();
  // Blocks until no operation is queued or running. On the main thread, waiting on the main
  // operation queue runs the main queue meanwhile. REQUIRES: not called from this queue's own
  // operation.
  void waitUntilAllOperationsAreFinished();
  // Queued plus running operations.
  size_t operationCount() const;

  std::string description() const override { return "<OperationQueue " + name_ + ">"; }

  struct State;
  ~OperationQueue() override;

 private:
  OperationQueue(std::string name, QoS qos, bool isMain);  // shared from birth: create()
  std::string name_;
  bool isMain_;
  std::shared_ptr<State> state_;
};

using OperationQueueRef = std::shared_ptr<OperationQueue>;

}  // namespace tvx
