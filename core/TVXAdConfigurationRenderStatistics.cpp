/*
 * Records how one ad configuration's render went and reports it to the server's ping URLs. The
 * constructor copies IDs and URLs out of the configuration; timing is then started and ended, and
 * the ending is kept as status, error and latency. When a ping is due, those values become a
 * statistics string, which is joined with those of other configurations, escaped and put into the
 * URL macros before each URL is sent. The ending fields share one lock, and the test ping handler
 * has a lock of its own.
 */
#include "core/TVXAdConfigurationRenderStatistics.h"

#include <algorithm>
#include <cmath>

#include "core/TVXAdapterInitializerSeam.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStrings.h"
#include "foundation/TVXTime.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/ResetHooks.h"

namespace {

constexpr char kConfigurationLoadDid[] = "com.tavrix.ad-configuration.load.did";

// Tells a missing or non-string value (nullopt) from an empty string, which is returned as a
// present value. Callers that don't need the difference add value_or("").
std::optional<std::string> optionalString(const tvx::Value& configuration, std::string_view key) {
  const auto& value = configuration[key];
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

// The instance name and ID are reported only while the setting allows them.
std::optional<std::string> instanceField(const tvx::Value& configuration, std::string_view key) {
  // Read while the statistics object is constructed, so changing the setting later does not alter
  // objects that already exist.
  if (!tvx::setting(tvx::settings::ShouldContainAdSourceInstanceNameAndID)) return std::nullopt;
  return optionalString(configuration, key);
}

// Rounds to the nearest millisecond, halves away from zero: 0.25 s gives 250 and 0.0015 s gives 2.
int64_t roundedMilliseconds(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1000)); }

std::mutex& pingHandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

// An empty function means that pings go to the real pinger. Access it only with pingHandlerMutex()
// held.
std::function<void(const tvx::URL&)>& pingHandler() {
  static std::function<void(const tvx::URL&)> handler;
  return handler;
}

// Initialising this constant is what registers the hook that clears a test's handler, so one
// test's handler does not receive the next one's pings.
const bool kPingHandlerReset =
    tvx::registerResetHook("render.conversion-ping", [] { TVXSetRenderConversionPingHandlerForTesting(nullptr); });

}  // namespace

std::vector<std::string> TVXStringsFromArrayValue(const tvx::Value& value) {
  std::vector<std::string> strings;
  for (const auto& element : value.arrayValue()) {
    if (element.isString()) strings.push_back(element.stringValue());
  }
  return strings;
}

TVXAdConfigurationRenderStatistics::TVXAdConfigurationRenderStatistics(const tvx::Value& adConfiguration,
                                                                       TVXEventContextRef parentContext)
    : context_(TVXEventContext::createWithParent(std::move(parentContext), "adapter")),
      allocationIdentifier_(optionalString(adConfiguration, "allocation_id").value_or("")),
      ruleLineExternalID_(optionalString(adConfiguration, "rule_line_external_id").value_or("")),
      nofillURLs_(TVXStringsFromArrayValue(adConfiguration["nofill_urls"])),
      lateLoadURLs_(TVXStringsFromArrayValue(adConfiguration["late_load_urls"])),
      networkResponseInfo_(std::make_shared<TVXAdNetworkResponseInfo>(
          optionalString(adConfiguration, "ad_source_name"), optionalString(adConfiguration, "ad_source_id"),
          instanceField(adConfiguration, "ad_source_instance_name"),
          instanceField(adConfiguration, "ad_source_instance_id"),
          adConfiguration["data"].isDictionary() ? std::optional(adConfiguration["data"].dictionaryValue())
                                                 : std::optional(tvx::Dictionary{}))) {
  // Called from the body because it uses the context, the response info and the lock, which must
  // all be constructed by then.
  updateAdNetworkClassName(optionalString(adConfiguration, "ad_network_class_name").value_or(""));
}

void TVXAdConfigurationRenderStatistics::startTiming() {
  std::lock_guard lock(mutex_);
  startMilliseconds_ = TVXTimeSinceBootMilliseconds();
}

