/*
 * Bridges a task that ends at some later time to the executing and finished flags of an operation.
 * Starting sets the first flag and hands out a done block, and calling that block clears it and
 * sets the second.
 */
#include "foundation/TVXAsyncOperation.h"

std::shared_ptr<TVXAsyncOperation> TVXAsyncOperation::create(TaskBlock taskBlock) {
  return std::make_shared<TVXAsyncOperation>(std::move(taskBlock));
}

TVXAsyncOperation::TVXAsyncOperation(TaskBlock taskBlock) : taskBlock_(std::move(taskBlock)) {}

void TVXAsyncOperation::start() {
  if (isExecuting()) return;
  setExecuting(true);
  // The done block holds the operation strongly, so it stays alive until the task has let go of
  // the block.
  auto self = tvx::sharedFrom(this);
  tvx::Block done = [self] {
    self->setExecuting(false);
    self->setFinished(true);
  };
  // Without a task the operation finishes at once, so a queue is not left waiting for it.
  if (taskBlock_) taskBlock_(std::move(done));
  else done();
}

bool TVXAsyncOperation::isExecuting() const {
  std::lock_guard lock(monitor_);
  return executing_;
}

bool TVXAsyncOperation::isFinished() const {
  std::lock_guard lock(monitor_);
  return finished_;
}

void TVXAsyncOperation::setExecuting(bool executing) {
  // The lock is recursive because observers are told while it is held, and one that reads
  // isExecuting() on the same thread takes it again.
  std::lock_guard lock(monitor_);
  if (executing_ == executing) return;
  executing_ = executing;
  didChangeValueForKey("isExecuting");
}

void TVXAsyncOperation::setFinished(bool finished) {
  std::lock_guard lock(monitor_);
  if (finished_ == finished) return;
  finished_ = finished;
  didChangeValueForKey("isFinished");
}
