/*
 * Screens go up and come down here in two layers. The upper one works on presenters: a bare view
 * controller is first mapped to its associated presenter, notifications are posted around the
 * presenter's own present or relinquish call, and that call does the work. The lower one drives
 * the platform's view controllers directly, with touches switched off during the transition. The
 * two meet when a presentation fails to start: the lower layer queues the upper layer's dismiss
 * sequence, so the dismissal is announced as well. Calls that find nothing to act on hand their
 * completion to the main queue instead of calling it inline.
 */
#include "web/TVXPresentation.h"

#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Window.h"
#include "web/TVXViewControllerPresenter.h"

namespace {

// Queues the completion even when the caller is already on the main thread, so the calling
// function has returned before it runs. An empty function is dropped here, because calling an
// empty std::function throws.
void callAsyncOnMain(std::function<void()> completion) {
  if (completion) tvx::DispatchQueue::main()->async(std::move(completion));
}

// The presenter that answers for a controller on screen: itself, or its associated one.
TVXPresentingRef presenterForViewController(const tvx::ViewControllerRef& controller) {
  if (auto presenter = std::dynamic_pointer_cast<TVXPresenting>(controller)) return presenter;
  return TVXAssociatedViewControllerPresenter(controller);
}

}  // namespace

// The checks run in this order because the later ones dereference the controller, so nil has to be
// ruled out first. Only the first reason found is reported, and `error` may be null when the
// caller wants just the answer.
bool TVXCanPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  const char* reason = nullptr;
  if (!controller) {
    reason = "Cannot present from a nil view controller.";
  } else if (controller->presentedViewController()) {
    reason = "The provided view controller is already presenting another view controller.";
  } else if (!controller->view()->window()) {
    reason = "The provided view controller is not being presented.";
  }
  if (!reason) return true;
  if (error) *error = TVXErrorWithPresentationCodeAndDescription(17, std::string(reason));
  return false;
}

void TVXPresentFromViewControllerWithCompletionHandler(const TVXPresentingRef& presenter,
                                                       const tvx::ViewControllerRef& presentingViewController,
                                                       const tvx::ObjectRef& ad, std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  if (!presenter) {
    TVXPostErrorEvent(nullptr, "Tried to present a nil presenter.");
    callAsyncOnMain(std::move(completion));
    return;
  }
  // Read before the announcements go out, so the latency covers the time spent posting them as
  // well as the presentation itself.
  int64_t start = TVXTimeSinceBootMilliseconds();
  tvx::ObjectRef object = TVXPresenterObject(presenter);
  tvx::Dictionary userInfo;
  userInfo[TVXPresenterUserInfoKeyPresenter] = object;
  TVXPostNotification(TVXNotificationAdWillPresent, ad ? ad : tvx::applicationObject(), tvx::Value(userInfo));
  TVXPostNotification(TVXNotificationPresenterWillPresent, object);
  // The notification goes out before the completion, so observers of did-present hear of it before
  // the caller does. Everything the closure needs is captured by value, since it may run after
  // this function has returned.
  presenter->presentFromViewController(presentingViewController, [object, start, completion = std::move(completion)] {
    tvx::Dictionary info;
    info[TVXPresenterUserInfoKeyLatency] = TVXElapsedMilliseconds(start, TVXTimeSinceBootMilliseconds());
    TVXPostNotification(TVXNotificationPresenterDidPresent, object, tvx::Value(info));
    if (completion) completion();
  });
}

void TVXDismissPresenterWithCompletionHandler(const TVXPresentingRef& presenter, std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  if (!presenter) {
    callAsyncOnMain(std::move(completion));
    return;
  }
  tvx::ObjectRef object = TVXPresenterObject(presenter);
  TVXPostNotification(TVXNotificationPresenterWillDismiss, object);
  // The order is the reverse of the one used for presenting: the completion runs first, so
  // whatever it changes is already in place when observers receive did-dismiss.
  presenter->relinquishScreenWithCompletion([object, completion = std::move(completion)] {
    if (completion) completion();
    TVXPostNotification(TVXNotificationPresenterDidDismiss, object);
  });
}

void TVXDismissPresenter(const TVXPresentingRef& presenter) { TVXDismissPresenterWithCompletionHandler(presenter, nullptr); }

std::shared_ptr<TVXViewControllerPresenter> TVXAssociatedViewControllerPresenter(const tvx::ViewControllerRef& controller) {
  return TVXViewControllerPresenter::associatedPresenter(controller);
}

void TVXPresentViewControllerFromViewControllerWithCompletionHandler(
    const tvx::ViewControllerRef& controller, const tvx::ViewControllerRef& presentingViewController,
    const tvx::ObjectRef& source, std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  std::shared_ptr<TVXViewControllerPresenter> presenter = TVXAssociatedViewControllerPresenter(controller);
  // A nil controller skips this block, leaves `presenter` null and ends in the error branch below.
  // A source that offers no context, or a null one, falls back to the application's context.
  if (!presenter && controller) {
    auto contextSource = std::dynamic_pointer_cast<TVXEventContextSource>(source);
    TVXEventContextRef context = contextSource ? contextSource->context() : nullptr;
    if (!context) context = TVXEventContextForObject(tvx::applicationObject());
    presenter = TVXViewControllerPresenter::create(controller, context);
  }
  if (!presenter) {
    TVXPostErrorEvent(nullptr, "Invalid call. Root view controller:%@, View controller: %@", presentingViewController,
                      controller);
    callAsyncOnMain(std::move(completion));
    return;
  }
  // `source` is passed on as the ad, so it becomes the sender of ad-will-present; a null source
  // makes the application object the sender.
  TVXPresentFromViewControllerWithCompletionHandler(presenter, presentingViewController, source, std::move(completion));
}

