// Turns the event that the ad configuration's "impression_type" names into the ad's impression
// notification: 1 the one-pixel impression, 2 the ad being attached to its format, 3 nothing
// here; anything else (also missing) is an error event and an inert monitor. Every occurrence
// is relayed, on the posting thread. Any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/TVXObserverCollection.h"

class TVXImpressionMonitor : public tvx::Object {
 public:
  // Adds a monitor to the ad (any owner with addMonitor) for the configuration's definition.
  template <class Ad>
  static void addMonitorToAd(const std::shared_ptr<Ad>& ad, const tvx::Value& adConfiguration) {
    if (ad) ad->addMonitor(std::make_shared<TVXImpressionMonitor>(ad, impressionDefinition(adConfiguration)));
  }
  // "impression_type", -1 when missing.
  static int64_t impressionDefinition(const tvx::Value& adConfiguration);

  TVXImpressionMonitor(const tvx::ObjectRef& ad, int64_t impressionDefinition);

 private:
  std::shared_ptr<TVXObserverCollection> observers_;
};
