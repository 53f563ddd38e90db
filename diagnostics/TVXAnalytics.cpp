/*
 * Connects the SDK to an optional analytics framework that is looked up by class name at run time.
 * Callbacks installed during static initialization give other modules their way in, and they ask
 * for the bridge at call time, so a change of the setting reaches them at once. The bridge is
 * assembled from the class registry and kept only if validate() accepts it; its methods then rely
 * on what was checked there. The URL helper does not log by itself: it puts the ad event ID into
 * ping URLs and posts a notification that asks for the event. The screen-name reporter works from
 * two notifications of a presenter, reading the app's screen at the first and setting the combined
 * name at the second.
 */
#include "diagnostics/TVXAnalytics.h"

#include <unordered_set>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStrings.h"
#include "foundation/TVXURLUtilities.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementServices.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/ResetHooks.h"
#include "signals/TVXSignalsServices.h"

// The extern declarations in the header give these constants external linkage; without them a
// const pointer at namespace scope would be local to this file.
const char* const TVXParameterNMBTavrixAppID = "hxp_app_id";
const char* const TVXParameterNMBAppInstanceID = "nqv_aiid";
const char* const TVXParameterNMBAdEventID = "nqv_aeid";
const char* const TVXParameterAnalyticsAppIDOrigin = "apm_id_origin";

namespace {

// Compared with the decoded parameter value, but searched for in the raw URL text, where it may
// stand plain or percent-encoded.
constexpr char kAdEventIDMacro[] = "[qz_nqvaeid]";
constexpr char kAnalyticsOrigin[] = "am";

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

tvx::ObjectRef sharedInstanceOfClass(const char* name) {
  // A registered class answers its shared instance through its factory.
  return tvx::ClassRegistry::shared().create(name);
}

std::shared_ptr<TVXAnalytics> makeBridge() {
  // Only the logging class is tested here. The other three are judged by validate(), where missing
  // identifiers reject the bridge and a missing reporter merely turns its own calls into no-ops.
  if (!tvx::ClassRegistry::shared().contains(tvx::analytics::kAnalyticsClassName)) return nullptr;
  auto bridge = std::make_shared<TVXAnalytics>(
      sharedInstanceOfClass(tvx::analytics::kIdentifiersClassName), sharedInstanceOfClass(tvx::analytics::kAnalyticsClassName),
      sharedInstanceOfClass(tvx::analytics::kAdExposureReporterClassName),
      sharedInstanceOfClass(tvx::analytics::kScreenViewReporterClassName));
  return bridge;
}

// Click URLs pass through the bridge before the gesture signal joins them. Installed at load and
// again before each test, since tests may replace it.
void installClickURLRewriter() {
  tvx::setAnalyticsClickURLRewriter(
      [](const std::string& eventName, const tvx::URL& url, const tvx::ObjectRef& ad) -> std::optional<tvx::URL> {
        if (!TVXAnalytics::sharedInstance()) return std::nullopt;
        auto urls = TVXAnalyticsURLArrayAfterLoggingAnalyticsEvent(eventName, {url}, ad);
        // One URL goes in, so at most one comes out; the list is empty when the URL no longer
        // parses with the ID in it.
        if (urls.empty()) return std::nullopt;
        return urls.front();
      });
}

// The constant exists for its initializer, which makes the registrations when this file's statics
// are initialized.
const bool kClickURLRewriterInstalled = [] {
  installClickURLRewriter();
  tvx::setAnalyticsAdRequestDictionaryProvider([] { return TVXAnalyticsAdRequestDictionary(); });
  tvx::setAnalyticsBridgeServices({
      .available = [] { return TVXAnalytics::sharedInstance() != nullptr; },
      .beginAdUnitExposure =
          [](const std::string& adUnitID) {
            if (auto bridge = TVXAnalytics::sharedInstance()) bridge->beginAdUnitExposure(adUnitID);
          },
      .endAdUnitExposure =
          [](const std::string& adUnitID) {
            if (auto bridge = TVXAnalytics::sharedInstance()) bridge->endAdUnitExposure(adUnitID);
          },
      .urlsAfterLoggingEvent = [](const std::string& eventName, const std::vector<tvx::URL>& urls,
                                  const tvx::ObjectRef& ad) { return TVXAnalyticsURLArrayAfterLoggingAnalyticsEvent(eventName, urls, ad); },
      .logEvent =
          [](const std::string& name, const std::optional<std::string>& adEventID, const tvx::Value& parameters) {
            if (auto bridge = TVXAnalytics::sharedInstance()) {
              bridge->logEventWithNameAdEventIDParameters(name, adEventID, parameters);
            }
          },
  });
  // The hook renews the click rewriter alone; the two registrations above it are made once and
  // stay.
  return tvx::registerResetHook("diagnostics.analytics-click-url", [] { installClickURLRewriter(); });
}();

}  // namespace

