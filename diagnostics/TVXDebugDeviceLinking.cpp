/*
 * Builds and sends the requests of the debug features: a link-status query, a ping carrying debug
 * signals, and a POST of a bad ad's header text. Each sender reads its endpoint address from the
 * settings, turns it into a URL or request, and hands that to the URL session or the pinger. A
 * static initialiser hooks the first two into the start-up and developer-tools services, so those
 * callers reach them without including this code. The stored device identifier is the shared
 * state: the functions that write it hold one mutex, while the plain read takes no lock.
 */
#include "diagnostics/TVXDebugDeviceLinking.h"

#include <mutex>

#include "core/TVXApplication.h"
#include "core/TVXDeveloperToolsSeam.h"
#include "core/TVXServerRequest.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "foundation/TVXURLSession.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/UUID.h"
#include "settings/TVXSQLStorage.h"

namespace {

// Makes and stores the identifier together with the check that needs one, so that two callers
// never store two.
std::mutex& identifierMutex() {
  // A function-local static is built on first use, and C++ makes that first use thread-safe.
  static std::mutex mutex;
  return mutex;
}

// Fails with internal error 22 carrying `message`, after the error event.
bool fail(const std::string& message, tvx::ErrorRef* error, const std::string& eventMessage = std::string()) {
  // The event is posted even when the caller passes no error pointer. `eventMessage` lets the
  // event carry more detail than the error does.
  TVXPostErrorEventMessage(nullptr, eventMessage.empty() ? message : eventMessage);
  if (error) *error = TVXErrorWithInternalCodeAndDescription(22, message);
  return false;
}

// A value of another type counts as absent, so the number 1 is not read as the string "1".
std::optional<std::string> stringForKey(const tvx::Value& dictionary, const char* key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (!value) return std::nullopt;
  return value.stringValue();
}

// The start-up stage re-validates a linked device through this, and the render pipeline sends
// the debug signals through the developer tools' services.
const bool kInstalled = [] {
  // The lambda runs while this file's globals are initialised. The bool exists only to give that
  // run something to initialise.
  tvx::installDeveloperToolsServices([](tvx::DeveloperToolsServices& services) {
    services.pingDebugSignals = TVXPingDebugSignalsForAdConfiguration;
  });
  tvx::installStartupServices([](tvx::StartupServices& services) {
    services.validateLinkedDevice = [](const std::string& adUnitID, std::function<void(std::optional<bool>)> completion) {
      // Start-up passes a plain string in which "" means no ad unit, while the validator expects
      // nullopt for that.
      std::optional<std::string> unit = adUnitID.empty() ? std::nullopt : std::optional<std::string>(adUnitID);
      TVXValidateLinkedDeviceWithAdUnitIDAndCompletionHandler(
          unit, [completion = std::move(completion)](bool linked, const tvx::ErrorRef& error) {
            // Only a reply that reads as the endpoint's answer decides; a failure says nothing.
            if (completion) completion(error ? std::nullopt : std::optional<bool>(linked));
          });
    };
  });
  return true;
}();

}  // namespace

std::string TVXDebugDeviceIdentifier() {
  return TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyDebugDeviceIdentifier);
}

std::string TVXDebugDeviceIdentifierCreatingIfNeeded() {
  // The lock spans both the read and the write. Without it two callers could each find nothing
  // stored and each make a UUID, and one would return an identifier that the other had already
  // overwritten.
  std::lock_guard lock(identifierMutex());
  auto storage = TVXSQLStorage::sharedInstance();
  std::string identifier = storage->stringForKey(TVXStorageKeyDebugDeviceIdentifier);
  if (identifier.empty()) {
    identifier = tvx::UUID().uuidString();
    storage->setStringForKey(identifier, TVXStorageKeyDebugDeviceIdentifier);
  }
  return identifier;
}

