#include "mediation/TVXMainQueueStep.h"
#include "mediation/TVXCustomEventBannerAdRenderer.h"

#include <exception>

#include "core/TVXAdConfigurationHelpers.h"
#include "core/TVXRendererTable.h"
#include "core/TVXTargeting.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXFluidContainerAdView.h"
#include "formats/TVXFullScreenAd.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMonitorRecipes.h"
#include "mediation/TVXCustomEventRendering.h"
#include "mediation/TVXMediatedAdRenderer.h"
#include "mediation/TVXMediationBannerSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXURLOpener.h"

namespace {

const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXCustomEventBannerAdRenderer>("TVXCustomEventBannerAdRenderer"));

}  // namespace

void TVXCustomEventBannerAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                 const tvx::Value& adConfiguration,
                                                                 TVXAdRenderingCompletionHandler completionHandler) {
  // A custom event that never answers leaves the render to its time-out.
  completion_ = std::move(completionHandler.allowDropping());
  transaction_ = serverTransaction;
  adConfiguration_ = adConfiguration;
  metadata_ = std::make_shared<TVXAdRenderingMetadata>(std::string(TVXCustomEventAdNetworkClassName));
  auto self = std::static_pointer_cast<TVXCustomEventBannerAdRenderer>(shared_from_this());
  tvx::DispatchQueue::main()->async([self] { self->renderOnMainQueue(); });
}

void TVXCustomEventBannerAdRenderer::onMainQueue(std::function<void(TVXCustomEventBannerAdRenderer&)> step) {
  TVXRunStepOnMainQueue(std::static_pointer_cast<TVXCustomEventBannerAdRenderer>(shared_from_this()), std::move(step));
}

void TVXCustomEventBannerAdRenderer::renderOnMainQueue() {
  TVX_CHECK_MAIN_THREAD();
  if (cancelled_.load()) return;
  TVXCustomEventSetUp setUp = TVXMakeCustomEvent(adConfiguration_, transaction_, "TVXCustomEventBanner", "TVXMediationBannerAd");
  customEventBanner_ = std::dynamic_pointer_cast<TVXCustomEventBanner>(setUp.customEvent);
  if (!customEventBanner_) {
    completeLoad(nullptr, setUp.error ? setUp.error : TVXErrorWithRequestCodeAndDescription(8));
    return;
  }
  customEventClassName_ = setUp.className;
  customEventBanner_->setDelegate(std::static_pointer_cast<TVXCustomEventBannerAdRenderer>(shared_from_this()));
  try {
    customEventBanner_->requestBannerAd(TVXAdSizeForAdConfiguration(adConfiguration_), setUp.parameter, setUp.label,
                                        setUp.request);
  } catch (const std::exception& exception) {
    TVXPostErrorEvent(TVXRequestContextOfTransaction(transaction_), "Custom event %@ threw: %@", customEventClassName_,
                      exception.what());
    completeLoad(nullptr, TVXMediationErrorOrDefault(nullptr));
  } catch (...) {
    TVXPostErrorEvent(TVXRequestContextOfTransaction(transaction_), "Custom event %@ threw.", customEventClassName_);
    completeLoad(nullptr, TVXMediationErrorOrDefault(nullptr));
  }
}

void TVXCustomEventBannerAdRenderer::completeLoad(const std::shared_ptr<tvx::View>& view, const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // The first result only: a later delivery builds no second ad and leaves the shown view alone.
  if (loadCompleted_ || cancelled_.load()) return;
  loadCompleted_ = true;
  if (error) {
    completion_({}, {error}, metadata_);
    return;
  }
  if (!view) {
    completion_({}, {TVXErrorWithInternalCodeAndDescription(1, std::string("Invalid mediation view."))}, metadata_);
    return;
  }
  auto targeting = TVXTargetingOfTransaction(transaction_);
  auto banner = TVXMakeMediatedBannerAd(adConfiguration_, view, TVXRequestContextOfTransaction(transaction_),
                                        targeting ? targeting->rootViewController() : nullptr);
  bannerAd_ = banner.ad;
  banner.ad->addMonitor(shared_from_this());
  TVXAttachCommonMonitors(banner.ad, view, TVXAdTypeBanner, adConfiguration_, nullptr);
  TVXAttachCommonBannerMonitors(banner.ad, nullptr, banner.container, adConfiguration_);
  completion_({banner.ad}, {}, metadata_);
}

