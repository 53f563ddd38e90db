// The bidding signal of publisher web views (requester type "requester_type_6"), made by the
// signal API and, while the server gives it a keep time, cached and refreshed in the background
// every keep time. Main thread only: the pending callers, the cache and the refresh flag live
// there; completions run on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Error.h"

inline constexpr char TVXNotificationPAWDidAccessSignalCache[] = "com.tavrix.paw.signals.cache.access";
inline constexpr char TVXNotificationPAWSignalCacheUpdated[] = "com.tavrix.paw.signals.cache.update";

class TVXPAWSignalCollector : public tvx::Object {
 public:
  static std::shared_ptr<TVXPAWSignalCollector> sharedInstance();
  // Observes settings updates and prefetches when the cache is on. Main thread.
  static std::shared_ptr<TVXPAWSignalCollector> create();

  // From the cache when it holds a signal or an error, else after a refresh; with no success
  // keep time, a new generation each call.
  void collectPAWSignalsWithCompletionHandler(TVXSignalCompletionHandler completionHandler);
  // A new generation through the signal API. Any thread; the completion runs on the main queue.
  static void collectPAWSignalsWithCompletionHandlerNoCache(TVXSignalCompletionHandler completionHandler);

  // Starts a refresh unless one is running or scheduled.
  void maybeUpdateCachedSignals();
  void updateCachedSignals();
  // Prefetches when the success keep time is positive.
  void updateRefreshSettings();

  // The seconds a refresh's outcome is kept: the success keep time, replaced by the failure keep
  // time for an error when that is positive; 0 when nothing is cached.
  static double keepTimeForError(bool failed);

  bool refreshScheduled() const { return refreshScheduled_; }

  std::string description() const override { return "<TVXPAWSignalCollector>"; }

  TVXPAWSignalCollector();  // create() only

 private:
  bool refreshScheduled_ = false;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXSignal> cachedSignals_;
  tvx::ErrorRef cachedError_;
  std::vector<TVXSignalCompletionHandler> pendingCompletionHandlers_;
};
