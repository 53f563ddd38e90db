// The native wrapper of one loaded SDK core page: loading it (plainly, or as a signed body whose
// RSA-PSS signature and timestamp are checked before the page is used), hosting it in a hidden
// script context, and the page's calls (ad requests, normalised responses, query info, remote
// configuration, media cache, event logs, SDK core constants).
// Loads may start on any thread (the controller starts them on the main queue); their
// completion runs once, on the main queue for a page loaded by the web view and on the URL
// session's queue otherwise. Calls may be made from any thread; every call completion runs
// once, on the main queue unless the call names another queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TVXEventContext.h"
#include "native/TVXVXCacheContext.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "web/TVXJSContext.h"
#include "web/TVXJSContextController.h"

// The response header that carries the signed page's signature (web-safe base64).
inline constexpr char TVXSDKCoreSignatureHeader[] = "x-tavr-signature-sdk-1";
// The Info.plist key that may override the signed page's verification key: the standard base64
// text of a 3072-bit RSA public key in PKCS #1 RSAPublicKey DER. Without it the deployment's key
// is the built-in default of sdk_core_signing_public_key; a pushed value of that setting is never
// used, since pushes come from the servers whose pages the key checks.
inline constexpr char TVXSDKCorePublicKeyInfoPlistKey[] = "TVXSDKCoreSigningPublicKey";
inline constexpr int TVXSDKCorePublicKeyBits = 3072;

inline constexpr char TVXNotificationDidUpdateSDKCoreSettings[] = "com.tavrix.sdk-core-settings.update.did";
inline constexpr char TVXNotificationDidUpdateSDKCoreExperimentIDs[] = "com.tavrix.sdk-core-settings.experiment-id.update.did";

// The HTML of a signed page body ("<milliseconds since 1970>:<html>") whose signature header
// verifies over the body bytes with the key text (base64 DER) and whose timestamp lies within
// `maxAge` seconds of `now` (seconds since 1970); nullopt when any check fails.
std::optional<std::string> TVXVerifiedSDKCoreHTML(std::string_view signatureHeader, std::string_view body,
                                                  std::string_view publicKeyText, double now, double maxAge);

// SDK core constants sorted into the two stores' entries, every value as text: keys that begin
// with "adapter:" go to the adapter settings (prefix kept), the others to the settings; with
// `updateExperimentIDs`, the settings also get experiment_ids, the JSON text of the IDs that
// the settings' keys ending in "experiment_id" list ("[]" when none). Values that cannot be
// written as text are left out and their keys listed.
// The verification key text: the Info.plist's, else the built-in one. A missing or unusable key
// prints one console line per process naming the Info.plist key.
std::string TVXSDKCoreSigningPublicKeyText();
// The accepted distance between a signed page's timestamp and the clock: the setting when it is
// a finite number of seconds in (0, 30 days], else the built-in 172,800.
double TVXSDKCoreSignatureMaxAge();

struct TVXSDKCoreConstantEntries {
  tvx::Dictionary settings;
  tvx::Dictionary adapterSettings;
  std::vector<std::string> invalidKeys;
};
TVXSDKCoreConstantEntries TVXSDKCoreConstantEntriesFromConstants(const tvx::Value& constants, bool updateExperimentIDs);

// What an SDK core context needs of the persistent-state monitor made for it (the monitor
// observes the page's actions from the script context and pushes constants back through the
// owner's updateSDKCoreConstants(…, false)).
class TVXSDKCorePersistentState {
 public:
  virtual ~TVXSDKCorePersistentState() = default;
  // A snapshot of the page's saved state (null when there is none).
  virtual tvx::Value savedState() const = 0;
};

class TVXSDKCoreContext;
// Makes the persistent-state monitor of a new context; set by the module that provides it.
// Without one, contexts keep no saved state.
using TVXPersistentStateMonitorMaker = std::function<std::shared_ptr<TVXSDKCorePersistentState>(
    const std::weak_ptr<TVXSDKCoreContext>& owner, const TVXJSContextRef& messageSource)>;

