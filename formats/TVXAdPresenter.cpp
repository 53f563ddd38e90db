/*
 * Shows a full-screen ad through the presenter it holds. setAd() has to come before present(),
 * because the ad's provider names the view controller to present from.
 */
#include "formats/TVXAdPresenter.h"

#include "foundation/TVXReporting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "web/TVXPresentation.h"

bool TVXAdPresenter::canPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) {
  return presenter_ && presenter_->canPresentFromViewController(controller, error);
}

void TVXAdPresenter::present() {
  // Locked once, so the ad stays alive until the call returns.
  auto ad = ad_.lock();
  if (!ad) {
    TVXPostErrorEvent(nullptr, "Attempting to present from a TVXAdPresenter with no ad. Ad presenter : %@", this);
    return;
  }
  auto provider = ad->rootViewControllerProvider();
  auto from = provider ? provider->publisherProvidedViewControllerOrTopViewController() : nullptr;
  TVXPresentFromViewControllerWithCompletionHandler(presenter_, from, ad, nullptr);
}
