// Pings the ad configuration's "manual_tracking_urls" once, at the first manual impression
// that the app records for the ad. Pings leave from the monitor's own serial operation queue.
// Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/OperationQueue.h"

class TVXManualImpressionMonitor : public tvx::Object {
 public:
  // Adds a monitor only when "manual_tracking_urls" is an array with an element.
  template <class Ad>
  static void addMonitorToAd(const std::shared_ptr<Ad>& ad, const tvx::Value& adConfiguration) {
    if (ad) ad->addMonitor(createForAd(ad, adConfiguration));
  }
  static std::shared_ptr<TVXManualImpressionMonitor> createForAd(const tvx::ObjectRef& ad, const tvx::Value& adConfiguration);
  static std::shared_ptr<TVXManualImpressionMonitor> create(const tvx::ObjectRef& ad, std::vector<std::string> urlStrings);

  // Pings the URLs in the context (the root context when null) unless they were pinged already.
  void handleManualImpressionInContext(const TVXEventContextRef& context);

  explicit TVXManualImpressionMonitor(std::vector<std::string> urlStrings);

 private:
  std::mutex mutex_;  // guards manualImpressionURLStrings_
  std::optional<std::vector<std::string>> manualImpressionURLStrings_;
  std::shared_ptr<tvx::OperationQueue> observationQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
};
