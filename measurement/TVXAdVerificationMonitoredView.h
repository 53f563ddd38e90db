// One entry of a reporter's stack of measured views: the view (weak) and, for an expanded view,
// the registration that ends its measurement when its presenter is dismissed. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "platform/uikit/View.h"

class TVXAdVerificationMonitoredView : public tvx::Object {
 public:
  explicit TVXAdVerificationMonitoredView(const tvx::ViewRef& view) : monitoredView_(view) {}

  tvx::ViewRef monitoredView() const { return monitoredView_.lock(); }
  void setMonitoredView(const tvx::ViewRef& view) { monitoredView_ = view; }
  // Runs the block when the presenter posts its dismissal. Once per entry: a second call posts
  // an error event and is ignored.
  void addObserverForMonitoredViewDismissal(const tvx::ObjectRef& presenter, std::function<void()> dismissalBlock);

 private:
  std::weak_ptr<tvx::View> monitoredView_;
  std::shared_ptr<TVXObserverCollection> presenterDismissalObserverCollection_;
};

using TVXAdVerificationMonitoredViewRef = std::shared_ptr<TVXAdVerificationMonitoredView>;
