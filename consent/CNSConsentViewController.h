// The view controller that shows a consent view over the app, transparent around the page.
// Main thread.
#pragma once

#include <memory>

#include "consent/CNSView.h"
#include "platform/uikit/ViewController.h"

class CNSConsentViewController : public tvx::ViewController {
 public:
  explicit CNSConsentViewController(std::shared_ptr<CNSView> consentView);
  void viewDidLoad() override;
  // Keeps the consent view the size of the controller's view.
  void viewWillTransitionToSize(tvx::Size size) override;
  const std::shared_ptr<CNSView>& consentView() const { return consentView_; }

 private:
  std::shared_ptr<CNSView> consentView_;
};
