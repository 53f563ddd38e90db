/*
 * Loads and presents an interstitial through an app's custom event, acting as the event's
 * delegate. Delegate callbacks hop to the main queue, where the first result settles the load in
 * completeLoad and a success creates the full-screen content. That content is what later click,
 * presentation and dismissal notifications are posted for, and what present needs in order to run.
 * The renderer holds the custom event strongly but the content weakly.
 */
#include "mediation/TVXCustomEventInterstitialAdRenderer.h"

#include "core/TVXRendererTable.h"
#include "formats/TVXFullScreenAd.h"
#include "formats/TVXFullScreenAdContent.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "mediation/TVXMediatedAdRenderer.h"
#include "mediation/TVXMediationInterstitialAdRenderer.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXURLOpener.h"

namespace {

// Registers the renderer by class name during static initialization.
const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXCustomEventInterstitialAdRenderer>("TVXCustomEventInterstitialAdRenderer"));

}  // namespace

// Fails for an object that is no interstitial custom event, leaving the member null; present
// checks for that null, requestAd does not.
bool TVXCustomEventInterstitialAdRenderer::adoptCustomEvent(const std::shared_ptr<tvx::Object>& customEvent) {
  customEventInterstitial_ = std::dynamic_pointer_cast<TVXCustomEventInterstitial>(customEvent);
  if (!customEventInterstitial_) return false;
  customEventInterstitial_->setDelegate(std::static_pointer_cast<TVXCustomEventInterstitialAdRenderer>(shared_from_this()));
  return true;
}

void TVXCustomEventInterstitialAdRenderer::requestAd(const TVXCustomEventSetUp& setUp) {
  customEventInterstitial_->requestInterstitialAdWithParameter(setUp.parameter, setUp.label, setUp.request);
}

