/*
 * Holds the render state and event handling that a subclass builds on, plus free helpers for
 * finding and calling an adapter. A render first stores its inputs, then a loaded ad is attached
 * with loadAd, and from then on the adapter's events are turned into notifications about that ad.
 * The ad is held weakly behind a mutex, because events can arrive on other threads than the one
 * that loaded it.
 */
#include "mediation/TVXRTBMediationRenderer.h"

#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "measurement/TVXClickProtection.h"
#include "mediation/TVXMediationClassLookup.h"
#include "mediation/TVXRTBFullScreenImpressionMonitor.h"
#include "platform/foundation/ClassRegistry.h"
#include "web/TVXOpenActionMonitor.h"

void TVXRTBMediationRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                          const tvx::Value& adConfiguration,
                                                          TVXAdRenderingCompletionHandler completionHandler) {
  transaction_ = serverTransaction;
  adConfiguration_ = adConfiguration;
  // A render the pipeline gave up on may never hear from its adapter.
  renderCompletionHandler_ = std::move(completionHandler.allowDropping());
  // Both the transaction and its request may be null; the ad's context is then created with a null
  // parent.
  TVXEventContextRef parent =
      serverTransaction && serverTransaction->serverRequest() ? serverTransaction->serverRequest()->context() : nullptr;
  context_ = TVXEventContext::createWithParent(parent, std::string("ad"));
}

void TVXRTBMediationRenderer::complete(const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
                                       const TVXAdRenderingMetadataRef& metadata) {
  renderCompletionHandler_(ads, errors, metadata);
}

void TVXRTBMediationRenderer::loadAd(const std::shared_ptr<TVXAdContent>& ad) {
  if (!ad) return;
  {
    // The lock covers only the assignment. The mutex is not recursive, so a monitor calling
    // adContent() from within addMonitor would deadlock if it were still held.
    std::lock_guard lock(mutex_);
    adContent_ = ad;
  }
  ad->addMonitor(TVXIntermission::createWithAd(ad));
  ad->addMonitor(tvx::sharedFrom(this));
}

std::shared_ptr<TVXAdContent> TVXRTBMediationRenderer::adContent() const {
  std::lock_guard lock(mutex_);
  return adContent_.lock();
}

void TVXRTBMediationRenderer::willPresentFullScreenView() {
  TVXPostNotificationFromMainQueue(TVXNotificationAdWillPresent, adContent());
}

void TVXRTBMediationRenderer::willDismissFullScreenView() {
  TVXPostNotificationFromMainQueue(TVXNotificationPresenterWillDismiss, adContent());
}

void TVXRTBMediationRenderer::didDismissFullScreenView() {
  TVXPostNotificationFromMainQueue(TVXNotificationPresenterDidDismiss, adContent());
}

void TVXRTBMediationRenderer::pingClickURLsWithoutDelegateCallbackOnce() {
  // The exchange returns the old value, so of two racing clicks just one sees false and posts.
  // Nothing here resets the flag, so the limit is per renderer, not per ad.
  if (clickEventReceived_.exchange(true)) return;
  TVXNotificationCenter::sharedInstance()->postNotificationName(
      TVXNotificationAdDidClick, adContent(), tvx::Value(tvx::Dictionary{{TVXNotificationUserInfoKeySkipClickDelegateCallback, true}}));
}

void TVXRTBMediationRenderer::reportImpression() {
  TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationAdDidMakeMediationNetworkImpression, adContent());
}

void TVXRTBMediationRenderer::reportClick() {
  // Posted for every click, unlike the call below: two clicks give two of these but one
  // TVXNotificationAdDidClick, whose skip flag keeps the app callback from running twice.
  TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationAdShouldCallClickDelegate, adContent());
  pingClickURLsWithoutDelegateCallbackOnce();
}

void TVXRTBMediationRenderer::didFailToPresentWithError(tvx::ErrorRef /*error*/) {}

namespace tvx {

MediationAdapterLookup lookUpMediationAdapter(const tvx::Value& adConfiguration, const std::string& loadSelector) {
  MediationAdapterLookup lookup;
  lookup.adapterClass = TVXAdapterClassFromAdConfiguration(adConfiguration, &lookup.error, {{"TVXMediationAdapter", loadSelector}});
  // Built even when no class was found, so a failed lookup still has metadata to report.
  lookup.metadata =
      std::make_shared<TVXAdRenderingMetadata>(TVXAdNetworkClassNameFromAdapterClass(lookup.adapterClass, adConfiguration));
  return lookup;
}

std::shared_ptr<TVXMediationAdapter> mediationAdapterForClass(const TVXServerTransactionRef& transaction,
                                                              const TVXAdapterClassRef& adapterClass) {
  if (!adapterClass) return nullptr;
  if (transaction && transaction->serverRequest()) {
    // Kept in a named local because the iterator below points into it and is compared with its
    // end.
    auto adapters = transaction->serverRequest()->RTBAdapters();
    auto entry = adapters.find(adapterClass->className());
    if (entry != adapters.end()) {
      // An entry of another adapter type fails the cast and falls through to a new instance.
      if (auto adapter = std::dynamic_pointer_cast<TVXMediationAdapter>(entry->second)) return adapter;
    }
  }
  return tvx::ClassRegistry::shared().createAs<TVXMediationAdapter>(adapterClass->className());
}

tvx::ErrorRef adapterNotFoundError(const tvx::ErrorRef& lookupError) {
  return lookupError ? lookupError : TVXErrorWithRequestCodeAndDescription(8);
}

tvx::ErrorRef callAdapter(const std::function<void()>& call) {
  // Catches just what is thrown during the call itself; an adapter that fails later, from its own
  // callback, is not covered. The exception's details are dropped.
  try {
    call();
  } catch (...) {
    return TVXErrorWithInternalCodeAndDescription(1, std::string("Mediation error."));
  }
  return nullptr;
}

}  // namespace tvx
