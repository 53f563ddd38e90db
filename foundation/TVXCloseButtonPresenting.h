// A presenter that shows the SDK's close button over the ad (web's full-screen ad view
// controller); verification declares the button as a friendly obstruction. Main thread.
#pragma once

#include "platform/uikit/View.h"

class TVXCloseButtonPresenting {
 public:
  virtual ~TVXCloseButtonPresenting() = default;
  // Nil while there is no button.
  virtual tvx::ViewRef closeButtonView() const = 0;
};
