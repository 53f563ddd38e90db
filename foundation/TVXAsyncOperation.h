// An operation-queue operation that runs an asynchronous task: it counts as finished only when
// the task has called the done block it was handed. Any thread; the flags are guarded by the
// operation's own lock, and their change notifications ("isExecuting", "isFinished", observed
// with addValueObserver) are sent while it is held.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/OperationQueue.h"

class TVXAsyncOperation : public tvx::Operation {
 public:
  using TaskBlock = std::function<void(tvx::Block done)>;

  static std::shared_ptr<TVXAsyncOperation> create(TaskBlock taskBlock);
  explicit TVXAsyncOperation(TaskBlock taskBlock);

  // Nothing while executing; otherwise marks executing and calls the task with a done block that
  // marks executing false and then finished true.
  void start() override;
  bool isAsynchronous() const override { return true; }
  bool isExecuting() const override;
  bool isFinished() const override;
  // Each announces a change of "isExecuting" ("isFinished"), and only a real change.
  void setExecuting(bool executing);
  void setFinished(bool finished);

 private:
  TaskBlock taskBlock_;
  mutable std::recursive_mutex monitor_;
  bool executing_ = false;
  bool finished_ = false;
};
