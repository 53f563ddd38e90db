#include "mediation/TVXMainQueueStep.h"
#include "mediation/TVXMediatedAdRenderer.h"

#include <exception>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "TavrixMobileAds/TVXRequestConfiguration.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Dispatch.h"
#include "signals/TVXDeviceAudioSignals.h"

namespace {

std::optional<int64_t> tagValue(std::optional<bool> tag) {
  if (!tag) return std::nullopt;
  return *tag ? 1 : 0;
}

}  // namespace

tvx::ErrorRef TVXMediationErrorOrDefault(const tvx::ErrorRef& error) {
  return error ? error : TVXErrorWithInternalCodeAndDescription(1, std::string("Mediation error."));
}

std::string TVXMediationObjectDescription(const tvx::Object* object) { return object ? object->description() : "nil"; }

TVXMediatedAdRenderer::~TVXMediatedAdRenderer() {
  if (adapter_) adapter_->stopBeingDelegate();
}

void TVXMediatedAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef&, const tvx::Value&,
                                                        TVXAdRenderingCompletionHandler completionHandler) {
  completionHandler.allowDropping();
}

void TVXMediatedAdRenderer::invalidateAndCancel() { cancelled_.store(true); }

std::shared_ptr<TVXTargeting> TVXMediatedAdRenderer::targeting() const {
  return transaction_ && transaction_->serverRequest() ? transaction_->serverRequest()->targeting() : nullptr;
}

TVXEventContextRef TVXMediatedAdRenderer::requestContext() const {
  return transaction_ && transaction_->serverRequest() ? transaction_->serverRequest()->context() : nullptr;
}

void TVXMediatedAdRenderer::startRender(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                        const std::string& loadSelector, std::function<void(TVXMAdNetworkAdapter&)> load,
                                        std::function<void(const tvx::ErrorRef&)> fail) {
  transaction_ = serverTransaction;
  adConfiguration_ = adConfiguration;
  tvx::ErrorRef lookupError;
  adapterClass_ = TVXAdapterClassFromAdConfiguration(adConfiguration, &lookupError, {{"TVXMAdNetworkAdapter", loadSelector}});
  metadata_ = std::make_shared<TVXAdRenderingMetadata>(TVXAdNetworkClassNameFromAdapterClass(adapterClass_, adConfiguration));
  auto adapterClass = adapterClass_;
  onMainQueue([adapterClass, lookupError, load, fail](TVXMediatedAdRenderer& self) {
    if (self.cancelled()) return;
    std::shared_ptr<TVXMAdNetworkAdapter> adapter;
    if (adapterClass) {
      adapter = tvx::ClassRegistry::shared().createAs<TVXMAdNetworkAdapter>(adapterClass->className());
    }
    if (!adapter) {
      fail(lookupError ? lookupError : TVXErrorWithRequestCodeAndDescription(8));
      return;
    }
    self.adapter_ = adapter;
    try {
      std::shared_ptr<TVXMAdNetworkConnector> connector =
          std::static_pointer_cast<TVXMediatedAdRenderer>(self.shared_from_this());
      adapter->initWithTVXMAdNetworkConnector(connector);
      load(*adapter);
    } catch (const std::exception& exception) {
      TVXPostErrorEvent(self.requestContext(), "Mediation adapter %@ threw: %@", adapterClass->className(), exception.what());
      fail(TVXMediationErrorOrDefault(nullptr));
    } catch (...) {
      TVXPostErrorEvent(self.requestContext(), "Mediation adapter %@ threw.", adapterClass->className());
      fail(TVXMediationErrorOrDefault(nullptr));
    }
  });
}

void TVXMediatedAdRenderer::onMainQueue(std::function<void(TVXMediatedAdRenderer&)> step) {
  TVXRunStepOnMainQueue(std::static_pointer_cast<TVXMediatedAdRenderer>(shared_from_this()), std::move(step));
}

