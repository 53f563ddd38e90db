#include "platform/safari/SafariViewController.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

namespace {
// Found by name only: it is made with a URL, through create().
const ClassRegistration kRegistration(kSafariViewControllerClassName, nullptr);
}  // namespace

std::shared_ptr<SafariViewController> SafariViewController::create(const URL& url) {
  TVX_CHECK_MAIN_THREAD();
  return adoptMainThreadObject(new SafariViewController(url));
}

}  // namespace tvx
