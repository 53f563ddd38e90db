/*
 * Carries an ad request from its targeting to a built URL request through stages that store what
 * the next one reads. updateAdapters puts bidding sources on the targeting; the signals stage
 * takes its sources from there, so adapters must be updated first to count. The stored signals
 * then go to the SDK core script, whose answer is parsed and kept as base URL, URL request and
 * request ID. mutex_ guards those results, the serial lockQueue_ guards the adapter instances, and
 * servicesMutex guards the process-wide adapter services that the mediation side fills in.
 */
#include "core/TVXServerRequest.h"

#include <string_view>
#include <utility>

#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "core/TVXAdapterInitializerSeam.h"
#include "core/TVXSDKCoreContext.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNetwork.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXStrings.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/ClassRegistry.h"
#include "settings/TVXCLDCache.h"
#include "settings/TVXSettings.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ResetHooks.h"
#include "signals/TVXSignals.h"
#include "web/TVXJSContextController.h"
#include "foundation/TVXSeamRegistry.h"

namespace {

// A missing list stays nullopt while an empty one gives an empty string, so callers can tell the
// two apart. {"banner", "native"} gives "banner,native"; the comma goes before every part but the
// first.
std::optional<std::string> joined(const std::optional<std::vector<std::string>>& parts) {
  if (!parts) return std::nullopt;
  std::string text;
  for (size_t i = 0; i < parts->size(); ++i) text += (i ? "," : "") + (*parts)[i];
  return text;
}

// The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
// would end before it.
bool holdsLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// What the modules installed at load, and the set in use (a test may replace it; a reset brings
// the installed set back).
std::mutex servicesMutex;
// Made at first use and not destroyed, so static initialisers in other translation units can
// install services in any order. The reference is unguarded: hold servicesMutex for as long as it
// is used.
tvx::ServerRequestAdapterServices& installedServices() {
  static auto* installed = new tvx::ServerRequestAdapterServices();
  return *installed;
}
// The set that requests read. It starts empty and follows the same locking rule as the installed
// set.
tvx::ServerRequestAdapterServices& services() {
  static auto* current = new tvx::ServerRequestAdapterServices();
  return *current;
}
// The constant exists for its initialiser, which registers the hook at load. The hook copies the
// installed set over the current one, which drops a test's replacement.
const bool kServicesResetRegistered = tvx::registerResetHook("server_request.adapter_services", [] {
  std::lock_guard lock(servicesMutex);
  services() = installedServices();
});

// Returns a copy so that callers run the service functions without holding servicesMutex. A
// service may then take that lock itself, and a set swapped midway does not affect a caller
// already at work.
tvx::ServerRequestAdapterServices currentServices() {
  std::lock_guard lock(servicesMutex);
  return services();
}

tvx::Value adapterEntry(bool collect, bool render) {
  return tvx::Value::dictionary({{"collect_secure_signals", collect}, {"enable_rendering", render}});
}

// A null error means success. The static object gives completions, which take a reference,
// something that outlives the call.
const tvx::ErrorRef& noError() {
  static const tvx::ErrorRef none;
  return none;
}

}  // namespace

TVXServerRequest::TVXServerRequest(std::shared_ptr<TVXTargeting> targeting)
    : context_(TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string(TVXEventContextComponentAdRequest))),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.server-request", TVXDispatchQueueAttributes::Serial,
                                                tvx::QoS::Utility)),
      targeting_(std::move(targeting)) {
  // Reads the member, since the parameter has been moved from by now. Without ad types the key is
  // not set; an empty list sets it to an empty string.
  if (auto types = joined(targeting_ ? targeting_->adTypes() : std::nullopt)) context_->setUserInfoObjectForKey(*types, "ad_types");
}

// The request has to be owned by a shared_ptr, because the asynchronous stages call self(), which
// relies on shared_from_this().
std::shared_ptr<TVXServerRequest> TVXServerRequest::create(std::shared_ptr<TVXTargeting> targeting) {
  return std::make_shared<TVXServerRequest>(std::move(targeting));
}

std::optional<tvx::URLRequest> TVXServerRequest::URLRequest() const {
  std::lock_guard lock(mutex_);
  return URLRequest_;
}

std::optional<tvx::URL> TVXServerRequest::baseURL() const {
  std::lock_guard lock(mutex_);
  return baseURL_;
}

std::string TVXServerRequest::requestID() const {
  std::lock_guard lock(mutex_);
  return requestID_;
}

