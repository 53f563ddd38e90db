/*
 * Closes a finished product sheet through its associated presenter and posts the close
 * notification exactly once on either path.
 */
#include "web/TVXSKStoreProductViewControllerDelegate.h"

#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXPresentation.h"

std::shared_ptr<TVXSKStoreProductViewControllerDelegate> TVXSKStoreProductViewControllerDelegate::sharedInstance() {
  // Stateless, so it needs no reset between tests.
  static const auto instance = std::make_shared<TVXSKStoreProductViewControllerDelegate>();
  return instance;
}

void TVXSKStoreProductViewControllerDelegate::productViewControllerDidFinish(
    const std::shared_ptr<tvx::StoreProductViewController>& controller) {
  TVX_CHECK_MAIN_THREAD();
  if (!controller) return;
  // The announcement does not wait for the dismissal here, so null is passed as completion to keep
  // it from being posted again.
  if (tvx::setting(tvx::settings::NotifyAppStoreCloseOnBeingDismissed) && controller->isBeingDismissed()) {
    TVXPostNotification(TVXNotificationAppStoreDidClose, controller);
    TVXDismissViewControllerWithCompletionHandler(controller, nullptr);
    return;
  }
  // Capturing the sheet keeps it alive to be the sender once the dismissal has ended.
  TVXDismissViewControllerWithCompletionHandler(controller, [controller] {
    TVXPostNotification(TVXNotificationAppStoreDidClose, controller);
  });
}
