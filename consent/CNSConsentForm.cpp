/*
 * Loads a consent form's HTML into a view, wraps the view in a single-use form object and presents
 * it over a view controller. Loading takes the HTML and base URL from the shared consent
 * information and yields a form only once the view has loaded without error. Presenting marks the
 * form as used and stores the caller's handler in its state, from which the view's dismissal later
 * takes it. The public entry points check for the main thread, and the privacy options path
 * presents the cached form instead of loading one.
 */
#include "TavrixMobileAds/CNSConsentForm.h"

#include "consent/CNSConsentFormInternal.h"
#include "consent/CNSConsentInformationInternal.h"
#include "consent/CNSConsentViewController.h"
#include "consent/CNSUtilities.h"
#include "consent/CNSView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Screen.h"

namespace {

constexpr const char* kNoConsentRequiredText =
    "Consent form unavailable. User does not require consent or no consent form is available. If user status has "
    "changed, an update can be requested by calling [CNSConsentInformation.sharedInstance "
    "requestConsentInfoUpdateWithParameters:completionHandler:]";
constexpr const char* kRequestFormText =
    "Consent form unavailable. Request a consent form using [CNSConsentInformation.sharedInstance "
    "requestConsentInfoUpdateWithParameters:completionHandler:]";
constexpr const char* kPrivacyOptionsUnavailableText =
    "Privacy options form unavailable. Request a form using [CNSConsentInformation.sharedInstance "
    "requestConsentInfoUpdateWithParameters:completionHandler:]";

// Even on the main thread the handler runs in a later main-queue turn, so a caller never sees it
// run inside its own call. An empty handler queues nothing.
void queueOnMain(const CNSConsentForm::CompletionHandler& handler, const tvx::ErrorRef& error) {
  if (handler) tvx::DispatchQueue::main()->async([handler, error] { handler(error); });
}

// The handler is taken out of the state before it runs, so a second dismissal finds null and
// reports nothing. The explicit null is needed because a moved-from std::function has an
// unspecified value. The block holds the form until then.
void dismissedViewWithError(const std::shared_ptr<CNSConsentForm>& form, const tvx::ErrorRef& error) {
  tvx::DispatchQueue::main()->async([form, error] {
    auto handler = std::move(tvx::ConsentFormAccess::state(*form).completionHandler);
    tvx::ConsentFormAccess::state(*form).completionHandler = nullptr;
    if (handler) handler(error);
  });
}

void presentViewFromViewController(const std::shared_ptr<CNSConsentForm>& form, const std::shared_ptr<CNSView>& view,
                                   const tvx::ViewControllerRef& viewController) {
  auto controller = std::make_shared<CNSConsentViewController>(view);
  std::weak_ptr<tvx::ViewController> presenter = viewController;
  // The presenter is held weakly: if it has gone, there is nothing to dismiss from and the result
  // is reported at once. Otherwise the report waits for the dismissal to complete.
  view->setDismissCompletion([form, presenter](const tvx::ErrorRef& error) {
    auto from = presenter.lock();
    if (!from) return dismissedViewWithError(form, error);
    from->dismissViewControllerAnimated(true, [form, error] { dismissedViewWithError(form, error); });
  });
  std::weak_ptr<CNSView> weakView = view;
  viewController->presentViewController(controller, true, [weakView] {
    if (auto v = weakView.lock()) v->notifyFormPresented();
  });
}

}  // namespace

CNSConsentForm::CNSConsentForm(Passkey, std::unique_ptr<tvx::ConsentFormState> state) : state_(std::move(state)) {}

// Defaulted here because unique_ptr needs the complete ConsentFormState to delete it.
CNSConsentForm::~CNSConsentForm() = default;

// The form must be owned by a shared_ptr, since presenting it takes a shared reference from this.
std::shared_ptr<CNSConsentForm> tvx::ConsentFormAccess::create(std::shared_ptr<CNSView> view) {
  auto state = std::make_unique<ConsentFormState>();
  state->view = std::move(view);
  return std::make_shared<CNSConsentForm>(CNSConsentForm::Passkey(), std::move(state));
}

void CNSConsentForm::loadWithCompletionHandler(LoadCompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  tvx::ConsentFormAccess::loadWithOrigin("l", std::move(completionHandler));
}