tvx::Value TVXServerRequest::signals() const {
  std::lock_guard lock(mutex_);
  return signals_;
}

void TVXServerRequest::setSignals(tvx::Value signals) {
  // Read before the signals are moved into the member; afterwards the parameter no longer holds
  // them.
  auto sequenceNumber = TVXSequenceNumberForSignals(signals);
  {
    std::lock_guard lock(mutex_);
    signals_ = std::move(signals);
  }
  // Done after the lock is released, so mutex_ is not held while calling into the event context.
  // Signals without a number leave an earlier "seq_num" in place.
  if (sequenceNumber) context_->setUserInfoObjectForKey(std::to_string(*sequenceNumber), "seq_num");
}

// Takes one of two routes to setSignals: the query dictionary of an ad string, on the caller's
// thread, or collection from the targeting's sources, which ends in a callback. The signals are
// stored before the completion runs, so the completion can start the ad references stage directly.
void TVXServerRequest::updateSignalsWithCompletionHandler(Completion completion) {
  auto self = this->self();
  TVXPostNotification(TVXNotificationServerRequestSignalsUpdateWill, self);
  // Ad info of another type, or one without a query dictionary, falls through to normal
  // collection.
  if (auto source = std::dynamic_pointer_cast<TVXAdInfoQuerySource>(targeting_ ? targeting_->adInfo() : nullptr)) {
    if (auto query = source->queryDictionary()) {
      setSignals(tvx::Value(*query));
      if (completion) completion();
      return;
    }
  }
  TVXSignalSourceMap sources = targeting_ ? targeting_->signalSources() : TVXSignalSourceMap();
  TVXSignals::sharedInstance()->createSignalDictionaryWithSignalSources(
      std::move(sources), [self, completion = std::move(completion)](tvx::Dictionary signals) {
        self->setSignals(tvx::Value(std::move(signals)));
        TVXPostNotification(TVXNotificationServerRequestSignalsUpdateDid, self);
        if (completion) completion();
      });
}

void TVXServerRequest::updateAdReferencesWithCompletionHandler(ErrorCompletion completion) {
  // Ad info of any kind ends the stage here with success, leaving the URL request, base URL and
  // request ID untouched.
  if (targeting_ && targeting_->adInfo()) {
    if (completion) completion(noError());
    return;
  }
  auto self = this->self();
  TVXPostNotification(TVXNotificationServerRequestSDKCoreLoadWill, self);
  // The wrapper is copied into the callbacks that follow, so whichever path finishes first uses up
  // the completion.
  tvx::OnceCallback<const tvx::ErrorRef&> once(std::move(completion));
  TVXJSContextController::sharedInstance()->asyncSDKCoreContext(
      [self, once](const TVXSDKCoreContextRef& context, const tvx::ErrorRef& error) {
        if (error) {
          once(error);
          return;
        }
        TVXPostNotification(TVXNotificationServerRequestSDKCoreLoadDid, self);
        // A context that is not a TVXSDKCoreContext becomes null in the cast and is reported by
        // the next step as internal error 22.
        self->updateAdReferencesAfterSDKCoreLoad(std::dynamic_pointer_cast<TVXSDKCoreContext>(context), once);
      });
}

void TVXServerRequest::updateAdReferencesAfterSDKCoreLoad(const std::shared_ptr<TVXSDKCoreContext>& SDKCoreContext,
                                                          ErrorCompletion completion) {
  tvx::OnceCallback<const tvx::ErrorRef&> once(std::move(completion));
  if (!SDKCoreContext) {
    // Reported from a global queue rather than inside this call, so the completion arrives where
    // the other outcomes of the script call do.
    tvx::DispatchQueue::global()->async([once] {
      once(TVXErrorWithInternalCodeAndDescription(22, "SDK Core context does not exist to build an ad URL."));
    });
    return;
  }
  auto self = this->self();
  TVXPostNotification(TVXNotificationServerRequestURLBuildWill, self);
  tvx::Value signals = this->signals();
  SDKCoreContext->adDictionaryFromSignals(
      signals.isDictionary() ? signals : tvx::Value(tvx::Dictionary()),
      [self, SDKCoreContext, once](const tvx::Value& adDictionary, const tvx::ErrorRef& error) {
        self->setAdReferences(adDictionary, error, SDKCoreContext, once);
      },
      // The answer is parsed and handed on there, off the main thread.
      tvx::DispatchQueue::global());
}

