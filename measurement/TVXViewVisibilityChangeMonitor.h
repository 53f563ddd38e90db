// Tells a web creative whether it is visible: from the view visibility changes of a message
// source, or, for a presenter with "use_present_vis_report" on, from the presenter's present and
// dismiss events. Each event is told once; the creative's MRAID layer loading repeats the
// current state. The mode is chosen once, at creation. Handlers run on the posting thread, the
// MRAID repeat on the main queue. Any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "foundation/TVXObserverCollection.h"

class TVXViewVisibilityChangeMonitor : public tvx::Object {
 public:
  // For a web ad view with `void visibilityChanged(bool)`, held weakly. The presenter may be nil
  // (view mode).
  template <class WebAdView>
  static std::shared_ptr<TVXViewVisibilityChangeMonitor> create(const std::shared_ptr<WebAdView>& webAdView,
                                                                const tvx::ObjectRef& visibilityMessageSource,
                                                                const tvx::ObjectRef& presenter) {
    std::weak_ptr<WebAdView> weak = webAdView;
    return createWithReceiver(
        webAdView,
        [weak](bool visible) {
          if (auto view = weak.lock()) view->visibilityChanged(visible);
        },
        visibilityMessageSource, presenter);
  }
  // The same with the web ad view as the sender of its actions and the call that tells it.
  static std::shared_ptr<TVXViewVisibilityChangeMonitor> createWithReceiver(const tvx::ObjectRef& webAdView,
                                                                            std::function<void(bool)> visibilityChanged,
                                                                            const tvx::ObjectRef& visibilityMessageSource,
                                                                            const tvx::ObjectRef& presenter);

  // Tells the creative the last visibility received (not visible before any).
  void updateVisibility();
  bool usesPresenter() const { return usesPresenter_; }

  explicit TVXViewVisibilityChangeMonitor(std::function<void(bool)> visibilityChanged);

 private:
  void setVisible(bool visible);

  std::shared_ptr<TVXObserverCollection> observers_;
  std::function<void(bool)> visibilityChanged_;
  std::atomic<bool> visible_{false};
  bool usesPresenter_ = false;
};
