/*
 * Turns the callbacks of an app's custom-event banner into one load result and a stream of ad
 * notifications. A load runs from adoptCustomEvent, which sets this renderer as delegate, through
 * requestAd to a delegate callback that ends in completeLoad. Callbacks that report events hop to
 * the main queue first, so the load state is touched there. After a successful load, bannerAd_
 * links later click and modal events to the ad they are posted for.
 */
#include "mediation/TVXCustomEventBannerAdRenderer.h"

#include "core/TVXAdConfigurationHelpers.h"
#include "core/TVXRendererTable.h"
#include "core/TVXTargeting.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXFluidContainerAdView.h"
#include "formats/TVXFullScreenAd.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMonitorRecipes.h"
#include "mediation/TVXMediatedAdRenderer.h"
#include "mediation/TVXMediationBannerSupport.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXURLOpener.h"

namespace {

// Static registration makes the renderer known to the renderer table under its class name before
// any request runs.
const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXCustomEventBannerAdRenderer>("TVXCustomEventBannerAdRenderer"));

}  // namespace

bool TVXCustomEventBannerAdRenderer::adoptCustomEvent(const std::shared_ptr<tvx::Object>& customEvent) {
  // An object of another type casts to null, and the false result reports it before any delegate
  // is set or ad requested.
  customEventBanner_ = std::dynamic_pointer_cast<TVXCustomEventBanner>(customEvent);
  if (!customEventBanner_) return false;
  // shared_from_this needs this renderer to be owned by a shared_ptr already.
  customEventBanner_->setDelegate(std::static_pointer_cast<TVXCustomEventBannerAdRenderer>(shared_from_this()));
  return true;
}

// Valid only after adoptCustomEvent returned true, because customEventBanner_ is used without a
// check.
void TVXCustomEventBannerAdRenderer::requestAd(const TVXCustomEventSetUp& setUp) {
  customEventBanner_->requestBannerAd(TVXAdSizeForAdConfiguration(adConfiguration_), setUp.parameter, setUp.label, setUp.request);
}

void TVXCustomEventBannerAdRenderer::completeLoad(const std::shared_ptr<tvx::View>& view, const tvx::ErrorRef& error) {
  // loadCompleted_ is a plain bool without a lock, so it relies on this method staying on the main
  // thread.
  TVX_CHECK_MAIN_THREAD();
  // The first result only: a later delivery builds no second ad and leaves the shown view alone.
  if (loadCompleted_ || cancelled()) return;
  // Set before the completion runs, so a second delivery made from inside the completion is
  // ignored too.
  loadCompleted_ = true;
  // An error wins over a view; the view is looked at only when there is no error.
  if (error) {
    completion_({}, {error}, metadata());
    return;
  }
  if (!view) {
    completion_({}, {TVXErrorWithInternalCodeAndDescription(1, std::string("Invalid mediation view."))}, metadata());
    return;
  }
  auto targeting = this->targeting();
  auto banner = TVXMakeMediatedBannerAd(adConfiguration_, view, requestContext(),
                                        targeting ? targeting->rootViewController() : nullptr);
  // Held weakly: whoever receives the ad from the completion owns it. Registering this renderer as
  // a monitor therefore cannot form an owning cycle through bannerAd_, and later events must lock
  // it first.
  bannerAd_ = banner.ad;
  banner.ad->addMonitor(shared_from_this());
  // Monitors are attached before the completion hands out the ad, so they are in place when the
  // receiver starts to use it.
  TVXAttachCommonMonitors(banner.ad, view, TVXAdTypeBanner, adConfiguration_, nullptr);
  TVXAttachCommonBannerMonitors(banner.ad, nullptr, banner.container, adConfiguration_);
  completion_({banner.ad}, {}, metadata());
}

// The lambda holds the view by shared pointer, which keeps it alive until the main queue gets to
// it.
void TVXCustomEventBannerAdRenderer::customEventBannerDidReceiveAd(TVXCustomEventBanner*, std::shared_ptr<tvx::View> view) {
  onMainQueue<TVXCustomEventBannerAdRenderer>([view](TVXCustomEventBannerAdRenderer& self) { self.completeLoad(view, nullptr); });
}

