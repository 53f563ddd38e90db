// The user's consent information: the shared instance brings it up to date with the consent
// server, keeps it in the standard user defaults and answers the app's questions.
// Every operation may be called from any thread: the state is guarded by one lock. The update
// builds and applies on the main queue and its completion handler runs on the main queue.
// Replies and the form page write, clear and forward only consent-string keys (IABTCF_*,
// IABGPP_*, IABUSPrivacy_String); other keys are refused with a log record.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "TavrixMobileAds/CNSRequestParameters.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class CNSConsentForm;

enum CNSConsentStatus : int64_t {
  CNSConsentStatusUnknown = 0,
  CNSConsentStatusRequired = 1,
  CNSConsentStatusNotRequired = 2,
  CNSConsentStatusObtained = 3,
};

enum CNSPrivacyOptionsRequirementStatus : int64_t {
  CNSPrivacyOptionsRequirementStatusUnknown = 0,
  CNSPrivacyOptionsRequirementStatusRequired = 1,
  CNSPrivacyOptionsRequirementStatusNotRequired = 2,
};

enum CNSFormStatus : int64_t {
  CNSFormStatusUnknown = 0,
  CNSFormStatusAvailable = 1,
  CNSFormStatusUnavailable = 2,
};

class TVX_EXPORT CNSConsentInformation : public tvx::Object {
 public:
  using CompletionHandler = std::function<void(const tvx::ErrorRef& error)>;

  static std::shared_ptr<CNSConsentInformation> sharedInstance();

  int64_t consentStatus() const;
  int64_t privacyOptionsRequirementStatus() const;
  bool canRequestAds() const;
  int64_t formStatus() const;

  // `parameters` may be empty (defaults); `completionHandler` may be empty. The handler runs
  // once, on the main queue, with an error or none.
  void requestConsentInfoUpdateWithParameters(const std::shared_ptr<CNSRequestParameters>& parameters,
                                              CompletionHandler completionHandler);
  // Forgets all consent state, stored and in memory.
  void reset();

  // ---- Within the SDK -------------------------------------------------------------------------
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
  void handleWriteAction(const std::optional<tvx::Dictionary>& record);
  void handleClearAction(const std::optional<tvx::Dictionary>& record);
  // The stored consent strings that travel to the server and to the form page.
  tvx::Dictionary forwardedUserInfoKeys() const;

  CNSConsentInformation();

 private:
  struct Wrapper;
  void initializeUserDefaultsKeys();
  static bool debugModeEnabled(const std::shared_ptr<CNSDebugSettings>& settings);
  static void showDebugModeHint(const std::shared_ptr<CNSDebugSettings>& settings);
  std::optional<tvx::Dictionary> requestSignalsWithParameters(const std::shared_ptr<CNSRequestParameters>& parameters,
                                                              tvx::ErrorRef* error) const;
  void handleInfoUpdateResponseData(const std::optional<tvx::Data>& data, const std::function<void(tvx::ErrorRef)>& completion);
  void handleInfoUpdateResponseWithInfo(const tvx::Dictionary& info, const std::function<void(tvx::ErrorRef)>& completion);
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
