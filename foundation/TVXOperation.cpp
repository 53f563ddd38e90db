/*
 * Runs a caller's block against an optional timer and reports one outcome. start moves both blocks
 * out of the object, queues the completion step on completionGroup_, arms the timer and then calls
 * the operation block. The finish block and the timer compete for Outcome::decided; the winner
 * fills the outcome, records it on the operation if that still exists, and leaves the group, which
 * releases the completion step.
 */
#include "foundation/TVXOperation.h"

#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"

namespace {

constexpr long kInternalErrorCodeTimedOut = 17;

// The outcome shared by the finish block, the time-out step and the completion step.
struct Outcome {
  // Set by exchange, so one contender sees false and may write the other fields; a later one
  // returns without touching them.
  std::atomic<bool> decided{false};
  bool timedOut = false;
  tvx::Value result;
  tvx::ErrorRef error;
};

}  // namespace

std::shared_ptr<TVXOperation> TVXOperation::create(std::string operationName, double timeout,
                                                   OperationBlock operationBlock, CompletionBlock completionBlock) {
  return std::make_shared<TVXOperation>(std::move(operationName), timeout, std::move(operationBlock),
                                        std::move(completionBlock));
}

TVXOperation::TVXOperation(std::string operationName, double timeout, OperationBlock operationBlock,
                           CompletionBlock completionBlock)
    : operationBlock_(std::move(operationBlock)),
      completionGroup_(std::make_shared<tvx::DispatchGroup>()),
      operationName_(std::move(operationName)),
      timeout_(timeout),
      completionBlock_(std::move(completionBlock)) {
  // Keeps the group occupied until the single leave made by whichever side decides; without it the
  // completion step could run before there is an outcome.
  completionGroup_->enter();
}

void TVXOperation::start() {
  if (hasStarted_.exchange(true)) return;
  std::shared_ptr<tvx::DispatchGroup> group = completionGroup_;
  OperationBlock operationBlock = std::move(operationBlock_);
  CompletionBlock completionBlock = std::move(completionBlock_);
  // A moved-from std::function is left in an unspecified state, so both members are emptied
  // explicitly.
  operationBlock_ = nullptr;
  completionBlock_ = nullptr;
  const double timeout = timeout_;
  tvx::ErrorRef timeoutError = TVXErrorWithInternalCodeAndDescription(
      kInternalErrorCodeTimedOut,
      tvx::formatString("Operation timed out. Name: %@, timeout: %.1f seconds.", operationName_, timeout));

  auto outcome = std::make_shared<Outcome>();
  // The group's leave happens after the outcome is recorded, so the completion step sees it.
  group->notify(tvx::DispatchQueue::global(tvx::QoS::Default),
                [outcome, timeoutError, completionBlock = std::move(completionBlock)]() mutable {
                  if (completionBlock) {
                    completionBlock(outcome->result, outcome->timedOut ? timeoutError : outcome->error);
                  }
                  completionBlock = nullptr;
                  // Copies of the finish block may live on and hold the outcome, so its payload is
                  // dropped here.
                  outcome->result = tvx::Value();
                  outcome->error = nullptr;
                });

  // The finish block and the timer hold the operation weakly; if it is gone, only the record call
  // is skipped.
  std::weak_ptr<TVXOperation> weak = tvx::weakFrom(this);
  FinishBlock finish = [outcome, group, weak](tvx::Value result, tvx::ErrorRef error) {
    if (outcome->decided.exchange(true)) return;
    outcome->result = result;
    outcome->error = error;
    // Recorded before leave, so result() and error() are already set when the completion block
    // runs.
    if (auto self = weak.lock()) self->record(std::move(result), std::move(error));
    group->leave();
  };
  // The time-out is armed before the work starts, so it counts from the start whatever the
  // work's first step costs, and anyone who sees the work begun sees the time-out armed.
  if (timeout > 0) {
    tvx::DispatchQueue::global(tvx::QoS::Default)
        ->after(TVXDispatchTimeForInterval(timeout), [outcome, group, weak, timeoutError] {
          if (outcome->decided.exchange(true)) return;
          outcome->timedOut = true;
          if (auto self = weak.lock()) self->record(tvx::Value(), timeoutError);
          group->leave();
        });
  }
  // The block may call finish before it returns, so the completion step and the timer must be in
  // place by now.
  if (operationBlock) operationBlock(finish);
}

void TVXOperation::record(tvx::Value result, tvx::ErrorRef error) {
  std::lock_guard lock(mutex_);
  result_ = std::move(result);
  error_ = std::move(error);
}

tvx::Value TVXOperation::result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

tvx::ErrorRef TVXOperation::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}
