/*
 * Tells the analytics bridge when an ad unit's exposure starts and ends. One of two notification
 * sources drives it, picked at creation: the ad's visibility changes, or the begin and end of its
 * intermission. Both lead to startExposure() and endExposure(), which share the flag
 * adExposureBegan_ so that repeated events send one begin and one end; the destructor closes an
 * exposure that is still open.
 */
#include "measurement/TVXAdExposureMonitor.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementServices.h"

std::shared_ptr<TVXAdExposureMonitor> TVXAdExposureMonitor::createForAd(const tvx::ObjectRef& ad,
                                                                       const tvx::Value& adConfiguration,
                                                                       bool useVisibilityNotification) {
  tvx::Value adUnitID = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "initial_ad_unit_id", TVXClass::String);
  if (adUnitID.isNull() || adUnitID.stringValue().empty()) return nullptr;
  return create(ad, adUnitID.stringValue(), useVisibilityNotification);
}

std::shared_ptr<TVXAdExposureMonitor> TVXAdExposureMonitor::create(const tvx::ObjectRef& ad,
                                                                  const std::optional<std::string>& adUnitID,
                                                                  bool useVisibilityNotification) {
  // Unlike createForAd(), this refuses a missing ID but accepts an empty one.
  if (!ad || !adUnitID) return nullptr;
  auto monitor = std::make_shared<TVXAdExposureMonitor>(*adUnitID);
  monitor->observers_ = std::make_shared<TVXObserverCollection>();
  // The monitor owns the observers, so a strong capture in their callbacks would keep it alive and
  // its destructor would not run.
  std::weak_ptr<TVXAdExposureMonitor> weak = monitor;
  if (useVisibilityNotification) {
    monitor->observers_->addObserverForName(TVXNotificationAdVisibilityDidChange, ad, nullptr,
                                            [weak](const tvx::Notification& notification) {
                                              auto self = weak.lock();
                                              if (!self) return;
                                              if (notification.userInfo[TVXViewVisibilityKeyVisible].boolValue()) {
                                                self->startExposure();
                                              } else {
                                                self->endExposure();
                                              }
                                            });
  } else {
    monitor->observers_->addObserverForName(TVXNotificationIntermissionWillBegin, ad, nullptr,
                                            [weak](const tvx::Notification&) {
                                              if (auto self = weak.lock()) self->startExposure();
                                            });
    monitor->observers_->addObserverForName(TVXNotificationIntermissionDidEnd, ad, nullptr,
                                            [weak](const tvx::Notification&) {
                                              if (auto self = weak.lock()) self->endExposure();
                                            });
  }
  return monitor;
}

TVXAdExposureMonitor::~TVXAdExposureMonitor() {
  if (!adExposureBegan_) return;
  // The block may run when the monitor is already gone, so it takes a copy of the ID and not this.
  // The bridge is looked up again at that time.
  TVXDispatchAsyncSafeMainQueue([adUnitID = adUnitID_] {
    auto bridge = tvx::analyticsBridgeServices();
    if (bridge.available && bridge.available() && bridge.endAdUnitExposure) bridge.endAdUnitExposure(adUnitID);
  });
}

void TVXAdExposureMonitor::startExposure() {
  auto bridge = tvx::analyticsBridgeServices();
  // With no bridge the flag stays false, so an exposure that starts then is not counted and its
  // end is ignored too.
  if (!bridge.available || !bridge.available() || adExposureBegan_) return;
  if (bridge.beginAdUnitExposure) bridge.beginAdUnitExposure(adUnitID_);
  adExposureBegan_ = true;
}

void TVXAdExposureMonitor::endExposure() {
  auto bridge = tvx::analyticsBridgeServices();
  // If the bridge has gone away the flag stays true, so a later end or the destructor can still
  // send the end.
  if (!bridge.available || !bridge.available() || !adExposureBegan_) return;
  if (bridge.endAdUnitExposure) bridge.endAdUnitExposure(adUnitID_);
  adExposureBegan_ = false;
}
