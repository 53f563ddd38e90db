/*
 * Turns one native configuration into an SDK native ad by way of a mediation adapter. The entry
 * call looks up the adapter and moves to the main queue, where the adapter gets its configuration
 * and is asked to load. Its first answer receives the event delegate, and the ad is then built
 * with its monitors on the main queue. A shared Render carries the inputs and the completion
 * through these steps. Later adapter events pass through the relay to notifications, and the mutex
 * guards the two weak ad pointers that those events and outside callers read.
 */
#include "mediation/TVXRTBMediationNativeAdRenderer.h"

#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXAdVisibilityMonitor.h"
#include "measurement/TVXMonitorRecipes.h"
#include "measurement/TVXOnePixelImpressionMonitor.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "mediation/TVXMediatedNativeAdBridge.h"
#include "mediation/TVXMediatedNativeAdMonitor.h"
#include "mediation/TVXMediatedNativeAdNotifications.h"
#include "mediation/TVXRTBFullScreenImpressionMonitor.h"
#include "mediation/TVXRTBMediationRenderer.h"
#include "native_ads/TVXNativeAdViewMonitor.h"
#include "native_ads/TVXRTBNativeImpressionMonitor.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXRTBMediationNativeAdRenderer>("TVXRTBMediationNativeAdRenderer"));

// Used for the adapter lookup and again for the check just before the load, so the class that is
// chosen and the method that is called belong to the same interface.
constexpr char kLoadNativeSelector[] = "loadNativeAdForAdConfiguration:completionHandler:";

}  // namespace

// The adapter's event delegate: forwards each call to the renderer while it lives. Any thread.
class TVXRTBMediationNativeAdRenderer::Relay : public TVXMediationNativeAdEventDelegate {
 public:
  // Weak because the renderer owns the relay through relay_; a strong pointer back would keep both
  // alive for good.
  explicit Relay(std::weak_ptr<TVXRTBMediationNativeAdRenderer> renderer) : renderer_(std::move(renderer)) {}
  void reportImpression() override { forward(&TVXRTBMediationNativeAdRenderer::reportImpression); }
  void reportClick() override { forward(&TVXRTBMediationNativeAdRenderer::reportClick); }
  void willPresentFullScreenView() override { forward(&TVXRTBMediationNativeAdRenderer::willPresentFullScreenView); }
  // Written out because forward only takes member functions without arguments.
  void didFailToPresentWithError(tvx::ErrorRef error) override {
    if (auto renderer = renderer_.lock()) renderer->didFailToPresentWithError(error);
  }
  void willDismissFullScreenView() override { forward(&TVXRTBMediationNativeAdRenderer::willDismissFullScreenView); }
  void didDismissFullScreenView() override { forward(&TVXRTBMediationNativeAdRenderer::didDismissFullScreenView); }
  void didPlayVideo() override { forward(&TVXRTBMediationNativeAdRenderer::didPlayVideo); }
  void didPauseVideo() override { forward(&TVXRTBMediationNativeAdRenderer::didPauseVideo); }
  void didEndVideo() override { forward(&TVXRTBMediationNativeAdRenderer::didEndVideo); }
  void didMuteVideo() override { forward(&TVXRTBMediationNativeAdRenderer::didMuteVideo); }
  void didUnmuteVideo() override { forward(&TVXRTBMediationNativeAdRenderer::didUnmuteVideo); }

 private:
  // The lock holds the renderer for the length of the call, so it cannot be destroyed halfway
  // through an event.
  void forward(void (TVXRTBMediationNativeAdRenderer::*call)()) {
    if (auto renderer = renderer_.lock()) (renderer.get()->*call)();
  }
  std::weak_ptr<TVXRTBMediationNativeAdRenderer> renderer_;
};

// What one render carries from step to step.
struct TVXRTBMediationNativeAdRenderer::Render {
  TVXServerTransactionRef transaction;
  tvx::Value adConfiguration;
  TVXAdRenderingCompletionHandler completion;
  tvx::MediationAdapterLookup lookup;