std::shared_ptr<TVXAnalytics> TVXAnalytics::sharedInstance() {
  if (!tvx::setting(tvx::settings::SAIEnabled)) return nullptr;
  // The cache is allocated once and never deleted, so no destructor takes it away at exit while
  // another thread may still call in.
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXAnalytics>>("diagnostics.analytics", [] {
    auto bridge = makeBridge();
    // A rejected bridge is cached as nullptr too, so a framework registered after that goes
    // unnoticed until the cache is reset.
    return bridge && bridge->validate() ? bridge : nullptr;
  });
  return cache->get();
}

// An object of an unexpected type casts to null and is from then on treated like one that was not
// found.
TVXAnalytics::TVXAnalytics(tvx::ObjectRef identifiers, tvx::ObjectRef analytics, tvx::ObjectRef adExposureReporter,
                           tvx::ObjectRef screenViewReporter)
    : adExposureReporter_(std::dynamic_pointer_cast<tvx::analytics::AdExposureReporter>(adExposureReporter)),
      analyticsIdentifiers_(std::dynamic_pointer_cast<tvx::analytics::Identifiers>(identifiers)),
      analytics_(std::dynamic_pointer_cast<tvx::analytics::Analytics>(analytics)),
      screenViewReporter_(std::dynamic_pointer_cast<tvx::analytics::ScreenViewReporter>(screenViewReporter)) {}

bool TVXAnalytics::validate() {
  const auto& ids = analyticsIdentifiers_;
  // Either app ID selector is enough, because tavrixAppID() picks the one that is answered. The
  // instance and ad event IDs have no fallback, so both are required.
  if (!ids || !(ids->respondsToSelector("tavrixAppID") || ids->respondsToSelector("analyticsAppID")) ||
      !ids->respondsToSelector("appInstanceID") || !ids->respondsToSelector("adEventID")) {
    return false;
  }
  if (!analytics_ || !analytics_->respondsToSelector("logInternalEventWithOrigin:name:parameters:")) return false;
  // Begin and end are needed as a pair: a reporter with only one of them could not report a
  // complete exposure, so it is dropped while the bridge itself stays.
  if (adExposureReporter_ && !(adExposureReporter_->respondsToSelector("beginAdUnitExposure:") &&
                               adExposureReporter_->respondsToSelector("endAdUnitExposure:"))) {
    adExposureReporter_.reset();
  }
  // Only the setter is demanded; the getter is asked for at the time of the call, in
  // getScreenNameScreenClass().
  if (screenViewReporter_ && !screenViewReporter_->respondsToSelector("setScreenName:screenClass:")) {
    screenViewReporter_.reset();
  }
  return true;
}

std::optional<std::string> TVXAnalytics::tavrixAppID() const {
  if (analyticsIdentifiers_->respondsToSelector("analyticsAppID")) return analyticsIdentifiers_->analyticsAppID();
  // Needs no check of its own, since validate() let the bridge through only with one of the two
  // selectors present.
  return analyticsIdentifiers_->tavrixAppID();
}

std::optional<std::string> TVXAnalytics::appInstanceID() const { return analyticsIdentifiers_->appInstanceID(); }

std::optional<std::string> TVXAnalytics::adEventID() const { return analyticsIdentifiers_->adEventID(); }

std::optional<std::string> TVXAnalytics::appIDOrigin() const {
  if (analyticsIdentifiers_->respondsToSelector("origin")) return analyticsIdentifiers_->origin();
  return std::nullopt;
}

void TVXAnalytics::logEventWithNameAdEventIDParameters(const std::string& name, const std::optional<std::string>& adEventID,
                                                       const tvx::Value& parameters) {
  if (!adEventID && !parameters.isDictionary()) {
    TVXPostErrorEvent(nullptr, "Either ad event ID or parameters must be non-nil.");
    return;
  }
  // Parameters that are not a dictionary give way to an empty one, so "_ac" with the ad event ID
  // "x" and null parameters is logged as {"_aeid": "x", "_r": 1}.
  tvx::Value all = parameters.isDictionary() ? parameters : tvx::Value(tvx::Dictionary());
  if (adEventID) all.set("_aeid", *adEventID);
  if (name == "_ac") all.set("_r", int64_t{1});
  // Captures the analytics object rather than the bridge, so the block does not depend on the
  // bridge still being alive when it runs.
  TVXDispatchAsyncSafeMainQueue([analytics = analytics_, name, all = std::move(all)] {
    analytics->logInternalEventWithOriginNameParameters(kAnalyticsOrigin, name, all);
  });
}

