/*
 * Chooses the registered class that will serve a mediated ad, working from the names in the ad
 * configuration, and says why when none fits. The adapter lookup goes through the names in
 * configuration order and tests each class found against a map of interfaces, while the
 * custom-event lookup has one name and one interface to test. Both end in null on failure and hand
 * their reason to one helper, so the error and the console line carry the same text. Nothing is
 * remembered between calls.
 */
#include "mediation/TVXMediationClassLookup.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "platform/foundation/Console.h"

namespace {

// Without an error slot the console stays silent too, so a caller can probe for a class without
// leaving a trace.
void reportLookupFailure(tvx::ErrorRef* error, const std::string& message) {
  if (!error || message.empty()) return;
  *error = TVXErrorWithRequestCodeAndDescription(8, message);
  tvx::consoleLog("<Tavrix> " + message);
}

}  // namespace

TVXAdapterClassRef TVXAdapterClassFromAdConfiguration(const tvx::Value& adConfiguration, tvx::ErrorRef* error,
                                                      const TVXProtocolToSelectorMap& protocolToSelector) {
  tvx::Value adapters = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "adapters", TVXClass::Array);
  std::vector<std::string> names;
  for (const tvx::Value& name : adapters.arrayValue()) {
    // Entries that are not strings are dropped here and so are missing from the not-found message
    // as well.
    if (name.isString()) names.push_back(name.stringValue());
  }
  std::string message;
  bool someClassExists = false;
  for (const std::string& name : names) {
    TVXAdapterClassRef cls = TVXAdapterClassForName(name);
    if (!cls) continue;
    // Separates the two kinds of failure: once one name resolves, the old-API message stands even
    // if other names are unknown.
    someClassExists = true;
    for (const auto& [protocol, selector] : protocolToSelector) {
      // The hand-over happens only when the class's own instances lack the operation. A main class
      // that is not registered leaves cls as it was.
      if (cls->respondsToSelector("mainAdapterClass") && !cls->instancesRespondToSelector(selector)) {
        if (TVXAdapterClassRef main = TVXAdapterClassForName(cls->mainAdapterClass())) cls = main;
      }
      if (TVXClassConformsToProtocol(cls, protocol) && cls->instancesRespondToSelector(selector)) return cls;
      // Each miss overwrites the last, so the final one is reported, under the configured name and
      // not that of a main class.
      message = tvx::formatString("Ad network adapter %@ implements an old API. Please update the adapter.", name);
    }
  }
  if (!someClassExists) {
    std::string joined;
    // Names A and B give "A, B"; with no names the list is empty.
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    message = tvx::formatString(
        "Cannot find an ad network adapter with the name(s): %@. Remember to link all required ad network adapters "
        "and their SDKs, and to register each adapter class with the class registry.",
        joined);
  }
  reportLookupFailure(error, message);
  return nullptr;
}

std::optional<std::string> TVXAdNetworkClassNameFromAdapterClass(const TVXAdapterClassRef& cls,
                                                                 const tvx::Value& adConfiguration) {
  if (cls && !cls->className().empty()) return cls->className();
  tvx::Value adapters = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "adapters", TVXClass::Array);
  // Only the first entry counts: if it is not a string the result is nullopt, whatever follows it.
  if (adapters.arrayValue().empty() || !adapters.arrayValue().front().isString()) return std::nullopt;
  return adapters.arrayValue().front().stringValue();
}

TVXAdapterClassRef TVXCustomEventClassWithProtocolFromAdConfiguration(const tvx::Value& adConfiguration,
                                                                      std::string_view protocolName,
                                                                      tvx::ErrorRef* error) {
  tvx::Value data = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "data", TVXClass::Dictionary);
  std::string className = TVXObjectForKeyIfIsKindOfClass(data, "class_name", TVXClass::String).stringValue();
  TVXAdapterClassRef cls = TVXAdapterClassForName(className);
  if (cls && TVXClassConformsToProtocol(cls, protocolName)) return cls;
  if (cls) {
    reportLookupFailure(error, tvx::formatString("Custom Event class %@ does not conform to the %@ protocol.",
                                                 className, std::string(protocolName)));
  } else {
    reportLookupFailure(error, tvx::formatString("Cannot find Custom Event class named %@.", className));
  }
  return nullptr;
}
