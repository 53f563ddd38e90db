/*
 * Renders several native ads from one configuration and reports them together. The native ad
 * context first runs the ad JSON through its script, which returns an array of ad configurations,
 * and each of these goes to its own renderer. Results land in slots by index, so their order does
 * not depend on which sub-render ends first. A dispatch group tracks the sub-renders, and when it
 * empties the slots are sorted into ads and errors for a single completion. The state sits in a
 * shared Render object that the callbacks keep alive.
 */
#include "native_ads/TVXInlineMultipleNativeAdsRenderer.h"

#include <atomic>
#include <vector>

#include "core/TVXAdConfigurationHelpers.h"
#include "core/TVXDeveloperToolsSeam.h"
#include "core/TVXRenderPipeline.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdContext.h"
#include "native_ads/TVXNativeAdFeatures.h"
#include "platform/foundation/Dispatch.h"

namespace {

const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXInlineMultipleNativeAdsRenderer>("TVXInlineMultipleNativeAdsRenderer"));

constexpr char kAdNetworkClassName[] = "TVXMAdapterTavrixMorvikAds";

}  // namespace

// One render: the results by the ads' index, written on `queue`, and the sub-renders in flight.
struct TVXInlineMultipleNativeAdsRenderer::Render {
  using Result = std::variant<std::monostate, TVXAdContentRef, tvx::ErrorRef>;

  TVXServerTransactionRef transaction;
  TVXAdRenderingCompletionHandler completion;
  TVXAdRenderingMetadataRef metadata;
  TVXEventContextRef requestContext;
  // Used both for an element that has no renderer and for a response with fewer ads than were
  // asked for.
  tvx::ErrorRef noFillError;
  int64_t maxNumberOfAds = 1;
  // In milliseconds; 0 means that there is no time-out to pass down.
  double renderTimeoutMs = 0;
  tvx::DispatchQueueRef queue = tvx::DispatchQueue::create("com.tavrix.morvik.native-renderer.multiple");
  tvx::DispatchGroup renderingGroup;
  // A slot still at monostate when gathered had no usable report and becomes an error.
  std::vector<Result> renderingResults;
  // Atomic because the cancelling call and the completion may be on different threads.
  std::atomic<bool> cancelled{false};

  // After a cancel the outcome is dropped and the handler is not called.
  void complete(std::vector<TVXAdContentRef> ads, std::vector<tvx::ErrorRef> errors) {
    if (cancelled.load()) return;
    completion(ads, errors, metadata);
  }
  void gather();
};

// Runs once the group is empty, so the slots are no longer being written. Ads and errors each keep
// index order, with the no-fill error last. For example, with a maximum of 3 and two slots holding
// an ad and an error, the completion gets one ad and two errors.
void TVXInlineMultipleNativeAdsRenderer::Render::gather() {
  std::vector<TVXAdContentRef> ads;
  std::vector<tvx::ErrorRef> errors;
  for (const auto& result : renderingResults) {
    // Ad content of another class fails the cast and ends up in the last branch as an invalid
    // result, as do an empty slot and a null error pointer.
    if (const auto* ad = std::get_if<TVXAdContentRef>(&result); ad && std::dynamic_pointer_cast<TVXInternalNativeAd>(*ad)) {
      ads.push_back(*ad);
    } else if (const auto* error = std::get_if<tvx::ErrorRef>(&result); error && *error) {
      errors.push_back(*error);
    } else {
      const auto* other = std::get_if<TVXAdContentRef>(&result);
      TVXPostErrorEvent(requestContext, "Invalid ad rendering result: %@",
                        other && *other ? tvx::Value(std::static_pointer_cast<tvx::Object>(*other)) : tvx::Value());
      errors.push_back(TVXErrorWithInternalCodeAndDescription(22, std::string()));
    }
  }
  // The number of slots is compared, not the number of ads, so an ad that failed to render does
  // not add a no-fill error on top of its own. An empty array with the default maximum of 1 gives
  // exactly this error. The cast keeps the comparison signed.
  if (static_cast<int64_t>(renderingResults.size()) < maxNumberOfAds) errors.push_back(noFillError);
  complete(std::move(ads), std::move(errors));
}

void TVXInlineMultipleNativeAdsRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                     const tvx::Value& adConfiguration,
                                                                     TVXAdRenderingCompletionHandler completionHandler) {
  auto render = std::make_shared<Render>();
  // Kept so that invalidateAndCancel can reach the render in progress.
  render_ = render;
  render->transaction = serverTransaction;
  render->completion = std::move(completionHandler.allowDropping());
  render->metadata = std::make_shared<TVXAdRenderingMetadata>(std::string(kAdNetworkClassName));
  auto serverRequest = serverTransaction ? serverTransaction->serverRequest() : nullptr;
  render->requestContext = serverRequest ? serverRequest->context() : nullptr;
  tvx::Value nativeOptions = TVXNativeAdFeatures::nativeOptionsOfAdConfiguration(adConfiguration);
  render->maxNumberOfAds = TVXIntegerForKeyWithDefaultValue(nativeOptions, "max_num_ads", 1);
  render->renderTimeoutMs = adConfiguration["render_timeout_ms"].doubleValue(0);
  // A missing or mistyped level gives null, which is later passed to the script as nullopt.
  tvx::Value adJSON = TVXObjectForKeyIfIsKindOfClass(TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyAd, TVXClass::Dictionary),
                                                     "ad_json", TVXClass::Dictionary);
  tvx::Value common = serverTransaction && serverTransaction->serverResponse()
                          ? tvx::Value(serverTransaction->serverResponse()->common())
                          : tvx::Value(tvx::Dictionary());
  // The error is taken from the response's common settings if they yield one, otherwise it is the
  // general request error with code 1.
  render->noFillError = TVXErrorForCommonConfiguration(common);
  if (!render->noFillError) render->noFillError = TVXErrorWithRequestCodeAndDescription(1);

  // Captures the render and not the renderer, so the work can go on without the renderer object.
  // Both ways of loading the context below use it.
  auto loaded = [render, adJSON](const TVXNativeAdContextRef& context, const tvx::ErrorRef& error) {
    if (!context) {
      TVXPostErrorEvent(render->requestContext, "Failed to load native ad context. Error: %@",
                        error ? tvx::Value(error->localizedDescription()) : tvx::Value());
      render->complete({}, {TVXErrorWithInternalCodeAndDescription(5, error ? std::optional(error->localizedDescription()) : std::nullopt)});
      return;
    }
    context->preprocessNativeAdDictionary(adJSON.isNull() ? std::nullopt : std::optional(adJSON), [render, context](const tvx::Value& result,
                                                                                                                  const tvx::ErrorRef& error) {
      if (result.isNull()) {
        render->complete({}, {TVXErrorWithInternalCodeAndDescription(
                                 3, error ? error->localizedDescription() : std::string("JavaScript function completed but failed."))});
        return;
      }
      tvx::Value ads = TVXObjectForKeyIfIsKindOfClass(TVXObjectForKeyIfIsKindOfClass(result, "json", TVXClass::Dictionary), "ads",
                                                      TVXClass::Array);
      // A result without an "ads" array counts as zero elements: the loop is skipped and the
      // render still completes through gather.
      const tvx::Array elements = ads.isArray() ? ads.arrayValue() : tvx::Array();
      // Done synchronously so that the slots exist before the loop queues any write by index.
      render->queue->sync([&] { render->renderingResults.assign(elements.size(), Render::Result()); });
      // This entry belongs to the loop itself and is given back after it, so the group cannot
      // become empty while sub-renders are still being started.
      render->renderingGroup.enter();
      for (size_t i = 0; i < elements.size(); ++i) {
        tvx::Value element = elements[i];
        // A sub-render without a time-out of its own takes the outer configuration's.
        if (element.isDictionary() && !(element["render_timeout_ms"].doubleValue(0) > 0) && render->renderTimeoutMs > 0) {
          element.set("render_timeout_ms", render->renderTimeoutMs);
        }
        TVXAdRendererClassRef rendererClass;
        // Without a renderers array no class is looked up, and the element falls through to the
        // no-fill error.
        if (element.isDictionary() && element[TVXAdConfigKeyRenderers].isArray()) {
          rendererClass = TVXRendererClassFromAdConfiguration(element);
        }
        if (!rendererClass) {
          // This path takes no group entry; its write is queued before the notify block is
          // registered for the same queue.
          render->queue->async([render, i] { render->renderingResults[i] = render->noFillError; });
          continue;
        }
        render->renderingGroup.enter();
        // Each sub-render runs under its configuration's render time-out; its report counts once.
        auto honoured = std::make_shared<std::atomic<bool>>(false);
        TVXRenderResultForAdConfiguration(rendererClass, render->transaction, element,
                                          [render, i, element, honoured](const TVXAdRenderResultRef& result) {
                                            // The exchange returns the old value, so the first
                                            // report sees false and goes on, and a later one sees
                                            // true and stops. A second pass would leave the group
                                            // once too often.
                                            if (honoured->exchange(true)) return;
                                            if (auto ping = tvx::developerToolsServices().pingDebugSignals) {
                                              ping(element, render->requestContext);
                                            }
                                            render->queue->async([render, i, result] {
                                              if (result && !result->errors().empty()) render->renderingResults[i] = result->errors().front();
                                              // Written after the error, so when a result has
                                              // both, the ad wins. The first ad and the first
                                              // error are the ones considered, and a null result
                                              // leaves the slot empty.
                                              if (result && !result->ads().empty()) render->renderingResults[i] = result->ads().front();
                                              // Leaving comes after the write in the same block,
                                              // so an empty group means that the result is stored.
                                              render->renderingGroup.leave();
                                            });
                                          });
      }
      render->renderingGroup.leave();
      render->renderingGroup.notify(render->queue, [render] {
        // Gathering moves to a global queue, so the caller's completion does not run on the queue
        // that guards the slots.
        tvx::DispatchQueue::global()->async([render] { render->gather(); });
      });
    });
  };
  // The setting decides whether the script runs in a shared context or in one loaded for this
  // render.
  if (tvx::setting(tvx::settings::NativeJSEnablePreprocessingSingleton)) {
    TVXNativeAdContext::loadSharedInstanceWithEventContext(render->requestContext, std::string(), loaded);
  } else {
    TVXNativeAdContext::loadWithEventContext(render->requestContext, loaded);
  }
}

// Sets a flag and stops nothing: sub-renders under way run to their end, and their outcome is then
// dropped. Before the first render there is nothing to mark.
void TVXInlineMultipleNativeAdsRenderer::invalidateAndCancel() {
  if (render_) render_->cancelled.store(true);
}