class TVXSDKCoreContext : public tvx::Object, public TVXSDKCoreContextInterface, public TVXVXCacheScriptContext {
 public:
  using LoadCompletion = std::function<void(const std::shared_ptr<TVXSDKCoreContext>& context, const tvx::ErrorRef& error)>;
  using Completion = std::function<void(const tvx::Value& result, const tvx::ErrorRef& error)>;

  // The signed page when the application's enableSSLVerification() says so, else the plain
  // page (sc_html_url, https only).
  static void loadWithEventContext(const TVXEventContextRef& eventContext, LoadCompletion completion);
  // The signed page (sc_html_url_jw, https only).
  static void loadWithSSLVerification(const TVXEventContextRef& eventContext, LoadCompletion completion);
  // The loader that the script-context controller uses.
  static TVXSDKCoreContextLoader controllerLoader();

  // Returns the maker it replaces.
  static TVXPersistentStateMonitorMaker setPersistentStateMonitorMaker(TVXPersistentStateMonitorMaker maker);

  static std::shared_ptr<TVXSDKCoreContext> create();
  // Stores the script context and makes the monitors kept with it. Before the wrapper is handed
  // out.
  void setJSContext(const TVXJSContextRef& context);
  const TVXJSContextRef& JSContext() const { return context_; }
  const std::shared_ptr<TVXSDKCorePersistentState>& persistentStateMonitor() const { return persistentStateMonitor_; }

  // TVXSDKCoreContextInterface.
  std::shared_ptr<tvx::Object> messageSource() const override;
  // reloadSavedState, then requestSDKCoreConstantsUpdate. Main thread.
  void activate() override;

  // Normalises an ad response: the argument holds the request's signals and base URL and the
  // response's status, headers (name -> array of values) and body; missing values are null.
  // The body is taken, not copied: an answer near the size cap stays one string on the way in.
  // The completion runs on `completionQueue` (null: main), where the page's answer is parsed;
  // the same for the ad dictionary.
  void normalizeAdBody(std::optional<std::string> body, const tvx::Value& headers, long statusCode,
                       const tvx::Value& requestSignals, const std::optional<std::string>& requestBaseURL, Completion completion,
                       tvx::DispatchQueueRef completionQueue = nullptr);
  void adDictionaryFromSignals(const tvx::Value& signals, Completion completion, tvx::DispatchQueueRef completionQueue = nullptr);
  void encryptSignalDictionary(const tvx::Value& signals, Completion completion);
  void runVxcacheWithArguments(const tvx::Value& arguments, Completion completion) override;
  void fetchRemoteConfigurationWithSignals(const tvx::Value& signals, Completion completion);
  // Hands the event logger's batch to the page; no answer.
  void postEventLogs(const tvx::Array& events, const tvx::Dictionary& sharedData);
  // Asks the page for its constants and writes them (with the experiment IDs); a failed call
  // writes nothing.
  void requestSDKCoreConstantsUpdate();
  // Writes constants: "adapter:" keys to the adapter settings, the others to the settings, all
  // as text; with `updateExperimentIDs`, experiment_ids from the keys ending in "experiment_id".
  void updateSDKCoreConstants(const tvx::Value& constants, bool updateExperimentIDs);
  // Delivers "navigationBlocked" with the parameters to the page's message entry point.
  void notifyBlockedOpenActionWithParameters(const tvx::Dictionary& parameters);
  void reloadSavedState();

  std::string description() const override { return "<TVXSDKCoreContext>"; }

  TVXSDKCoreContext() = default;  // create() only

 private:
  // Calls the page function in the form the switch setting selects.
  void callFunction(const char* defaultName, const char* asyncName, std::string_view switchKey, const tvx::Value& argument,
                    Completion completion, tvx::DispatchQueueRef completionQueue = nullptr);

  TVXJSContextRef context_;
  std::shared_ptr<TVXSDKCorePersistentState> persistentStateMonitor_;
};
using TVXSDKCoreContextPtr = std::shared_ptr<TVXSDKCoreContext>;
