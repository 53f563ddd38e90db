/*
 * Builds a share sheet on the main thread, moving the items into the controller that is handed
 * back.
 */
#include "platform/uikit/ActivityViewController.h"

#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

std::shared_ptr<ActivityViewController> ActivityViewController::create(Array activityItems) {
  TVX_CHECK_MAIN_THREAD();
  return adoptMainThreadObject(new ActivityViewController(std::move(activityItems)));
}

}  // namespace tvx
