// Tells a creative when its ad has been put on screen ("onshow") and when it is about to leave
// it ("onhide"), following the presentation notifications of the ad's presenter. Made on the
// main thread; the events are sent on the main thread, where the presenter posts.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"

class TVXWebAdView;

class TVXPresentationMonitor : public tvx::Object {
 public:
  // `messageSource` is the presenter's object (TVXPresenterObject); a null one observes
  // nothing. The web ad view is held weakly.
  static std::shared_ptr<TVXPresentationMonitor> create(const std::shared_ptr<TVXWebAdView>& adView,
                                                        const tvx::ObjectRef& messageSource);

 private:
  explicit TVXPresentationMonitor(const std::shared_ptr<TVXWebAdView>& adView);
  void sendEvent(const char* name);

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXWebAdView> adView_;
};
