/*
 * Loads and shows an interstitial through a legacy adapter. The adapter's answer, good or bad, is
 * moved to the main queue and ends in completeLoad, where the first one settles the render and a
 * later failure can only invalidate the ad. Success builds a full-screen content that has this
 * renderer as its ad controller, so showing the ad comes back to present, which passes it on to
 * the adapter. The adapter's later events are posted as notifications on that content, which the
 * renderer refers to only weakly.
 */
#include "mediation/TVXMediationInterstitialAdRenderer.h"

#include <exception>

#include "core/TVXRendererTable.h"
#include "core/TVXTargeting.h"
#include "formats/TVXFullScreenAd.h"
#include "formats/TVXFullScreenAdContent.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMonitorRecipes.h"
#include "mediation/TVXRTBMediationFullScreenRenderer.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXURLOpener.h"

namespace {

// Constructed during static initialisation, so the renderer is registered without any code calling
// it directly.
const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXMediationInterstitialAdRenderer>("TVXMediationInterstitialAdRenderer"));

}  // namespace

std::shared_ptr<TVXFullScreenAdContent> TVXMakeMediatedInterstitialContent(const tvx::Value& adConfiguration,
                                                                          const TVXEventContextRef& requestContext,
                                                                          const TVXAdPresentingRef& adController) {
  TVX_CHECK_MAIN_THREAD();
  TVXEventContextRef context = TVXEventContext::createWithParent(requestContext, std::string("ad"));
  auto content = std::make_shared<TVXFullScreenAdContent>(context, TVXAdFormatInterstitial, adController);
  // The intermission and the common monitors are built around the content, so they can be added
  // only once it exists.
  content->addMonitor(TVXIntermission::createWithAd(content));
  TVXAttachCommonMonitors(content, nullptr, TVXAdTypeInterstitial, adConfiguration, nullptr);
  return content;
}

void TVXMediationInterstitialAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                     const tvx::Value& adConfiguration,
                                                                     TVXAdRenderingCompletionHandler completionHandler) {
  // Stored before the adapter is asked, so that a result which arrives at once finds the
  // completion in place.
  completion_ = std::move(completionHandler.allowDropping());
  startRender(
      serverTransaction, adConfiguration, "getInterstitial", [](TVXMAdNetworkAdapter& adapter) { adapter.getInterstitial(); },
      [this](const tvx::ErrorRef& error) { completeLoad(error); });
}

// Settles the load; a null error means success. A cancelled render returns before the flag is
// touched, and its completion is not called.
void TVXMediationInterstitialAdRenderer::completeLoad(const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  if (cancelled()) return;
  // exchange sets the flag and returns its old value, so exactly one result gets past this point.
  // A second success is ignored, while a failure after a success invalidates the content if it is
  // still alive. After a failed load content_ is empty and nothing is posted.
  if (adLoadCompleted_.exchange(true)) {
    if (error) {
      if (auto content = content_.lock()) TVXPostNotification(TVXNotificationAdInvalidated, content);
    }
    return;
  }
  if (error) {
    completion_({}, {error}, metadata());
    return;
  }
  // The content needs a pointer to the presenting interface that shares ownership of this
  // renderer, so the base pointer is cast back to the full type first.
  auto self = std::dynamic_pointer_cast<TVXMediationInterstitialAdRenderer>(shared_from_this());
  auto content = TVXMakeMediatedInterstitialContent(adConfiguration_, requestContext(), self);
  // Set before the completion runs, because present and the event handlers do nothing useful until
  // they can find the content. The reference is weak, so the renderer does not keep the ad alive.
  content_ = content;
  completion_({content}, {}, metadata());
}

void TVXMediationInterstitialAdRenderer::adapterDidReceiveInterstitial(TVXMAdNetworkAdapter*) {
  // The cast is sound because the object handed to the block is the renderer that queued it.
  onMainQueue([](TVXMediatedAdRenderer& base) { static_cast<TVXMediationInterstitialAdRenderer&>(base).completeLoad(nullptr); });
}

void TVXMediationInterstitialAdRenderer::adapterDidFailAd(TVXMAdNetworkAdapter*, tvx::ErrorRef error) {
  onMainQueue([error](TVXMediatedAdRenderer& base) {
    // completeLoad reads a null error as success, so the adapter's error goes through
    // TVXMediationErrorOrDefault first.
    static_cast<TVXMediationInterstitialAdRenderer&>(base).completeLoad(TVXMediationErrorOrDefault(error));
  });
}