// With neither view nor error, completeLoad would report an invalid mediation view, so the
// adapter's error first passes through TVXMediationErrorOrDefault.
void TVXCustomEventBannerAdRenderer::customEventBannerDidFailAd(TVXCustomEventBanner*, tvx::ErrorRef error) {
  onMainQueue<TVXCustomEventBannerAdRenderer>([error](TVXCustomEventBannerAdRenderer& self) { self.completeLoad(nullptr, TVXMediationErrorOrDefault(error)); });
}

// Posts the ad's click at most once. The atomic exchange lets the first caller through, so a click
// followed by a modal screen and by leaving the app gives one TVXNotificationAdDidClick.
void TVXCustomEventBannerAdRenderer::handleClickEventInternal() {
  if (clickEventReceived_.exchange(true)) return;
  if (auto ad = bannerAd_.lock()) TVXPostNotification(TVXNotificationAdDidClick, ad, tvx::Value(tvx::Dictionary{{"sc", true}}));
}

// The adapter click is posted each time while the ad is alive, the ad click just once: two clicks
// give two TVXNotificationAdapterDidClick and one TVXNotificationAdDidClick.
void TVXCustomEventBannerAdRenderer::customEventBannerWasClicked(TVXCustomEventBanner*) {
  onMainQueue<TVXCustomEventBannerAdRenderer>([](TVXCustomEventBannerAdRenderer& self) {
    auto ad = self.bannerAd_.lock();
    if (!ad) return;
    TVXPostNotification(TVXNotificationAdapterDidClick, ad);
    self.handleClickEventInternal();
  });
}

void TVXCustomEventBannerAdRenderer::customEventBannerClickDidOccurInAd(TVXCustomEventBanner* customEvent,
                                                                        std::shared_ptr<tvx::View>) {
  postDeprecatedCallback("-[TVXCustomEventBannerAdRenderer customEventBanner:clickDidOccurInAd:]");
  customEventBannerWasClicked(customEvent);
}

// Opening a modal screen counts as a click, for custom events that do not report the click
// themselves. The click goes out before the presentation notice.
void TVXCustomEventBannerAdRenderer::customEventBannerWillPresentModal(TVXCustomEventBanner*) {
  onMainQueue<TVXCustomEventBannerAdRenderer>([](TVXCustomEventBannerAdRenderer& self) {
    self.handleClickEventInternal();
    TVXPostNotificationFromMainQueue(TVXNotificationAdWillPresent, self.bannerAd_.lock());
  });
}

void TVXCustomEventBannerAdRenderer::customEventBannerWillDismissModal(TVXCustomEventBanner*) {
  onMainQueue<TVXCustomEventBannerAdRenderer>([](TVXCustomEventBannerAdRenderer& self) {
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterWillDismiss, self.bannerAd_.lock());
  });
}

void TVXCustomEventBannerAdRenderer::customEventBannerDidDismissModal(TVXCustomEventBanner*) {
  onMainQueue<TVXCustomEventBannerAdRenderer>([](TVXCustomEventBannerAdRenderer& self) {
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterDidDismiss, self.bannerAd_.lock());
  });
}

// Leaving the app implies a click in the same way as a modal screen does.
void TVXCustomEventBannerAdRenderer::customEventBannerWillLeaveApplication(TVXCustomEventBanner*) {
  onMainQueue<TVXCustomEventBannerAdRenderer>([](TVXCustomEventBannerAdRenderer& self) {
    self.handleClickEventInternal();
    TVXPostNotificationFromMainQueue(TVXMainThreadNotificationAdWillLeaveApplication, self.bannerAd_.lock());
  });
}

// Runs directly on the caller's thread, since it has to return a value. The ad's own provider
// comes first; before the ad is loaded, after it is gone, or when the provider has no controller,
// the targeting's root controller is used, or null without targeting.
std::shared_ptr<tvx::ViewController> TVXCustomEventBannerAdRenderer::viewControllerForPresentingModalView() {
  if (auto ad = bannerAd_.lock()) {
    if (auto controller = ad->rootViewControllerProvider()->publisherProvidedViewControllerOrTopViewController()) return controller;
  }
  auto targeting = this->targeting();
  return targeting ? targeting->rootViewController() : nullptr;
}