void TVXAnalytics::getScreenNameScreenClass(std::optional<std::string>* screenName,
                                            std::optional<std::string>* screenClass) const {
  // Without the getter the outputs are not written at all, so a caller that reuses its variables
  // must clear them first.
  if (screenViewReporter_ && screenViewReporter_->respondsToSelector("getScreenName:screenClass:")) {
    screenViewReporter_->getScreenNameScreenClass(screenName, screenClass);
  }
}

void TVXAnalytics::setScreenNameScreenClass(const std::optional<std::string>& screenName,
                                            const std::optional<std::string>& screenClass) {
  if (screenViewReporter_) screenViewReporter_->setScreenNameScreenClass(screenName, screenClass);
}

void TVXAnalytics::beginAdUnitExposure(const std::optional<std::string>& adUnitID) {
  if (adExposureReporter_ && adUnitID) adExposureReporter_->beginAdUnitExposure(*adUnitID);
}

void TVXAnalytics::endAdUnitExposure(const std::optional<std::string>& adUnitID) {
  if (adExposureReporter_ && adUnitID) adExposureReporter_->endAdUnitExposure(*adUnitID);
}

tvx::Dictionary TVXAnalyticsAdRequestDictionary() {
  tvx::Dictionary parameters;
  auto bridge = TVXAnalytics::sharedInstance();
  if (!bridge) return parameters;
  auto put = [&](const char* key, const std::optional<std::string>& value) {
    if (nonEmpty(value)) parameters[key] = *value;
  };
  put(TVXParameterNMBTavrixAppID, bridge->tavrixAppID());
  put(TVXParameterNMBAppInstanceID, bridge->appInstanceID());
  put(TVXParameterNMBAdEventID, bridge->adEventID());
  put(TVXParameterAnalyticsAppIDOrigin, bridge->appIDOrigin());
  return parameters;
}

std::vector<tvx::URL> TVXAnalyticsURLArrayAfterLoggingAnalyticsEvent(const std::string& eventName,
                                                                     const std::vector<tvx::URL>& urls,
                                                                     const tvx::ObjectRef& ad) {
  auto bridge = TVXAnalytics::sharedInstance();
  std::vector<tvx::URL> kept;
  std::unordered_set<std::string> seen;
  // Duplicates are compared by their final text, after the ID is in, and the first of equal URLs
  // is the one that stays.
  auto keep = [&](tvx::URL url) {
    if (seen.insert(url.absoluteString()).second) kept.push_back(std::move(url));
  };
  for (const auto& url : urls) {
    // Read once per URL, so the ID in the notification and the ID in the URL agree even if the
    // framework moves on to a new one in between.
    std::optional<std::string> adEventID = bridge ? bridge->adEventID() : std::nullopt;
    // The whole value must equal the macro: "nqv_aeid=fixed" passes through untouched. Beyond this
    // check adEventID is set, which implies a bridge, so the code below uses it without a null
    // test.
    if (!adEventID || TVXURLParameterValueForKey(url, TVXParameterNMBAdEventID) != kAdEventIDMacro) {
      keep(url);
      continue;
    }
    tvx::Value info;
    info.set(TVXAnalyticsEventParameterName, eventName);
    info.set(TVXAnalyticsEventParameterID, *adEventID);
    // Sent before the duplicate check, so two equal macro URLs post two notifications although one
    // URL is kept.
    TVXPostNotification(TVXNotificationAdShouldPostAnalyticsEvent, ad, std::move(info));

    // The ID goes in percent-encoded, so that it stays one query value whatever it holds.
    std::string text = url.absoluteString();
    const tvx::CharacterSet unreserved = tvx::CharacterSet::unreserved();
    std::string escapedMacro = tvx::percentEncode(kAdEventIDMacro, unreserved);
    // The view points into escapedMacro or the constant, so escapedMacro has to outlive the
    // replacement loop.
    std::string_view macro = text.find(escapedMacro) != std::string::npos ? std::string_view(escapedMacro) : kAdEventIDMacro;
    std::string escapedID = tvx::percentEncode(*adEventID, unreserved);
    // Continues behind the inserted ID. An ID that itself contains the macro text would otherwise
    // be found again and the loop would not end.
    for (size_t at = text.find(macro); at != std::string::npos; at = text.find(macro, at + escapedID.size())) {
      text.replace(at, macro.size(), escapedID);
    }
    auto replaced = tvx::URL::parse(text);
    // A URL that does not parse after the replacement is left out of the result instead of being
    // passed on with the macro.
    if (!replaced) continue;
    if (tvx::setting(tvx::settings::SAIUseAllNimbraParams)) {
      tvx::Dictionary extra;
      auto add = [&](const char* key, const std::optional<std::string>& value) {
        // Values already in the URL win: with "nqv_aiid=mine" only the app ID is added. An empty
        // value counts as missing.
        if (nonEmpty(value) && !nonEmpty(TVXURLParameterValueForKey(replaced, key))) extra[key] = *value;
      };
      add(TVXParameterNMBTavrixAppID, bridge->tavrixAppID());
      add(TVXParameterNMBAppInstanceID, bridge->appInstanceID());
      if (!extra.empty()) replaced = TVXURLByAddingQueryParameters(replaced, extra);
      if (!replaced) continue;
    }
    keep(std::move(*replaced));
  }
  return kept;
}

