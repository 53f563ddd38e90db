#include "mediation/TVXMediatedNativeAdMonitor.h"

std::shared_ptr<TVXMediatedNativeAdMonitor> TVXMediatedNativeAdMonitor::create(const TVXInternalNativeAdRef& internalNativeAd,
                                                                               const tvx::ObjectRef& mediatedNativeAd,
                                                                               bool adapterHandlesImpressions,
                                                                               bool adapterHandlesClicks) {
  std::shared_ptr<TVXMediatedNativeAdMonitor> monitor(new TVXMediatedNativeAdMonitor());
  monitor->internalNativeAd_ = internalNativeAd;
  monitor->mediatedNativeAd_ = mediatedNativeAd;
  monitor->observe(adapterHandlesImpressions, adapterHandlesClicks);
  return monitor;
}

TVXMediatedNativeAdMonitor::~TVXMediatedNativeAdMonitor() = default;
void TVXMediatedNativeAdMonitor::observe(bool, bool) {}
void TVXMediatedNativeAdMonitor::handleFirstPartyImpressionEvent() {}
void TVXMediatedNativeAdMonitor::handleThirdPartyImpressionEvent() {}
void TVXMediatedNativeAdMonitor::handleFirstPartyClickEvent(const tvx::Notification&) {}
void TVXMediatedNativeAdMonitor::handleThirdPartyClickEvent() {}
void TVXMediatedNativeAdMonitor::handleWillPresentScreenEvent() {}
void TVXMediatedNativeAdMonitor::handleWillDismissScreenEvent() {}
void TVXMediatedNativeAdMonitor::handleDidDismissScreenEvent() {}
void TVXMediatedNativeAdMonitor::handleTrackViewNotification(const tvx::Notification&) {}
void TVXMediatedNativeAdMonitor::handleUntrackViewNotification(const tvx::Notification&) {}
void TVXMediatedNativeAdMonitor::handleVideoEvent(const char*) {}
