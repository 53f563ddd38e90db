/*
 * Lets a stack entry run a block when its presenter is dismissed, through one main-queue
 * registration kept in a collection the entry owns.
 */
#include "measurement/TVXAdVerificationMonitoredView.h"

#include "foundation/TVXPresenting.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"

void TVXAdVerificationMonitoredView::addObserverForMonitoredViewDismissal(const tvx::ObjectRef& presenter,
                                                                          std::function<void()> dismissalBlock) {
  TVX_CHECK_MAIN_THREAD();
  // The collection doubles as the mark of an earlier call and is not cleared, so a second call is
  // refused even after the dismissal has come.
  if (presenterDismissalObserverCollection_) {
    TVXPostErrorEvent(nullptr, "Observer must be added only once.");
    return;
  }
  presenterDismissalObserverCollection_ = std::make_shared<TVXObserverCollection>();
  presenterDismissalObserverCollection_->addObserverForName(
      TVXNotificationPresenterDidDismiss, presenter, tvx::OperationQueue::mainQueue(),
      [block = std::move(dismissalBlock)](const tvx::Notification&) {
        if (block) block();
      });
}
