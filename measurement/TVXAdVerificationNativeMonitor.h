// Open Measurement of a native ad: its measurement runs in a web view controller (the media
// content's or the hidden verification page's). Begins the session at attachment (unless the
// loader asks to wait, as for custom native ads), at the impression or when measurement is
// started or a view is tracked; evaluates the SDK events in the controller's page; follows the
// measured and expanded views; ends the session when the monitor ends. Main thread only; made
// with create() and owned by the ad.
#pragma once

#include "measurement/TVXMeasurementNotifications.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXAdVerificationReporter.h"

// Posted with the native ad as sender; {"view": view} names the view to measure.
extern const char* const TVXNotificationNativeAdDidStartMeasurement;     // "com.tavrix.mt.native-ad.start-measurement.did"
extern const char* const TVXNotificationNativeAdDidSetMeasurementView;   // "com.tavrix.mt.native-ad.set-measurement-view.did"

class TVXAdVerificationNativeMonitor : public tvx::Object {
 public:
  // A partner name replaces the factory's partner for every later session of the process.
  // `mediaType` is "media_type" as the native ad reports it.
  static std::shared_ptr<TVXAdVerificationNativeMonitor> create(const tvx::ObjectRef& ad, TVXWebViewControllingRef webViewController,
                                                                const std::optional<std::string>& partnerName,
                                                                std::optional<std::string> contentURL, uint64_t impressionType,
                                                                std::string adType, bool useJavaScriptSessionService,
                                                                int64_t mediaType);
  ~TVXAdVerificationNativeMonitor() override;

  // Once, and only with a web view controller.
  void beginAdSession();
  void adDidMakeImpression();
  void adDidRecordClick();
  // The user info's "view" becomes the measured view; nothing changes without one.
  void setMonitoredView(const tvx::Notification& notification);
  void trackExpandView(const tvx::Notification& notification);

  const TVXAdVerificationReporterRef& adVerificationReporter() const { return adVerificationReporter_; }

  TVXAdVerificationNativeMonitor(TVXWebViewControllingRef webViewController, TVXAdVerificationReporterRef reporter)
      : webViewController_(std::move(webViewController)), adVerificationReporter_(std::move(reporter)) {}

 private:
  void evaluateEvent(const std::string& name);

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  TVXWebViewControllingRef webViewController_;
  TVXAdVerificationReporterRef adVerificationReporter_;
  std::atomic_flag beginAdSessionExecuted_ = ATOMIC_FLAG_INIT;
};
