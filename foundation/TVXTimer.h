// A one-shot timer that can be paused and resumed and keeps the time still to run across
// pauses. start, pause, resume and forceExpire may be called on any thread but the timer's lock
// queue; start, pause and resume do their work on the timer's own serial queue and wait for it
// (an idle queue runs it on the calling thread), forceExpire queues its work and returns at once.
// The handler runs on the main queue, at most once. Releasing the timer cancels a pending expiry.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/Dispatch.h"

class TVXTimer : public tvx::Object {
 public:
  static std::shared_ptr<TVXTimer> create(double timeInterval, tvx::Block handler);

  void start();
  void pause();
  void resume();
  // Runs the handler now (on the main queue), started or not, paused or not.
  void forceExpire();

  // The serial queue that owns the timer's state (for tests that wait for queued work).
  const tvx::DispatchQueueRef& lockQueue() const { return lockQueue_; }

  TVXTimer(double timeInterval, tvx::Block handler);

 private:
  // On the lock queue.
  void startInternal();
  void resumeInternal();
  void pauseInternal();
  void expiredWithExpirationIdentifier(int64_t identifier);

  tvx::DispatchQueueRef lockQueue_;
  tvx::Block handler_;
  int64_t expirationIdentifier_ = 0;
  double resumeTimestamp_ = 0;
  double timeInterval_;
  double remainingTimeInterval_ = 0;
  bool isStarted_ = false;
  bool isPaused_ = false;
};
