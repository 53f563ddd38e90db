// What the render pipeline records of one ad configuration's render: its timing, how it ended,
// the network that served it and the network response info the app later sees; each ending is
// condensed into a fill statistics string that goes into the ad server's fill and no-fill URLs.
// Also the pinging of a configuration's own no-fill and late-load URLs. Any thread: the ending
// fields are guarded by a lock, since a late render may still end a configuration that the
// pipeline gave up.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXResponseInfo.h"
#include "core/TVXAdRenderResult.h"
#include "foundation/TVXEventContext.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class TVXAdConfigurationRenderStatistics : public tvx::Object {
 public:
  // Reads "allocation_id", "rule_line_external_id", "nofill_urls", "late_load_urls", the ad
  // source fields, "data" and "ad_network_class_name"; the adapter context is a child of
  // `parentContext` with component "adapter". Exit status -1.
  TVXAdConfigurationRenderStatistics(const tvx::Value& adConfiguration, TVXEventContextRef parentContext);

  // Notes the start on the since-boot clock.
  void startTiming();
  // The first end records status, error and latency and posts
  // "com.tavrix.ad-configuration.load.did" from a global queue; a later one only records, and
  // only when the current status is 9 (not attempted), leaving the response info's error.
  void endTimingWithExitStatus(int64_t exitStatus, tvx::ErrorRef error);
  // 0 becomes 8; any other status stays.
  void updateExitStatusToLoadedButLostIfNecessary();
  void updateAdNetworkClassName(const std::string& className);
  // Pings the no-fill URLs when the render failed or the status is 8 or 9, with the given
  // statistics plus these in the macros.
  void pingNoFillConversionURLsWithPreviousAdNetworks(
      const std::vector<std::shared_ptr<TVXAdConfigurationRenderStatistics>>& previous);
  void pingLateLoadConversionURLs();

  const TVXEventContextRef& context() const { return context_; }
  const std::string& allocationIdentifier() const { return allocationIdentifier_; }
  std::string adapterVersion() const;
  int64_t exitStatus() const;
  // "<allocation>.<status>.<latency ms>.<rule line>", plus ".<code>" for another network's error
  // when the rule line is set and tvxs:include_adapter_error_code_in_statistics is on.
  std::string fillURLStatisticsString() const;
  const TVXAdNetworkResponseInfoRef& networkResponseInfo() const { return networkResponseInfo_; }

 private:
  void pingURLs(const std::vector<std::string>& urls,
                std::vector<std::shared_ptr<TVXAdConfigurationRenderStatistics>> statistics) const;

  const TVXEventContextRef context_;
  const std::string allocationIdentifier_;
  const std::string ruleLineExternalID_;
  const std::vector<std::string> nofillURLs_;
  const std::vector<std::string> lateLoadURLs_;
  const TVXAdNetworkResponseInfoRef networkResponseInfo_;
  mutable std::mutex mutex_;  // guards the fields below
  bool hasEnded_ = false;
  int64_t startMilliseconds_ = 0;
  int64_t exitStatus_ = -1;
  tvx::ErrorRef error_;
  std::string adapterVersion_;
};
using TVXAdConfigurationRenderStatisticsRef = std::shared_ptr<TVXAdConfigurationRenderStatistics>;

// The URL strings with "@qz_adnetstatus@" (the statistics strings joined by "_", escaped as a
// query value, since they carry the server's IDs) and "@qz_ttr@" (the seconds in milliseconds,
// rounded) replaced; none for none.
std::optional<std::vector<std::string>> TVXFillAndNoFillURLsWithReplacedMacros(
    const std::optional<std::vector<std::string>>& urlStrings,
    const std::vector<TVXAdConfigurationRenderStatisticsRef>& statistics, double seconds);

// Pings a fill, no-fill or late-load URL in a background task; only http and https URLs go out.
void TVXPingRenderConversionURL(const tvx::URL& url, const TVXEventContextRef& context);
// Tests: where conversion pings go instead (null restores the pinger). Reset between tests.
void TVXSetRenderConversionPingHandlerForTesting(std::function<void(const tvx::URL&)> handler);

// The strings of an array value; other elements are skipped.
std::vector<std::string> TVXStringsFromArrayValue(const tvx::Value& value);
