/*
 * Decides when a creative's load is over, from two inputs: the page's own end and the delay
 * actions it sends. Both change state under the mutex and then go through one check, which
 * completes on an error, or once the page has loaded with no delay open. Several paths can reach
 * the completion, and the once-only callback lets just the first one run it.
 */
#include "web/TVXAdLoadMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXErrors.h"

TVXAdLoadMonitor::TVXAdLoadMonitor(CompletionHandler completionHandler)
    : completionHandler_(std::move(completionHandler)) {
  // A render that is cancelled or times out drops the monitor before the page completes.
  completionHandler_.allowDropping();
}

std::shared_ptr<TVXAdLoadMonitor> TVXAdLoadMonitor::create(const tvx::ObjectRef& messageSource,
                                                           CompletionHandler completionHandler) {
  std::shared_ptr<TVXAdLoadMonitor> monitor(new TVXAdLoadMonitor(std::move(completionHandler)));
  if (!messageSource) return monitor;
  // The monitor owns its observers, so a strong reference in the block would form a cycle and keep
  // it alive.
  std::weak_ptr<TVXAdLoadMonitor> weakSelf = monitor;
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionDelayPageLoad, messageSource, nullptr,
                                          [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->handleDelayPageLoad(n);
                                          });
  return monitor;
}

void TVXAdLoadMonitor::handleDelayPageLoad(const tvx::Notification& notification) {
  const tvx::Value parameters = TVXActionParametersFromNotification(notification);
  // Only the key's presence counts, so an empty "cancel" value cancels too, whatever delays are
  // open.
  if (parameters.dictionaryValue().count("cancel")) {
    loadingAndRenderingCompletedWithError(
        TVXErrorWithInternalCodeAndDescription(7, "Creative cancelled delay page load request."));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (parameters.dictionaryValue().count("start")) {
      ++unmatchedStartDelayCount_;
    } else if (parameters.dictionaryValue().count("stop") && unmatchedStartDelayCount_ > 0) {
      --unmatchedStartDelayCount_;
    }
  }
  updateLoadStatusWithError(nullptr);
}

void TVXAdLoadMonitor::assetsDidFinishLoadWithError(const tvx::ErrorRef& error) {
  {
    std::lock_guard lock(mutex_);
    assetsDidFinishLoad_ = true;
  }
  updateLoadStatusWithError(error);
}

void TVXAdLoadMonitor::updateLoadStatusWithError(const tvx::ErrorRef& error) {
  bool done;
  {
    std::lock_guard lock(mutex_);
    done = error || (unmatchedStartDelayCount_ == 0 && assetsDidFinishLoad_);
  }
  // Runs after the lock is released, so the completion may call back into the monitor.
  if (done) loadingAndRenderingCompletedWithError(error);
}

void TVXAdLoadMonitor::loadingAndRenderingCompletedWithError(const tvx::ErrorRef& error) { completionHandler_(error); }

uint64_t TVXAdLoadMonitor::unmatchedStartDelayCount() const {
  std::lock_guard lock(mutex_);
  return unmatchedStartDelayCount_;
}
