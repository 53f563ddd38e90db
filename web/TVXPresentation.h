// The one road by which the SDK shows and hides screens over the app: presenting and dismissing
// presenters (with their announcements), presenting any view controller through its associated
// presenter, and guarded wrappers around the platform's present and dismiss. Main thread only;
// completions run on the main thread, and those of a refused presentation or dismissal
// asynchronously.
#pragma once

#include <functional>
#include <memory>

#include "foundation/TVXPresenting.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/ViewController.h"

class TVXViewControllerPresenter;

// False with presentation error 17 for a nil controller, one already presenting another or one
// whose view is in no window.
bool TVXCanPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error);

// Announces the presentation (ad-will-present with `ad`, or the application object, then
// presenter-will-present), presents, and posts presenter-did-present with the latency before
// calling `completion`.
void TVXPresentFromViewControllerWithCompletionHandler(const TVXPresentingRef& presenter,
                                                       const tvx::ViewControllerRef& presentingViewController,
                                                       const tvx::ObjectRef& ad, std::function<void()> completion);
// Presenter-will-dismiss, the presenter's relinquish, then `completion` and presenter-did-dismiss.
void TVXDismissPresenterWithCompletionHandler(const TVXPresentingRef& presenter, std::function<void()> completion);
void TVXDismissPresenter(const TVXPresentingRef& presenter);

std::shared_ptr<TVXViewControllerPresenter> TVXAssociatedViewControllerPresenter(const tvx::ViewControllerRef& controller);
// Presents the controller through its associated presenter (made with the source's context,
// or the application's, when it has none).
void TVXPresentViewControllerFromViewControllerWithCompletionHandler(
    const tvx::ViewControllerRef& controller, const tvx::ViewControllerRef& presentingViewController,
    const tvx::ObjectRef& source, std::function<void()> completion);
// Dismisses the controller's associated presenter. Without one: an error event, and the
// completion still runs, asynchronously.
void TVXDismissViewControllerWithCompletionHandler(const tvx::ViewControllerRef& controller,
                                                   std::function<void()> completion);

// Presents `controller` from `presentingViewController`, animated, with the controller's view
// taking no touches until the presentation ends. A presentation that cannot start (a nil
// controller, or the platform refusing it) restores the view's interaction and releases the
// screen through the dismiss sequence of the controller's presenter (the controller itself when
// it is a presenter, else its associated one), so the screen is free again; the completion then
// runs asynchronously.
void TVXSafePresentViewController(const tvx::ViewControllerRef& controller,
                                  const tvx::ViewControllerRef& presentingViewController,
                                  std::function<void()> completion);
// Dismisses the controller, animated. The completion runs asynchronously when there is nothing
// to dismiss; while a dismissal is under way (check_being_dismissed) nothing happens.
void TVXSafeDismissViewController(const tvx::ViewControllerRef& controller, std::function<void()> completion);

namespace tvx {
// A presentation that did not start: the screen is released through the presenter's dismiss
// sequence (when there is a presenter), and `completion` runs asynchronously.
void releaseScreenAfterFailedPresentation(const TVXPresentingRef& presenter, std::function<void()> completion);
}  // namespace tvx
