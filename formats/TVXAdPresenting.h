// What presents a full-screen ad: it says whether the ad can be shown from a view controller
// and shows it. Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/uikit/ViewController.h"

class TVXAdPresenting {
 public:
  virtual ~TVXAdPresenting() = default;
  // True when the ad can be shown from the controller; otherwise false and, when asked, an error.
  virtual bool canPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) = 0;
  virtual void present() = 0;
};

using TVXAdPresentingRef = std::shared_ptr<TVXAdPresenting>;