// Both ends measure from the same start. A configuration ended as not attempted after 1 s and
// again as loaded after 2 s finishes with status 0 and a latency of 2 s. The second end replaces
// the status 9, so a third one is ignored.
void TVXAdConfigurationRenderStatistics::endTimingWithExitStatus(int64_t exitStatus, tvx::ErrorRef error) {
  std::lock_guard lock(mutex_);
  int64_t elapsed = TVXElapsedMilliseconds(startMilliseconds_, TVXTimeSinceBootMilliseconds());
  // At least 1 ms is recorded, so a render that ended within the same millisecond still shows up
  // as 1 and not 0. The notification below carries the elapsed value without this minimum.
  double latency = std::max(static_cast<double>(elapsed) / 1000, 0.001);
  if (!hasEnded_) {
    hasEnded_ = true;
    networkResponseInfo_->setError(error ? TVXPublicRequestErrorFromError(error) : nullptr);
    if (error) context_->setUserInfoObjectForKey(tvx::Value(error), "error");
    context_->setUserInfoObjectForKey(allocationIdentifier_, "allocation_id");
    // Posted from another queue because the lock is held here: an observer that called back into
    // this object on the same thread would deadlock. The block holds the context and the number,
    // not this object, so it does not depend on the object's lifetime.
    tvx::DispatchQueue::global(tvx::QoS::Default)->async([context = context_, elapsed] {
      TVXPostNotification(kConfigurationLoadDid, context, tvx::Value(tvx::Dictionary{{"latency", elapsed}}));
    });
  } else if (exitStatus_ != TVXAdRenderExitStatusNotAttempted) {
    return;
  }
  // Latency, status and error change under the same lock that fillURLStatisticsString() takes, so
  // a string never mixes the status of one end with the latency of another.
  networkResponseInfo_->setLatency(latency);
  exitStatus_ = exitStatus;
  error_ = std::move(error);
}

void TVXAdConfigurationRenderStatistics::updateExitStatusToLoadedButLostIfNecessary() {
  std::lock_guard lock(mutex_);
  if (exitStatus_ == TVXAdRenderExitStatusLoaded) exitStatus_ = TVXAdRenderExitStatusLoadedButLost;
}

void TVXAdConfigurationRenderStatistics::updateAdNetworkClassName(const std::string& className) {
  auto versions = tvx::adapterVersionData(className);
  auto found = versions.find("adapter_version");
  // The version is looked up before the lock is taken, which keeps other threads from waiting on
  // the lookup. An adapter without a string version counts as having an empty one.
  std::string version = found != versions.end() && found->second.isString() ? found->second.stringValue() : "";
  {
    std::lock_guard lock(mutex_);
    adapterVersion_ = version;
  }
  if (!version.empty()) context_->setUserInfoObjectForKey(version, TVXEventContextInfoKeyAdapterVersion);
  context_->setUserInfoObjectForKey(className, TVXEventContextInfoKeyAdNetworkClassName);
  networkResponseInfo_->setAdNetworkClassName(className);
}

// Returns a copy, since a reference would be read after the lock is released while another thread
// may be assigning the string.
std::string TVXAdConfigurationRenderStatistics::adapterVersion() const {
  std::lock_guard lock(mutex_);
  return adapterVersion_;
}

int64_t TVXAdConfigurationRenderStatistics::exitStatus() const {
  std::lock_guard lock(mutex_);
  return exitStatus_;
}

std::string TVXAdConfigurationRenderStatistics::fillURLStatisticsString() const {
  std::lock_guard lock(mutex_);
  // Empty IDs keep their dots, so the fields stay in place: with neither ID set, status 0 and 0.4
  // s give ".0.400.".
  std::string text = allocationIdentifier_ + "." + std::to_string(exitStatus_) + "." +
                     std::to_string(roundedMilliseconds(networkResponseInfo_->latency())) + "." + ruleLineExternalID_;
  // With rule line "r", status 1 and 1 s, code -3 from another network's domain gives
  // ".1.1000.r.-3"; an error from either of the library's own domains leaves ".1.1000.r".
  if (error_ && error_->domain() != TVXErrorDomain && error_->domain() != TVXErrorDomainInternal &&
      !ruleLineExternalID_.empty() && tvx::setting(tvx::settings::IncludeAdapterErrorCodeInStatistics)) {
    text += "." + std::to_string(error_->code());
  }
  return text;
}