// The origin ends the log record's name: "l" gives load_form_l and "lp" gives load_form_lp. The
// record is posted after the handler returns, on success and failure alike.
void tvx::ConsentFormAccess::loadWithOrigin(const std::string& origin, CNSConsentForm::LoadCompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  double startTime = tvx::Clock::shared().secondsSinceReferenceDate();
  auto wrapper = [origin, startTime, handler = std::move(completionHandler)](const std::shared_ptr<CNSConsentForm>& form,
                                                                            const tvx::ErrorRef& error) {
    if (handler) handler(form, error);
    CNSPostLog(tvx::cnsLogRecord("load_form_" + origin, error, startTime));
  };
  auto information = tvx::ConsentInformationState::shared();
  auto html = information->wallHTML();
  // With no HTML the handler runs before this function returns. The code is 7 either way; only the
  // text tells a valid response without a form from no valid response yet.
  if (!html || html->empty()) {
    return wrapper(nullptr, CNSErrorWithCodeAndDescription(
                                7, information->receivedValidResponse() ? kNoConsentRequiredText : kRequestFormText));
  }
  auto size = tvx::Screen::mainScreen()->bounds().size;
  auto view = CNSView::create(tvx::Rect(tvx::Point{0, 0}, size));
  auto base = information->baseURLString();
  auto baseURL = base ? tvx::URL::parse(*base) : std::nullopt;
  // The closure keeps the view alive while it loads, as no form owns it yet.
  view->loadHTMLFormBaseURLCompletionHandler(*html, baseURL, [view, wrapper](const tvx::ErrorRef& error) {
    if (error) return wrapper(nullptr, error);
    wrapper(create(view), nullptr);
  });
}

void CNSConsentForm::loadAndPresentIfRequiredFromViewController(const tvx::ViewControllerRef& viewController,
                                                                CompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  // Ads may already be requested, so nothing is loaded and the handler gets a null error.
  if (tvx::ConsentInformationState::shared()->canRequestAds()) return queueOnMain(completionHandler, nullptr);
  // The view controller is checked only after the load, when the form is presented. A load error
  // goes straight to the handler, without the main-queue hop.
  tvx::ConsentFormAccess::loadWithOrigin("lp", [viewController, completionHandler](const std::shared_ptr<CNSConsentForm>& form,
                                                           const tvx::ErrorRef& error) {
    if (!form) {
      if (completionHandler) completionHandler(error);
      return;
    }
    form->presentFromViewController(viewController, completionHandler);
  });
}

void CNSConsentForm::presentPrivacyOptionsFormFromViewController(const tvx::ViewControllerRef& viewController,
                                                                 CompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  auto information = tvx::ConsentInformationState::shared();
  if (!information->receivedValidResponse()) {
    // The retry only helps a later call; this one still ends with error 7.
    information->retryConsentInfoUpdateAsync();
    return queueOnMain(completionHandler, CNSErrorWithCodeAndDescription(7, kPrivacyOptionsUnavailableText));
  }
  if (information->privacyOptionsRequirementStatus() != CNSPrivacyOptionsRequirementStatusRequired) {
    return queueOnMain(completionHandler,
                       CNSErrorWithCodeAndDescription(7, "The privacy options form is unavailable because it is not required."));
  }
  auto form = information->cachedForm();
  // A cached form that was already shown counts as missing, since it cannot be presented again.
  if (!form || tvx::ConsentFormAccess::state(*form).hasPresented) {
    return queueOnMain(completionHandler,
                       CNSErrorWithCodeAndDescription(7, "A privacy options form is being loaded. Please try again later."));
  }
  form->presentFromViewController(viewController, std::move(completionHandler));
}

void CNSConsentForm::presentFromViewController(const tvx::ViewControllerRef& viewController,
                                               CompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  // Early refusals and the final dismissal both report through this wrapper, so the caller's
  // handler is always queued.
  CompletionHandler wrapper = [completionHandler](const tvx::ErrorRef& error) { queueOnMain(completionHandler, error); };
  // The checks come before any state changes, so a refusal with code 9 leaves the form usable for
  // another try, while a form once presented gets code 6.
  if (state_->hasPresented) return wrapper(CNSErrorWithCodeAndDescription(6, "Already presented. Cannot reuse form."));
  if (!viewController) return wrapper(CNSErrorWithCodeAndDescription(9, "Cannot present from a nil view controller."));
  if (viewController->presentedViewController()) {
    return wrapper(CNSErrorWithCodeAndDescription(9, "The provided view controller is already presenting another view controller."));
  }
  if (!viewController->view()->window()) {
    return wrapper(CNSErrorWithCodeAndDescription(9, "The provided view controller is not being presented."));
  }
  // Both fields are set before presentation starts, because the dismissal looks for the handler in
  // the state.
  state_->hasPresented = true;
  state_->completionHandler = wrapper;
  state_->view->updateFormState();
  presentViewFromViewController(tvx::sharedFrom(this), state_->view, viewController);
  auto information = tvx::ConsentInformationState::shared();
  // Presenting the cached form uses it up, so a replacement starts loading; forms loaded
  // separately leave the cache alone.
  if (information->cachedForm().get() == this) information->loadCachedFormAsync();
}