std::optional<std::string> TVXMediatedAdRenderer::publisherId() {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(tvx::Value(credentials()), "pubid", TVXClass::String);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

tvx::Dictionary TVXMediatedAdRenderer::credentials() {
  tvx::Value data = TVXObjectForKeyIfIsKindOfClass(adConfiguration_, "data", TVXClass::Dictionary);
  return data.isDictionary() ? data.dictionaryValue() : tvx::Dictionary();
}

bool TVXMediatedAdRenderer::testMode() { return TVXBoolForKey(adConfiguration_, "test_mode_enabled"); }

std::shared_ptr<TVXAdNetworkExtras> TVXMediatedAdRenderer::networkExtras() {
  auto target = targeting();
  return target ? target->networkExtrasForAdapterClass(adapterClass_) : nullptr;
}

std::optional<int64_t> TVXMediatedAdRenderer::childDirectedTreatment() {
  return tagValue(TVXMobileAds::sharedInstance()->requestConfiguration()->tagForChildDirectedTreatment());
}

std::optional<std::string> TVXMediatedAdRenderer::maxAdContentRating() {
  std::string serverRating = tvx::setting(tvx::settings::MaxAdContentRating);
  if (!serverRating.empty()) return serverRating;
  return TVXMobileAds::sharedInstance()->requestConfiguration()->maxAdContentRating();
}

std::optional<int64_t> TVXMediatedAdRenderer::underAgeOfConsent() {
  return tagValue(TVXMobileAds::sharedInstance()->requestConfiguration()->tagForUnderAgeOfConsent());
}

std::vector<std::string> TVXMediatedAdRenderer::userKeywords() {
  auto target = targeting();
  return target && target->keywords() ? *target->keywords() : std::vector<std::string>();
}

float TVXMediatedAdRenderer::adVolume() {
  return TVXClampedFloat(TVXMobileAds::sharedInstance()->applicationVolume(), 0, 1);
}

bool TVXMediatedAdRenderer::adMuted() { return TVXMobileAds::sharedInstance()->applicationMuted(); }

void TVXMediatedAdRenderer::postMisdirectedCallback(TVXMAdNetworkAdapter* adapter, const char* format) {
  TVXPostErrorEvent(requestContext(), format, TVXMediationObjectDescription(adapter), rendererClassName());
}

void TVXMediatedAdRenderer::postDeprecatedCallback(TVXMAdNetworkAdapter* adapter, const char* function) {
  TVXPostErrorEvent(requestContext(), "Mediation adapter %@ is using deprecated API %s",
                    adapterClass_ ? adapterClass_->className() : TVXMediationObjectDescription(adapter), function);
}

namespace {
constexpr char kInterstitialCallback[] = "Adapter calling interstitial callback. Adapter: %@, Renderer: %@.";
constexpr char kNativeCallback[] = "Adapter calling native callback. Adapter: %@, Renderer: %@.";
constexpr char kBannerCallback[] = "Adapter calling banner callback. Adapter: %@, Renderer: %@.";
}  // namespace

void TVXMediatedAdRenderer::adapterDidFailAd(TVXMAdNetworkAdapter*, tvx::ErrorRef) {}
void TVXMediatedAdRenderer::adapterDidReceiveAdView(TVXMAdNetworkAdapter* adapter, std::shared_ptr<tvx::View>) {
  postMisdirectedCallback(adapter, kBannerCallback);
}
void TVXMediatedAdRenderer::adapterDidReceiveInterstitial(TVXMAdNetworkAdapter* adapter) {
  postMisdirectedCallback(adapter, kInterstitialCallback);
}
void TVXMediatedAdRenderer::adapterDidReceiveMediatedUnifiedNativeAd(TVXMAdNetworkAdapter* adapter,
                                                                     std::shared_ptr<TVXMediatedUnifiedNativeAd>) {
  postMisdirectedCallback(adapter, kNativeCallback);
}
void TVXMediatedAdRenderer::adapterDidGetAdClick(TVXMAdNetworkAdapter* adapter) {
  postMisdirectedCallback(adapter, "Adapter calling didGetAdClick. Adapter : %@, Renderer: %@");
}
void TVXMediatedAdRenderer::adapterWillPresentFullScreenModal(TVXMAdNetworkAdapter* adapter) {
  postMisdirectedCallback(adapter, kBannerCallback);
}
void TVXMediatedAdRenderer::adapterWillDismissFullScreenModal(TVXMAdNetworkAdapter* adapter) {
  postMisdirectedCallback(adapter, kBannerCallback);
}
void TVXMediatedAdRenderer::adapterDidDismissFullScreenModal(TVXMAdNetworkAdapter* adapter) {
  postMisdirectedCallback(adapter, kBannerCallback);
}
void TVXMediatedAdRenderer::adapterWillPresentInterstitial(TVXMAdNetworkAdapter* adapter) {
  postMisdirectedCallback(adapter, kInterstitialCallback);
}
void TVXMediatedAdRenderer::adapterWillDismissInterstitial(TVXMAdNetworkAdapter* adapter) {
  postMisdirectedCallback(adapter, kInterstitialCallback);
}
void TVXMediatedAdRenderer::adapterDidDismissInterstitial(TVXMAdNetworkAdapter* adapter) {
  postMisdirectedCallback(adapter, kInterstitialCallback);
}
void TVXMediatedAdRenderer::adapterWillLeaveApplication(TVXMAdNetworkAdapter* adapter) {
  postMisdirectedCallback(adapter, "Adapter calling willLeaveApplication. Adapter : %@, Renderer: %@");
}

void TVXMediatedAdRenderer::adapterDidReceiveInterstitialObject(TVXMAdNetworkAdapter* adapter, tvx::ObjectRef) {
  postDeprecatedCallback(adapter, "-[TVXMediatedAdRenderer adapter:didReceiveInterstitial:]");
  adapterDidReceiveInterstitial(adapter);
}
void TVXMediatedAdRenderer::adapterDidFailInterstitial(TVXMAdNetworkAdapter* adapter, tvx::ErrorRef error) {
  postDeprecatedCallback(adapter, "-[TVXMediatedAdRenderer adapter:didFailInterstitial:]");
  adapterDidFailAd(adapter, std::move(error));
}
void TVXMediatedAdRenderer::adapterClickDidOccurInBanner(TVXMAdNetworkAdapter* adapter, std::shared_ptr<tvx::View>) {
  postDeprecatedCallback(adapter, "-[TVXMediatedAdRenderer adapter:clickDidOccurInBanner:]");
  adapterDidGetAdClick(adapter);
}

TVXAdapterClassRef TVXMediatedAdRenderer::mainAdapterClass() {
  TVXPostErrorEvent(requestContext(), "Must never be called. Placeholder.");
  return nullptr;
}
