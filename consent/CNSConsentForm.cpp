#include "TavrixMobileAds/CNSConsentForm.h"

#include "TavrixMobileAds/CNSConsentInformation.h"
#include "consent/CNSConsentViewController.h"
#include "consent/CNSUtilities.h"
#include "consent/CNSView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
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

void queueOnMain(const CNSConsentForm::CompletionHandler& handler, const tvx::ErrorRef& error) {
  if (handler) tvx::DispatchQueue::main()->async([handler, error] { handler(error); });
}

}  // namespace

CNSConsentForm::CNSConsentForm(std::shared_ptr<CNSView> view) : view_(std::move(view)) {}

void CNSConsentForm::loadWithCompletionHandler(LoadCompletionHandler completionHandler) {
  loadWithOrigin("l", std::move(completionHandler));
}

void CNSConsentForm::loadWithOrigin(const std::string& origin, LoadCompletionHandler completionHandler) {
  double startTime = tvx::Clock::shared().secondsSinceReferenceDate();
  auto wrapper = [origin, startTime, handler = std::move(completionHandler)](const std::shared_ptr<CNSConsentForm>& form,
                                                                            const tvx::ErrorRef& error) {
    if (handler) handler(form, error);
    CNSPostLog(tvx::cnsLogRecord("load_form_" + origin, error, startTime));
  };
  auto information = CNSConsentInformation::sharedInstance();
  const auto& html = information->wallHTML();
  if (!html || html->empty()) {
    return wrapper(nullptr, CNSErrorWithCodeAndDescription(
                                7, information->receivedValidResponse() ? kNoConsentRequiredText : kRequestFormText));
  }
  auto size = tvx::Screen::mainScreen()->bounds().size;
  auto view = CNSView::create(tvx::Rect(tvx::Point{0, 0}, size));
  auto base = information->baseURLString();
  auto baseURL = base ? tvx::URL::parse(*base) : std::nullopt;
  view->loadHTMLFormBaseURLCompletionHandler(*html, baseURL, [view, wrapper](const tvx::ErrorRef& error) {
    if (error) return wrapper(nullptr, error);
    wrapper(std::make_shared<CNSConsentForm>(view), nullptr);
  });
}

void CNSConsentForm::loadAndPresentIfRequiredFromViewController(const tvx::ViewControllerRef& viewController,
                                                                CompletionHandler completionHandler) {
  if (CNSConsentInformation::sharedInstance()->canRequestAds()) return queueOnMain(completionHandler, nullptr);
  loadWithOrigin("lp", [viewController, completionHandler](const std::shared_ptr<CNSConsentForm>& form,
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
  auto information = CNSConsentInformation::sharedInstance();
  if (!information->receivedValidResponse()) {
    information->retryConsentInfoUpdateAsync();
    return queueOnMain(completionHandler, CNSErrorWithCodeAndDescription(7, kPrivacyOptionsUnavailableText));
  }
  if (information->privacyOptionsRequirementStatus() != CNSPrivacyOptionsRequirementStatusRequired) {
    return queueOnMain(completionHandler,
                       CNSErrorWithCodeAndDescription(7, "The privacy options form is unavailable because it is not required."));
  }
  auto form = information->cachedForm();
  if (!form || form->hasPresented()) {
    return queueOnMain(completionHandler,
                       CNSErrorWithCodeAndDescription(7, "A privacy options form is being loaded. Please try again later."));
  }
  form->presentFromViewController(viewController, std::move(completionHandler));
}

void CNSConsentForm::presentFromViewController(const tvx::ViewControllerRef& viewController,
                                               CompletionHandler completionHandler) {
  CompletionHandler wrapper = [completionHandler](const tvx::ErrorRef& error) { queueOnMain(completionHandler, error); };
  if (hasPresented_) return wrapper(CNSErrorWithCodeAndDescription(6, "Already presented. Cannot reuse form."));
  if (!viewController) return wrapper(CNSErrorWithCodeAndDescription(9, "Cannot present from a nil view controller."));
  if (viewController->presentedViewController()) {
    return wrapper(CNSErrorWithCodeAndDescription(9, "The provided view controller is already presenting another view controller."));
  }
  if (!viewController->view()->window()) {
    return wrapper(CNSErrorWithCodeAndDescription(9, "The provided view controller is not being presented."));
  }
  hasPresented_ = true;
  completionHandler_ = wrapper;
  view_->updateFormState();
  presentViewFromViewController(view_, viewController);
  auto information = CNSConsentInformation::sharedInstance();
  if (information->cachedForm().get() == this) information->loadCachedFormAsync();
}

void CNSConsentForm::presentViewFromViewController(const std::shared_ptr<CNSView>& view,
                                                   const tvx::ViewControllerRef& viewController) {
  auto controller = std::make_shared<CNSConsentViewController>(view);
  auto self = tvx::sharedFrom(this);
  std::weak_ptr<tvx::ViewController> presenter = viewController;
  view->setDismissCompletion([self, presenter](const tvx::ErrorRef& error) {
    auto from = presenter.lock();
    if (!from) return self->dismissedViewWithError(error);
    from->dismissViewControllerAnimated(true, [self, error] { self->dismissedViewWithError(error); });
  });
  std::weak_ptr<CNSView> weakView = view;
  viewController->presentViewController(controller, true, [weakView] {
    if (auto v = weakView.lock()) v->notifyFormPresented();
  });
}

void CNSConsentForm::dismissedViewWithError(const tvx::ErrorRef& error) {
  auto self = tvx::sharedFrom(this);
  tvx::DispatchQueue::main()->async([self, error] {
    auto handler = std::move(self->completionHandler_);
    self->completionHandler_ = nullptr;
    if (handler) handler(error);
  });
}