  // Null without a transaction; targeting() passes that null on, so callers test the result before
  // they use it.
  std::shared_ptr<TVXServerRequest> request() const { return transaction ? transaction->serverRequest() : nullptr; }
  std::shared_ptr<TVXTargeting> targeting() const {
    auto serverRequest = request();
    return serverRequest ? serverRequest->targeting() : nullptr;
  }
  // The targeting carries the app's root view controller, not a provider: the render makes one
  // (main thread), which the configuration and the SDK native ad share.
  std::shared_ptr<TVXRootViewControllerProvider> rootViewControllerProvider() {
    // Created on first use and kept, so the load and the later build of the ad get the same
    // provider. Without targeting no view controller is set on it here.
    if (!provider) {
      provider = std::make_shared<TVXRootViewControllerProvider>();
      if (auto target = targeting()) provider->updateViewController(target->rootViewController());
    }
    return provider;
  }
  std::shared_ptr<TVXRootViewControllerProvider> provider;

  // The lookup's metadata goes along on failure as well as on success.
  void complete(const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors) {
    completion(ads, errors, lookup.metadata);
  }
};

void TVXRTBMediationNativeAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                  const tvx::Value& adConfiguration,
                                                                  TVXAdRenderingCompletionHandler completionHandler) {
  // Shared because both the main-queue block and the adapter's completion hold it, and the
  // completion can outlive this call by any length of time.
  auto render = std::make_shared<Render>();
  render->transaction = serverTransaction;
  render->adConfiguration = adConfiguration;
  // A render the pipeline gave up on may never hear from its adapter.
  render->completion = std::move(completionHandler.allowDropping());
  render->lookup = tvx::lookUpMediationAdapter(adConfiguration, kLoadNativeSelector);
  metadata_ = render->lookup.metadata;
  // The strong capture keeps the renderer alive until the load has been started. After that the
  // adapter's completion holds it only weakly, so the caller has to keep it.
  auto self = tvx::sharedFrom(this);
  tvx::DispatchQueue::main()->async([self, render] { self->loadOnMainQueue(render); });
}

void TVXRTBMediationNativeAdRenderer::loadOnMainQueue(const std::shared_ptr<Render>& render) {
  TVX_CHECK_MAIN_THREAD();
  auto adapter = tvx::mediationAdapterForClass(render->transaction, render->lookup.adapterClass);
  // A transaction may supply an instance under the right name that lacks the load method, so a
  // non-null adapter is not enough. No completion has been handed out yet, so the render can end
  // here without touching loadCompleted_.
  if (!adapter || !adapter->respondsToSelector(kLoadNativeSelector)) {
    render->complete({}, {tvx::adapterNotFoundError(render->lookup.error)});
    return;
  }
  auto targeting = render->targeting();
  auto extras = targeting ? targeting->networkExtrasForAdapterClass(render->lookup.adapterClass) : nullptr;
  tvx::Value data = TVXObjectForKeyIfIsKindOfClass(render->adConfiguration, TVXAdConfigKeyData, TVXClass::Dictionary);
  auto credentials = std::make_shared<TVXMediationCredentials>(TVXAdFormatNative, data);
  mediationConfiguration_ = std::make_shared<TVXMediationNativeAdConfiguration>(
      TVXAdLoaderOptionsFromAdConfiguration(render->adConfiguration),
      render->adConfiguration.isDictionary() ? render->adConfiguration.dictionaryValue() : tvx::Dictionary(), targeting,
      credentials, extras);
  // The adapter can ask for a view controller while it loads, before an SDK ad exists.
  // completedLoad later replaces this provider with the one the ad reports.
  mediationConfiguration_->setViewControllerProvider(render->rootViewControllerProvider());
  // Has to exist before the load call, since an adapter may answer inside that call and the
  // completion returns relay_.
  relay_ = std::make_shared<Relay>(tvx::weakFrom(this));
  // Holds the adapter while its load is pending, as the local pointer ends with this method.
  loadingAdapter_ = adapter;

  // The adapter may store the completion, and the renderer owns the adapter through
  // loadingAdapter_, so a strong capture would close a cycle. The weak one lets an abandoned
  // renderer end while its adapter is still loading.
  std::weak_ptr<TVXRTBMediationNativeAdRenderer> weak = tvx::weakFrom(this);
  TVXMediationNativeLoadCompletionHandler completion =
      [weak, render](std::shared_ptr<TVXMediationNativeAd> ad, tvx::ErrorRef error) -> std::shared_ptr<TVXMediationNativeAdEventDelegate> {
    auto self = weak.lock();
    // Only the first answer counts.
    if (!self || self->loadCompleted_.exchange(true)) return nullptr;
    // An error wins even if an ad comes with it, and an answer with neither counts as failed.
    bool loaded = !error && ad;
    if (loaded) {
      // Set on the answering thread, before the delegate is returned, so an event reported
      // straight afterwards already finds its sender. The member is weak; the block queued below
      // holds the ad until the SDK ad takes it over.
      std::lock_guard lock(self->mutex_);
      self->mediatedAd_ = ad;
    }
    // The SDK native ad and its monitors are built on the main queue (at once when the answer
    // comes there).
    TVXDispatchAsyncSafeMainQueue([self, render, ad, error] {
      // loadingAdapter_ is only touched on the main queue, which is why it needs no lock. After a
      // failed load the renderer's hold on the adapter ends with this block.
      auto adapter = std::move(self->loadingAdapter_);
      self->loadingAdapter_ = nullptr;
      self->completedLoad(render, adapter, ad, error);
    });
    // A failed load gets no delegate. After a good answer off the main thread, the adapter can
    // have its delegate before the SDK ad has been built.
    return loaded ? self->relay_ : nullptr;
  };
  // callAdapter yields an error if the adapter throws and null otherwise.
  if (auto thrown = tvx::callAdapter([&] { adapter->loadNativeAdForAdConfiguration(mediationConfiguration_, completion); })) {
    // An adapter can answer first and throw afterwards. The answer then stands and the thrown
    // error is dropped, because the render must complete only once.
    if (loadCompleted_.exchange(true)) return;
    loadingAdapter_ = nullptr;
    render->complete({}, {thrown});
  }
}

