/*
 * Keeps the user's consent state: it sends a description of the app, the device and the stored
 * consent strings, applies the JSON reply, and answers whether ads may be requested. The public
 * object forwards to one ConsentInformationState, which restores its status values from user
 * defaults when created. A request is built on the main queue, and its reply is parsed, brought
 * back to the main queue and applied under mutex_ before the completion runs. Replies may touch
 * only consent-string keys, and the set of managed keys is itself stored so that reset() can
 * remove them after a relaunch.
 */
#include "consent/CNSConsentInformationInternal.h"

#include <atomic>
#include <mutex>

#include "consent/CNSConsentFormInternal.h"
#include "consent/CNSUtilities.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/network/URLSession.h"
#include "platform/uikit/Screen.h"

namespace {

// These five keys belong to the SDK itself. initializeUserDefaultsKeys() lists them again by name,
// so a new key has to be added there too or reset() will leave it behind.
constexpr const char* kStatusKey = "cns_status";
constexpr const char* kPrivacyOptionsKey = "cns_pors";
constexpr const char* kKeysKey = "cns_keys";
constexpr const char* kInfoKeysKey = "cns_info_keys";
constexpr const char* kRequestHistoryKey = "cns_rq_st";
constexpr const char* kDefaultInfoError = "Unable to update publisher identifier info.";
constexpr const char* kMissingApplicationIDMessage =
    "Could not find application ID. Morvik publishers, please see "
    "https://developers.tavrix.example/morvik/ios/quick-start#update_your_infoplist"
    " for documentation on setting your application ID in your app's Info.plist. Varnel publishers, please see "
    "https://developers.tavrix.example/varnel/ios/quick-start#update_your_infoplist";

std::shared_ptr<tvx::UserDefaults> defaults() { return tvx::UserDefaults::standard(); }

// Gives nullopt when the lookup finds no string under the key. An empty string is passed on as it
// is, so callers that need text check for both.
std::optional<std::string> stringField(const tvx::Dictionary& info, const char* key) {
  auto value = CNSObjectForKeyIfIsKindOfClass(info, key, tvx::Value::Kind::String);
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

// Consent to non-personalized ads counts as obtained just like consent to personalized ones. A
// missing or unlisted signal, the misconfiguration signal included, gives Unknown.
int64_t statusForSignal(const std::optional<std::string>& signal) {
  if (!signal) return CNSConsentStatusUnknown;
  if (*signal == "CONSENT_SIGNAL_COLLECT_CONSENT") return CNSConsentStatusRequired;
  if (*signal == "CONSENT_SIGNAL_NOT_REQUIRED") return CNSConsentStatusNotRequired;
  if (*signal == "CONSENT_SIGNAL_PERSONALIZED_ADS" || *signal == "CONSENT_SIGNAL_NON_PERSONALIZED_ADS" ||
      *signal == "CONSENT_SIGNAL_SUFFICIENT") {
    return CNSConsentStatusObtained;
  }
  return CNSConsentStatusUnknown;
}

// One log record per key that a reply or the form page may not touch.
void logRefusedKeys(const std::vector<std::string>& keys) {
  double now = tvx::Clock::shared().secondsSinceReferenceDate();
  for (const auto& key : keys) {
    CNSPostLog(tvx::cnsLogRecord("key_refused",
                                 CNSErrorWithCodeAndDescription(1, "The key " + key + " is not a consent-string key."), now));
  }
}

}  // namespace

// Guards the app's own user defaults and the SDK's cns_ keys against replies. rfind with position
// 0 matches only at the start: "IABTCF_TCString" passes and "my_IABTCF_x" does not, while the US
// privacy key must match in full.
bool tvx::cnsIsConsentStringKey(std::string_view key) {
  return key.rfind("IABTCF_", 0) == 0 || key.rfind("IABGPP_", 0) == 0 || key == "IABUSPrivacy_String";
}

// Returns nullopt and fills the error, if the caller passed a place for it, when the body cannot
// be written as JSON.
std::optional<tvx::URLRequest> tvx::cnsConsentRequest(const tvx::Dictionary& body, tvx::ErrorRef* error) {
  auto json = CNSJSONSerialize(tvx::Value(body));
  if (!json) {
    if (error) *error = CNSErrorWithCodeAndDescription(1, "Invalid JSON request signals.");
    return std::nullopt;
  }
  // Caches are bypassed because a replayed reply would put back an earlier consent state.
  tvx::URLRequest request(std::string("https://") + kCNSConsentServerHost + "/a/consent", 10,
                          tvx::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
  request.setHTTPMethod("POST");
  request.setValueForHTTPHeaderField("application/json", "Content-Type");
  request.setHTTPBody(tvx::Data::fromString(*json));
  return request;
}

namespace {

// The shared instance, kept for the process (never destroyed, so no exit-time destructor races
// a worker).
struct Shared {
  std::mutex mutex;
  std::shared_ptr<CNSConsentInformation> instance;  // guarded by mutex
};

Shared& shared() {
  static auto* s = new Shared();
  return *s;
}

// Swapped atomically by the first update request, so the console hint appears once per process.
// reset() leaves it alone; only the test hook clears it.
std::atomic<bool> gHintShown{false};

// A test starts as a fresh launch: the next sharedInstance() reads the stored state again.
const bool kResetHookRegistered = tvx::registerResetHook("consent.information", [] {
  std::lock_guard lock(shared().mutex);
  shared().instance.reset();
  gHintShown = false;
});

}  // namespace

// The lock is held while the constructor loads the stored state, so two first callers get the same
// object. Nothing reached from that constructor may call back here, because std::mutex is not
// recursive and the thread would block itself.
std::shared_ptr<CNSConsentInformation> CNSConsentInformation::sharedInstance() {
  std::lock_guard lock(shared().mutex);
  if (!shared().instance) shared().instance = std::make_shared<CNSConsentInformation>(Passkey());
  return shared().instance;
}

CNSConsentInformation::CNSConsentInformation(Passkey) : state_(tvx::ConsentInformationState::create()) {}

CNSConsentInformation::~CNSConsentInformation() = default;

int64_t CNSConsentInformation::consentStatus() const { return state_->consentStatus(); }
int64_t CNSConsentInformation::privacyOptionsRequirementStatus() const { return state_->privacyOptionsRequirementStatus(); }
bool CNSConsentInformation::canRequestAds() const { return state_->canRequestAds(); }
int64_t CNSConsentInformation::formStatus() const { return state_->formStatus(); }

void CNSConsentInformation::requestConsentInfoUpdateWithParameters(const std::shared_ptr<CNSRequestParameters>& parameters,
                                                                   CompletionHandler completionHandler) {
  state_->requestConsentInfoUpdateWithParameters(parameters, std::move(completionHandler));
}

void CNSConsentInformation::reset() { state_->reset(); }

// Goes through the public singleton, so the first caller creates it, and SDK code and the app work
// on the same state.
std::shared_ptr<tvx::ConsentInformationState> tvx::ConsentInformationState::shared() {
  return CNSConsentInformation::sharedInstance()->state_;
}

std::shared_ptr<tvx::ConsentInformationState> tvx::ConsentInformationState::create() {
  auto state = std::make_shared<ConsentInformationState>();
  state->load();
  return state;
}

// Called by create() before anyone else holds the object, which is why these fields are filled
// without the mutex. The restored values stay hidden from the getters until an update has been
// requested.
void tvx::ConsentInformationState::load() {
  auto store = defaults();
  status_ = store->integerForKey(kStatusKey);
  privacyOptionsRequirementStatus_ = store->integerForKey(kPrivacyOptionsKey);
  requestHistoryStatus_ = store->integerForKey(kRequestHistoryKey);
  initializeUserDefaultsKeys();
}

// Rebuilds the managed set from the stored list plus the SDK's own keys. A stored list of
// "IABTCF_TCString" and "theme" gives six keys, and "theme" survives a later reset(). That method
// calls this one with mutex_ already held, so the mutex has to be recursive.
void tvx::ConsentInformationState::initializeUserDefaultsKeys() {
  std::lock_guard lock(mutex_);
  std::set<std::string> keys;
  if (auto stored = defaults()->arrayForKey(kKeysKey)) {
    // Only consent-string keys are ever managed; anything else in the list is the app's.
    for (const auto& key : *stored) {
      if (key.isString() && tvx::cnsIsConsentStringKey(key.stringValue())) keys.insert(key.stringValue());
    }
  }
  for (const char* own : {kStatusKey, kPrivacyOptionsKey, kKeysKey, kInfoKeysKey, kRequestHistoryKey}) keys.insert(own);
  userDefaultsKeys_ = std::move(keys);
}

// A status from an earlier launch is not reported until the app asks for an update in this one: a
// stored 3 reads as 0 before the request and as 3 straight after it.
int64_t tvx::ConsentInformationState::consentStatus() const {
  std::lock_guard lock(mutex_);
  return hasRequestedConsentInfoUpdate_ ? status_ : 0;
}

int64_t tvx::ConsentInformationState::privacyOptionsRequirementStatus() const {
  std::lock_guard lock(mutex_);
  return hasRequestedConsentInfoUpdate_ ? privacyOptionsRequirementStatus_ : 0;
}

// Not tied to a request like the two getters above, since load() restores no form status and the
// value comes only from this process.
int64_t tvx::ConsentInformationState::formStatus() const {
  std::lock_guard lock(mutex_);
  return formStatus_;
}

// Returns a copy made under the lock, so the caller's text stays intact when a later reply
// replaces the member.
std::optional<std::string> tvx::ConsentInformationState::wallHTML() const {
  std::lock_guard lock(mutex_);
  return wallHTML_;
}

std::optional<std::string> tvx::ConsentInformationState::baseURLString() const {
  std::lock_guard lock(mutex_);
  return baseURLString_;
}

bool tvx::ConsentInformationState::receivedValidResponse() const {
  std::lock_guard lock(mutex_);
  return receivedValidResponse_;
}

bool tvx::ConsentInformationState::hasRequestedConsentInfoUpdate() const {
  std::lock_guard lock(mutex_);
  return hasRequestedConsentInfoUpdate_;
}

std::shared_ptr<CNSConsentForm> tvx::ConsentInformationState::cachedForm() const {
  std::lock_guard lock(mutex_);
  return cachedForm_;
}

// The order matters: without a request in this launch the answer is no, whatever is stored. After
// that a misconfigured account allows ads even though its status is Unknown.
bool tvx::ConsentInformationState::canRequestAds() const {
  std::lock_guard lock(mutex_);
  if (!hasRequestedConsentInfoUpdate_) return false;
  if (hasPublisherMisconfiguration_) return true;
  // History 1 means that requests have failed in transport and none has ever been answered. Once
  // any response arrives the history becomes 2 and this case no longer applies.
  if (requestHistoryStatus_ == 1 && status_ == CNSConsentStatusUnknown && tvx::Locale::current().countryCode() == "CN") {
    return true;
  }
  return status_ == CNSConsentStatusNotRequired || status_ == CNSConsentStatusObtained;
}

// A simulator is always in debug mode. A device needs its vendor identifier in the settings' list,
// compared as exact text, so a difference in letter case does not match.
bool tvx::ConsentInformationState::debugModeEnabled(const std::shared_ptr<CNSDebugSettings>& settings) {
  if (CNSIsSimulator()) return true;
  auto vendor = tvx::Device::identifierForVendor();
  if (!vendor || !settings || !settings->testDeviceIdentifiers()) return false;
  std::string candidate = vendor->uuidString();
  // Without this check an empty entry in the app's list would match an empty identifier and turn
  // debug mode on.
  if (candidate.empty()) return false;
  for (const auto& identifier : *settings->testDeviceIdentifiers()) {
    if (identifier == candidate) return true;
  }
  return false;
}

void tvx::ConsentInformationState::showDebugModeHint(const std::shared_ptr<CNSDebugSettings>& settings) {
  if (debugModeEnabled(settings)) return;
  auto vendor = tvx::Device::identifierForVendor();
  if (!vendor) {
    tvx::cnsConsoleLog("Test device identifier unavailable. Please restart the application and try again.");
    return;
  }
  std::string identifier = vendor->uuidString();
  tvx::cnsConsoleLog("To enable debug mode for this device, set: CNSDebugSettings.testDeviceIdentifiers = @[ @\"" +
                identifier + "\" ];");
  // The identifier is read a second time, and the note is printed only if both reads agree.
  auto again = tvx::Device::identifierForVendor();
  if (again && again->uuidString() == identifier) {
    tvx::cnsConsoleLog("Note that test device identifiers may be reset when uninstalling and reinstalling the application.");
  }
}

// The app's completion, run at most once per request: posts the log record, then queues the
// app's handler on the main queue.
struct tvx::ConsentInformationState::Wrapper {
  static std::function<void(tvx::ErrorRef)> make(double startTime, CNSConsentInformation::CompletionHandler handler) {
    tvx::OnceCallback<tvx::ErrorRef> once([startTime, handler = std::move(handler)](tvx::ErrorRef error) {
      CNSPostLog(tvx::cnsLogRecord("lq_request", error, startTime));
      // An empty handler is allowed; the log record has been posted by then. Queuing means the
      // app's code never runs inside the call that finished the request, nor on the session's
      // thread.
      if (handler) tvx::DispatchQueue::main()->async([handler, error] { handler(error); });
    });
    return [once](tvx::ErrorRef error) { once(std::move(error)); };
  }
};

void tvx::ConsentInformationState::requestConsentInfoUpdateWithParameters(
    const std::shared_ptr<CNSRequestParameters>& parameters, CNSConsentInformation::CompletionHandler completionHandler) {
  double startTime = tvx::Clock::shared().secondsSinceReferenceDate();
  // This copy is what retryConsentInfoUpdateAsync() sends again. It stays null when the app passed
  // no parameters, and defaults are created when the body is built.
  auto copied = parameters ? parameters->copy() : nullptr;
  {
    std::lock_guard lock(mutex_);
    // Set at once and not when the reply comes, so the stored status already counts while the
    // request is on its way.
    hasRequestedConsentInfoUpdate_ = true;
    lastRequestParameters_ = copied;
  }
  if (!gHintShown.exchange(true)) showDebugModeHint(copied ? copied->debugSettings() : nullptr);
  auto wrapper = Wrapper::make(startTime, std::move(completionHandler));
  auto weakSelf = tvx::weakFrom(this);
  // The signals include the main screen's bounds and scale, which belong to the main thread. The
  // weak reference keeps a queued or running request from prolonging the state's life.
  tvx::DispatchQueue::main()->async([weakSelf, parameters, wrapper] {
    auto self = weakSelf.lock();
    if (!self) return;
    tvx::ErrorRef error;
    // A missing application ID ends here with code 2 and an unserializable body just below with
    // code 1. Both happen before any network traffic, so the request history is not changed.
    auto body = self->requestSignalsWithParameters(parameters ? parameters : CNSRequestParameters::create(), &error);
    if (!body) return wrapper(error);
    auto request = tvx::cnsConsentRequest(*body, &error);
    if (!request) return wrapper(error);
    auto task = tvx::URLSession::sharedSession()->dataTaskWithRequest(
        *request, [weakSelf, wrapper](std::optional<tvx::Data> data, tvx::HTTPURLResponseRef, tvx::ErrorRef transportError) {
          auto self = weakSelf.lock();
          if (!self) return;
          if (transportError) {
            self->maybeSetRequestHistoryStatus(1);
            return wrapper(CNSErrorWithCodeAndDescription(3, transportError->localizedDescription()));
          }
          // Any response counts as an answer for the history, even one whose body is then
          // rejected.
          self->maybeSetRequestHistoryStatus(2);
          self->handleInfoUpdateResponseData(data, wrapper);
        });
    task->resume();
  });
}

// The missing application ID is the one failure here; other absent values are left out of the body
// or sent as the helpers give them.
std::optional<tvx::Dictionary> tvx::ConsentInformationState::requestSignalsWithParameters(
    const std::shared_ptr<CNSRequestParameters>& parameters, tvx::ErrorRef* error) const {
  tvx::Dictionary body;
  auto appID = CNSTavrixMobileAdsApplicationIdentifier();
  if (!appID || appID->empty()) {
    if (error) *error = CNSErrorWithCodeAndDescription(2, kMissingApplicationIDMessage);
    return std::nullopt;
  }
  CNSMutableDictionarySetObjectForKey(&body, "morvik_app_id", *appID);
  // Tracking authorization exists from iOS 14 on, so older systems send no "att" entry at all.
  if (tvx::Device::operatingSystemVersion().majorVersion >= 14) {
    tvx::Dictionary att;
    CNSMutableDictionarySetObjectForKey(&att, "attmas", tvx::Value(static_cast<long long>(CNSTransparencyAuthorizationStatus())));
    if (auto usage = CNSTransparencyUsageDescription()) CNSMutableDictionarySetObjectForKey(&att, "attud", *usage);
    CNSMutableDictionarySetObjectForKey(&body, "att", tvx::Value(att));
  }
  auto debugSettings = parameters ? parameters->debugSettings() : nullptr;
  // The list always ends with 4 and may start with a geography: the EEA setting sends [2, 4], the
  // not-EEA setting [3, 4], and no setting just [4].
  if (debugModeEnabled(debugSettings)) {
    tvx::Array debugParams;
    int64_t geography = debugSettings ? debugSettings->geography() : 0;
    if (geography == CNSDebugGeographyEEA) debugParams.push_back(2);
    if (geography == CNSDebugGeographyNotEEA) debugParams.push_back(3);
    debugParams.push_back(4);
    CNSMutableDictionarySetObjectForKey(&body, "debug_params", tvx::Value(debugParams));
  }
  tvx::Dictionary device;
  CNSMutableDictionarySetObjectForKey(&device, "os_type", 2);
  CNSMutableDictionarySetObjectForKey(&device, "version", CNSOSVersion());
  CNSMutableDictionarySetObjectForKey(&device, "model", CNSSubmodel());
  CNSMutableDictionarySetObjectForKey(&device, "is_simulator", CNSIsSimulator());
  CNSMutableDictionarySetObjectForKey(&body, "device_info", tvx::Value(device));
  auto screen = tvx::Screen::mainScreen();
  tvx::Dictionary screenInfo;
  CNSMutableDictionarySetObjectForKey(&screenInfo, "width", screen->bounds().size.width);
  CNSMutableDictionarySetObjectForKey(&screenInfo, "height", screen->bounds().size.height);
  CNSMutableDictionarySetObjectForKey(&screenInfo, "density", screen->scale());
  CNSMutableDictionarySetObjectForKey(&body, "screen_info", tvx::Value(screenInfo));
  tvx::Dictionary app;
  std::string bundleID = tvx::Bundle::main()->bundleIdentifier();
  if (!bundleID.empty()) CNSMutableDictionarySetObjectForKey(&app, "package_name", bundleID);
  CNSMutableDictionarySetObjectForKey(&app, "publisher_display_name", CNSShortAppName());
  CNSMutableDictionarySetObjectForKey(&app, "version", CNSAppVersionNumberString());
  CNSMutableDictionarySetObjectForKey(&body, "app_info", tvx::Value(app));
  CNSMutableDictionarySetObjectForKey(&body, "sdk_info", tvx::Value::dictionary({{"version", CNSVersionString}}));
  auto languages = tvx::Locale::preferredLanguages();
  if (!languages.empty()) CNSMutableDictionarySetObjectForKey(&body, "language_code", languages.front());
  // Sent only when the app has set the tag, which lets the server tell "not set" from an explicit
  // false.
  if (auto tag = parameters ? parameters->tagForUnderAgeOfConsentValue() : std::nullopt) {
    CNSMutableDictionarySetObjectForKey(&body, "tag_for_under_age_of_consent", *tag);
  }
  CNSMutableDictionarySetObjectForKey(&body, "stored_infos_map", tvx::Value(forwardedUserInfoKeys()));
  return body;
}

// Parses on the thread that delivered the response, then hops to the main queue, where
// loadCachedFormAsync() must run. The failures here may complete directly, because the wrapper
// itself moves the app's handler to the main queue.
void tvx::ConsentInformationState::handleInfoUpdateResponseData(const std::optional<tvx::Data>& data,
                                                         const std::function<void(tvx::ErrorRef)>& completion) {
  if (!data || data->empty()) return completion(CNSErrorWithCodeAndDescription(3, kDefaultInfoError));
  tvx::ErrorRef error;
  auto info = CNSDictionaryForJSONData(data, &error);
  if (!info) return completion(CNSErrorWithCodeAndDescription(3, kDefaultInfoError));
  auto weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->async([weakSelf, info = std::move(*info), completion] {
    if (auto self = weakSelf.lock()) {
      self->handleInfoUpdateResponseWithInfo(info, completion);
    }
  });
}

void tvx::ConsentInformationState::handleInfoUpdateResponseWithInfo(const tvx::Dictionary& info,
                                                             const std::function<void(tvx::ErrorRef)>& completion) {
  auto signal = stringField(info, "consent_signal");
  // Leaves before anything is changed, so an error reply keeps the earlier status, strings and
  // form. The server's message is used when it has text.
  if (!signal || signal->empty() || *signal == "CONSENT_SIGNAL_ERROR") {
    auto message = stringField(info, "error_message");
    return completion(CNSErrorWithCodeAndDescription(1, message && !message->empty() ? *message : kDefaultInfoError));
  }
  // Held until the whole reply is applied, so other threads never read a new status beside an old
  // form. The helpers below lock again, which works only with a recursive mutex.
  std::unique_lock lock(mutex_);
  receivedValidResponse_ = true;
  setConsentStatusFromString(signal);

  // Actions run in the order of the reply, so a CLEAR followed by a WRITE of the same key leaves
  // the written value. Entries without a type or arguments are skipped.
  for (const auto& action : CNSObjectForKeyIfIsKindOfClass(info, "actions", tvx::Value::Kind::Array).arrayValue()) {
    if (!action.isDictionary()) continue;
    auto type = stringField(action.dictionaryValue(), "action_type");
    auto args = stringField(action.dictionaryValue(), "args_json");
    if (!type || !args) continue;
    tvx::ErrorRef ignored;
    auto record = CNSDictionaryForJSONString(args, &ignored);
    if (*type == "WRITE") handleWriteAction(record);
    else if (*type == "CLEAR") handleClearAction(record);
  }

  auto infoKeys = CNSObjectForKeyIfIsKindOfClass(info, "request_info_keys", tvx::Value::Kind::Array);
  std::vector<std::string> refused;
  // Without a list in the reply the stored one is dropped, and forwardedUserInfoKeys() goes back
  // to its built-in keys.
  if (infoKeys.isNull()) {
    defaults()->removeObjectForKey(kInfoKeysKey);
  } else {
    tvx::Array forwarded;
    for (const auto& key : infoKeys.arrayValue()) {
      // Only strings can be refused by name. Other entries pass through here and are skipped when
      // the list is read.
      if (key.isString() && !tvx::cnsIsConsentStringKey(key.stringValue())) refused.push_back(key.stringValue());
      else forwarded.push_back(key);
    }
    defaults()->setObject(tvx::Value(forwarded), kInfoKeysKey);
  }

  wallHTML_ = stringField(info, "consent_form_payload");
  baseURLString_ = stringField(info, "consent_form_base_url");
  // An empty payload counts as no form, although wallHTML_ then holds an empty string and not
  // nullopt.
  formStatus_ = wallHTML_ && !wallHTML_->empty() ? CNSFormStatusAvailable : CNSFormStatusUnavailable;
  // The write and clear handlers store the list as well; this call covers a reply that carries no
  // actions.
  writeUserDefaultsKeys();
  setPrivacyOptionsRequirementStatusFromString(stringField(info, "privacy_options_required"));
  bool misconfigured = *signal == "CONSENT_SIGNAL_PUBLISHER_MISCONFIGURATION";
  hasPublisherMisconfiguration_ = misconfigured;
  lock.unlock();

  logRefusedKeys(refused);
  // Must follow the form fields set above, since it reads the form status, and runs after the
  // unlock so that the load starts without the mutex.
  loadCachedFormAsync();
  if (misconfigured) {
    auto message = stringField(info, "error_message");
    // Misconfiguration is reported as an error with code 4 although the reply was applied, so its
    // actions and its form stay in effect.
    completion(CNSErrorWithCodeAndDescription(
        4, message ? *message : "Unable to update consent status due to an issue with account configuration."));
  } else {
    completion(nullptr);
  }
}

void tvx::ConsentInformationState::setConsentStatusFromString(const std::optional<std::string>& signal) {
  setConsentStatus(statusForSignal(signal));
}

// Unknown is stored as an absent key and not as a number. Member and user defaults change under
// one lock, so they cannot drift apart between threads.
void tvx::ConsentInformationState::setConsentStatus(int64_t status) {
  std::lock_guard lock(mutex_);
  status_ = status;
  if (status == CNSConsentStatusUnknown) defaults()->removeObjectForKey(kStatusKey);
  else defaults()->setInteger(status, kStatusKey);
}

void tvx::ConsentInformationState::setPrivacyOptionsRequirementStatusFromString(const std::optional<std::string>& text) {
  int64_t status = CNSPrivacyOptionsRequirementStatusUnknown;
  // Comparing an empty optional with text is false, so a missing field and an unlisted word both
  // end as Unknown and remove the stored value.
  if (text == "REQUIRED") status = CNSPrivacyOptionsRequirementStatusRequired;
  if (text == "NOT_REQUIRED") status = CNSPrivacyOptionsRequirementStatusNotRequired;
  std::lock_guard lock(mutex_);
  privacyOptionsRequirementStatus_ = status;
  if (status == CNSPrivacyOptionsRequirementStatusUnknown) defaults()->removeObjectForKey(kPrivacyOptionsKey);
  else defaults()->setInteger(status, kPrivacyOptionsKey);
}

// The history only rises. A failure followed by a response stores 1 and then 2, and a later
// failure is ignored because 1 is not above 2. The check and the change share one lock on the main
// queue.
void tvx::ConsentInformationState::maybeSetRequestHistoryStatus(int64_t status) {
  auto weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->async([weakSelf, status] {
    auto self = weakSelf.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex_);
    if (status <= self->requestHistoryStatus_) return;
    self->requestHistoryStatus_ = status;
    defaults()->setInteger(status, kRequestHistoryKey);
  });
}

// Stored after each change of the set, because after a relaunch this list is the only trace of
// which consent strings reset() has to remove.
void tvx::ConsentInformationState::writeUserDefaultsKeys() {
  std::lock_guard lock(mutex_);
  tvx::Array keys;
  for (const auto& key : userDefaultsKeys_) keys.push_back(key);
  defaults()->setObject(tvx::Value(keys), kKeysKey);
}

// Stores each allowed pair and adds its key to the managed set. With {"IABTCF_gdprApplies": 1,
// "theme": "x"} the first is written and the second only logged. Arguments that failed to parse
// arrive as nullopt and change no values.
void tvx::ConsentInformationState::handleWriteAction(const std::optional<tvx::Dictionary>& record) {
  std::vector<std::string> refused;
  {
    std::lock_guard lock(mutex_);
    if (record) {
      for (const auto& [key, value] : *record) {
        // A null does not delete the stored value; removal is left to the CLEAR action.
        if (value.isNull()) continue;
        if (!tvx::cnsIsConsentStringKey(key)) {
          refused.push_back(key);
          continue;
        }
        CNSMutableSetAddObject(&userDefaultsKeys_, key);
        defaults()->setObject(value, key);
      }
    }
    writeUserDefaultsKeys();
  }
  logRefusedKeys(refused);
}

// The same key check as for writing applies, so a reply can remove neither the app's values nor
// the SDK's own cns_ entries.
void tvx::ConsentInformationState::handleClearAction(const std::optional<tvx::Dictionary>& record) {
  std::vector<std::string> refused;
  {
    std::lock_guard lock(mutex_);
    if (record) {
      for (const auto& key : CNSObjectForKeyIfIsKindOfClass(*record, "keys", tvx::Value::Kind::Array).arrayValue()) {
        if (!key.isString()) continue;
        if (!tvx::cnsIsConsentStringKey(key.stringValue())) {
          refused.push_back(key.stringValue());
          continue;
        }
        defaults()->removeObjectForKey(key.stringValue());
        // The key leaves the managed set together with its value. Otherwise a later reset() would
        // also delete a value that someone else had stored under it since.
        CNSMutableSetRemoveObject(&userDefaultsKeys_, key.stringValue());
      }
    }
    writeUserDefaultsKeys();
  }
  logRefusedKeys(refused);
}

// Collects the stored consent strings that go out with the next request. Keys without a value are
// left out, so a fresh install sends an empty map.
tvx::Dictionary tvx::ConsentInformationState::forwardedUserInfoKeys() const {
  auto store = defaults();
  tvx::Array keys = store->arrayForKey(kInfoKeysKey).value_or(tvx::Array());
  // No stored list and an empty one are treated alike.
  if (keys.empty()) {
    keys = {"IABTCF_TCString", "IABGPP_HDR_GppString", "IABGPP_GppSID", "IABUSPrivacy_String"};
  }
  tvx::Dictionary result;
  for (const auto& key : keys) {
    // Checked again although the reply handler filters the list, because it has been in user
    // defaults since and may hold entries that are not strings.
    if (!key.isString() || !tvx::cnsIsConsentStringKey(key.stringValue())) continue;
    auto value = store->objectForKey(key.stringValue());
    if (value.isNull()) continue;
    // A value that JSON cannot carry (data, a date) would fail every request body: leave it out.
    if (!tvx::isValidJSONObject(value)) {
      CNSPostLog(tvx::cnsLogRecord("lq_stored_info_dropped",
                              CNSErrorWithCodeAndDescription(
                                  1, "The stored value of " + key.stringValue() + " is not valid JSON."),
                              tvx::Clock::shared().secondsSinceReferenceDate()));
      continue;
    }
    result[key.stringValue()] = value;
  }
  return result;
}

// Changes the status only if there was a form to withdraw, so an Unknown status from before the
// first reply stays Unknown. The cached form is not touched.
void tvx::ConsentInformationState::revokeWallHTML() {
  std::lock_guard lock(mutex_);
  if (wallHTML_ && !wallHTML_->empty()) {
    wallHTML_.reset();
    formStatus_ = CNSFormStatusUnavailable;
  }
}

// A form owns a view, and views must be destroyed on the main thread. On that thread nothing is
// queued, and the reference ends with the parameter.
void tvx::ConsentInformationState::releaseOnMainQueue(std::shared_ptr<CNSConsentForm> form) {
  if (form && !tvx::isMainThread()) tvx::DispatchQueue::main()->async([form = std::move(form)]() mutable { form.reset(); });
}

void tvx::ConsentInformationState::loadCachedFormAsync() {
  TVX_CHECK_MAIN_THREAD();
  if (formStatus() != CNSFormStatusAvailable) return;
  auto weakSelf = tvx::weakFrom(this);
  tvx::ConsentFormAccess::loadWithOrigin("c", [weakSelf](const std::shared_ptr<CNSConsentForm>& form, const tvx::ErrorRef&) {
    auto self = weakSelf.lock();
    if (!self) return;
    // Declared before the lock so that it is destroyed after the unlock: letting go of the old
    // form may run its destructor, which should not happen under mutex_.
    std::shared_ptr<CNSConsentForm> previous;
    std::lock_guard lock(self->mutex_);
    previous = std::exchange(self->cachedForm_, form);
  });
}

// Repeats the last request, at most one retry at a time. Three calls during a slow reply send one
// request, and before the app's first request there is nothing to repeat.
void tvx::ConsentInformationState::retryConsentInfoUpdateAsync() {
  std::shared_ptr<CNSRequestParameters> parameters;
  {
    std::lock_guard lock(mutex_);
    if (retryConsentInfoUpdateInProgress_ || !hasRequestedConsentInfoUpdate_) return;
    retryConsentInfoUpdateInProgress_ = true;
    parameters = lastRequestParameters_;
  }
  auto weakSelf = tvx::weakFrom(this);
  requestConsentInfoUpdateWithParameters(parameters, [weakSelf](const tvx::ErrorRef&) {
    if (auto self = weakSelf.lock()) {
      std::lock_guard lock(self->mutex_);
      // Cleared on failure as well as on success, so the next call may try again.
      self->retryConsentInfoUpdateInProgress_ = false;
    }
  });
}

// Returns to the state of a first launch, in memory and in user defaults. The getters report 0
// again until the app makes a new request.
void tvx::ConsentInformationState::reset() {
  std::shared_ptr<CNSConsentForm> form;
  {
    std::lock_guard lock(mutex_);
    baseURLString_.reset();
    wallHTML_.reset();
    receivedValidResponse_ = false;
    formStatus_ = CNSFormStatusUnknown;
    privacyOptionsRequirementStatus_ = 0;
    lastRequestParameters_.reset();
    setConsentStatus(CNSConsentStatusUnknown);
    hasRequestedConsentInfoUpdate_ = false;
    // Moved out so that the form is released after the lock has gone, and on the main thread
    // whichever thread called reset().
    form = std::move(cachedForm_);
    cachedForm_.reset();
    requestHistoryStatus_ = 0;
    auto store = defaults();
    // The managed set must still be complete here. Rebuilding it comes afterwards, when the stored
    // list is gone too, and so leaves just the SDK's own five keys.
    for (const auto& key : userDefaultsKeys_) store->removeObjectForKey(key);
    initializeUserDefaultsKeys();
  }
  releaseOnMainQueue(std::move(form));
}
