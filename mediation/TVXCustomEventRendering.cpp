/*
 * Makes the custom event that a configuration names and starts its ad request on behalf of the
 * format renderers. A render stores its transaction, configuration and completion, then a
 * main-queue turn builds the set-up, has the subclass adopt the event and calls its request. A
 * failed lookup, a refused event or a throwing request ends in the subclass's failLoad. The stored
 * transaction also supplies the targeting of the event's request and the context of the error
 * events.
 */
#include "mediation/TVXCustomEventRendering.h"

#include <exception>

#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "mediation/TVXMediatedAdRenderer.h"
#include "mediation/TVXMediationClassLookup.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

// A missing key and a value of another type both give nullopt, so the custom event can tell an
// absent parameter from an empty one.
std::optional<std::string> stringForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

}  // namespace

std::shared_ptr<TVXTargeting> TVXTargetingOfTransaction(const TVXServerTransactionRef& transaction) {
  return transaction && transaction->serverRequest() ? transaction->serverRequest()->targeting() : nullptr;
}

TVXEventContextRef TVXRequestContextOfTransaction(const TVXServerTransactionRef& transaction) {
  return transaction && transaction->serverRequest() ? transaction->serverRequest()->context() : nullptr;
}

TVXCustomEventSetUp TVXMakeCustomEvent(const tvx::Value& adConfiguration, const TVXServerTransactionRef& transaction,
                                       const char* protocolName, const char* replacement) {
  TVX_CHECK_MAIN_THREAD();
  TVXCustomEventSetUp setUp;
  tvx::ErrorRef error;
  TVXAdapterClassRef cls = TVXCustomEventClassWithProtocolFromAdConfiguration(adConfiguration, protocolName, &error);
  if (cls) setUp.customEvent = tvx::ClassRegistry::shared().create(cls->className());
  // Covers both a failed lookup, which leaves cls null, and a class whose creation gave nothing.
  // Past this point cls is not null.
  if (!setUp.customEvent) {
    setUp.error = error ? error : TVXErrorWithRequestCodeAndDescription(8);
    return setUp;
  }
  setUp.className = cls->className();
  tvx::consoleLog("<Tavrix> " + setUp.className + " is utilizing the deprecated " + protocolName + " protocol. Use " +
                  replacement + " and TVXMediationAdapter instead.");
  tvx::Value data = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "data", TVXClass::Dictionary);
  setUp.parameter = stringForKey(data, TVXCustomEventParametersServer);
  setUp.label = stringForKey(data, "label");
  setUp.request = std::make_shared<TVXCustomEventRequest>(TVXTargetingOfTransaction(transaction), setUp.label);
  return setUp;
}

void TVXCustomEventRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                         const tvx::Value& adConfiguration,
                                                         TVXAdRenderingCompletionHandler completionHandler) {
  // A custom event that never answers leaves the render to its time-out.
  completion_ = std::move(completionHandler.allowDropping());
  transaction_ = serverTransaction;
  adConfiguration_ = adConfiguration;
  metadata_ = std::make_shared<TVXAdRenderingMetadata>(std::string(TVXCustomEventAdNetworkClassName));
  // The queued block holds a strong reference, so the renderer lives at least until its main-queue
  // turn, even if the caller drops it.
  auto self = std::static_pointer_cast<TVXCustomEventRenderer>(shared_from_this());
  tvx::DispatchQueue::main()->async([self] { self->startOnMainQueue(); });
}

void TVXCustomEventRenderer::startOnMainQueue() {
  TVX_CHECK_MAIN_THREAD();
  // A render cancelled before its turn makes no custom event and prints no notice; its completion
  // is not called here.
  if (cancelled()) return;
  TVXCustomEventSetUp setUp = TVXMakeCustomEvent(adConfiguration_, transaction_, protocolName_, replacement_);
  // An event the subclass refuses comes with no set-up error, so request error 8 stands in.
  if (!setUp.customEvent || !adoptCustomEvent(setUp.customEvent)) {
    failLoad(setUp.error ? setUp.error : TVXErrorWithRequestCodeAndDescription(8));
    return;
  }
  // Set before requestAd, because a custom event may call back or throw inside its request and the
  // error events name this class.
  customEventClassName_ = setUp.className;
  try {
    requestAd(setUp);
  } catch (const std::exception& exception) {
    TVXPostErrorEvent(requestContext(), "Custom event %@ threw: %@", customEventClassName_, exception.what());
    failLoad(TVXMediationErrorOrDefault(nullptr));
  } catch (...) {
    TVXPostErrorEvent(requestContext(), "Custom event %@ threw.", customEventClassName_);
    failLoad(TVXMediationErrorOrDefault(nullptr));
  }
}

void TVXCustomEventRenderer::postDeprecatedCallback(const char* function) const {
  TVXPostErrorEvent(requestContext(), "Custom event %@ is using deprecated API %s", customEventClassName_, function);
}
