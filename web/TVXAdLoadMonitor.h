// Lets a creative hold back the end of its own loading: "delayPageLoaded" actions with "start"
// and "stop" count open delays, "cancel" ends the load with an error. The completion runs
// exactly once, when the page has loaded and no delay is open, or at once on an error or a
// cancel. Any thread; the actions are handled on the posting thread, and the completion runs on
// the thread of the action or call that ends the load.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/OnceCallback.h"

class TVXAdLoadMonitor : public tvx::Object {
 public:
  using CompletionHandler = std::function<void(const tvx::ErrorRef& error)>;

  // Observes the actions sent from `messageSource` (the web ad view; a null one: none).
  static std::shared_ptr<TVXAdLoadMonitor> create(const tvx::ObjectRef& messageSource,
                                                  CompletionHandler completionHandler);

  // The page's own load has ended, with its error or nil.
  void assetsDidFinishLoadWithError(const tvx::ErrorRef& error);
  // Completes with the error, or with nil once the page has loaded and no delay is open.
  void updateLoadStatusWithError(const tvx::ErrorRef& error);
  // Completes now (once) with the error or nil.
  void loadingAndRenderingCompletedWithError(const tvx::ErrorRef& error);

  void handleDelayPageLoad(const tvx::Notification& notification);
  uint64_t unmatchedStartDelayCount() const;

 private:
  explicit TVXAdLoadMonitor(CompletionHandler completionHandler);

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  tvx::OnceCallback<const tvx::ErrorRef&> completionHandler_;
  mutable std::mutex mutex_;
  uint64_t unmatchedStartDelayCount_ = 0;  // guarded by mutex_
  bool assetsDidFinishLoad_ = false;       // guarded by mutex_
};