// Sorts the answer into three outcomes: a time-out (internal error 2), a script error (request
// error 0) and a dictionary to store. The controller is told of a time-out or a completed build
// before the completion runs.
void TVXServerRequest::setAdReferences(const tvx::Value& adDictionary, const tvx::ErrorRef& error,
                                       const std::shared_ptr<TVXSDKCoreContext>& SDKCoreContext, ErrorCompletion completion) {
  auto controller = TVXJSContextController::sharedInstance();
  // Only the script call's own time-out counts toward replacing the page.
  if (error && error->code() == 2 && error->domain() == TVXErrorDomainInternal) {
    controller->buildAdURLDidTimeOut(SDKCoreContext ? SDKCoreContext->messageSource() : nullptr);
    if (completion) completion(TVXErrorWithInternalCodeAndDescription(2, "Building an ad URL timed out."));
    return;
  }
  // A script error counts as completed too: the page did answer, even if it refused the request.
  controller->buildAdURLDidComplete();
  if (error) {
    // The script's error text is expected to be JSON. {"message": "Bad ad unit"} logs that message
    // and returns it as the description; text without a string "message" gives request error 0
    // with no description.
    tvx::Value details = TVXJSONDeserializeDictionary(error->localizedDescription());
    tvx::Value message = TVXObjectForKeyIfIsKindOfClass(details, "message", TVXClass::String);
    std::optional<std::string> description;
    if (message.isString()) {
      tvx::consoleLog("<Tavrix> Invalid Request. " + message.stringValue());
      description = message.stringValue();
    }
    if (completion) completion(TVXErrorWithRequestCodeAndDescription(0, description));
    return;
  }

  TVXAdReferences references = TVXAdReferencesFromAdDictionary(adDictionary);
  // handlesCookies turns false only when a URL request was built, so the dereference has a value.
  // The cookies are cleared before the request is stored, hence before a later stage can send it.
  if (!references.handlesCookies) TVXClearCookiesForURL(references.URLRequest->parsedURL());
  {
    std::lock_guard lock(mutex_);
    baseURL_ = std::move(references.baseURL);
    URLRequest_ = std::move(references.URLRequest);
    // Copied, unlike its neighbours, because the event context needs the ID again below.
    requestID_ = references.requestID;
  }
  context_->setUserInfoObjectForKey(references.requestID, "request_id");
  // Runs after the results are stored and the lock is released, so the completion may call
  // URLRequest() or requestID(). A missing URL request is still reported as success here; the send
  // stage deals with it.
  if (completion) completion(noError());
  TVXPostNotification(TVXNotificationServerRequestURLBuildDid, self());
}

// Each key is read on its own and checked for its type, so a bad value drops that part and leaves
// the others. A missing URL still yields a base URL and a request ID.
TVXAdReferences TVXAdReferencesFromAdDictionary(const tvx::Value& adDictionary) {
  TVXAdReferences references;
  tvx::Value baseURI = TVXObjectForKeyIfIsKindOfClass(adDictionary, "base_uri", TVXClass::String);
  if (baseURI.isString()) references.baseURL = TVXURLFromString(baseURI.stringValue());
  // Only an http(s) URL is sent; anything else leaves no request, which the send refuses.
  std::optional<tvx::URL> url;
  tvx::Value urlText = TVXObjectForKeyIfIsKindOfClass(adDictionary, "url", TVXClass::String);
  if (urlText.isString()) url = TVXURLFromString(urlText.stringValue());
  if (url && !url->isHTTPURL()) url.reset();

  std::optional<tvx::Data> body;
  tvx::Value postBody = TVXObjectForKeyIfIsKindOfClass(adDictionary, "post_body", TVXClass::String);
  // An empty body counts as none, which keeps the request a GET.
  if (!postBody.stringValue().empty()) body = tvx::Data::fromString(postBody.stringValue());
  tvx::Value contentType = TVXObjectForKeyIfIsKindOfClass(adDictionary, "content_type", TVXClass::String);
  // A POST needs both body and type. "a=1" with a content type becomes a POST with Content-Length
  // 3; without a type, the body is left out and the request is a GET.
  references.URLRequest = TVXRequestForURLWithDataHeadersAndType(
      url, body, std::nullopt, contentType.isString() ? std::optional<std::string>(contentType.stringValue()) : std::nullopt);
  const tvx::Value* cookiesInclude = adDictionary.isDictionary() ? adDictionary.find("cookies_include") : nullptr;
  // Cookies are switched off only by an explicit false number. A missing key or a value of another
  // kind keeps the default.
  if (references.URLRequest && cookiesInclude && cookiesInclude->isNumber() && !cookiesInclude->boolValue()) {
    references.URLRequest->setHTTPShouldHandleCookies(false);
    references.handlesCookies = false;
  }
  references.requestID = TVXObjectForKeyIfIsKindOfClass(adDictionary, "request_id", TVXClass::String).stringValue();
  return references;
}

