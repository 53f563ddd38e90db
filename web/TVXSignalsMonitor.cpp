/*
 * Each request from a page is paired with one answer by its event ID. The observers set up in
 * create() pull the parameters out of the notification, one of the two public methods builds the
 * signals for the view held at that moment, and send() delivers them to the script context. The
 * view can change between requests, since the ad content's tracking notification replaces it.
 */
#include "web/TVXSignalsMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "interaction_signals/InteractionSignals.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "web/TVXStatelessActionHandler.h"

const char* const TVXViewSignalsReadyEvent = "qrxViewSignalsReady";
const char* const TVXClickSignalsReadyEvent = "qrxClickSignalsReady";

namespace {
// A missing parameter, or one that is not a string, comes back as an empty string, so a request
// without an event ID is still answered, with an empty ID.
std::string stringParameter(const tvx::Notification& notification, const char* key) {
  return TVXObjectForKeyIfIsKindOfClass(TVXActionParametersFromNotification(notification), key, TVXClass::String)
      .stringValue();
}
}  // namespace

std::shared_ptr<TVXSignalsMonitor> TVXSignalsMonitor::create(const tvx::ObjectRef& JSContext, const tvx::ObjectRef& adContent,
                                                             const std::shared_ptr<tvx::View>& adView) {
  std::shared_ptr<TVXSignalsMonitor> monitor(new TVXSignalsMonitor());
  monitor->adView_ = adView;
  monitor->JSContext_ = JSContext;
  // The closures belong to observers that the monitor itself owns, so they hold it weakly to avoid
  // a cycle.
  std::weak_ptr<TVXSignalsMonitor> weakSelf = monitor;
  if (adContent) {
    monitor->observers_->addObserverForName(TVXNotificationNativeAdDidTrackView, adContent, nullptr,
                                            [weakSelf](const tvx::Notification& n) {
                                              auto self = weakSelf.lock();
                                              if (!self) return;
                                              // A notification whose "view" entry is absent or of
                                              // another type leaves the earlier view in place.
                                              if (auto view = TVXObjectForKeyIfIsKindOfClass<tvx::View>(n.userInfo, "view")) {
                                                self->adView_ = view;
                                              }
                                            });
  }
  if (JSContext) {
    monitor->observers_->addObserverForName(TVXNotificationReceivedActionGetViewSignals, JSContext, nullptr,
                                            [weakSelf](const tvx::Notification& n) {
                                              if (auto self = weakSelf.lock()) {
                                                self->sendViewSignalsToJSContextWithEventID(stringParameter(n, TVXActionParamEventID));
                                              }
                                            });
    monitor->observers_->addObserverForName(TVXNotificationReceivedActionGetClickSignals, JSContext, nullptr,
                                            [weakSelf](const tvx::Notification& n) {
                                              if (auto self = weakSelf.lock()) {
                                                self->sendClickSignalsToJSContextWithEventID(
                                                    stringParameter(n, TVXActionParamEventID),
                                                    stringParameter(n, TVXActionParamClickString));
                                              }
                                            });
  }
  return monitor;
}

void TVXSignalsMonitor::sendViewSignalsToJSContextWithEventID(const std::string& eventID) {
  std::string signals;
  // The view may be null here, when none was given or it has since gone. The result flag, not the
  // text, decides whether signals are sent.
  const bool built = tvx_gmvs2(&signals, adView_.lock());
  send(TVXViewSignalsReadyEvent, eventID, built, signals);
}

void TVXSignalsMonitor::sendClickSignalsToJSContextWithEventID(const std::string& eventID, const std::string& clickString) {
  std::string signals;
  const bool built = tvx_gmcs2(&clickString, &signals, adView_.lock());
  send(TVXClickSignalsReadyEvent, eventID, built, signals);
}

void TVXSignalsMonitor::send(const char* event, const std::string& eventID, bool built, const std::string& signals) {
  // One null check covers two cases: the context has been destroyed, or it is an object that
  // cannot evaluate script. Neither gets an answer.
  auto context = std::dynamic_pointer_cast<TVXJavascriptEvaluating>(JSContext_.lock());
  if (!context) return;
  tvx::Dictionary parameters{{TVXActionParamEventID, eventID}};
  // The answer goes out even when building failed. The page then finds its event ID but no "ms"
  // entry, and is not left waiting.
  if (built) parameters["ms"] = signals;
  context->asyncEvaluateFunction(event, tvx::Value(std::move(parameters)));
}
