/*
 * Runs one banner load through a legacy adapter and then stays on as the link between that adapter
 * and the banner ad. The adapter's callbacks are moved to the main queue, where the first view or
 * error ends the load through completeLoad. Later views replace the one inside the sized view
 * while the ad is alive, and clicks and modal screens become notifications on the ad. One flag
 * keeps the load to a single completion, another keeps the ad's click to a single report.
 */
#include "mediation/TVXMediationBannerAdRenderer.h"

#include "core/TVXAdConfigurationHelpers.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXFullScreenAd.h"
#include "formats/TVXFluidContainerAdView.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXMediationSizeChangeMonitor.h"
#include "formats/TVXSizedAdView.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMonitorRecipes.h"
#include "mediation/TVXMediationBannerSupport.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXURLOpener.h"

namespace {

const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXMediationBannerAdRenderer>("TVXMediationBannerAdRenderer"));

// Hands the container's size changes to a legacy adapter that takes them; kept by the banner ad
// as one of its monitors.
class LegacyAdSizeRelay : public TVXMediationBannerAd {
 public:
  explicit LegacyAdSizeRelay(const std::shared_ptr<TVXMAdNetworkAdapter>& adapter) : adapter_(adapter) {}
  bool respondsToSelector(std::string_view selector) const override { return selector == "changeAdSizeTo:"; }
  std::shared_ptr<tvx::View> view() const override { return nullptr; }
  void changeAdSizeTo(TVXAdSize adSize) override {
    if (auto adapter = adapter_.lock()) adapter->changeAdSizeTo(adSize);
  }

 private:
  // Weak, so that the ad holding this relay does not keep the adapter alive; size changes after
  // the adapter is gone are ignored.
  std::weak_ptr<TVXMAdNetworkAdapter> adapter_;
};

}  // namespace

void TVXMediationBannerAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                               const tvx::Value& adConfiguration,
                                                               TVXAdRenderingCompletionHandler completionHandler) {
  // An adapter that never answers leaves the render to its time-out.
  completion_ = std::move(completionHandler.allowDropping());
  TVXAdSize adSize = TVXAdSizeForAdConfiguration(adConfiguration);
  // Errors from startRender end in completeLoad like those the adapter reports, so one flag covers
  // both.
  startRender(
      serverTransaction, adConfiguration, "getBannerWithSize:",
      [adSize](TVXMAdNetworkAdapter& adapter) { adapter.getBannerWithSize(adSize); },
      [this](const tvx::ErrorRef& error) { completeLoad(nullptr, error); });
}

void TVXMediationBannerAdRenderer::completeLoad(const std::shared_ptr<tvx::View>& view, const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // A start error, an adapter error and a view can all arrive for the same load; the first one
  // wins and the rest are ignored, as is everything after a cancel.
  if (loadCompleted_ || cancelled()) return;
  // Set before the completion runs, so a callback made from within it cannot complete the load a
  // second time.
  loadCompleted_ = true;
  if (error) {
    completion_({}, {error}, metadata());
    return;
  }
  auto targeting = this->targeting();
  auto banner =
      TVXMakeMediatedBannerAd(adConfiguration_, view, requestContext(), targeting ? targeting->rootViewController() : nullptr);
  // Weak references only: the ad takes this renderer as a monitor, and a strong reference back
  // could keep both alive.
  bannerAd_ = banner.ad;
  sizedView_ = banner.sizedView;
  banner.ad->addMonitor(shared_from_this());
  TVXAttachCommonMonitors(banner.ad, view, TVXAdTypeBanner, adConfiguration_, nullptr);
  TVXAttachCommonBannerMonitors(banner.ad, nullptr, banner.container, adConfiguration_);
  // Adapters without this selector get no relay, so a size change does not call a method they
  // lack.
  if (adapter_ && adapter_->respondsToSelector("changeAdSizeTo:")) {
    auto relay = std::make_shared<LegacyAdSizeRelay>(adapter_);
    banner.ad->addMonitor(relay);
    TVXMediationSizeChangeMonitor::addMonitorToAd(*banner.ad, banner.container, banner.sizedView, relay);
  }
  // Comes last so that the ad is handed over with its monitors already attached.
  completion_({banner.ad}, {}, metadata());
}

