/*
 * Checks the arguments of the measurement calls, keeps the state of sessions and services, and
 * writes accepted session, event and service calls to a journal as text. Process-wide state sits
 * in one mutex-guarded Registry, which a reset hook puts back to its defaults. A session can be
 * created only after activate, then moves from Created to Started to Finished, and AdEvents
 * accepts events only while it is Started. Refusals go through check, which also lets a test force
 * a chosen step to fail. The factories take an identifier, store the new object in the Registry
 * and then write the journal entry.
 */
#include "platform/openmeasurement/OpenMeasurement.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"

namespace tvx::om {

namespace {

// The mutex guards the other fields. It is not recursive, so code that holds it must not call
// nextIdentifier, check with a step, or noteForTesting, which lock it again.
struct Registry {
  std::mutex mutex;
  std::optional<std::string> version = std::string(kVersionString);
  bool active = false;
  std::set<SDK::Step> failing;
  std::vector<std::string> journal;
  // Strong references: sessions and services stay alive until the reset, even after the caller
  // drops its own.
  std::vector<AdSessionRef> sessions;
  std::vector<JavaScriptSessionServiceRef> services;
  // One counter serves sessions and services alike, so a session made first is session#1 and a
  // service made next is service#2.
  int nextIdentifier = 1;
};

Registry& registry() {
  // Built on first use, so it is ready for other static initialisers, and left undeleted so that
  // it stays valid while the process exits.
  static Registry* s = new Registry();
  return *s;
}

// The constant exists for its initialiser, which registers the hook before any test body runs. The
// clears release objects while the mutex is held, so their destructors must not reach back into
// the registry. A new Registry field needs its default restored here too.
const bool kResetRegistered = registerResetHook("openmeasurement", [] {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  s.version = std::string(kVersionString);
  s.active = false;
  s.failing.clear();
  s.journal.clear();
  s.sessions.clear();
  s.services.clear();
  s.nextIdentifier = 1;
});

// False, with the error set, when the step is made to fail or `ok` is false.
bool check(bool ok, std::optional<SDK::Step> step, const std::string& message, ErrorRef* error) {
  // The forced failure is looked up only when the real condition holds. A forced failure carries
  // the message the caller passed, and a step of nullopt cannot be forced.
  if (ok && !(step && SDK::failsForTesting(*step))) return true;
  if (error) *error = Error::withDescription(kErrorDomain, 1, message);
  return false;
}

// Takes the lock itself, so the factories call it before they open their own locked block.
int nextIdentifier() {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  return s.nextIdentifier++;
}

bool declare(std::vector<FriendlyObstruction>& obstructions, const std::string& tag, const std::shared_ptr<View>& view,
             FriendlyObstructionPurpose purpose, const std::string& reason, ErrorRef* error) {
  // A view that has been freed locks to null and so cannot equal a live view, even one later
  // allocated at the same address.
  const bool known = std::any_of(obstructions.begin(), obstructions.end(),
                                 [&](const FriendlyObstruction& o) { return o.view.lock() == view; });
  if (!check(view && !known, std::nullopt, view ? "Obstruction already added" : "Obstruction view is nil", error)) {
    return false;
  }
  obstructions.push_back({view, purpose, reason});
  // The purpose is written as its enum number: CloseAd with the reason "Close button" on session 1
  // gives "session#1 obstruction 1 Close button".
  SDK::noteForTesting(tag + " obstruction " + std::to_string(static_cast<int>(purpose)) + " " + reason);
  return true;
}

}  // namespace

SDK& SDK::shared() {
  static SDK sdk;
  return sdk;
}

std::optional<std::string> SDK::versionString() const {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  return s.version;
}

bool SDK::activate() {
  Registry& s = registry();
  {
    // The inner block releases the lock before noteForTesting takes it again; without it the call
    // would deadlock. An early return leaves no second "activate" in the journal.
    std::lock_guard lock(s.mutex);
    if (s.active) return true;
    s.active = true;
  }
  noteForTesting("activate");
  return true;
}

bool SDK::isActive() const {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  return s.active;
}

void SDK::setVersionStringForTesting(std::optional<std::string> version) {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  s.version = std::move(version);
}

// The setting lasts until it is called with false for the same step or the registry is reset; it
// is not used up by one failure.
void SDK::failForTesting(Step step, bool fail) {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  if (fail) {
    s.failing.insert(step);
  } else {
    s.failing.erase(step);
  }
}

bool SDK::failsForTesting(Step step) {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  return s.failing.count(step) != 0;
}

std::vector<std::string> SDK::journalForTesting() {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  // Returns a copy made under the lock, so the caller can read it while further entries are added.
  return s.journal;
}

void SDK::noteForTesting(std::string entry) {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  s.journal.push_back(std::move(entry));
}

std::shared_ptr<Partner> Partner::create(const std::string& name, const std::string& versionString) {
  if (name.empty() || versionString.empty()) return nullptr;
  return std::make_shared<Partner>(name, versionString);
}

// The partner is kept alive by the context, but the web view is held weakly, so webView() turns
// null once its owner lets it go.
AdSessionContext::AdSessionContext(PartnerRef partner, const std::shared_ptr<WebView>& webView, bool javaScriptWebView,
                                   std::optional<std::string> contentURL, std::optional<std::string> customReferenceIdentifier)
    : partner_(std::move(partner)),
      webView_(webView),
      javaScriptWebView_(javaScriptWebView),
      contentURL_(std::move(contentURL)),
      customReferenceIdentifier_(std::move(customReferenceIdentifier)) {}

AdSessionContextRef AdSessionContext::create(const PartnerRef& partner, const std::shared_ptr<WebView>& webView,
                                             bool javaScriptWebView, std::optional<std::string> contentURL,
                                             std::optional<std::string> customReferenceIdentifier, ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  if (!check(partner && webView, SDK::Step::Context, partner ? "Web view is nil" : "Partner is nil", error)) return nullptr;
  return std::make_shared<AdSessionContext>(partner, webView, javaScriptWebView, std::move(contentURL),
                                            std::move(customReferenceIdentifier));
}

AdSessionConfigurationRef AdSessionConfiguration::create(CreativeType creativeType, ImpressionType impressionType,
                                                         Owner impressionOwner, Owner mediaEventsOwner,
                                                         bool isolateVerificationScripts, ErrorRef* error) {
  // Only the impression owner is checked; None is accepted as the owner of media events.
  if (!check(impressionOwner != Owner::None, SDK::Step::Configuration, "Impression owner is none", error)) return nullptr;
  return std::make_shared<AdSessionConfiguration>(creativeType, impressionType, impressionOwner, mediaEventsOwner,
                                                  isolateVerificationScripts);
}

AdSessionRef AdSession::create(const AdSessionConfigurationRef& configuration, const AdSessionContextRef& context,
                               ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  // Being inactive decides the message, so a null configuration on an inactive service reports
  // "The service is not active".
  if (!check(configuration && context && SDK::shared().isActive(), SDK::Step::Session,
             SDK::shared().isActive() ? "Configuration or context is nil" : "The service is not active", error)) {
    return nullptr;
  }
  // The number is taken after the checks pass, so a refused creation leaves no gap in the
  // numbering.
  auto session = std::make_shared<AdSession>(nextIdentifier(), configuration, context);
  {
    Registry& s = registry();
    std::lock_guard lock(s.mutex);
    s.sessions.push_back(session);
  }
  SDK::noteForTesting(session->tag() + " create");
  return session;
}

std::string AdSession::tag() const { return "session#" + std::to_string(identifier_); }

void AdSession::start() {
  TVX_CHECK_MAIN_THREAD();
  // A second start, or one after finish, returns without an error or a journal entry.
  if (state_ != State::Created) return;
  state_ = State::Started;
  SDK::noteForTesting(tag() + " start");
}

void AdSession::finish() {
  TVX_CHECK_MAIN_THREAD();
  // Finishing a session that has not started does nothing: it stays Created and can still be
  // started later.
  if (state_ != State::Started) return;
  state_ = State::Finished;
  SDK::noteForTesting(tag() + " finish");
}

void AdSession::setMainAdView(const std::shared_ptr<View>& view) {
  TVX_CHECK_MAIN_THREAD();
  // Allowed before start as well as while running. A null view clears the weak reference and is
  // journaled as "mainAdView nil".
  if (state_ == State::Finished) return;
  mainAdView_ = view;
  SDK::noteForTesting(tag() + (view ? " mainAdView" : " mainAdView nil"));
}

bool AdSession::addFriendlyObstruction(const std::shared_ptr<View>& view, FriendlyObstructionPurpose purpose,
                                       const std::string& detailedReason, ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  if (!check(state_ != State::Finished, std::nullopt, "Session has finished", error)) return false;
  return declare(obstructions_, tag(), view, purpose, detailedReason, error);
}

std::vector<AdSessionRef> AdSession::sessionsForTesting() {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  return s.sessions;
}

std::shared_ptr<AdEvents> AdEvents::create(const AdSessionRef& session, ErrorRef* error) {
  if (!check(static_cast<bool>(session), std::nullopt, "Session is nil", error)) return nullptr;
  return std::make_shared<AdEvents>(session);
}

// `done` refers to loaded_ or impression_ and is set only once the check passes, so an event
// refused before start can be recorded later. The two flags are independent: an impression does
// not need a loaded event first.
bool AdEvents::record(bool& done, const char* what, ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  if (!check(session_->state() == AdSession::State::Started && !done, std::nullopt,
             std::string(what) + " not allowed now", error)) {
    return false;
  }
  done = true;
  // AdSession::tag is private, so the prefix is built again here and has to keep the same format.
  SDK::noteForTesting("session#" + std::to_string(session_->identifier()) + " " + what);
  return true;
}

bool AdEvents::loaded(ErrorRef* error) { return record(loaded_, "loaded", error); }
bool AdEvents::impressionOccurred(ErrorRef* error) { return record(impression_, "impression", error); }

JavaScriptSessionServiceRef JavaScriptSessionService::create(const PartnerRef& partner, const std::shared_ptr<WebView>& webView,
                                                             bool isHTMLAdView, ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  // The web view is only required to exist; the service does not keep it.
  if (!check(partner && webView, SDK::Step::Service, partner ? "Web view is nil" : "Partner is nil", error)) return nullptr;
  auto service = std::make_shared<JavaScriptSessionService>(nextIdentifier(), partner, isHTMLAdView);
  {
    Registry& s = registry();
    std::lock_guard lock(s.mutex);
    s.services.push_back(service);
  }
  SDK::noteForTesting(service->tag() + " create");
  return service;
}

std::string JavaScriptSessionService::tag() const { return "service#" + std::to_string(identifier_); }

bool JavaScriptSessionService::setAdView(const std::shared_ptr<View>& view, ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  // A refusal leaves the previous ad view in place.
  if (!check(!tornDown_, SDK::Step::ServiceSetAdView, "Service is torn down", error)) return false;
  adView_ = view;
  SDK::noteForTesting(tag() + (view ? " setAdView" : " setAdView nil"));
  return true;
}

bool JavaScriptSessionService::addFriendlyObstruction(const std::shared_ptr<View>& view, FriendlyObstructionPurpose purpose,
                                                      const std::string& detailedReason, ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  if (!check(!tornDown_, std::nullopt, "Service is torn down", error)) return false;
  return declare(obstructions_, tag(), view, purpose, detailedReason, error);
}

void JavaScriptSessionService::tearDownWithCompletion(std::function<void(bool success, const ErrorRef& error)> completion) {
  TVX_CHECK_MAIN_THREAD();
  ErrorRef error;
  // On success `error` stays empty. When the step is forced to fail, tornDown_ stays false, so the
  // service remains usable and a later teardown can succeed.
  const bool ok = check(!tornDown_, SDK::Step::ServiceTearDown, "Service is torn down", &error);
  if (ok) {
    tornDown_ = true;
    SDK::noteForTesting(tag() + " tearDown");
  }
  // Without a completion the teardown has still taken effect; only the report is left out.
  if (!completion) return;
  // Queued even on failure, so the completion does not run inside this call. The block holds the
  // result and error by value and does not touch the service.
  DispatchQueue::main()->async([completion = std::move(completion), ok, error] { completion(ok, error); });
}

std::vector<JavaScriptSessionServiceRef> JavaScriptSessionService::servicesForTesting() {
  Registry& s = registry();
  std::lock_guard lock(s.mutex);
  return s.services;
}

}  // namespace tvx::om