// Settles the load with the first result. A later success is ignored, while a later error is taken
// to mean that the loaded ad is no longer usable.
void TVXCustomEventInterstitialAdRenderer::completeLoad(bool hasCustomEvent, const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // Checked before the exchange, so a cancelled load returns without marking itself completed or
  // calling the completion.
  if (cancelled()) return;
  if (adLoadCompleted_.exchange(true)) {
    if (error) {
      // Example: a receive callback followed by a fail callback posts one invalidation. After a
      // failed load there is no content, so a second failure posts nothing.
      if (auto content = content_.lock()) TVXPostNotification(TVXNotificationAdInvalidated, content);
    }
    return;
  }
  // Reached when the receive callback came with a null custom event; failures pass true and carry
  // an error instead.
  if (!error && !hasCustomEvent) {
    completion_({}, {TVXErrorWithInternalCodeAndDescription(1, std::string("Invalid interstitial."))}, metadata());
    return;
  }
  if (error) {
    completion_({}, {error}, metadata());
    return;
  }
  // The content receives this renderer as a shared pointer, which is why content_ is only weak:
  // two strong references could keep both alive forever.
  auto self = std::dynamic_pointer_cast<TVXCustomEventInterstitialAdRenderer>(shared_from_this());
  auto content = TVXMakeMediatedInterstitialContent(adConfiguration_, requestContext(), self);
  // Stored before the completion runs, so that a present call made from inside it finds the
  // content.
  content_ = content;
  completion_({content}, {}, metadata());
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialDidReceiveAd(TVXCustomEventInterstitial* customEvent) {
  // Only the null check crosses to the main queue; the raw pointer is not captured, as it may no
  // longer be valid when the lambda runs.
  const bool hasCustomEvent = customEvent != nullptr;
  onMainQueue<TVXCustomEventInterstitialAdRenderer>([hasCustomEvent](TVXCustomEventInterstitialAdRenderer& self) { self.completeLoad(hasCustomEvent, nullptr); });
}

// The delivered ad object is dropped; the older callback then behaves exactly like the current
// one.
void TVXCustomEventInterstitialAdRenderer::customEventInterstitialDidReceiveAdObject(TVXCustomEventInterstitial* customEvent,
                                                                                     tvx::ObjectRef) {
  postDeprecatedCallback("-[TVXCustomEventInterstitialAdRenderer customEventInterstitial:didReceiveAd:]");
  customEventInterstitialDidReceiveAd(customEvent);
}

// Since true is passed here, a null error would count as a successful load, so the error must go
// through TVXMediationErrorOrDefault first.
void TVXCustomEventInterstitialAdRenderer::customEventInterstitialDidFailAd(TVXCustomEventInterstitial*, tvx::ErrorRef error) {
  onMainQueue<TVXCustomEventInterstitialAdRenderer>([error](TVXCustomEventInterstitialAdRenderer& self) { self.completeLoad(true, TVXMediationErrorOrDefault(error)); });
}

// Shared by the click and leave-application callbacks; the atomic flag limits the ad click to one
// post over the renderer's life.
void TVXCustomEventInterstitialAdRenderer::handleClickEventInternal() {
  if (clickEventReceived_.exchange(true)) return;
  if (auto content = content_.lock()) {
    TVXPostNotification(TVXNotificationAdDidClick, content, tvx::Value(tvx::Dictionary{{"sc", true}}));
  }
}

// Without live content neither notification is posted and the click flag stays unset.
void TVXCustomEventInterstitialAdRenderer::customEventInterstitialWasClicked(TVXCustomEventInterstitial*) {
  onMainQueue<TVXCustomEventInterstitialAdRenderer>([](TVXCustomEventInterstitialAdRenderer& self) {
    auto content = self.content_.lock();
    if (!content) return;
    TVXPostNotification(TVXNotificationAdapterDidClick, content);
    self.handleClickEventInternal();
  });
}

// Presentation is also the impression: it is posted first, then the will-present notice. Unlike a
// banner's modal screen, it does not count as a click.
void TVXCustomEventInterstitialAdRenderer::customEventInterstitialWillPresent(TVXCustomEventInterstitial*) {
  onMainQueue<TVXCustomEventInterstitialAdRenderer>([](TVXCustomEventInterstitialAdRenderer& self) {
    auto content = self.content_.lock();
    if (!content) return;
    TVXPostNotification(TVXNotificationAdDidOnePixelImpression, content);
    TVXPostNotificationFromMainQueue(TVXNotificationAdWillPresent, content);
  });
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialWillDismiss(TVXCustomEventInterstitial*) {
  onMainQueue<TVXCustomEventInterstitialAdRenderer>([](TVXCustomEventInterstitialAdRenderer& self) {
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterWillDismiss, self.content_.lock());
  });
}

void TVXCustomEventInterstitialAdRenderer::customEventInterstitialDidDismiss(TVXCustomEventInterstitial*) {
  onMainQueue<TVXCustomEventInterstitialAdRenderer>([](TVXCustomEventInterstitialAdRenderer& self) {
    TVXPostNotificationFromMainQueue(TVXNotificationPresenterDidDismiss, self.content_.lock());
  });
}

// Leaving the app is taken as a click, posted ahead of the leave notice unless one was posted
// before.
void TVXCustomEventInterstitialAdRenderer::customEventInterstitialWillLeaveApplication(TVXCustomEventInterstitial*) {
  onMainQueue<TVXCustomEventInterstitialAdRenderer>([](TVXCustomEventInterstitialAdRenderer& self) {
    self.handleClickEventInternal();
    TVXPostNotificationFromMainQueue(TVXMainThreadNotificationAdWillLeaveApplication, self.content_.lock());
  });
}

// No condition is tested in advance and the error is left untouched; present makes its own checks.
bool TVXCustomEventInterstitialAdRenderer::canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) {
  return true;
}

// Does nothing when no custom event was adopted or the content has been released, so the content
// must be kept alive until the ad is shown.
void TVXCustomEventInterstitialAdRenderer::present() {
  TVX_CHECK_MAIN_THREAD();
  auto content = content_.lock();
  if (!customEventInterstitial_ || !content) return;
  // The controller is looked up at presentation time, so a change made after loading is respected.
  customEventInterstitial_->presentFromRootViewController(
      content->rootViewControllerProvider()->publisherProvidedViewControllerOrTopViewController());
}