void TVXRTBMediationNativeAdRenderer::completedLoad(const std::shared_ptr<Render>& render,
                                                    const std::shared_ptr<TVXMediationAdapter>& adapter,
                                                    const std::shared_ptr<TVXMediationNativeAd>& mediatedAd,
                                                    const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  if (error || !mediatedAd) {
    render->complete({}, {error ? error : TVXErrorWithInternalCodeAndDescription(1, std::string("Mediation error."))});
    return;
  }
  auto features = std::make_shared<TVXNativeAdFeatures>(render->adConfiguration, tvx::Value());
  auto request = render->request();
  // Null when the adapter's ad fits none of the protocols the bridge knows. The render then fails,
  // although the adapter may already hold its event delegate.
  auto internal = TVXInternalNativeAdFromMediatedAd(mediatedAd, request ? request->context() : nullptr, features,
                                                    render->rootViewControllerProvider());
  if (!internal) {
    render->complete(
        {}, {TVXErrorWithInternalCodeAndDescription(1, std::string("Mediated native ad does not conform to any expected protocol."))});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Kept weak because the SDK ad owns this renderer as one of its monitors; a strong pointer
    // would be a cycle.
    internalNativeAd_ = internal;
  }
  // The adapter already holds this configuration, so changing its provider makes the adapter and
  // the SDK ad read the view controller from one place.
  mediationConfiguration_->setViewControllerProvider(internal->rootViewControllerProvider());
  // Both methods are optional on the adapter's ad, so each is asked for before it is called. A
  // missing one counts as false and leaves the counting to the SDK.
  bool handlesImpressions = mediatedAd->respondsToSelector("handlesUserImpressions") && mediatedAd->handlesUserImpressions();
  bool handlesClicks = mediatedAd->respondsToSelector("handlesUserClicks") && mediatedAd->handlesUserClicks();

  // Being a monitor is what gives ownership here. Without these three entries nothing in this
  // class would hold the adapter or its ad after the load, mediatedAd_ would go null and events
  // would stop posting.
  internal->addMonitor(tvx::sharedFrom(this));
  internal->addMonitor(adapter);
  internal->addMonitor(mediatedAd);
  internal->addMonitor(TVXMediatedNativeAdMonitor::create(internal, mediatedAd, handlesImpressions, handlesClicks));
  TVXAttachCommonMonitors(internal, nullptr, TVXAdTypeNative, render->adConfiguration, nullptr);
  auto viewVisibilityMonitor = TVXViewVisibilityMonitor::create(nullptr, internal);
  internal->addMonitor(viewVisibilityMonitor);
  internal->addMonitor(std::make_shared<TVXAdVisibilityMonitor>(internal, internal));
  auto assets = internal->assets();
  // The negated flag leaves taps to the adapter when it counts clicks itself; otherwise one tap
  // could be counted by both sides.
  internal->addMonitor(TVXNativeAdViewMonitor::create(internal, !handlesClicks, assets ? assets->mediaContent() : nullptr,
                                                      viewVisibilityMonitor, tvx::Value()));
  // An adapter that counts its own impressions gets neither monitor, so one showing is not counted
  // twice. Otherwise the setting picks one of the two: the first waits for the required assets,
  // the other takes no asset list.
  if (!handlesImpressions) {
    if (tvx::setting(tvx::settings::RTBNativeImpressionMonitor)) {
      TVXRTBNativeImpressionMonitor::addMonitorToAd(
          internal, TVXObjectForKeyIfIsKindOfClass(render->adConfiguration, TVXAdConfigKeyRTBNativeRequiredAssets, TVXClass::Dictionary),
          TVXBoolForKey(render->adConfiguration, TVXAdConfigKeyCheckNativeAssetViewability));
    } else {
      internal->addMonitor(TVXOnePixelImpressionMonitor::create(internal));
    }
  }
  // Delivered last, so the loader receives an ad whose monitors are all in place before it can be
  // shown.
  render->complete({TVXAdContentRef(internal)}, {});
}

