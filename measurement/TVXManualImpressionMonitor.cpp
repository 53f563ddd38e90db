/*
 * Collects the string entries of the URL list, then waits for the ad's manual impression
 * notification or a direct call. Both ways end in handleManualImpressionInContext, where taking
 * the list out of the monitor decides who pings.
 */
#include "measurement/TVXManualImpressionMonitor.h"

#include "foundation/TVXPinger.h"
#include "foundation/TVXURLUtilities.h"
#include "measurement/TVXMeasurementNotifications.h"

std::shared_ptr<TVXManualImpressionMonitor> TVXManualImpressionMonitor::createForAd(const tvx::ObjectRef& ad,
                                                                                   const tvx::Value& adConfiguration) {
  const tvx::Value& urls = adConfiguration["manual_tracking_urls"];
  // This counts elements of any type, so an array of numbers alone still gives a monitor, with no
  // URLs to ping.
  if (!urls.isArray() || urls.size() == 0) return nullptr;
  std::vector<std::string> strings;
  for (const auto& url : urls.arrayValue())
    if (url.isString()) strings.push_back(url.stringValue());
  return create(ad, std::move(strings));
}

std::shared_ptr<TVXManualImpressionMonitor> TVXManualImpressionMonitor::create(const tvx::ObjectRef& ad,
                                                                              std::vector<std::string> urlStrings) {
  auto monitor = std::make_shared<TVXManualImpressionMonitor>(std::move(urlStrings));
  // Registration happens here and not in the constructor because a weak pointer needs the finished
  // shared object. Captured weakly, the monitor is not kept alive by its own observer.
  std::weak_ptr<TVXManualImpressionMonitor> weak = monitor;
  monitor->observers_->addObserverForName(TVXNotificationAdManualImpressionDid, ad, monitor->observationQueue_,
                                          [weak](const tvx::Notification& notification) {
                                            if (auto self = weak.lock())
                                              self->handleManualImpressionInContext(
                                                  TVXEventContextForObject(notification.object));
                                          });
  return monitor;
}

TVXManualImpressionMonitor::TVXManualImpressionMonitor(std::vector<std::string> urlStrings)
    : manualImpressionURLStrings_(std::move(urlStrings)),
      observationQueue_(tvx::OperationQueue::create("com.tavrix.morvik.n.manual-impression", tvx::QoS::Utility)),
      observers_(std::make_shared<TVXObserverCollection>()) {
  observationQueue_->setMaxConcurrentOperationCount(1);
}

void TVXManualImpressionMonitor::handleManualImpressionInContext(const TVXEventContextRef& context) {
  std::optional<std::vector<std::string>> strings;
  {
    std::lock_guard lock(mutex_);
    // Swaps in an empty optional, so a second or racing caller finds nothing and returns. The
    // pings start after the lock is released.
    strings.swap(manualImpressionURLStrings_);
  }
  if (!strings) return;
  const TVXEventContextRef& pingContext = context ? context : TVXEventContext::rootContext();
  for (const auto& url : TVXURLsFromStrings(*strings)) TVXPingURLUsingBackgroundTask(url, pingContext);
}