std::string TVXCreateDebugDeviceIdentifier() {
  // Takes the same mutex, so this write cannot fall between the check and the store in
  // TVXDebugDeviceIdentifierCreatingIfNeeded, which would then overwrite the identifier returned
  // here.
  std::lock_guard lock(identifierMutex());
  std::string identifier = tvx::UUID().uuidString();
  TVXSQLStorage::sharedInstance()->setStringForKey(identifier, TVXStorageKeyDebugDeviceIdentifier);
  return identifier;
}

tvx::Dictionary TVXDebugDeviceQueryParameters(const std::string& deviceIdentifier, const std::optional<std::string>& adUnitID) {
  tvx::Dictionary parameters;
  // Empty values leave their key out instead of sending an empty parameter: ("",
  // "/12/home/banner") gives a dictionary with adSlotPath alone.
  if (!deviceIdentifier.empty()) parameters[TVXDebugOptionsQueryParameterLinkedDeviceID] = tvx::Value(deviceIdentifier);
  if (adUnitID && !adUnitID->empty()) parameters[TVXDebugOptionsQueryParameterAdSlotPath] = tvx::Value(*adUnitID);
  return parameters;
}

void TVXValidateLinkedDeviceWithAdUnitIDAndCompletionHandler(const std::optional<std::string>& adUnitID,
                                                             TVXLinkedDeviceValidationHandler completionHandler) {
  // This comes before the address is looked at, so an identifier is stored even when no request
  // can be built.
  std::string identifier = TVXDebugDeviceIdentifierCreatingIfNeeded();
  std::string address = tvx::setting(tvx::settings::DebugSignalStatusURLString);
  std::optional<tvx::URL> url = address.empty() ? std::nullopt : TVXURLFromString(address);
  url = TVXURLByAddingQueryParameters(url, TVXDebugDeviceQueryParameters(identifier, adUnitID));
  auto request = url ? TVXRequestForURLWithDataHeadersAndType(url, std::nullopt, std::nullopt, std::nullopt) : std::nullopt;
  if (!request) {
    // An empty std::function throws when called, so each path tests the handler first.
    if (completionHandler) {
      completionHandler(false, TVXErrorWithInternalCodeAndDescription(
                                   22, "Couldn't fetch debug signal status. Couldn't build debug signals URL."));
    }
    return;
  }
  // The handler moves into the callback and lives there until the reply comes. The branch above
  // must therefore return first, as `completionHandler` is not usable here afterwards.
  TVXURLSession::create()->sendRequest(
      *request, TVXEventContext::rootContext(), 3,
      [completionHandler = std::move(completionHandler)](const tvx::HTTPURLResponseRef& response,
                                                         const std::optional<tvx::Data>& body, const tvx::ErrorRef& error) {
        // A transport error is passed on as it came, not wrapped in code 22, and the reply reader
        // is not run.
        if (error) {
          TVXPostErrorEvent(nullptr, "Couldn't fetch debug signal status. Error: %@", error);
          if (completionHandler) completionHandler(false, error);
          return;
        }
        tvx::ErrorRef readError;
        // False with no `readError` is a definite "not linked"; false with one means the reply
        // could not be read. The start-up hook relies on this difference to answer false or
        // nullopt.
        bool linked = TVXIsDeviceLinkValidForResponseAndDataAndError(response, body, &readError);
        if (completionHandler) completionHandler(linked, readError);
      });
}