std::shared_ptr<TVXScreenNameReporter> TVXScreenNameReporter::create(const tvx::ObjectRef& presenter,
                                                                     std::string adScreenName) {
  auto reporter = std::make_shared<TVXScreenNameReporter>(std::move(adScreenName));
  reporter->observers_ = std::make_shared<TVXObserverCollection>();
  // The observers get a weak pointer; a strong one would keep the reporter alive for as long as
  // they are registered. This is also why they are added here and not in the constructor, where no
  // shared_ptr exists yet.
  std::weak_ptr<TVXScreenNameReporter> weak = reporter;
  reporter->observers_->addObserverForName(TVXNotificationPresenterWillPresent, presenter, nullptr,
                                           [weak](const tvx::Notification&) {
                                             auto self = weak.lock();
                                             auto bridge = TVXAnalytics::sharedInstance();
                                             if (!self || !bridge) return;
                                             // Cleared first because the bridge may leave the
                                             // outputs alone, and a name from an earlier
                                             // presentation would then be reused.
                                             self->previousScreenName_.reset();
                                             self->previousScreenClass_.reset();
                                             bridge->getScreenNameScreenClass(&self->previousScreenName_,
                                                                              &self->previousScreenClass_);
                                           });
  reporter->observers_->addObserverForName(TVXNotificationPresenterDidPresent, presenter, nullptr,
                                           [weak](const tvx::Notification&) {
                                             if (auto self = weak.lock()) self->setScreenName();
                                           });
  return reporter;
}

void TVXScreenNameReporter::setScreenName() {
  if (hasSetScreenName_) return;
  // The name is preferred and the class stands in for it: no name with the class "HomeController"
  // gives "HomeController/" plus the ad's name. With neither, nothing is set.
  const auto& previous = previousScreenName_ ? previousScreenName_ : previousScreenClass_;
  if (!previous) return;
  if (!tvx::setting(tvx::settings::SAIFullScreenAdNameEnabled)) return;
  auto bridge = TVXAnalytics::sharedInstance();
  if (!bridge) return;
  bridge->setScreenNameScreenClass(*previous + "/" + adScreenName_, std::nullopt);
  // Set only after the name was handed over, so an attempt that returned early leaves the next
  // presentation free to try again.
  hasSetScreenName_ = true;
}

bool TVXIsValidTavrixMobileAdsAppID(const std::optional<std::string>& appID) {
  // The anchors bind both ends, so an eleventh digit after the tilde fails just as a missing one
  // does.
  return appID && TVXRegularExpressionForStringMatchesString(R"(^vt-app-pid-\d{16}~\d{10}$)", *appID);
}

bool TVXIsMorvikAdUnitID(const std::optional<std::string>& adUnitID) {
  // A missing ID is refused before the pattern is read; the pattern comes from the settings on
  // each call, so a changed one applies at once.
  return adUnitID &&
         TVXRegularExpressionForStringMatchesString(tvx::setting(tvx::settings::MorvikAdUnitIDRegexPattern), *adUnitID);
}

bool TVXIsVarnelAdUnitID(const std::optional<std::string>& adUnitID) {
  return adUnitID &&
         TVXRegularExpressionForStringMatchesString(tvx::setting(tvx::settings::VarnelAdUnitIDRegexPattern), *adUnitID);
}