void TVXAdConfigurationRenderStatistics::pingNoFillConversionURLsWithPreviousAdNetworks(
    const std::vector<TVXAdConfigurationRenderStatisticsRef>& previous) {
  int64_t status = exitStatus();
  // Failure is judged by the response info's error, which only the first end sets. A configuration
  // that first ended with an error still pings here after a later end changed its status to
  // loaded.
  if (!networkResponseInfo_->error() && status != TVXAdRenderExitStatusLoadedButLost &&
      status != TVXAdRenderExitStatusNotAttempted) {
    return;
  }
  auto list = previous;
  auto self = tvx::sharedFrom(this);
  // The caller may already have listed this configuration. Adding it only when absent keeps its
  // string from appearing twice in the macro.
  if (std::find(list.begin(), list.end(), self) == list.end()) list.push_back(self);
  pingURLs(nofillURLs_, std::move(list));
}

// No status is checked here; whether the load counts as late is the caller's decision.
void TVXAdConfigurationRenderStatistics::pingLateLoadConversionURLs() {
  pingURLs(lateLoadURLs_, {tvx::sharedFrom(this)});
}

void TVXAdConfigurationRenderStatistics::pingURLs(const std::vector<std::string>& urls,
                                                  std::vector<TVXAdConfigurationRenderStatisticsRef> statistics) const {
  if (urls.empty()) return;
  // The time macro gets this configuration's own latency, even when the statistics list also
  // covers earlier networks.
  auto replaced = TVXFillAndNoFillURLsWithReplacedMacros(urls, statistics, networkResponseInfo_->latency());
  for (const auto& url : TVXURLsFromStrings(replaced.value_or(std::vector<std::string>{}))) {
    TVXPingRenderConversionURL(url, context_);
  }
}

std::optional<std::vector<std::string>> TVXFillAndNoFillURLsWithReplacedMacros(
    const std::optional<std::vector<std::string>>& urlStrings,
    const std::vector<TVXAdConfigurationRenderStatisticsRef>& statistics, double seconds) {
  if (!urlStrings) return std::nullopt;
  std::string joined;
  bool first = true;
  for (const auto& entry : statistics) {
    // A null entry is reported and skipped without leaving a stray "_", because the separator is
    // written only once a string has been added.
    if (!entry) {
      TVXPostErrorEvent(nullptr, "%@", "Fill URL statistics string is empty");
      continue;
    }
    if (!first) joined += "_";
    joined += entry->fillURLStatisticsString();
    first = false;
  }
  // The allocation and rule line IDs are the server's text: escaped as a query value.
  joined = tvx::percentEncode(joined, tvx::CharacterSet::unreserved());
  std::string milliseconds = std::to_string(roundedMilliseconds(seconds));
  std::vector<std::string> result;
  for (auto url : *urlStrings) {
    TVXMutableStringReplaceAtQuotedKeywordPattern(url, "qz_adnetstatus", joined);
    TVXMutableStringReplaceAtQuotedKeywordPattern(url, "qz_ttr", milliseconds);
    result.push_back(std::move(url));
  }
  return result;
}

void TVXPingRenderConversionURL(const tvx::URL& url, const TVXEventContextRef& context) {
  std::string scheme = url.scheme();
  // Schemes are case-insensitive, so "HTTPS" must pass. The unsigned char parameter matters
  // because tolower is undefined for negative values.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return;
  std::function<void(const tvx::URL&)> handler;
  {
    std::lock_guard lock(pingHandlerMutex());
    // Copied under the lock and called after its release, so a handler may replace itself or
    // trigger another ping without deadlocking.
    handler = pingHandler();
  }
  if (handler) {
    handler(url);
  } else {
    TVXPingURLUsingBackgroundTask(url, context);
  }
}

void TVXSetRenderConversionPingHandlerForTesting(std::function<void(const tvx::URL&)> handler) {
  std::lock_guard lock(pingHandlerMutex());
  pingHandler() = std::move(handler);
}
