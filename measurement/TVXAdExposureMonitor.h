// Reports to the analytics bridge how long an ad unit is exposed: while the ad is visible
// (banners and native ads), or during a full-screen ad's intermission. Every begin is matched by
// an end, also when the monitor ends while exposed. Events arrive on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"

class TVXAdExposureMonitor : public tvx::Object {
 public:
  // Adds a monitor only when "initial_ad_unit_id" is a non-empty string.
  template <class Ad>
  static void addMonitorToAd(const std::shared_ptr<Ad>& ad, const tvx::Value& adConfiguration,
                             bool useVisibilityNotification) {
    if (ad) ad->addMonitor(createForAd(ad, adConfiguration, useVisibilityNotification));
  }
  static std::shared_ptr<TVXAdExposureMonitor> createForAd(const tvx::ObjectRef& ad, const tvx::Value& adConfiguration,
                                                           bool useVisibilityNotification);
  // Nil when the ad or the ad unit ID is nil.
  static std::shared_ptr<TVXAdExposureMonitor> create(const tvx::ObjectRef& ad, const std::optional<std::string>& adUnitID,
                                                      bool useVisibilityNotification);
  ~TVXAdExposureMonitor() override;

  void startExposure();
  void endExposure();

  explicit TVXAdExposureMonitor(std::string adUnitID) : adUnitID_(std::move(adUnitID)) {}

 private:
  std::shared_ptr<TVXObserverCollection> observers_;
  bool adExposureBegan_ = false;
  std::string adUnitID_;
};
