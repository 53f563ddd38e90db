/*
 * Hosts the given consent view in a clear, full-screen overlay, filling it on load and again at
 * each size change.
 */
#include "consent/CNSConsentViewController.h"

#include "platform/foundation/ThreadChecks.h"

CNSConsentViewController::CNSConsentViewController(std::shared_ptr<CNSView> consentView)
    : consentView_(std::move(consentView)) {
  TVX_CHECK_MAIN_THREAD();
  setModalPresentationStyle(tvx::ModalPresentationStyle::OverFullScreen);
  setModalTransitionStyle(tvx::ModalTransitionStyle::CrossDissolve);
}

void CNSConsentViewController::viewDidLoad() {
  auto root = view();
  root->setBackgroundColor(tvx::Color::clear());
  // Without a consent view the controller still loads, as an empty transparent page.
  if (!consentView_) return;
  consentView_->setFrame(root->bounds());
  root->addSubview(consentView_);
}

void CNSConsentViewController::viewWillTransitionToSize(tvx::Size size) {
  if (consentView_) consentView_->setFrame(tvx::Rect(tvx::Point{0, 0}, size));
}
