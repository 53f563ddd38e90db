// The process-wide Open Measurement factory: it activates the measurement service, names the
// integration partner and builds the service's session objects for a web view controller. The
// version and the instance: any thread; the builders: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/TVXWebViewControlling.h"
#include "platform/foundation/Object.h"
#include "platform/openmeasurement/OpenMeasurement.h"

// The version string of the Open Measurement service built into the framework.
extern const char* const TVXOMIDServiceVersionString;  // "1.5.2"
// The partner the framework names itself as, with the SDK's version string.
extern const char* const TVXAdVerificationPartnerName;     // "Tavrix"
extern const char* const TVXAdVerificationPartnerVersion;  // "zeph-sdk-i-v11.8.0"

class TVXAdVerification : public tvx::Object {
 public:
  // Null while the setting "tvxs:omid:enabled" is off (read on every call) or while the service
  // answers no version; otherwise the one instance, made on first use (which activates the
  // service).
  static std::shared_ptr<TVXAdVerification> sharedInstance();

  std::string OMIDVersion() const;

  // Replaceable; later sessions use the partner of the moment.
  tvx::om::PartnerRef partner() const;
  void setPartner(tvx::om::PartnerRef partner);

  // The service for the controller's web view, an HTML ad view unless the ad type is "native".
  // Null (after an error event) when the service refuses.
  tvx::om::JavaScriptSessionServiceRef javaScriptSessionServiceForWebViewController(const TVXWebViewControllingRef& controller,
                                                                                    const std::string& adType);
  // Context, configuration and session for the controller's web view; null (after an error
  // event) when any of them fails. Media type 1: all defined by the creative's script.
  tvx::om::AdSessionRef adSessionForWebViewController(const TVXWebViewControllingRef& controller, int64_t mediaType,
                                                      const std::optional<std::string>& contentURL,
                                                      uint64_t impressionType, const std::string& adType);

  // The configuration values for an ad (no error paths; exposed for the table of cases).
  struct ConfigurationValues {
    tvx::om::CreativeType creativeType;
    tvx::om::ImpressionType impressionType;
    tvx::om::Owner impressionOwner;
    tvx::om::Owner mediaEventsOwner;
  };
  static ConfigurationValues configurationValues(int64_t mediaType, uint64_t impressionType, const std::string& adType);

  explicit TVXAdVerification(tvx::om::PartnerRef partner) : partner_(std::move(partner)) {}

 private:
  mutable std::mutex mutex_;
  tvx::om::PartnerRef partner_;
};