void TVXCustomEventBannerAdRenderer::customEventBannerDidReceiveAd(TVXCustomEventBanner*, std::shared_ptr<tvx::View> view) {
  onMainQueue([view](TVXCustomEventBannerAdRenderer& self) { self.completeLoad(view, nullptr); });
}

void TVXCustomEventBannerAdRenderer::customEventBannerDidFailAd(TVXCustomEventBanner*, tvx::ErrorRef error) {
  onMainQueue([error](TVXCustomEventBannerAdRenderer& self) { self.completeLoad(nullptr, TVXMediationErrorOrDefault(error)); });
}

void TVXCustomEventBannerAdRenderer::handleClickEventInternal() {
  if (clickEventReceived_.exchange(true)) return;
  if (auto ad = bannerAd_.lock()) TVXPostNotification(TVXNotificationAdDidClick, ad, tvx::Value(tvx::Dictionary{{"sc", true}}));
}

void TVXCustomEventBannerAdRenderer::customEventBannerWasClicked(TVXCustomEventBanner*) {
  onMainQueue([](TVXCustomEventBannerAdRenderer& self) {
    auto ad = self.bannerAd_.lock();
    if (!ad) return;
    TVXPostNotification(TVXNotificationAdapterDidClick, ad);
    self.handleClickEventInternal();
  });
}

void TVXCustomEventBannerAdRenderer::customEventBannerClickDidOccurInAd(TVXCustomEventBanner* customEvent,
                                                                        std::shared_ptr<tvx::View>) {
  TVXPostErrorEvent(TVXRequestContextOfTransaction(transaction_), "Custom event %@ is using deprecated API %s",
                    customEventClassName_, "-[TVXCustomEventBannerAdRenderer customEventBanner:clickDidOccurInAd:]");
  customEventBannerWasClicked(customEvent);
}

void TVXCustomEventBannerAdRenderer::customEventBannerWillPresentModal(TVXCustomEventBanner*) {
  onMainQueue([](TVXCustomEventBannerAdRenderer& self) {
    self.handleClickEventInternal();
    TVXPostNotificationFromMainQueue(TVXNotificationAdWillPresent, self.bannerAd_.lock());
  });
}

void TVXCustomEventBannerAdRenderer::customEventBannerWillDismissModal(TVXCustomEventBanner*) {
  onMainQueue([](TVXCustomEventBannerAdRenderer& self) {
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterWillDismiss, self.bannerAd_.lock());
  });
}

void TVXCustomEventBannerAdRenderer::customEventBannerDidDismissModal(TVXCustomEventBanner*) {
  onMainQueue([](TVXCustomEventBannerAdRenderer& self) {
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterDidDismiss, self.bannerAd_.lock());
  });
}

void TVXCustomEventBannerAdRenderer::customEventBannerWillLeaveApplication(TVXCustomEventBanner*) {
  onMainQueue([](TVXCustomEventBannerAdRenderer& self) {
    self.handleClickEventInternal();
    TVXPostNotificationFromMainQueue(TVXMainThreadNotificationAdWillLeaveApplication, self.bannerAd_.lock());
  });
}

std::shared_ptr<tvx::ViewController> TVXCustomEventBannerAdRenderer::viewControllerForPresentingModalView() {
  if (auto ad = bannerAd_.lock()) {
    if (auto controller = ad->rootViewControllerProvider()->publisherProvidedViewControllerOrTopViewController()) return controller;
  }
  auto targeting = TVXTargetingOfTransaction(transaction_);
  return targeting ? targeting->rootViewController() : nullptr;
}
