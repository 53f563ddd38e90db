/*
 * Connects a container's size notifications to a mediated banner adapter. addMonitorToAd hands the
 * monitor to the ad, and each later size change of that container reaches containerSizeDidChange
 * through the observer.
 */
#include "formats/TVXMediationSizeChangeMonitor.h"

#include "formats/TVXSizedAdView.h"
#include "foundation/TVXView.h"
#include "platform/foundation/ThreadChecks.h"

void TVXMediationSizeChangeMonitor::addMonitorToAd(TVXMonitorOwner& ad, const tvx::ViewRef& containerView,
                                                   const std::shared_ptr<TVXSizedAdView>& sizedView,
                                                   const std::shared_ptr<TVXMediationBannerAd>& delegate) {
  if (!delegate || !delegate->respondsToSelector("changeAdSizeTo:")) return;
  ad.addMonitor(create(containerView, sizedView, delegate));
}

std::shared_ptr<TVXMediationSizeChangeMonitor> TVXMediationSizeChangeMonitor::create(
    const tvx::ViewRef& containerView, const std::shared_ptr<TVXSizedAdView>& sizedView,
    const std::shared_ptr<TVXMediationBannerAd>& delegate) {
  std::shared_ptr<TVXMediationSizeChangeMonitor> monitor(new TVXMediationSizeChangeMonitor(sizedView, delegate));
  // The monitor holds the observers and they hold the block, so a strong capture would be a cycle.
  std::weak_ptr<TVXMediationSizeChangeMonitor> weak = monitor;
  // Posted synchronously by the container's layout, on the main thread.
  monitor->observers_->addObserverForName(TVXMainThreadNotificationAdViewSizeDidChange, containerView, nullptr,
                                          [weak](const tvx::Notification& notification) {
                                            if (auto self = weak.lock()) self->containerSizeDidChange(notification);
                                          });
  return monitor;
}

void TVXMediationSizeChangeMonitor::containerSizeDidChange(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  auto view = std::dynamic_pointer_cast<tvx::View>(notification.object);
  if (!view) return;
  // Standardizing makes negative sides positive: 320 by -50 becomes 320 by 50.
  tvx::Size size = view->bounds().standardized().size;
  // The sized view comes first, so it has the new size when the adapter is told. Either may be
  // gone by now; the other is still updated.
  if (auto sizedView = sizedView_.lock()) sizedView->setContentSize(size);
  if (auto delegate = delegate_.lock()) delegate->changeAdSizeTo(TVXAdSizeFromCGSize(size));
}
