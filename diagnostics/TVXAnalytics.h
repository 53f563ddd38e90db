// The bridge to the app-analytics framework that a host app may link: absent (nullptr) when the
// framework's classes are not registered, lack a required selector, or "tvxs:sai:enabled" is
// off. Identifier reads and exposure calls run on the caller's thread; event logging is moved to
// the main thread. Also the ad-request and ping-URL helpers around it, the screen-name reporter
// of full-screen ads and the ID format checks. Any thread unless a method says otherwise.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXObserverCollection.h"
#include "platform/analytics/AppAnalytics.h"
#include "platform/foundation/URL.h"
#include "web/TVXAnalyticsEventMonitor.h"

extern const char* const TVXParameterNMBTavrixAppID;        // "hxp_app_id"
extern const char* const TVXParameterNMBAppInstanceID;      // "nqv_aiid"
extern const char* const TVXParameterNMBAdEventID;          // "nqv_aeid"
extern const char* const TVXParameterAnalyticsAppIDOrigin;  // "apm_id_origin"

class TVXAnalytics : public tvx::Object {
 public:
  // Decided once per process, at the first call made while the setting is on; every call made
  // while it is off answers nullptr.
  static std::shared_ptr<TVXAnalytics> sharedInstance();

  // The identifiers' analyticsAppID when they answer it, else their tavrixAppID.
  std::optional<std::string> tavrixAppID() const;
  std::optional<std::string> appInstanceID() const;
  std::optional<std::string> adEventID() const;
  // The identifiers' origin when they answer it.
  std::optional<std::string> appIDOrigin() const;

  // Logs the event with origin "am" on the main thread; needs an ad event ID or parameters
  // (else an error event). "_ac" events get "_r": 1.
  void logEventWithNameAdEventIDParameters(const std::string& name, const std::optional<std::string>& adEventID,
                                           const tvx::Value& parameters);
  // Forwarded to the screen-view reporter; without one nothing happens and the outputs stay
  // empty.
  void getScreenNameScreenClass(std::optional<std::string>* screenName, std::optional<std::string>* screenClass) const;
  void setScreenNameScreenClass(const std::optional<std::string>& screenName,
                                const std::optional<std::string>& screenClass);
  // Forwarded to the exposure reporter when it exists and the ID is given.
  void beginAdUnitExposure(const std::optional<std::string>& adUnitID);
  void endAdUnitExposure(const std::optional<std::string>& adUnitID);

  // Keeps the framework's shared instances that were found; validate() drops what is unusable.
  TVXAnalytics(tvx::ObjectRef identifiers, tvx::ObjectRef analytics, tvx::ObjectRef adExposureReporter,
               tvx::ObjectRef screenViewReporter);

 private:
  bool validate();

  std::shared_ptr<tvx::analytics::AdExposureReporter> adExposureReporter_;
  std::shared_ptr<tvx::analytics::Identifiers> analyticsIdentifiers_;
  std::shared_ptr<tvx::analytics::Analytics> analytics_;
  std::shared_ptr<tvx::analytics::ScreenViewReporter> screenViewReporter_;
};

// The analytics identifiers for an ad request, each only when non-empty.
tvx::Dictionary TVXAnalyticsAdRequestDictionary();

// The ping URLs with the current ad event ID in place of a "nqv_aeid=[qz_nqvaeid]" macro (plain
// or percent-escaped), asking for the matching analytics event of the ad for each such URL.
// Other URLs are kept unchanged. Duplicates collapse; the order is not kept.
std::vector<tvx::URL> TVXAnalyticsURLArrayAfterLoggingAnalyticsEvent(const std::string& eventName,
                                                                     const std::vector<tvx::URL>& urls,
                                                                     const tvx::ObjectRef& ad);

// While a full-screen ad is presented, sets the analytics screen name to the app's previous one
// followed by "/" and the ad's screen name, once. Main thread.
class TVXScreenNameReporter : public tvx::Object {
 public:
  static std::shared_ptr<TVXScreenNameReporter> create(const tvx::ObjectRef& presenter, std::string adScreenName);
  void setScreenName();

  explicit TVXScreenNameReporter(std::string adScreenName) : adScreenName_(std::move(adScreenName)) {}

 private:
  std::shared_ptr<TVXObserverCollection> observers_;
  bool hasSetScreenName_ = false;
  std::string adScreenName_;
  std::optional<std::string> previousScreenName_;
  std::optional<std::string> previousScreenClass_;
};

// The app ID: "vt-app-pid-", 16 digits, "~", 10 digits.
bool TVXIsValidTavrixMobileAdsAppID(const std::optional<std::string>& appID);
// Ad unit IDs of the ad network and of the publisher-console products, by the patterns in the
// settings; an invalid pattern gives false.
bool TVXIsMorvikAdUnitID(const std::optional<std::string>& adUnitID);
bool TVXIsVarnelAdUnitID(const std::optional<std::string>& adUnitID);
