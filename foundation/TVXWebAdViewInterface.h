// What the monitors below web use of the view that shows an HTML creative (web's TVXWebAdView):
// a view with a context that sends the page events, and its web view controller. Main thread,
// except dispatchSDKEvent and asyncEvaluateFunction (any thread).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXJavascriptEvaluating.h"
#include "foundation/TVXView.h"
#include "foundation/TVXWebViewControlling.h"

class TVXWebAdViewInterface : public TVXView, public TVXJavascriptEvaluating {
 public:
  // Queues an event for the creative, held until the page has loaded.
  virtual void dispatchSDKEvent(const std::string& name, const std::optional<tvx::Dictionary>& parameters) = 0;
  // Tells the page whether the ad is shown.
  virtual void visibilityChanged(bool visible) = 0;
  // The page's web view controller, as the monitors use it.
  virtual TVXWebViewControllingRef webViewControllerInterface() const = 0;

 protected:
  using TVXView::TVXView;
};
using TVXWebAdViewInterfaceRef = std::shared_ptr<TVXWebAdViewInterface>;
