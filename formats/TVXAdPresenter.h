// The presenting controller of a full-screen ad: it shows the ad's presenter from the view
// controller the ad's root view controller provider names. Main thread only.
#pragma once

#include <memory>

#include "formats/TVXAdPresenting.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXPresenting.h"
#include "platform/foundation/Object.h"

class TVXAdPresenter : public tvx::Object, public TVXAdPresenting {
 public:
  explicit TVXAdPresenter(TVXPresentingRef presenter) : presenter_(std::move(presenter)) {}

  void setAd(const std::shared_ptr<TVXAdContent>& ad) { ad_ = ad; }
  const TVXPresentingRef& presenter() const { return presenter_; }

  bool canPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) override;
  // Without an ad: an error event, nothing shown.
  void present() override;

  std::string description() const override { return "<TVXAdPresenter>"; }

 private:
  std::weak_ptr<TVXAdContent> ad_;
  TVXPresentingRef presenter_;
};
