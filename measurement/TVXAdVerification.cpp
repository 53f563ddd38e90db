/*
 * Hands out one shared object that activates the Open Measurement service on first use and then
 * builds its sessions. Each builder reads the partner under the object's lock at the time of the
 * call, passes it on with the controller's web view, and turns a refusal into an error event and a
 * null result. The choice of creative type, impression type and event owners sits in one static
 * function that touches no state.
 */
#include "measurement/TVXAdVerification.h"

#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"

const char* const TVXOMIDServiceVersionString = tvx::om::kVersionString;
const char* const TVXAdVerificationPartnerName = "Tavrix";
const char* const TVXAdVerificationPartnerVersion = "zeph-sdk-i-v11.8.0";

namespace {

struct Shared {
  std::mutex mutex;
  std::shared_ptr<TVXAdVerification> instance;
};

// Allocated once and never freed, so the mutex stays valid for callers that run during static
// destruction.
Shared& shared() {
  static Shared* s = new Shared();
  return *s;
}

// The constant exists for its initializer, which registers the hook at load time. After a reset
// the next sharedInstance() activates the service again and starts from the default partner, so
// one given to setPartner() is lost.
const bool kResetRegistered = tvx::registerResetHook("measurement.adVerification", [] {
  std::lock_guard lock(shared().mutex);
  shared().instance.reset();
});

std::string describe(const tvx::ErrorRef& error) { return error ? error->description() : std::string("(null)"); }

}  // namespace

std::shared_ptr<TVXAdVerification> TVXAdVerification::sharedInstance() {
  // Checked before the stored instance is looked at: switching the setting off hides the instance
  // without dropping it, and switching it on again returns the same object with its current
  // partner.
  if (!tvx::setting(tvx::settings::OMIDEnabled)) return nullptr;
  Shared& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.instance) {
    auto& sdk = tvx::om::SDK::shared();
    // This null isn't remembered, so a later call asks the service again. Activation comes before
    // the partner and the instance are made, so callers that get an instance find the service
    // already activated.
    if (!sdk.versionString()) return nullptr;
    sdk.activate();
    s.instance = std::make_shared<TVXAdVerification>(
        tvx::om::Partner::create(TVXAdVerificationPartnerName, TVXAdVerificationPartnerVersion));
  }
  return s.instance;
}

std::string TVXAdVerification::OMIDVersion() const {
  return tvx::om::SDK::shared().versionString().value_or(TVXOMIDServiceVersionString);
}

tvx::om::PartnerRef TVXAdVerification::partner() const {
  std::lock_guard lock(mutex_);
  return partner_;
}

void TVXAdVerification::setPartner(tvx::om::PartnerRef partner) {
  std::lock_guard lock(mutex_);
  partner_ = std::move(partner);
}

tvx::om::JavaScriptSessionServiceRef TVXAdVerification::javaScriptSessionServiceForWebViewController(
    const TVXWebViewControllingRef& controller, const std::string& adType) {
  TVX_CHECK_MAIN_THREAD();
  tvx::ErrorRef error;
  // The flag is true for HTML here, whereas the session context below takes one that is true for
  // native; the two comparisons are opposite on purpose and can't be swapped.
  auto service = tvx::om::JavaScriptSessionService::create(partner(), controller ? controller->webView() : nullptr,
                                                           adType != "native", &error);
  if (!service) {
    TVXPostErrorEvent(controller ? controller->context() : nullptr,
                      "Error while creating OMID JavaScript session service. Error: %@", describe(error));
  }
  return service;
}

TVXAdVerification::ConfigurationValues TVXAdVerification::configurationValues(int64_t mediaType, uint64_t impressionType,
                                                                              const std::string& adType) {
  using namespace tvx::om;
  // Media type 1 wins over the other two arguments: even a "native" ad gets JavaScript as owner of
  // both impression and media events.
  if (mediaType == 1) {
    return {CreativeType::DefinedByJavaScript, ImpressionType::DefinedByJavaScript, Owner::JavaScript, Owner::JavaScript};
  }
  const bool native = adType == "native";
  // Values other than 1 and 2 stay Other. For example, media type 0, impression type 2 and
  // "native" give NativeDisplay, BeginToRender, a native impression owner and no media events
  // owner.
  ImpressionType impression = ImpressionType::Other;
  if (impressionType == 1) impression = ImpressionType::OnePixel;
  if (impressionType == 2) impression = ImpressionType::BeginToRender;
  return {native ? CreativeType::NativeDisplay : CreativeType::HtmlDisplay, impression,
          native ? Owner::Native : Owner::JavaScript, Owner::None};
}

tvx::om::AdSessionRef TVXAdVerification::adSessionForWebViewController(const TVXWebViewControllingRef& controller,
                                                                       int64_t mediaType,
                                                                       const std::optional<std::string>& contentURL,
                                                                       uint64_t impressionType, const std::string& adType) {
  TVX_CHECK_MAIN_THREAD();
  const TVXEventContextRef context = controller ? controller->context() : nullptr;
  tvx::ErrorRef error;
  // The session needs both this context and the configuration, so a failure at either step returns
  // at once and posts a single event naming that step.
  auto sessionContext = tvx::om::AdSessionContext::create(partner(), controller ? controller->webView() : nullptr,
                                                          adType == "native", contentURL, std::nullopt, &error);
  if (!sessionContext) {
    TVXPostErrorEvent(context, "Error while creating OMID session context. Error: %@", describe(error));
    return nullptr;
  }
  const ConfigurationValues values = configurationValues(mediaType, impressionType, adType);
  auto configuration = tvx::om::AdSessionConfiguration::create(values.creativeType, values.impressionType,
                                                               values.impressionOwner, values.mediaEventsOwner, true, &error);
  if (!configuration) {
    TVXPostErrorEvent(context, "Error while creating OMID configuration. Error: %@", describe(error));
    return nullptr;
  }
  auto session = tvx::om::AdSession::create(configuration, sessionContext, &error);
  // No early return is needed: after the event the null session is itself the result.
  if (!session) TVXPostErrorEvent(context, "Error while creating OMID ad session. Error: %@", describe(error));
  return session;
}
