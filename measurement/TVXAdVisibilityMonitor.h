// Re-posts the view visibility changes of a message source as the ad's own visibility change
// ("com.tavrix.mt.ad.visibility.changed", same user info), which refresh, exposure and the
// one-pixel impression listen to. Handlers run on the posting thread (the main thread for
// these names). Any thread.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"

class TVXAdVisibilityMonitor : public tvx::Object {
 public:
  // Holds the ad weakly; a nil message source posts an error event and relays nothing.
  TVXAdVisibilityMonitor(const tvx::ObjectRef& ad, const tvx::ObjectRef& messageSource);

 private:
  std::shared_ptr<TVXObserverCollection> observers_;
  std::weak_ptr<tvx::Object> ad_;
};