void TVXDismissViewControllerWithCompletionHandler(const tvx::ViewControllerRef& controller,
                                                   std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  if (auto presenter = TVXAssociatedViewControllerPresenter(controller)) {
    TVXDismissPresenterWithCompletionHandler(presenter, std::move(completion));
    return;
  }
  TVXPostErrorEvent(nullptr, "Attempting to dismiss a view controller that has no presenter. View controller: %@",
                    controller);
  callAsyncOnMain(std::move(completion));
}

void tvx::releaseScreenAfterFailedPresentation(const TVXPresentingRef& presenter, std::function<void()> completion) {
  if (!presenter) {
    callAsyncOnMain(std::move(completion));
    return;
  }
  // After the present call has returned, so the announcements keep their order.
  std::weak_ptr<TVXPresenting> weakPresenter = presenter;
  // Holding the presenter weakly means that waiting for the queue does not prolong its life. If it
  // is gone by then, no dismissal is announced and just the completion runs. The lambda is mutable
  // so that the captured completion can be moved out.
  tvx::DispatchQueue::main()->async([weakPresenter, completion = std::move(completion)]() mutable {
    if (auto presenter = weakPresenter.lock()) {
      TVXDismissPresenterWithCompletionHandler(presenter, std::move(completion));
    } else if (completion) {
      completion();
    }
  });
}

void TVXSafePresentViewController(const tvx::ViewControllerRef& controller,
                                  const tvx::ViewControllerRef& presentingViewController,
                                  std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  if (!controller || !presentingViewController) {
    TVXPostErrorEvent(nullptr, "Invalid call. Root view controller:%@, View controller: %@", presentingViewController,
                      controller);
    // When only the presenting controller is nil, the controller may still have a presenter that
    // has announced itself, and that one is dismissed. With a nil controller there is none to look
    // up, so just the completion is queued.
    tvx::releaseScreenAfterFailedPresentation(controller ? presenterForViewController(controller) : nullptr,
                                              std::move(completion));
    return;
  }
  if (controller->presentingViewController()) {
    // Already on screen: the platform refuses, and the screen it holds stays.
    TVXPostErrorEvent(nullptr, "Invalid call. Root view controller:%@, View controller: %@", presentingViewController,
                      controller);
    callAsyncOnMain(std::move(completion));
    return;
  }
  auto view = controller->view();
  // The current state is saved instead of assuming true, so a view that took no touches before the
  // presentation takes none after it either.
  bool interaction = view->isUserInteractionEnabled();
  view->setUserInteractionEnabled(false);
  std::weak_ptr<tvx::View> weakView = view;
  auto restore = [weakView, interaction] {
    if (auto v = weakView.lock()) v->setUserInteractionEnabled(interaction);
  };
  bool started = false;
  try {
    // The completion is copied into this closure, not moved, because the refused path at the end
    // still needs it.
    presentingViewController->presentViewController(controller, true, [restore, completion] {
      restore();
      if (completion) completion();
    });
    // A controller that has a presenting controller after the call was accepted. An exception
    // skips this line and leaves `started` false, so a throw and a silent refusal share the
    // clean-up below, which runs outside the try block.
    started = controller->presentingViewController() != nullptr;
  } catch (const tvx::Exception& exception) {
    TVXPostErrorEvent(nullptr, "Exception caught while presenting view controller. Exception: %@", exception.reason());
  }
  if (started) return;
  // Refused: the platform's completion never comes.
  restore();
  tvx::releaseScreenAfterFailedPresentation(presenterForViewController(controller), std::move(completion));
}

void TVXSafeDismissViewController(const tvx::ViewControllerRef& controller, std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  if (!controller) {
    TVXPostErrorEvent(nullptr, "Invalid call. View controller is nil.");
    callAsyncOnMain(std::move(completion));
    return;
  }
  auto presenting = controller->presentingViewController();
  // The link must hold in both directions. If the presenting controller no longer names this one
  // as presented, dismissing through it would hit another screen or none.
  if (!presenting || presenting->presentedViewController() != controller) {
    callAsyncOnMain(std::move(completion));
    return;
  }
  // Returning before the interaction state is read matters: a dismissal begun here has already set
  // it to false, and a second call would save that false as the value to restore.
  if (tvx::setting(tvx::settings::BlockDismissalWhileIsBeingDismissed) && controller->isBeingDismissed()) return;
  auto view = controller->view();
  bool interaction = view->isUserInteractionEnabled();
  view->setUserInteractionEnabled(false);
  std::weak_ptr<tvx::View> weakView = view;
  // Sent to the presenting controller because in UIKit a controller that itself presents another
  // takes this call as meaning its child, and would stay on screen.
  presenting->dismissViewControllerAnimated(true, [weakView, interaction, completion = std::move(completion)] {
    if (auto v = weakView.lock()) v->setUserInteractionEnabled(interaction);
    if (completion) completion();
  });
}