// Builds the name-to-permissions dictionary, then takes each name through its checks: raises
// exceptions, class known, bidding protocol, instance made. A name that passes gets a signal
// source on the targeting, and its instance is kept if it may render.
void TVXServerRequest::updateAdapters() {
  const std::string adUnitID = targeting_ && targeting_->adUnitID() ? *targeting_->adUnitID() : std::string();
  if (!targeting_ || !targeting_->adTypes()) {
    // Reports the missing ad types but does not stop; the adapters are still worked out, with an
    // empty type list.
    TVXPostErrorEvent(context_, "All ad requests must be for at least one ad type. Ad unit ID: %@", adUnitID);
  }
  tvx::Dictionary adapters;
  insertAdapterSettingsIntoDictionary(adapters, adUnitID);
  const bool reportFailures = TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyEnableAdapterFailsToInstantiateErrors);
  const bool keepForRendering = TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyCLDShouldAllowAdapterCaching);
  auto services = currentServices();
  // Does nothing when the setting is off, the targeting is missing or no factory is installed, so
  // the callers can use it without checks.
  auto registerFailing = [&](const std::string& name, long reason) {
    if (!reportFailures || !targeting_ || !services.makeFailingSignalSource) return;
    targeting_->setSignalSourceForKey(services.makeFailingSignalSource(name, reason), name);
  };
  std::map<std::string, tvx::ObjectRef> kept;
  for (const auto& [name, entry] : adapters) {
    // Tested first, so that such a class is neither looked up nor instantiated. It gets an error
    // event and no failing source.
    if (tvx::adapterClassRaisesExceptions(name)) {
      TVXPostErrorEvent(context_, "Adapter class raises exceptions. Excluding from signal collection. Adapter: %@", name);
      continue;
    }
    // Names come from the server: only classes in the adapter registry are ever made.
    auto cls = TVXAdapterClassForName(name);
    if (!cls) {
      registerFailing(name, 1);
      continue;
    }
    const bool collect = TVXBoolForKey(entry, "collect_secure_signals");
    // The protocol matters only for adapters that collect signals. One that is listed just for
    // rendering passes, and its source is made with collect false.
    if (collect && !TVXClassConformsToProtocol(cls, "TVXRTBAdapter")) {
      registerFailing(name, 5);
      continue;
    }
    tvx::ObjectRef instance = tvx::ClassRegistry::shared().create(name);
    if (!instance) continue;
    // The same instance goes to the signal source and to the kept map, so the adapter that took
    // part in bidding is the one that renders.
    if (keepForRendering && TVXBoolForKey(entry, "enable_rendering")) kept[name] = instance;
    if (targeting_ && services.makeRTBAdapterSignalSource) {
      targeting_->setSignalSourceForKey(services.makeRTBAdapterSignalSource(name, instance, targeting_, collect), name);
    }
  }
  addRTBAdapters(std::move(kept));
}

