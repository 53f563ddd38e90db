#include "consent_step.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "TavrixMobileAds/CNSConsentInformation.h"
#include "consent/CNSConsentInformationInternal.h"
#include "testing/adserver/ConsentEndpoint.h"

namespace {

const char* statusName(int64_t status) {
  switch (status) {
    case CNSConsentStatusRequired: return "required";
    case CNSConsentStatusNotRequired: return "not required";
    case CNSConsentStatusObtained: return "obtained";
    default: return "unknown";
  }
}

}  // namespace

void runConsentStep(tvx::adserver::LocalAdServer& server, std::function<void()> done) {
  // The consent server's host is routed to the local ad server until the step ends.
  auto endpoint = std::make_shared<std::optional<tvx::adserver::ConsentEndpoint>>();
  endpoint->emplace(server, tvx::kCNSConsentServerHost);
  (*endpoint)->setReplyJSON(tvx::adserver::ConsentEndpoint::replyJSON("CONSENT_SIGNAL_NOT_REQUIRED", "NOT_REQUIRED"));

  auto info = CNSConsentInformation::sharedInstance();
  std::printf("Consent: requesting consent information from %s\n", server.urlFor(tvx::adserver::ConsentEndpoint::kPath).c_str());
  info->requestConsentInfoUpdateWithParameters(
      CNSRequestParameters::create(), [endpoint, info, done](const tvx::ErrorRef& error) {
        if (error) {
          std::printf("Consent: update failed: %s (code %ld)\n", error->localizedDescription().c_str(), error->code());
        }
        std::printf("Consent status: %s (%lld)\n", statusName(info->consentStatus()),
                    static_cast<long long>(info->consentStatus()));
        std::printf("Consent: can request ads: %s; privacy options required: %s\n", info->canRequestAds() ? "yes" : "no",
                    info->privacyOptionsRequirementStatus() == CNSPrivacyOptionsRequirementStatusRequired ? "yes" : "no");
        endpoint->reset();
        done();
      });
}
