#include "mediation/TVXMainQueueStep.h"
#include "mediation/TVXCustomEventInterstitialAdRenderer.h"

#include <exception>

#include "core/TVXRendererTable.h"
#include "formats/TVXFullScreenAd.h"
#include "formats/TVXFullScreenAdContent.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "mediation/TVXCustomEventRendering.h"
#include "mediation/TVXMediatedAdRenderer.h"
#include "mediation/TVXMediationInterstitialAdRenderer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXURLOpener.h"

namespace {

const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXCustomEventInterstitialAdRenderer>("TVXCustomEventInterstitialAdRenderer"));

}  // namespace

void TVXCustomEventInterstitialAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                       const tvx::Value& adConfiguration,
                                                                       TVXAdRenderingCompletionHandler completionHandler) {
  completion_ = std::move(completionHandler.allowDropping());
  transaction_ = serverTransaction;
  adConfiguration_ = adConfiguration;
  metadata_ = std::make_shared<TVXAdRenderingMetadata>(std::string(TVXCustomEventAdNetworkClassName));
  auto self = std::static_pointer_cast<TVXCustomEventInterstitialAdRenderer>(shared_from_this());
  tvx::DispatchQueue::main()->async([self] { self->renderOnMainQueue(); });
}

void TVXCustomEventInterstitialAdRenderer::onMainQueue(std::function<void(TVXCustomEventInterstitialAdRenderer&)> step) {
  TVXRunStepOnMainQueue(std::static_pointer_cast<TVXCustomEventInterstitialAdRenderer>(shared_from_this()), std::move(step));
}

void TVXCustomEventInterstitialAdRenderer::renderOnMainQueue() {
  TVX_CHECK_MAIN_THREAD();
  if (cancelled_.load()) return;
  TVXCustomEventSetUp setUp =
      TVXMakeCustomEvent(adConfiguration_, transaction_, "TVXCustomEventInterstitial", "TVXMediationInterstitialAd");
  customEventInterstitial_ = std::dynamic_pointer_cast<TVXCustomEventInterstitial>(setUp.customEvent);
  if (!customEventInterstitial_) {
    completeLoad(false, setUp.error ? setUp.error : TVXErrorWithRequestCodeAndDescription(8));
    return;
  }
  customEventClassName_ = setUp.className;
  customEventInterstitial_->setDelegate(std::static_pointer_cast<TVXCustomEventInterstitialAdRenderer>(shared_from_this()));
  try {
    customEventInterstitial_->requestInterstitialAdWithParameter(setUp.parameter, setUp.label, setUp.request);
  } catch (const std::exception& exception) {
    TVXPostErrorEvent(TVXRequestContextOfTransaction(transaction_), "Custom event %@ threw: %@", customEventClassName_,
                      exception.what());
    completeLoad(true, TVXMediationErrorOrDefault(nullptr));
  } catch (...) {
    TVXPostErrorEvent(TVXRequestContextOfTransaction(transaction_), "Custom event %@ threw.", customEventClassName_);
    completeLoad(true, TVXMediationErrorOrDefault(nullptr));
  }
}

void TVXCustomEventInterstitialAdRenderer::completeLoad(bool hasCustomEvent, const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  if (cancelled_.load()) return;
  if (adLoadCompleted_.exchange(true)) {
    if (error) {
      if (auto content = content_.lock()) TVXPostNotification(TVXNotificationAdInvalidated, content);
    }
    return;
  }
  if (!error && !hasCustomEvent) {
    completion_({}, {TVXErrorWithInternalCodeAndDescription(1, std::string("Invalid interstitial."))}, metadata_);
    return;
  }
  if (error) {
    completion_({}, {error}, metadata_);
    return;
  }
  auto self = std::dynamic_pointer_cast<TVXCustomEventInterstitialAdRenderer>(shared_from_this());
  auto content = TVXMakeMediatedInterstitialContent(adConfiguration_, TVXRequestContextOfTransaction(transaction_), self);
  content_ = content;
  completion_({content}, {}, metadata_);
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialDidReceiveAd(TVXCustomEventInterstitial* customEvent) {
  const bool hasCustomEvent = customEvent != nullptr;
  onMainQueue([hasCustomEvent](TVXCustomEventInterstitialAdRenderer& self) { self.completeLoad(hasCustomEvent, nullptr); });
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialDidReceiveAdObject(TVXCustomEventInterstitial* customEvent,
                                                                                     tvx::ObjectRef) {
  TVXPostErrorEvent(TVXRequestContextOfTransaction(transaction_), "Custom event %@ is using deprecated API %s",
                    customEventClassName_, "-[TVXCustomEventInterstitialAdRenderer customEventInterstitial:didReceiveAd:]");
  customEventInterstitialDidReceiveAd(customEvent);
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialDidFailAd(TVXCustomEventInterstitial*, tvx::ErrorRef error) {
  onMainQueue([error](TVXCustomEventInterstitialAdRenderer& self) { self.completeLoad(true, TVXMediationErrorOrDefault(error)); });
}

void TVXCustomEventInterstitialAdRenderer::handleClickEventInternal() {
  if (clickEventReceived_.exchange(true)) return;
  if (auto content = content_.lock()) {
    TVXPostNotification(TVXNotificationAdDidClick, content, tvx::Value(tvx::Dictionary{{"sc", true}}));
  }
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialWasClicked(TVXCustomEventInterstitial*) {
  onMainQueue([](TVXCustomEventInterstitialAdRenderer& self) {
    auto content = self.content_.lock();
    if (!content) return;
    TVXPostNotification(TVXNotificationAdapterDidClick, content);
    self.handleClickEventInternal();
  });
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialWillPresent(TVXCustomEventInterstitial*) {
  onMainQueue([](TVXCustomEventInterstitialAdRenderer& self) {
    auto content = self.content_.lock();
    if (!content) return;
    TVXPostNotification(TVXNotificationAdDidOnePixelImpression, content);
    TVXPostNotificationFromMainQueue(TVXNotificationAdWillPresent, content);
  });
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialWillDismiss(TVXCustomEventInterstitial*) {
  onMainQueue([](TVXCustomEventInterstitialAdRenderer& self) {
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterWillDismiss, self.content_.lock());
  });
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialDidDismiss(TVXCustomEventInterstitial*) {
  onMainQueue([](TVXCustomEventInterstitialAdRenderer& self) {
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterDidDismiss, self.content_.lock());
  });
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialWillLeaveApplication(TVXCustomEventInterstitial*) {
  onMainQueue([](TVXCustomEventInterstitialAdRenderer& self) {
    self.handleClickEventInternal();
    TVXPostNotificationFromMainQueue(TVXMainThreadNotificationAdWillLeaveApplication, self.content_.lock());
  });
}

bool TVXCustomEventInterstitialAdRenderer::canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) {
  return true;
}

void TVXCustomEventInterstitialAdRenderer::present() {
  TVX_CHECK_MAIN_THREAD();
  auto content = content_.lock();
  if (!customEventInterstitial_ || !content) return;
  customEventInterstitial_->presentFromRootViewController(
      content->rootViewControllerProvider()->publisherProvidedViewControllerOrTopViewController());
}
