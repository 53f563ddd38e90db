/*
 * Connects one ad's notifications to its measurement reporter. create() builds the reporter and
 * subscribes three handlers on the main queue, with the ad as sender; attachment or impression
 * starts the session, and a later expand notification passes its user info to the reporter. The
 * destructor ends the session, so the monitor's lifetime bounds the measurement.
 */
#include "measurement/TVXAdVerificationMonitor.h"

#include "measurement/TVXMeasurementNotifications.h"

#include "foundation/TVXCollections.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"

const char* const TVXNotificationAdVerificationTrackExpandView = "com.tavrix.ad-verification.expandView.track";

namespace {
}  // namespace

std::shared_ptr<TVXAdVerificationMonitor> TVXAdVerificationMonitor::create(
    const tvx::ObjectRef& ad, const std::shared_ptr<TVXWebAdViewInterface>& adView, const tvx::ViewRef& friendlyObstructionView,
    int64_t mediaType, std::optional<std::string> contentURL, uint64_t impressionType, std::string adType,
    bool useJavaScriptSessionService) {
  TVX_CHECK_MAIN_THREAD();
  auto reporter = TVXAdVerificationReporter::create(adView ? adView->webViewControllerInterface() : nullptr, mediaType,
                                                    friendlyObstructionView, std::move(contentURL), impressionType,
                                                    std::move(adType), useJavaScriptSessionService);
  auto monitor = std::make_shared<TVXAdVerificationMonitor>(adView, std::move(reporter));
  // The monitor owns the observer collection, so handlers holding it strongly could keep it alive
  // and the destructor would never end the session.
  std::weak_ptr<TVXAdVerificationMonitor> weak = monitor;
  auto queue = tvx::OperationQueue::mainQueue();
  monitor->observers_->addObserverForName(TVXNotificationAdAttachedToFormat, ad, queue, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->beginAdSession();
  });
  monitor->observers_->addObserverForName(TVXNotificationAdDidImpression, ad, queue, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->adDidMakeImpression();
  });
  monitor->observers_->addObserverForName(TVXNotificationAdVerificationTrackExpandView, ad, queue,
                                          [weak](const tvx::Notification& n) {
                                            if (auto self = weak.lock()) self->trackExpandView(n);
                                          });
  return monitor;
}

TVXAdVerificationMonitor::~TVXAdVerificationMonitor() {
  // The last reference may go away on another thread, hence the hop to the main queue. The block
  // holds its own reference to the reporter because the monitor is gone by the time it runs.
  tvx::DispatchQueue::main()->async([reporter = adVerificationReporter_] { reporter->endAdSession(); });
}

void TVXAdVerificationMonitor::beginAdSession() {
  TVX_CHECK_MAIN_THREAD();
  // test_and_set returns the earlier value: false for the first caller, which goes on, and true
  // for later ones.
  if (beginAdSessionExecuted_.test_and_set()) return;
  adVerificationReporter_->beginAdSession();
  // The view is held weakly; if it has already gone, the reporter is given a null view after the
  // session begins.
  auto adView = adView_.lock();
  adVerificationReporter_->setMonitoredView(adView);
}

void TVXAdVerificationMonitor::adDidMakeImpression() {
  TVX_CHECK_MAIN_THREAD();
  // Covers an impression that arrives without a prior attachment, and does nothing if the session
  // has begun. It runs first so that the start precedes both script events, which go out as
  // loaded, then impression.
  beginAdSession();
  if (auto adView = adView_.lock()) {
    adView->dispatchSDKEvent("onSdkLoaded", std::nullopt);
    adView->dispatchSDKEvent("onSdkImpression", std::nullopt);
  }
}

void TVXAdVerificationMonitor::trackExpandView(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  adVerificationReporter_->addExpandViewFromUserInfo(notification.userInfo);
}
