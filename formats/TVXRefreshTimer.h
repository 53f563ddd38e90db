// The countdown of a banner's refresh. It counts the refresh interval only while resumed, runs
// the refresh handler on the main queue when the interval is up, and then counts a fresh full
// interval. An ad given as message source steers it: its refresh-paused and refresh-resumed
// notifications pause and resume it, and its MRAID unload makes it expire at once.
// start, pause, resume, restart and forceExpire may be called on any thread (not the lock queue);
// start, pause and resume do their work on the timer's serial lock queue and wait for it (an
// idle queue runs it on the calling thread); restart and forceExpire queue theirs and return at
// once. The refresh handler runs on the main
// queue. A countdown that restarts after an expiry keeps the last pause or resume: a timer that
// was told to pause does not count again until it is told to resume.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXTimer.h"
#include "platform/foundation/Dispatch.h"

// Posted by the refresh monitor with the ad as object and no user info.
inline constexpr char TVXNotificationAdRefreshDidPause[] = "com.tavrix.ad.refresh-paused.did";
inline constexpr char TVXNotificationAdRefreshDidResume[] = "com.tavrix.ad.refresh-resumed.did";

class TVXRefreshTimer : public tvx::Object {
 public:
  // An interval of 0 or less makes no countdown: only forceExpire then calls the handler. The
  // message source (nil allowed) is observed, not held.
  static std::shared_ptr<TVXRefreshTimer> create(double refreshInterval, const tvx::ObjectRef& messageSource,
                                                 tvx::Block refreshHandler);

  // Starts the first countdown (a second start does nothing). A pause before the start keeps
  // the countdown from counting until a resume.
  void start();
  void pause();
  void resume();
  // Replaces the countdown with a new full one and starts it (paused when the last word was a
  // pause).
  void restart();
  // Expires the current countdown now; without one, runs the handler on the main queue.
  void forceExpire();

  double refreshInterval() const { return refreshInterval_; }
  // The serial queue of every operation (for tests that wait for queued work).
  const tvx::DispatchQueueRef& lockQueue() const { return lockQueue_; }

  explicit TVXRefreshTimer(double refreshInterval);  // create() only

 private:
  // On the lock queue.
  std::shared_ptr<TVXTimer> makeTimer() const;
  void observe(const tvx::ObjectRef& messageSource);

  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXTimer> timer_;  // lock queue; nil without an interval
  const double refreshInterval_;
  tvx::Block handler_;  // the refresh handler, then restart
  bool paused_ = false;  // lock queue: the last word was "pause"
};