// Narrows the remote settings to the permissions for this ad unit's platform, then admits names in
// two passes: those allowed for the full app, and those registered for the ad unit that may
// collect signals. Admitted entries have collection on; rendering follows the permission.
void TVXServerRequest::insertAdapterSettingsIntoDictionary(tvx::Dictionary& dictionary, const std::string& adUnitID) const {
  tvx::Array settings = TVXCLDAdapterSettings();
  // Without remote settings, what is registered locally decides.
  if (settings.empty()) {
    insertSignalAdapterBundlesIntoDictionary(dictionary);
    return;
  }
  auto services = currentServices();
  const std::string platform = services.platformForAdUnitID ? services.platformForAdUnitID(adUnitID) : std::string("UNKNOWN");
  std::map<std::string, tvx::Value> permissions;
  for (const auto& entry : settings) {
    tvx::Value name = TVXObjectForKeyIfIsKindOfClass(entry, "adapter_class_name", TVXClass::String);
    tvx::Value set = TVXObjectForKeyIfIsKindOfClass(entry, "permission_set", TVXClass::Array);
    if (!name.isString() || !set.isArray()) continue;
    for (const auto& permission : set.arrayValue()) {
      if (TVXObjectForKeyIfIsKindOfClass(permission, "platform", TVXClass::String) == tvx::Value(platform)) {
        // The first match wins twice: the break stops at the first permission for the platform,
        // and emplace ignores a later entry with the same class name.
        permissions.emplace(name.stringValue(), permission);
        break;
      }
    }
  }
  for (const auto& [name, permission] : permissions) {
    if (TVXBoolForKey(permission, "collect_secure_signals_on_full_app")) {
      dictionary[name] = adapterEntry(true, TVXBoolForKey(permission, "enable_rendering"));
    }
  }
  if (!services.registeredAdapterNames) return;
  const auto adTypes = targeting_ && targeting_->adTypes() ? *targeting_->adTypes() : std::vector<std::string>();
  for (const auto& name : services.registeredAdapterNames(adUnitID, adTypes)) {
    // A registered adapter without a permission for this platform stays out. For a name already
    // admitted above, this writes the same entry again.
    auto permission = permissions.find(name);
    if (permission != permissions.end() && TVXBoolForKey(permission->second, "collect_secure_signals")) {
      dictionary[name] = adapterEntry(true, TVXBoolForKey(permission->second, "enable_rendering"));
    }
  }
}

// The fallback without remote permissions. Bundles bring their own flags; adapters registered for
// the ad unit get both.
void TVXServerRequest::insertSignalAdapterBundlesIntoDictionary(tvx::Dictionary& dictionary) const {
  auto services = currentServices();
  if (services.registeredSignalAdapterBundles) {
    for (const auto& bundle : services.registeredSignalAdapterBundles()) {
      tvx::Value name = TVXObjectForKeyIfIsKindOfClass(bundle, "adapter_class_name", TVXClass::String);
      if (!name.isString()) continue;
      dictionary[name.stringValue()] = adapterEntry(TVXBoolForKey(bundle, "collect_signals"), TVXBoolForKey(bundle, "render"));
    }
  }
  if (!services.registeredAdapterNames) return;
  const std::string adUnitID = targeting_ && targeting_->adUnitID() ? *targeting_->adUnitID() : std::string();
  const auto adTypes = targeting_ && targeting_->adTypes() ? *targeting_->adTypes() : std::vector<std::string>();
  // Runs after the bundles and overwrites them: a bundle entry with collection off and rendering
  // on ends with both on if its name is also registered here.
  for (const auto& name : services.registeredAdapterNames(adUnitID, adTypes)) dictionary[name] = adapterEntry(true, true);
}

std::map<std::string, tvx::ObjectRef> TVXServerRequest::RTBAdapters() const {
  std::map<std::string, tvx::ObjectRef> copy;
  // Being serial, the queue first finishes the additions and clears already queued, so a caller
  // sees its own earlier changes. Do not call this from a block on lockQueue_, which would wait
  // for itself.
  lockQueue_->sync([&] { copy = RTBAdapters_; });
  return copy;
}

void TVXServerRequest::addRTBAdapters(std::map<std::string, tvx::ObjectRef> adapters) {
  if (adapters.empty()) return;
  auto self = this->self();
  // Returns before the map changes; the block holds the request alive until then. An instance
  // already kept under the same name is replaced.
  lockQueue_->async([self, adapters = std::move(adapters)] {
    for (auto& [name, adapter] : adapters) self->RTBAdapters_[name] = adapter;
  });
}

// Queued behind earlier additions, so it removes those as well; an addition queued later survives.
void TVXServerRequest::clearRTBAdapters() {
  auto self = this->self();
  lockQueue_->async([self] { self->RTBAdapters_ = {}; });
}

tvx::ServerRequestAdapterServices tvx::setServerRequestAdapterServices(ServerRequestAdapterServices replacement) {
  std::lock_guard lock(servicesMutex);
  // After the swap the parameter holds the previous set, which is returned so that the caller can
  // put it back.
  std::swap(services(), replacement);
  return replacement;
}

