/*
 * Loads a banner from a bidding adapter and wraps its view in the SDK's own banner ad. Rendering
 * looks up the adapter class, then moves to the main queue, where the adapter is created and asked
 * to load. Its answer may come on another thread and is brought back to the main queue before
 * views are built. An atomic flag lets one outcome through, be it an answer or an exception, and
 * the outcome ends in complete() with either an ad or an error.
 */
#include "mediation/TVXRTBMediationBannerAdRenderer.h"

#include "core/TVXAdConfigurationHelpers.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXFluidContainerAdView.h"
#include "formats/TVXMediationSizeChangeMonitor.h"
#include "formats/TVXSizedAdView.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "measurement/TVXMonitorRecipes.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXRTBMediationBannerAdRenderer>("TVXRTBMediationBannerAdRenderer"));

constexpr char kLoadBannerSelector[] = "loadBannerForAdConfiguration:completionHandler:";

}  // namespace

void TVXRTBMediationBannerAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                  const tvx::Value& adConfiguration,
                                                                  TVXAdRenderingCompletionHandler completionHandler) {
  TVXRTBMediationRenderer::renderWithServerTransaction(serverTransaction, adConfiguration, std::move(completionHandler));
  bool isInterscroller = TVXBoolForKey(adConfiguration, TVXAdConfigKeyIsInterscroller);
  tvx::MediationAdapterLookup lookup = tvx::lookUpMediationAdapter(adConfiguration, kLoadBannerSelector);
  metadata_ = lookup.metadata;
  auto self = tvx::sharedFrom(this);
  if (isInterscroller) {
    // Interscroller banners are refused with request error 1. The refusal is queued as well, so
    // the completion does not run inside the caller's own call.
    tvx::DispatchQueue::main()->async([self] { self->complete({}, {TVXErrorWithRequestCodeAndDescription(1)}, self->metadata_); });
    return;
  }
  tvx::DispatchQueue::main()->async([self, lookup] { self->loadOnMainQueue(lookup); });
}

void TVXRTBMediationBannerAdRenderer::loadOnMainQueue(const tvx::MediationAdapterLookup& lookup) {
  TVX_CHECK_MAIN_THREAD();
  auto adapter = tvx::mediationAdapterForClass(transaction(), lookup.adapterClass);
  if (!adapter || !adapter->respondsToSelector(kLoadBannerSelector)) {
    complete({}, {tvx::adapterNotFoundError(lookup.error)}, metadata_);
    return;
  }
  // Each link of this chain may be null; the load then goes on with null targeting or null extras.
  auto request = transaction() ? transaction()->serverRequest() : nullptr;
  auto targeting = request ? request->targeting() : nullptr;
  auto extras = targeting ? targeting->networkExtrasForAdapterClass(lookup.adapterClass) : nullptr;
  tvx::Value data = TVXObjectForKeyIfIsKindOfClass(adConfiguration(), TVXAdConfigKeyData, TVXClass::Dictionary);
  auto credentials = std::make_shared<TVXMediationCredentials>(TVXAdFormatBanner, data);
  mediationConfiguration_ = std::make_shared<TVXMediationBannerAdConfiguration>(
      TVXAdSizeForAdConfiguration(adConfiguration()),
      adConfiguration().isDictionary() ? adConfiguration().dictionaryValue() : tvx::Dictionary(), targeting, credentials, extras);
  // Made before the adapter is called, because an adapter may answer inside the load call and is
  // handed the relay as the return value.
  relay_ = std::make_shared<Relay>(tvx::weakFrom(this));
  // Holds the adapter while it loads; the answer or an exception lets go of it.
  loadingAdapter_ = adapter;

  std::weak_ptr<TVXRTBMediationBannerAdRenderer> weak = tvx::weakFrom(this);
  TVXMediationBannerLoadCompletionHandler completion =
      [weak](std::shared_ptr<TVXMediationBannerAd> ad, tvx::ErrorRef error) -> std::shared_ptr<TVXMediationBannerAdEventDelegate> {
    auto self = weak.lock();
    // Only the first answer counts.
    if (!self || self->loadCompleted_.exchange(true)) return nullptr;
    // Decided at once, since the adapter needs its delegate as the return value while the views
    // may be built later. The test matches the ones in completedLoad, so a load that will be
    // reported as failed gets no delegate.
    bool loaded = !error && ad && ad->view();
    // The views are built on the main queue (at once when the answer comes there).
    TVXDispatchAsyncSafeMainQueue([self, ad, error] {
      auto adapter = std::move(self->loadingAdapter_);
      self->loadingAdapter_ = nullptr;
      self->completedLoad(adapter, ad, error);
    });
    return loaded ? self->relay_ : nullptr;
  };
  if (auto thrown = tvx::callAdapter([&] { adapter->loadBannerForAdConfiguration(mediationConfiguration_, completion); })) {
    // An adapter may answer and then throw. The answer has then taken the flag and stands, and the
    // exception is dropped.
    if (loadCompleted_.exchange(true)) return;
    loadingAdapter_ = nullptr;
    complete({}, {thrown}, metadata_);
  }
}

void TVXRTBMediationBannerAdRenderer::completedLoad(const std::shared_ptr<TVXMediationAdapter>& adapter,
                                                    const std::shared_ptr<TVXMediationBannerAd>& mediatedAd,
                                                    const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // An error wins even when an ad comes with it. No error and no view is a failure too, with
  // internal code 1.
  if (error) {
    complete({}, {error}, metadata_);
    return;
  }
  tvx::ViewRef mediatedView = mediatedAd ? mediatedAd->view() : nullptr;
  if (!mediatedView) {
    complete({}, {TVXErrorWithInternalCodeAndDescription(1, std::string("Invalid mediation view."))}, metadata_);
    return;
  }
  TVXAdSize size = TVXContainerSizeForAdConfigurationWithMediatedView(adConfiguration(), mediatedView);
  // The container starts empty: the banner ad is built around it and the sized view needs the
  // banner ad, so the view can be put in only after both exist.
  auto container = TVXFluidContainerAdView::create(tvx::Rect(0, 0, size.size.width, size.size.height), context());
  // The targeting carries no view-controller provider of its own; the banner ad gets a new one,
  // which its banner view keeps up to date.
  auto bannerAd = std::make_shared<TVXBannerAd>(context(), container, std::make_shared<TVXRootViewControllerProvider>());
  loadAd(bannerAd);
  auto sizedView = TVXSizedAdView::create(mediatedView, size.size, context(), bannerAd);
  container->setView(sizedView);
  // The adapter was given this configuration before any banner ad existed, so the provider can be
  // filled in only now.
  mediationConfiguration_->setViewControllerProvider(bannerAd->rootViewControllerProvider());
  TVXAttachCommonMonitors(bannerAd, mediatedView, TVXAdTypeBanner, adConfiguration(), nullptr);
  TVXAttachCommonBannerMonitors(bannerAd, nullptr, container, adConfiguration());
  TVXMediationSizeChangeMonitor::addMonitorToAd(*bannerAd, container, sizedView, mediatedAd);
  // The renderer gave up its hold on the adapter when the answer came, so adapter and mediated ad
  // are handed to the banner ad. This comes before complete(), which passes the ad on with its
  // monitors in place.
  bannerAd->addMonitor(adapter);
  bannerAd->addMonitor(mediatedAd);
  complete({bannerAd}, {}, metadata_);
}

void TVXRTBMediationBannerAdRenderer::willPresentFullScreenView() {
  TVXRTBMediationRenderer::willPresentFullScreenView();
  pingClickURLsWithoutDelegateCallbackOnce();
}
