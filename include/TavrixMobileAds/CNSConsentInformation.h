// The user's consent information: the shared instance brings it up to date with the consent
// server, keeps it in the standard user defaults and answers the app's questions.
// Any thread: every call may be made from any thread. The update's completion handler runs on
// the main queue.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>
#include <functional>
#include <memory>

#include "TavrixMobileAds/CNSRequestParameters.h"
#include "platform/foundation/Error.h"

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

namespace tvx {
class ConsentInformationState;
}  // namespace tvx

class TVX_EXPORT CNSConsentInformation : public tvx::Object {
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  using CompletionHandler = std::function<void(const tvx::ErrorRef& error)>;

  // The one instance of the process.
  static std::shared_ptr<CNSConsentInformation> sharedInstance();

  // The stored status; unknown until the app's first update request in this process.
  int64_t consentStatus() const;
  int64_t privacyOptionsRequirementStatus() const;
  // Whether ads may be requested with the consent gathered so far.
  bool canRequestAds() const;
  // Whether the last reply carried a form.
  int64_t formStatus() const;

  // `parameters` may be empty (defaults); `completionHandler` may be empty. The handler runs
  // once, on the main queue, with an error or none.
  void requestConsentInfoUpdateWithParameters(const std::shared_ptr<CNSRequestParameters>& parameters,
                                              CompletionHandler completionHandler);
  // Forgets all consent state, stored and in memory.
  void reset();

  // Only sharedInstance() makes one.
  explicit CNSConsentInformation(Passkey);
  ~CNSConsentInformation() override;

 private:
  friend class tvx::ConsentInformationState;
  std::shared_ptr<tvx::ConsentInformationState> state_;
};