void TVXMediationBannerAdRenderer::adapterDidReceiveAdView(TVXMAdNetworkAdapter*, std::shared_ptr<tvx::View> view) {
  onMainQueue([view](TVXMediatedAdRenderer& base) {
    auto& self = static_cast<TVXMediationBannerAdRenderer&>(base);
    // A null view counts as a failed load. Once a load has completed, completeLoad ignores it and
    // the current banner stays.
    if (!view) {
      self.completeLoad(nullptr, TVXErrorWithInternalCodeAndDescription(1, std::string("Invalid mediation view.")));
      return;
    }
    auto sizedView = self.sizedView_.lock();
    auto ad = self.bannerAd_.lock();
    // Both being alive means that a banner has been built, so this view is a refresh. If the ad is
    // gone after a completed load, the view goes to completeLoad and is dropped there.
    if (sizedView && ad) {
      sizedView->mediationBannerInnerRefreshWithView(view);
      TVXPostNotification(TVXNotificationMediationBannerDidRefresh, ad);
      return;
    }
    self.completeLoad(view, nullptr);
  });
}

void TVXMediationBannerAdRenderer::adapterDidFailAd(TVXMAdNetworkAdapter*, tvx::ErrorRef error) {
  onMainQueue([error](TVXMediatedAdRenderer& base) {
    static_cast<TVXMediationBannerAdRenderer&>(base).completeLoad(nullptr, TVXMediationErrorOrDefault(error));
  });
}

void TVXMediationBannerAdRenderer::reportClick() {
  // The exchange returns the former value: the first call gets false and goes on, later ones get
  // true and stop.
  if (clickEventReceived_.exchange(true)) return;
  if (auto ad = bannerAd_.lock()) TVXPostNotification(TVXNotificationAdDidClick, ad, tvx::Value(tvx::Dictionary{{"sc", true}}));
}

void TVXMediationBannerAdRenderer::adapterDidGetAdClick(TVXMAdNetworkAdapter*) {
  onMainQueue([](TVXMediatedAdRenderer& base) {
    auto& self = static_cast<TVXMediationBannerAdRenderer&>(base);
    auto ad = self.bannerAd_.lock();
    if (!ad) return;
    // Posted for each click the adapter reports while the ad lives, whereas the ad's own click is
    // posted once at most.
    TVXPostNotification(TVXNotificationAdapterDidClick, ad);
    self.reportClick();
  });
}

void TVXMediationBannerAdRenderer::adapterWillPresentFullScreenModal(TVXMAdNetworkAdapter*) {
  onMainQueue([](TVXMediatedAdRenderer& base) {
    auto& self = static_cast<TVXMediationBannerAdRenderer&>(base);
    // Opening a modal screen is taken as a click, so one is reported first if none has been so
    // far.
    self.reportClick();
    TVXPostNotificationFromMainQueue(TVXNotificationAdWillPresent, self.bannerAd_.lock());
  });
}

void TVXMediationBannerAdRenderer::adapterWillDismissFullScreenModal(TVXMAdNetworkAdapter*) {
  onMainQueue([](TVXMediatedAdRenderer& base) {
    auto& self = static_cast<TVXMediationBannerAdRenderer&>(base);
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterWillDismiss, self.bannerAd_.lock());
  });
}

void TVXMediationBannerAdRenderer::adapterDidDismissFullScreenModal(TVXMAdNetworkAdapter*) {
  onMainQueue([](TVXMediatedAdRenderer& base) {
    auto& self = static_cast<TVXMediationBannerAdRenderer&>(base);
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterDidDismiss, self.bannerAd_.lock());
  });
}

void TVXMediationBannerAdRenderer::adapterWillLeaveApplication(TVXMAdNetworkAdapter*) {
  onMainQueue([](TVXMediatedAdRenderer& base) {
    auto& self = static_cast<TVXMediationBannerAdRenderer&>(base);
    // Leaving the app counts as a click in the same way.
    self.reportClick();
    TVXPostNotificationFromMainQueue(TVXMainThreadNotificationAdWillLeaveApplication, self.bannerAd_.lock());
  });
}

// The live ad's own provider comes first; the targeting's root controller is the fallback, both
// before the ad exists and when the provider has none. The result is null if neither has one.
std::shared_ptr<tvx::ViewController> TVXMediationBannerAdRenderer::viewControllerForPresentingModalView() {
  if (auto ad = bannerAd_.lock()) {
    if (auto controller = ad->rootViewControllerProvider()->publisherProvidedViewControllerOrTopViewController()) return controller;
  }
  auto targeting = this->targeting();
  return targeting ? targeting->rootViewController() : nullptr;
}
