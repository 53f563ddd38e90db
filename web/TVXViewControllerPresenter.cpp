/*
 * Ties a view controller to a single presenter that shows and dismisses it. The controller owns
 * the presenter through an attachment, and the presenter points back weakly, so neither keeps the
 * other alive in a cycle. Presenting and relinquishing therefore first check whether the
 * controller still exists, and each has its own path for when it does not.
 */
#include "web/TVXViewControllerPresenter.h"

#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXPresentation.h"

namespace {
// The address of this constant is the attachment key; its value is not used. It must stay one
// object shared by create and associatedPresenter.
const char kPresenterKey = 0;
}

TVXViewControllerPresenter::TVXViewControllerPresenter(const tvx::ViewControllerRef& controller,
                                                       TVXEventContextRef context)
    : viewController_(controller), context_(std::move(context)) {}

std::shared_ptr<TVXViewControllerPresenter> TVXViewControllerPresenter::create(const tvx::ViewControllerRef& controller,
                                                                               TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  if (!controller) return nullptr;
  if (auto existing = associatedPresenter(controller)) {
    TVXPostErrorEvent(nullptr, "Tried to create a TVXViewControllerPresenter for %@, but it already has one (%@).",
                      controller, existing);
    return nullptr;
  }
  std::shared_ptr<TVXViewControllerPresenter> presenter(new TVXViewControllerPresenter(controller, std::move(context)));
  // This attachment is what keeps the presenter alive once the caller drops its pointer, and what
  // makes a second create for the same controller return null.
  controller->setAttachment(&kPresenterKey, presenter);
  return presenter;
}

std::shared_ptr<TVXViewControllerPresenter> TVXViewControllerPresenter::associatedPresenter(
    const tvx::ViewControllerRef& controller) {
  if (!controller) return nullptr;
  // The static cast holds because create stores nothing but a TVXViewControllerPresenter under
  // this key.
  return std::static_pointer_cast<TVXViewControllerPresenter>(controller->attachment(&kPresenterKey));
}

void TVXViewControllerPresenter::presentFromViewController(const tvx::ViewControllerRef& controller,
                                                           std::function<void()> completion) {
  // The locked pointer keeps the controller alive for the length of the call.
  if (auto shown = viewController()) {
    TVXSafePresentViewController(shown, controller, std::move(completion));
    return;
  }
  tvx::releaseScreenAfterFailedPresentation(tvx::sharedFrom(this), std::move(completion));
}

void TVXViewControllerPresenter::relinquishScreenWithCompletion(std::function<void()> completion) {
  if (auto shown = viewController()) {
    TVXSafeDismissViewController(shown, std::move(completion));
    return;
  }
  // An empty completion is skipped, since calling an empty std::function throws.
  if (completion) tvx::DispatchQueue::main()->async(std::move(completion));
}

std::shared_ptr<tvx::WindowScene> TVXViewControllerPresenter::windowScene() {
  return TVXWindowSceneForViewController(viewController());
}

std::string TVXViewControllerPresenter::description() const { return "<TVXViewControllerPresenter>"; }