// Null before a successful load and again once the SDK ad has been released.
TVXInternalNativeAdRef TVXRTBMediationNativeAdRenderer::internalNativeAd() const {
  std::lock_guard lock(mutex_);
  return internalNativeAd_.lock();
}

void TVXRTBMediationNativeAdRenderer::post(const char* name) {
  tvx::ObjectRef ad;
  {
    // Only the pointer is read under the lock. Observers can run inside the post and call back
    // into internalNativeAd(), which takes the same non-recursive mutex, so the lock is released
    // first.
    std::lock_guard lock(mutex_);
    ad = mediatedAd_.lock();
  }
  if (!ad) return;
  TVXNotificationCenter::sharedInstance()->postNotificationName(name, ad);
}

// Repeats are not filtered in these methods: two reportImpression calls post twice, and counting
// once is left to the listeners.
void TVXRTBMediationNativeAdRenderer::reportImpression() { post(TVXNotificationAdDidMakeMediationNetworkImpression); }
void TVXRTBMediationNativeAdRenderer::reportClick() { post(TVXNotificationMediatedNativeAdDidRecordClick); }
void TVXRTBMediationNativeAdRenderer::willPresentFullScreenView() { post(TVXNotificationMediatedNativeAdWillPresentScreen); }
void TVXRTBMediationNativeAdRenderer::willDismissFullScreenView() { post(TVXNotificationMediatedNativeAdWillDismissScreen); }
void TVXRTBMediationNativeAdRenderer::didDismissFullScreenView() { post(TVXNotificationMediatedNativeAdDidDismissScreen); }
// Posts the same name as didDismissFullScreenView, so listeners cannot tell the two apart, and a
// failure reported after a dismissal posts it a second time.
void TVXRTBMediationNativeAdRenderer::didFailToPresentWithError(const tvx::ErrorRef&) {
  post(TVXNotificationMediatedNativeAdDidDismissScreen);
}
void TVXRTBMediationNativeAdRenderer::didPlayVideo() { post(TVXNotificationMediatedNativeAdDidPlayVideo); }
void TVXRTBMediationNativeAdRenderer::didPauseVideo() { post(TVXNotificationMediatedNativeAdDidPauseVideo); }
void TVXRTBMediationNativeAdRenderer::didEndVideo() { post(TVXNotificationMediatedNativeAdDidEndVideoPlayback); }
void TVXRTBMediationNativeAdRenderer::didMuteVideo() { post(TVXNotificationMediatedNativeAdDidMuteVideo); }
void TVXRTBMediationNativeAdRenderer::didUnmuteVideo() { post(TVXNotificationMediatedNativeAdDidUnmuteVideo); }