// The change runs twice, once per set, so it must give the same result each time. It runs under
// servicesMutex, which is not recursive, so it must not call back into these service functions.
void tvx::installServerRequestAdapterServices(const std::function<void(ServerRequestAdapterServices&)>& change) {
  std::lock_guard lock(servicesMutex);
  change(installedServices());
  change(services());
}

// Walks outwards and returns the first number found. If the top level has none and its
// "parent_signals" holds 7 under "quality_signals", "app", "seq_num", the result is 7. Null
// signals give nullopt.
std::optional<int64_t> TVXSequenceNumberForSignals(const tvx::Value& signals) {
  const tvx::Value* level = &signals;
  // Each level is the signals of an enclosing request; the chain ends where a level is missing.
  for (int depth = 0; level->isDictionary() && depth < 64; ++depth) {
    tvx::Value number = TVXObjectForKeyIfIsKindOfClass((*level)["quality_signals"]["app"], "seq_num", TVXClass::Number);
    if (number.isNumber()) return number.integerValue();
    level = &(*level)["parent_signals"];
  }
  return std::nullopt;
}

std::optional<int64_t> TVXSequenceNumberForRequest(const TVXServerRequest& request) {
  return TVXSequenceNumberForSignals(request.signals());
}

// The checks come first, so a bad header or content type yields no request at all rather than one
// with that field dropped. A content type is checked even when there is no body to send.
std::optional<tvx::URLRequest> TVXRequestForURLWithDataHeadersAndType(const std::optional<tvx::URL>& url,
                                                                      const std::optional<tvx::Data>& body,
                                                                      const std::optional<tvx::HTTPHeaders>& headers,
                                                                      const std::optional<std::string>& contentType) {
  if (!url) return std::nullopt;
  // A line break or NUL in a value would start a header of the caller's choosing.
  if (contentType && holdsLineBreakOrNul(*contentType)) return std::nullopt;
  if (headers) {
    for (const auto& [name, value] : headers->fields()) {
      if (holdsLineBreakOrNul(name) || holdsLineBreakOrNul(value)) return std::nullopt;
    }
  }
  tvx::URLRequest request(*url);
  if (headers) request.setAllHTTPHeaderFields(*headers);
  std::string userAgent = TVXNetwork::sharedInstance()->userAgentString();
  // Set after the caller's headers so that the SDK's value has the last word. With an empty user
  // agent string, a caller's own value stays.
  if (!userAgent.empty()) request.setValueForHTTPHeaderField(userAgent, "User-Agent");
  if (body && contentType) {
    request.setHTTPMethod("POST");
    request.setHTTPBody(*body);
    // The length is that of the body data in bytes, not in characters.
    request.setValueForHTTPHeaderField(std::to_string(body->length()), "Content-Length");
    request.setValueForHTTPHeaderField(*contentType, "Content-Type");
  }
  return request;
}

bool TVXIsResourceRequest(const tvx::WebRequest& request) {
  auto mainDocument = tvx::URL::parse(request.mainDocumentURL);
  if (!mainDocument || mainDocument->absoluteString().empty()) return false;
  auto own = request.parsedURL();
  // A request whose own URL does not parse counts as a resource, as it cannot be the main
  // document. The comparison is on the full text, so URLs that differ just in their fragment are
  // different.
  return !own || own->absoluteString() != mainDocument->absoluteString();
}

namespace {
// The probes ask the installed set, whatever a test put in use.
const bool kSeamProbes = [] {
  using Services = tvx::ServerRequestAdapterServices;
  auto probe = [](const char* name, bool (*filled)(const Services&)) {
    // Registration stores only the check; the installed set is looked at when the probe runs.
    // Modules may therefore install their services after this initialiser.
    tvx::registerSeamProbe(std::string("serverRequest.") + name, [filled] {
      std::lock_guard lock(servicesMutex);
      return filled(installedServices());
    });
  };
  probe("registeredAdapterNames", [](const Services& s) { return bool(s.registeredAdapterNames); });
  probe("registeredSignalAdapterBundles", [](const Services& s) { return bool(s.registeredSignalAdapterBundles); });
  probe("platformForAdUnitID", [](const Services& s) { return bool(s.platformForAdUnitID); });
  probe("makeRTBAdapterSignalSource", [](const Services& s) { return bool(s.makeRTBAdapterSignalSource); });
  probe("makeFailingSignalSource", [](const Services& s) { return bool(s.makeFailingSignalSource); });
  return true;
}();
}  // namespace
