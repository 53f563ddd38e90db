// Keeps an ad alive while its creative finishes after being closed: "delayPageClosed" with
// "start" true holds the ad (and, through it, its monitors) until "stop" true or
// delay_page_close_timeout seconds have passed. A start while a delay runs is ignored. Any
// thread; the actions are handled on the posting thread, and the end of a delay (the ad's
// endDelayPageClose and the release of the held ad, with the monitors it may take with it)
// always happens on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"

class TVXDelayPageCloseMonitor : public tvx::Object {
 public:
  // Observes the actions sent from `messageSource` (a null one: none); the ad is held weakly
  // except while a delay runs.
  static std::shared_ptr<TVXDelayPageCloseMonitor> create(const std::shared_ptr<TVXAdContent>& ad,
                                                          const tvx::ObjectRef& messageSource);
  // Ends a running delay.
  ~TVXDelayPageCloseMonitor() override;

  void handleDelayPageClose(const tvx::Notification& notification);
  // Ends the running delay, if any.
  void endDelayPageClose();
  // Ends the delay when `timeoutIdentifier` is still the running one.
  void handleDelayPageCloseTimeout(int64_t timeoutIdentifier);
  bool isDelayRunning() const;

 private:
  explicit TVXDelayPageCloseMonitor(const std::shared_ptr<TVXAdContent>& ad) : ad_(ad) {}
  // Takes the held ad out under the lock.
  std::shared_ptr<TVXAdContent> takeStrongAd();

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXAdContent> ad_;
  mutable std::mutex mutex_;
  std::shared_ptr<TVXAdContent> strongAd_;  // guarded by mutex_
  int64_t timeoutIdentifier_ = 0;           // guarded by mutex_
};
