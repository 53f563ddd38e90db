// Open Measurement of a web ad (banner or interstitial): begins the ad's session when the ad is
// attached to its format or makes its impression (whichever comes first), tells the creative's
// measurement script "onSdkLoaded" and "onSdkImpression", follows expanded views and ends the
// session when the monitor ends. Main thread only; made with create() and owned by the ad.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXWebAdViewInterface.h"
#include "measurement/TVXAdVerificationReporter.h"

// Posted with the ad as sender; user info {"newMonitoredView": view, "presenter": presenter}.
extern const char* const TVXNotificationAdVerificationTrackExpandView;  // "com.tavrix.ad-verification.expandView.track"

class TVXAdVerificationMonitor : public tvx::Object {
 public:
  static std::shared_ptr<TVXAdVerificationMonitor> create(const tvx::ObjectRef& ad,
                                                          const std::shared_ptr<TVXWebAdViewInterface>& adView,
                                                          const tvx::ViewRef& friendlyObstructionView, int64_t mediaType,
                                                          std::optional<std::string> contentURL, uint64_t impressionType,
                                                          std::string adType, bool useJavaScriptSessionService);
  ~TVXAdVerificationMonitor() override;

  // Once: the reporter begins and measures the ad's web view.
  void beginAdSession();
  void adDidMakeImpression();
  void trackExpandView(const tvx::Notification& notification);

  const TVXAdVerificationReporterRef& adVerificationReporter() const { return adVerificationReporter_; }

  TVXAdVerificationMonitor(const std::shared_ptr<TVXWebAdViewInterface>& adView, TVXAdVerificationReporterRef reporter)
      : adView_(adView), adVerificationReporter_(std::move(reporter)) {}

 private:
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXWebAdViewInterface> adView_;
  TVXAdVerificationReporterRef adVerificationReporter_;
  std::atomic_flag beginAdSessionExecuted_ = ATOMIC_FLAG_INIT;
};
