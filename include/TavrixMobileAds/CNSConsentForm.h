// A consent form: the page of the last consent reply, loaded into a web view and presented
// over the app's view controller. A form can be presented once.
// Main thread. Load handlers run where the load ends (the main queue after a page load, the
// caller's thread when there is no form); presentation handlers run on the main queue.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/uikit/ViewController.h"

class CNSView;

class TVX_EXPORT CNSConsentForm : public tvx::Object {
 public:
  using LoadCompletionHandler = std::function<void(const std::shared_ptr<CNSConsentForm>& form, const tvx::ErrorRef& error)>;
  using CompletionHandler = std::function<void(const tvx::ErrorRef& error)>;

  static void loadWithCompletionHandler(LoadCompletionHandler completionHandler);
  // Shows the form only while ads may not be requested yet.
  static void loadAndPresentIfRequiredFromViewController(const tvx::ViewControllerRef& viewController,
                                                         CompletionHandler completionHandler);
  static void presentPrivacyOptionsFormFromViewController(const tvx::ViewControllerRef& viewController,
                                                          CompletionHandler completionHandler);
  // The handler runs when the form has been dismissed, or at once when it cannot be presented.
  void presentFromViewController(const tvx::ViewControllerRef& viewController, CompletionHandler completionHandler);

  // ---- Within the SDK -------------------------------------------------------------------------
  // `origin` names the caller in the load's log record: "l", "lp" or "c".
  static void loadWithOrigin(const std::string& origin, LoadCompletionHandler completionHandler);
  explicit CNSConsentForm(std::shared_ptr<CNSView> view);
  const std::shared_ptr<CNSView>& view() const { return view_; }
  bool hasPresented() const { return hasPresented_; }

 private:
  void presentViewFromViewController(const std::shared_ptr<CNSView>& view, const tvx::ViewControllerRef& viewController);
  void dismissedViewWithError(const tvx::ErrorRef& error);

  std::shared_ptr<CNSView> view_;
  CompletionHandler completionHandler_;
  bool hasPresented_ = false;
};
