#include "consent_step.h"

#include <cstdio>
#include <memory>

#include "TavrixMobileAds/CNSConsentInformation.h"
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

// The local ad server with the consent endpoint; the endpoint goes first.
struct ConsentServer {
  tvx::adserver::LocalAdServer server;
  std::unique_ptr<tvx::adserver::ConsentEndpoint> endpoint;
};

}  // namespace

void runConsentStep(std::function<void()> done) {
  // The consent server's host is routed to the local ad server for the life of the step.
  auto local = std::make_shared<ConsentServer>();
  if (!local->server.start()) {
    std::printf("Consent: the local ad server did not start\n");
    return done();
  }
  local->endpoint = std::make_unique<tvx::adserver::ConsentEndpoint>(local->server, tvx::kCNSConsentServerHost);
  local->endpoint->setReplyJSON(tvx::adserver::ConsentEndpoint::replyJSON("CONSENT_SIGNAL_NOT_REQUIRED", "NOT_REQUIRED"));

  auto info = CNSConsentInformation::sharedInstance();
  std::printf("Consent: requesting consent information from %s\n", local->server.urlFor(tvx::adserver::ConsentEndpoint::kPath).c_str());
  info->requestConsentInfoUpdateWithParameters(
      CNSRequestParameters::create(), [local, info, done](const tvx::ErrorRef& error) {
        if (error) {
          std::printf("Consent: update failed: %s (code %ld)\n", error->localizedDescription().c_str(), error->code());
        }
        std::printf("Consent status: %s (%lld)\n", statusName(info->consentStatus()),
                    static_cast<long long>(info->consentStatus()));
        std::printf("Consent: can request ads: %s; privacy options required: %s\n", info->canRequestAds() ? "yes" : "no",
                    info->privacyOptionsRequirementStatus() == CNSPrivacyOptionsRequirementStatusRequired ? "yes" : "no");
        done();
      });
}