void TVXMediationInterstitialAdRenderer::adapterWillPresentInterstitial(TVXMAdNetworkAdapter*) {
  onMainQueue([](TVXMediatedAdRenderer& base) {
    auto content = static_cast<TVXMediationInterstitialAdRenderer&>(base).content_.lock();
    if (!content) return;
    // The impression is posted ahead of the will-present notification. An ad whose content is gone
    // posts neither.
    TVXPostNotification(TVXNotificationAdDidOnePixelImpression, content);
    TVXPostNotificationFromMainQueue(TVXNotificationAdWillPresent, content);
  });
}

void TVXMediationInterstitialAdRenderer::adapterWillDismissInterstitial(TVXMAdNetworkAdapter*) {
  onMainQueue([](TVXMediatedAdRenderer& base) {
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterWillDismiss,
                                     static_cast<TVXMediationInterstitialAdRenderer&>(base).content_.lock());
  });
}

void TVXMediationInterstitialAdRenderer::adapterDidDismissInterstitial(TVXMAdNetworkAdapter*) {
  onMainQueue([](TVXMediatedAdRenderer& base) {
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterDidDismiss,
                                     static_cast<TVXMediationInterstitialAdRenderer&>(base).content_.lock());
  });
}

// Counts one click per ad. An adapter may report a click and then leaving the app for the same
// tap; whichever comes first sets the flag and the other adds nothing.
void TVXMediationInterstitialAdRenderer::reportClick() {
  if (clickEventReceived_.exchange(true)) return;
  if (auto content = content_.lock()) {
    TVXPostNotification(TVXNotificationAdDidClick, content, tvx::Value(tvx::Dictionary{{"sc", true}}));
  }
}

void TVXMediationInterstitialAdRenderer::adapterDidGetAdClick(TVXMAdNetworkAdapter*) {
  onMainQueue([](TVXMediatedAdRenderer& base) {
    auto& self = static_cast<TVXMediationInterstitialAdRenderer&>(base);
    auto content = self.content_.lock();
    if (!content) return;
    // Posted for each click the adapter reports, unlike the ad's own click, which reportClick
    // limits to one.
    TVXPostNotification(TVXNotificationAdapterDidClick, content);
    self.reportClick();
  });
}

void TVXMediationInterstitialAdRenderer::adapterWillLeaveApplication(TVXMAdNetworkAdapter*) {
  onMainQueue([](TVXMediatedAdRenderer& base) {
    auto& self = static_cast<TVXMediationInterstitialAdRenderer&>(base);
    // Leaving the app implies a click, so one is reported first if the adapter has not already
    // done so.
    self.reportClick();
    TVXPostNotificationFromMainQueue(TVXMainThreadNotificationAdWillLeaveApplication, self.content_.lock());
  });
}

std::shared_ptr<tvx::ViewController> TVXMediationInterstitialAdRenderer::viewControllerForPresentingModalView() {
  // Before the load completes, or after the content is gone, the lookup falls through to the
  // controller of the request's targeting, which may be null.
  if (auto content = content_.lock()) {
    if (auto controller = content->rootViewControllerProvider()->publisherProvidedViewControllerOrTopViewController()) {
      return controller;
    }
  }
  auto targeting = this->targeting();
  return targeting ? targeting->rootViewController() : nullptr;
}

// Accepts any controller and leaves the error untouched; present takes its controller from the
// content and not from this call.
bool TVXMediationInterstitialAdRenderer::canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) {
  return true;
}

void TVXMediationInterstitialAdRenderer::present() {
  TVX_CHECK_MAIN_THREAD();
  auto content = content_.lock();
  if (!adapter_ || !content) return;
  // An adapter that throws from its present has shown nothing: the ad failed to present.
  try {
    // The controller is asked for at the moment of showing, so a change made since the load is
    // picked up.
    adapter_->presentInterstitialFromRootViewController(
        content->rootViewControllerProvider()->publisherProvidedViewControllerOrTopViewController());
  } catch (const std::exception& exception) {
    TVXPostErrorEvent(requestContext(), "Mediation adapter %@ threw from present: %@", TVXMediationObjectDescription(adapter_.get()),
                      exception.what());
    TVXPostFullScreenAdFailedToPresentNotifications(content, nullptr);
  } catch (...) {
    // Something thrown that is not a std::exception has no text to offer, so only the adapter is
    // named.
    TVXPostErrorEvent(requestContext(), "Mediation adapter %@ threw from present.", TVXMediationObjectDescription(adapter_.get()));
    TVXPostFullScreenAdFailedToPresentNotifications(content, nullptr);
  }
}