bool TVXIsDeviceLinkValidForResponseAndDataAndError(const tvx::HTTPURLResponseRef& response,
                                                    const std::optional<tvx::Data>& data, tvx::ErrorRef* error) {
  // The HTTP status is not checked: a 500 whose body is {"debug_mode":"1"} still counts as linked.
  if (!response) return fail("Couldn't fetch debug signal status. Response was not an HTTP response.", error);
  if (!data) return fail("Couldn't fetch debug signal status. Server returned an empty response.", error);
  tvx::ErrorRef decodingError;
  tvx::Value reply = TVXJSONDeserializeDictionary(data->toString(), &decodingError);
  if (!reply.isDictionary()) {
    // Text that parses but is no object, such as an array, may leave no decoding error, so one is
    // made to give the event a reason. The caller's error keeps the shorter message.
    if (!decodingError) decodingError = TVXErrorWithInternalCodeAndDescription(22, "Invalid JSON object.");
    return fail("Could not decode response into JSON.", error,
                tvx::formatString("Could not decode response into JSON. Error: %@", decodingError));
  }
  // Clears what an earlier call may have left in the caller's variable. From here on the reply is
  // readable, and false is an answer, not a failure.
  if (error) *error = nullptr;
  // A missing key gives nullopt, which never equals "1", so {} reads as not linked.
  return stringForKey(reply, "debug_mode") == std::optional<std::string>("1");
}

void TVXPingDebugSignalsForAdConfiguration(const tvx::Value& adConfiguration, TVXEventContextRef context) {
  std::optional<std::string> adUnitID = stringForKey(adConfiguration, TVXAdConfigKeyInitialAdUnitID);
  tvx::Value signals = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyDebugSignals, TVXClass::Dictionary);
  std::string address = tvx::setting(tvx::settings::DebugSignalDataURLString);
  // Any one of these conditions ends the call quietly, with no event.
  if (!TVXApplication::sharedInstance()->troubleShootingEnabled() || address.empty() || !signals) return;
  if (!context) context = TVXEventContext::rootContext();

  // Uses the plain read, so a ping never creates an identifier. Until one is stored, the ping goes
  // out without linkedDeviceId.
  tvx::Dictionary parameters = TVXDebugDeviceQueryParameters(TVXDebugDeviceIdentifier(), adUnitID);
  // Signals that cannot be encoded, such as a NaN, cost only the debugData parameter: an event is
  // posted and the ping is still sent.
  if (auto json = TVXJSONSerialize(signals)) {
    parameters[TVXDebugOptionsQueryParameterDebugData] = tvx::Value(*json);
  } else {
    TVXPostErrorEvent(context, "Received invalid debug signals. Signals:%@", signals);
  }
  auto url = TVXURLByAddingQueryParameters(TVXURLFromString(address), parameters);
  if (url) TVXPinger::sharedInstance()->pingURL(url, context, nullptr, nullptr);
}

void TVXReportBadAdWithDiagnosticHeader(const std::optional<std::string>& diagnosticHeader, TVXEventContextRef context) {
  if (!diagnosticHeader || diagnosticHeader->empty()) {
    TVXPostErrorEvent(context, "Attempted to report bad ad with no diagnostic header.");
    return;
  }
  if (!context) context = TVXEventContext::rootContext();
  std::string address = tvx::setting(tvx::settings::BadAdReportingURLString);
  std::optional<tvx::URL> url = TVXURLFromString(address);
  if (!url) {
    TVXPostErrorEvent(context, "Couldn't create bad ad URL from \"%@\".", address);
    return;
  }
  tvx::ErrorRef encodingError;
  // Serialising escapes the header text, so quotes inside it cannot break the JSON body.
  auto json = TVXJSONSerialize(tvx::Value::dictionary({{"debugHeader", *diagnosticHeader}}), &encodingError);
  if (!json) {
    TVXPostErrorEvent(context, "Bad ad JSON error: %@", encodingError);
    return;
  }
  auto request = TVXRequestForURLWithDataHeadersAndType(url, tvx::Data::fromString(*json), std::nullopt,
                                                        std::string("application/json"));
  if (!request) return;
  request->setCachePolicy(tvx::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
  // The context is captured by value because the callback runs after this function has returned.
  // Only a connection error is reported; the status and body of the reply are ignored.
  TVXURLSession::create()->sendRequest(*request, context, 3,
                                       [context](const tvx::HTTPURLResponseRef&, const std::optional<tvx::Data>&,
                                                 const tvx::ErrorRef& error) {
                                         if (error) TVXPostErrorEvent(context, "Connection error while reporting bad ad: %@", error);
                                       });
}
