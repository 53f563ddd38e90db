// Records an ad's network resources, click-throughs and blocked automatic clicks in a
// safe-browsing report, and posts the report as JSON to the configuration's report URL when the
// monitor ends (with the ad that owns it), if the configuration asks for reports of its kind.
// Any thread. The observations run on the posting threads; ending never waits for the report,
// which is built on its lock queue and sent from a global queue.
#pragma once

#include <memory>
#include <optional>

#include "core/TVXServerTransaction.h"
#include "diagnostics/TVXSafeBrowsingReport.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class TVXSafeBrowsingMonitor : public tvx::Object {
 public:
  // Nil when the configuration (the ad configuration's "safe_browsing" map) has no valid
  // "report_url". Resource 0 of the report is the ad response of `adRequestTransaction`.
  static std::shared_ptr<TVXSafeBrowsingMonitor> create(const TVXServerTransactionRef& adRequestTransaction,
                                                        const std::optional<tvx::URL>& baseURL,
                                                        const TVXEventContextRef& monitoredContext,
                                                        const tvx::Value& configuration);
  // Sends the report when its kind is enabled.
  ~TVXSafeBrowsingMonitor() override;

  const TVXSafeBrowsingReportRef& report() const { return report_; }
  const tvx::URL& reportURL() const { return reportURL_; }

  TVXSafeBrowsingMonitor(tvx::URL reportURL, TVXEventContextRef context, bool shouldReportMaliciousAds,
                         bool shouldReportBenignAds, TVXSafeBrowsingReportRef report);  // create() only

 private:
  void registerObservers();
  void observeNotificationName(const std::string& name, std::function<void(const tvx::Notification&)> block);
  void sendReport() const;

  std::shared_ptr<TVXObserverCollection> observers_;
  const TVXEventContextRef context_;
  const tvx::URL reportURL_;
  const bool shouldReportMaliciousAds_;
  const bool shouldReportBenignAds_;
  const TVXSafeBrowsingReportRef report_;
};

// Whether `context` is `ancestor` or lies below it.
bool TVXEventContextIsWithin(const TVXEventContextRef& context, const TVXEventContextRef& ancestor);
