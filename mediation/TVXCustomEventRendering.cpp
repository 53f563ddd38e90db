#include "mediation/TVXCustomEventRendering.h"

#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "mediation/TVXMediationClassLookup.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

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
