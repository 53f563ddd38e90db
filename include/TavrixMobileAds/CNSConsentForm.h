// A consent form: the page of the last consent reply, loaded into a web view and presented
// over the app's view controller. A form can be presented once.
// Main thread only. Load handlers run where the load ends (the main queue after a page load,
// the caller's thread when there is no form); presentation handlers run on the main queue.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/uikit/ViewController.h"

namespace tvx {
struct ConsentFormState;
class ConsentFormAccess;
}  // namespace tvx

class TVX_EXPORT CNSConsentForm : public tvx::Object {
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  using LoadCompletionHandler = std::function<void(const std::shared_ptr<CNSConsentForm>& form, const tvx::ErrorRef& error)>;
  using CompletionHandler = std::function<void(const tvx::ErrorRef& error)>;

  // Loads the form of the last consent reply; the handler gets the form or an error.
  static void loadWithCompletionHandler(LoadCompletionHandler completionHandler);
  // Shows the form only while ads may not be requested yet.
  static void loadAndPresentIfRequiredFromViewController(const tvx::ViewControllerRef& viewController,
                                                         CompletionHandler completionHandler);
  // Shows the form that lets the user change earlier choices, when the reply requires one.
  static void presentPrivacyOptionsFormFromViewController(const tvx::ViewControllerRef& viewController,
                                                          CompletionHandler completionHandler);
  // The handler runs when the form has been dismissed, or at once when it cannot be presented.
  void presentFromViewController(const tvx::ViewControllerRef& viewController, CompletionHandler completionHandler);

  // Forms are made only by the loads.
  CNSConsentForm(Passkey, std::unique_ptr<tvx::ConsentFormState> state);
  ~CNSConsentForm() override;

 private:
  friend class tvx::ConsentFormAccess;
  std::unique_ptr<tvx::ConsentFormState> state_;
};
