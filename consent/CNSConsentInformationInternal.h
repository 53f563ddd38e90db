// Within the consent SDK: the state behind CNSConsentInformation, which the form and its view
// read and change, the consent request and the key scope of replies and form pages.
// Any thread: one lock guards the state. loadCachedFormAsync runs on the main thread.
// Replies and the form page write, clear and forward only consent-string keys (IABTCF_*,
// IABGPP_*, IABUSPrivacy_String); other keys are refused with a log record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "TavrixMobileAds/CNSConsentInformation.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/URLRequest.h"

class CNSConsentForm;

namespace tvx {

// The consent server; its endpoint is https://<host>/a/consent.
inline constexpr const char* kCNSConsentServerHost = "consent.tavrix.example";

// The POST of a request body to the consent endpoint (no caches, 10 s, JSON); none and code 1
// in *error when the body cannot be written as JSON.
std::optional<URLRequest> cnsConsentRequest(const Dictionary& body, ErrorRef* error);

// True for the keys a reply or the form page may write, clear or have forwarded: the consent
// strings' namespaces "IABTCF_" and "IABGPP_", and "IABUSPrivacy_String".
bool cnsIsConsentStringKey(std::string_view key);

class ConsentInformationState : public Object {
 public:
  // The state of CNSConsentInformation::sharedInstance().
  static std::shared_ptr<ConsentInformationState> shared();
  static std::shared_ptr<ConsentInformationState> create();

  int64_t consentStatus() const;
  int64_t privacyOptionsRequirementStatus() const;
  bool canRequestAds() const;
  int64_t formStatus() const;
  void requestConsentInfoUpdateWithParameters(const std::shared_ptr<CNSRequestParameters>& parameters,
                                              CNSConsentInformation::CompletionHandler completionHandler);
  void reset();

  std::optional<std::string> wallHTML() const;
  std::optional<std::string> baseURLString() const;
  bool receivedValidResponse() const;
  bool hasRequestedConsentInfoUpdate() const;
  std::shared_ptr<CNSConsentForm> cachedForm() const;
  // Loads a form ahead of time (origin "c") when one is available; it becomes cachedForm.
  // Main thread.
  void loadCachedFormAsync();
  // Drops the form HTML, making the form status "unavailable".
  void revokeWallHTML();
  // Runs the update again with the last parameters, once at a time; errors go nowhere.
  void retryConsentInfoUpdateAsync();
  void setConsentStatusFromString(const std::optional<std::string>& signal);
  // Write and clear actions of the server and the form page.
  void handleWriteAction(const std::optional<Dictionary>& record);
  void handleClearAction(const std::optional<Dictionary>& record);
  // The stored consent strings that travel to the server and to the form page.
  Dictionary forwardedUserInfoKeys() const;
  // The reply body of an update (the session's queue): parsed here, applied on the main queue.
  // `completion` gets the update's error or none.
  void handleInfoUpdateResponseData(const std::optional<Data>& data, const std::function<void(ErrorRef)>& completion);
  // Applies a parsed reply (main queue).
  void handleInfoUpdateResponseWithInfo(const Dictionary& info, const std::function<void(ErrorRef)>& completion);

  ConsentInformationState() = default;

 private:
  struct Wrapper;
  void load();
  void initializeUserDefaultsKeys();
  static bool debugModeEnabled(const std::shared_ptr<CNSDebugSettings>& settings);
  static void showDebugModeHint(const std::shared_ptr<CNSDebugSettings>& settings);
  std::optional<Dictionary> requestSignalsWithParameters(const std::shared_ptr<CNSRequestParameters>& parameters,
                                                         ErrorRef* error) const;
  void setConsentStatus(int64_t status);
  void setPrivacyOptionsRequirementStatusFromString(const std::optional<std::string>& text);
  void maybeSetRequestHistoryStatus(int64_t status);
  void writeUserDefaultsKeys();
  // Releases a form on the main queue (its views belong to the main thread).
  static void releaseOnMainQueue(std::shared_ptr<CNSConsentForm> form);

  mutable std::recursive_mutex mutex_;  // guards every field below
  std::set<std::string> userDefaultsKeys_;
  std::shared_ptr<CNSRequestParameters> lastRequestParameters_;
  bool retryConsentInfoUpdateInProgress_ = false;
  int64_t requestHistoryStatus_ = 0;
  bool hasPublisherMisconfiguration_ = false;
  int64_t status_ = 0;
  int64_t privacyOptionsRequirementStatus_ = 0;
  std::optional<std::string> wallHTML_;
  std::optional<std::string> baseURLString_;
  bool receivedValidResponse_ = false;
  std::shared_ptr<CNSConsentForm> cachedForm_;
  bool hasRequestedConsentInfoUpdate_ = false;
  int64_t formStatus_ = 0;
};

}  // namespace tvx
