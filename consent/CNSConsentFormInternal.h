// Within the consent SDK: making forms, the load with a named origin, and a form's view and
// presentation state. Main thread.
#pragma once

#include <memory>
#include <string>

#include "TavrixMobileAds/CNSConsentForm.h"

class CNSView;

namespace tvx {

struct ConsentFormState {
  std::shared_ptr<CNSView> view;
  CNSConsentForm::CompletionHandler completionHandler;  // the app's, while presented
  bool hasPresented = false;
};

class ConsentFormAccess {
 public:
  // A form over a loaded view.
  static std::shared_ptr<CNSConsentForm> create(std::shared_ptr<CNSView> view);
  // `origin` names the caller in the load's log record: "l", "lp" or "c".
  static void loadWithOrigin(const std::string& origin, CNSConsentForm::LoadCompletionHandler completionHandler);
  static ConsentFormState& state(const CNSConsentForm& form) { return *form.state_; }
};

}  // namespace tvx
