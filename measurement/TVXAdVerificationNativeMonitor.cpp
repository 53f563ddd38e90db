/*
 * Turns a native ad's notifications into measurement calls. Creation sets the partner, builds the
 * reporter and registers handlers with the ad as sender; they run on the main queue and do nothing
 * once the monitor is gone. Several paths may begin the session, and a flag lets only the first
 * through. Session and view work goes to the reporter, while SDK events are evaluated straight in
 * the controller's page. Destruction ends the session on the main queue.
 */
#include "measurement/TVXAdVerificationNativeMonitor.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXScriptLiterals.h"
#include "measurement/TVXAdVerification.h"
#include "measurement/TVXAdVerificationMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"

const char* const TVXNotificationNativeAdDidStartMeasurement = "com.tavrix.mt.native-ad.start-measurement.did";
const char* const TVXNotificationNativeAdDidSetMeasurementView = "com.tavrix.mt.native-ad.set-measurement-view.did";

namespace {
}  // namespace

std::shared_ptr<TVXAdVerificationNativeMonitor> TVXAdVerificationNativeMonitor::create(
    const tvx::ObjectRef& ad, TVXWebViewControllingRef webViewController, const std::optional<std::string>& partnerName,
    std::optional<std::string> contentURL, uint64_t impressionType, std::string adType, bool useJavaScriptSessionService,
    int64_t mediaType) {
  TVX_CHECK_MAIN_THREAD();
  if (partnerName && !partnerName->empty()) {
    if (auto factory = TVXAdVerification::sharedInstance()) {
      auto current = factory->partner();
      // Only the name changes: the current partner's version string is carried over, or an empty
      // one is used when there is no partner. A null result leaves the old partner in place.
      if (auto partner = tvx::om::Partner::create(*partnerName, current ? current->versionString() : std::string())) {
        factory->setPartner(std::move(partner));
      }
    }
  }
  // The partner is set before this, since with the service the reporter turns to the factory right
  // here. The controller is passed by reference, so it is still there to move into the monitor
  // below.
  auto reporter = TVXAdVerificationReporter::create(webViewController, mediaType, nullptr, std::move(contentURL),
                                                    impressionType, std::move(adType), useJavaScriptSessionService);
  auto monitor = std::make_shared<TVXAdVerificationNativeMonitor>(std::move(webViewController), std::move(reporter));
  std::weak_ptr<TVXAdVerificationNativeMonitor> weak = monitor;
  auto queue = tvx::OperationQueue::mainQueue();
  auto on = [&](const char* name, std::function<void(TVXAdVerificationNativeMonitor&, const tvx::Notification&)> effect) {
    // The monitor owns the collection that keeps this block, so a strong pointer would keep the
    // monitor alive through itself.
    monitor->observers_->addObserverForName(name, ad, queue, [weak, effect](const tvx::Notification& n) {
      if (auto self = weak.lock()) effect(*self, n);
    });
  };
  on(TVXNotificationAdAttachedToFormat, [](auto& self, const tvx::Notification& n) {
    if (!TVXBoolForKey(n.userInfo, "skipStartingAdSession")) self.beginAdSession();
  });
  on(TVXNotificationAdDidImpression, [](auto& self, const tvx::Notification&) { self.adDidMakeImpression(); });
  on(TVXNotificationNativeAdDidTrackView, [](auto& self, const tvx::Notification& n) {
    // A native session must exist before the view is set, or the reporter would only note the view
    // and hand it to no session.
    self.beginAdSession();
    self.setMonitoredView(n);
  });
  on(TVXNotificationNativeAdDidStartMeasurement, [](auto& self, const tvx::Notification&) { self.beginAdSession(); });
  on(TVXNotificationNativeAdDidSetMeasurementView, [](auto& self, const tvx::Notification& n) { self.setMonitoredView(n); });
  on(TVXNotificationAdVerificationTrackExpandView, [](auto& self, const tvx::Notification& n) {
    self.beginAdSession();
    self.trackExpandView(n);
  });
  if (mediaType == 1) {
    on(TVXNotificationNativeAdDidRecordClick, [](auto& self, const tvx::Notification&) { self.adDidRecordClick(); });
  }
  return monitor;
}

TVXAdVerificationNativeMonitor::~TVXAdVerificationNativeMonitor() {
  // Both steps are queued because the reporter demands the main thread, whichever thread drops the
  // last reference. The reporter has its own controller reference, so the first step does not end
  // the page; endAdSession times that.
  auto main = tvx::DispatchQueue::main();
  main->async([controller = std::move(webViewController_)]() mutable { controller.reset(); });
  main->async([reporter = adVerificationReporter_] { reporter->endAdSession(); });
}

void TVXAdVerificationNativeMonitor::beginAdSession() {
  TVX_CHECK_MAIN_THREAD();
  if (!webViewController_) {
    TVXPostErrorEvent(nullptr, "Web view controller must exist, before ad session begins.");
    return;
  }
  // Tested after the controller check, so a refused attempt does not use up the single start.
  if (beginAdSessionExecuted_.test_and_set()) return;
  adVerificationReporter_->beginAdSession();
}

void TVXAdVerificationNativeMonitor::evaluateEvent(const std::string& name) {
  if (webViewController_) webViewController_->asyncEvaluateJavaScriptFromString(TVXJSScriptForFunctionName(name, std::nullopt));
}

void TVXAdVerificationNativeMonitor::adDidMakeImpression() {
  TVX_CHECK_MAIN_THREAD();
  beginAdSession();
  evaluateEvent("onSdkLoaded");
  evaluateEvent("onSdkImpression");
}

void TVXAdVerificationNativeMonitor::adDidRecordClick() {
  TVX_CHECK_MAIN_THREAD();
  evaluateEvent("onSdkAdUserInteractionClick");
}

void TVXAdVerificationNativeMonitor::setMonitoredView(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  if (auto view = TVXObjectForKeyIfIsKindOfClass<tvx::View>(notification.userInfo, "view")) {
    adVerificationReporter_->setMonitoredView(view);
  }
}

void TVXAdVerificationNativeMonitor::trackExpandView(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  adVerificationReporter_->addExpandViewFromUserInfo(notification.userInfo);
}
