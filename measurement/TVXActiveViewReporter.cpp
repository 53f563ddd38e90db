/*
 * Builds active-view units and delivers them to two receivers, the creative's web view and a
 * script context. A request stores its input and may be checked on the lock queue, hops to the
 * main queue for values that must be read there, and returns to the lock queue, where the gate is
 * applied again and the unit is built and sent. The context is loaded on first need, and reports
 * that come before it is there are answered empty instead of being queued. A final report runs as
 * a timed operation, after which the reporter lets go of the context for good.
 */
#include "measurement/TVXActiveViewReporter.h"

#include <cmath>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXGeometry.h"
#include "foundation/TVXOperation.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXScriptLiterals.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXWebAdViewInterface.h"
#include "foundation/TVXWindowHelpers.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementServices.h"
#include "platform/foundation/Clock.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "signals/TVXDeviceAudioSignals.h"

namespace {

constexpr char kUpdateActiveView[] = "ZEPH_updateActiveView";
constexpr char kUpdateActiveViewScroll[] = "ZEPH_updateActiveViewScroll";
// Compared with the "response" entry of the context's answer to a report that is not final.
constexpr char kUntrackResponse[] = "untrackActiveViewUnit";

// Flags made here travel as the strings "1" and "0", unlike appMuted and
// isAnalyticsLoggingEnabled, which stay booleans in the unit.
const char* flag(const tvx::Value& value) { return value.boolValue() ? "1" : "0"; }

// The creative takes a list, {"units": [unit]}, while the context is given {"unit": unit}; the two
// shapes are not interchangeable.
tvx::Value unitsArgument(tvx::Value unit) { return tvx::Value(tvx::Dictionary{{"units", tvx::Value(tvx::Array{std::move(unit)})}}); }

}  // namespace

// Gives edges, not a size: a rectangle at x 10, y 20 with width 300 and height 50 becomes top 20,
// bottom 70, left 10, right 310.
tvx::Value TVXActiveViewBox(const tvx::Rect& rect) {
  return tvx::Value(tvx::Dictionary{
      {"top", rect.minY()}, {"bottom", rect.maxY()}, {"left", rect.minX()}, {"right", rect.maxX()}});
}

tvx::Value TVXActiveViewScrollableContainerBoxes(const tvx::Value& viewabilityInformation) {
  tvx::Array boxes;
  const tvx::Value& containers = viewabilityInformation[TVXViewabilityKeyScrollableContainersBounds];
  // Anything but an array, a missing key included, yields an empty list, so the unit carries the
  // key in either case.
  if (containers.isArray()) {
    for (const auto& rect : containers.arrayValue()) boxes.push_back(TVXActiveViewBox(TVXCGRectFromValue(rect)));
  }
  return tvx::Value(std::move(boxes));
}

tvx::Dictionary TVXActiveViewUnit(const tvx::Value& info, const TVXActiveViewUnitDescription& description) {
  tvx::Dictionary unit;
  unit["scrollableContainerBoxes"] = TVXActiveViewScrollableContainerBoxes(info);
  unit["adBox"] = TVXActiveViewBox(TVXCGRectFromValue(info[TVXViewabilityKeyViewBounds]));
  unit["globalVisibleBox"] = TVXActiveViewBox(TVXCGRectFromValue(info[TVXViewabilityKeyViewVisibleBounds]));
  unit["viewBox"] = TVXActiveViewBox(TVXCGRectFromValue(info[TVXViewabilityKeyWindowBounds]));
  unit["isSubViewOfVisibleWindow"] = flag(info[TVXViewabilityKeyWindowVisible]);
  unit["isVisible"] = flag(info[TVXViewVisibilityKeyVisible]);
  unit["zephVersion"] = TVXSDKVersionString;
  unit["adFormat"] = description.adFormat;
  // Left out entirely without a configuration, whereas an empty but present configuration is still
  // written.
  if (description.configuration) unit["activeViewJSON"] = tvx::Value(*description.configuration);
  unit["timestamp"] = description.timestampMilliseconds;
  unit["hashCode"] = description.hashCode;
  if (description.unloaded) unit["doneReasonCode"] = "u";
  unit["appMuted"] = description.appMuted;
  // The app's volume as it set it; a value JSON cannot carry reads as the default.
  unit["appVolume"] = std::isfinite(description.appVolume) ? description.appVolume : 1.0;
  unit["isAnalyticsLoggingEnabled"] = description.analyticsLoggingEnabled;
  // Runs after the other keys are set, so a main-thread parameter with the same name as one of
  // them replaces it.
  for (const auto& [key, value] : description.mainThreadParameters) unit[key] = value;
  return unit;
}

// Joins name and literal into one call expression, for example
// ZEPH_updateActiveView({"units":[]}). The error pointer is passed straight to the JSON
// conversion.
std::optional<std::string> TVXActiveViewCreativeScript(const char* function, const tvx::Value& argument, tvx::ErrorRef* error) {
  auto json = TVXJSONScriptLiteral(argument, error);
  if (!json) return std::nullopt;
  return std::string(function) + "(" + *json + ")";
}

// MARK: - Reporter

std::shared_ptr<TVXActiveViewReporter> TVXActiveViewReporter::create(std::string adFormat,
                                                                     std::optional<tvx::Dictionary> configuration,
                                                                     const std::shared_ptr<TVXWebAdViewInterface>& reportingAdView,
                                                                     std::string adEventContextIdentifier,
                                                                     bool analyticsLoggingEnabled, TVXEventContextRef eventContext) {
  return std::make_shared<TVXActiveViewReporter>(std::move(adFormat), std::move(configuration), reportingAdView,
                                                 std::move(adEventContextIdentifier), analyticsLoggingEnabled,
                                                 std::move(eventContext));
}

// The settings are read once into const members, so they hold for the reporter's life and can be
// read from any thread without the lock queue.
TVXActiveViewReporter::TVXActiveViewReporter(std::string adFormat, std::optional<tvx::Dictionary> configuration,
                                             std::weak_ptr<TVXWebAdViewInterface> reportingAdView,
                                             std::string adEventContextIdentifier,
                                             bool analyticsLoggingEnabled, TVXEventContextRef eventContext)
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.active-view-reporter", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Utility)),
      adFormat_(std::move(adFormat)),
      configuration_(std::move(configuration)),
      reportingAdView_(std::move(reportingAdView)),
      adEventContextID_(std::move(adEventContextIdentifier)),
      analyticsLoggingEnabled_(analyticsLoggingEnabled),
      eventContext_(std::move(eventContext)),
      additionalActiveViewAudioSignalsEnabled_(tvx::setting(tvx::settings::EnableActiveViewAudioSignals)),
      shouldCheckActiveViewStatusBeforeUpdate_(tvx::setting(tvx::settings::ActiveViewShouldCheckStatusBeforeUpdate)),
      shouldUseCachedInterfaceOrientation_(tvx::setting(tvx::settings::ShouldUseCachedInterfaceOrientation)) {}

// Works only while a shared_ptr owns the reporter, so it must not be called from the constructor
// or destructor.
std::weak_ptr<TVXActiveViewReporter> TVXActiveViewReporter::weakSelf() {
  return std::static_pointer_cast<TVXActiveViewReporter>(shared_from_this());
}

void TVXActiveViewReporter::setAdViewNeedsActiveViewUpdates(bool needsUpdates) {
  auto weak = weakSelf();
  // The weak capture means a pending store does not prolong the reporter's life; if the reporter
  // is gone by then, the value is dropped.
  lockQueue_->async([weak, needsUpdates] {
    if (auto self = weak.lock()) self->adViewNeedsActiveViewUpdates_ = needsUpdates;
  });
}

void TVXActiveViewReporter::setAdDidMakeImpression(bool didMakeImpression) {
  auto weak = weakSelf();
  lockQueue_->async([weak, didMakeImpression] {
    if (auto self = weak.lock()) self->adDidMakeImpression_ = didMakeImpression;
  });
}

void TVXActiveViewReporter::setVisibilityInformation(const tvx::Value& information) {
  auto weak = weakSelf();
  lockQueue_->async([weak, information] {
    if (auto self = weak.lock()) self->visibilityInformation_ = information;
  });
}

// The sync call waits for stores queued earlier, so it sees their effect. It must not be made from
// a block on the lock queue, because a serial queue would then wait for itself.
bool TVXActiveViewReporter::activeViewContextUntracked() const {
  return lockQueue_->sync([this] { return activeViewContextUntracked_; });
}

bool TVXActiveViewReporter::holdsActiveViewContext() const {
  return lockQueue_->sync([this] { return activeViewContext_ != nullptr; });
}

// Collects what has to be read from UI objects and the audio device before the report goes back to
// the lock queue. The result is handed over by value, so the lock queue does not touch those
// objects.
tvx::Dictionary TVXActiveViewReporter::mainThreadParameters() const {
  tvx::Dictionary parameters;
  parameters["deviceVolume"] = static_cast<double>(TVXDeviceAudioVolume());
  parameters["screenDimension"] = TVXActiveViewBox(tvx::Screen::mainScreen()->bounds());
  std::shared_ptr<TVXWebAdViewInterface> view = reportingAdView_.lock();
  tvx::InterfaceOrientation orientation = shouldUseCachedInterfaceOrientation_
                                              ? TVXApplicationInterfaceOrientation(view)
                                              : tvx::Application::sharedApplication()->statusBarOrientation();
  parameters["screenOrientation"] = static_cast<int64_t>(orientation);
  // The "ports" key is present only when the setting is on; with the setting on and no ports, it
  // is an empty array.
  if (additionalActiveViewAudioSignalsEnabled_) {
    tvx::Array ports;
    for (auto& name : TVXDeviceAudioPortNames()) ports.push_back(tvx::Value(name));
    parameters["ports"] = tvx::Value(std::move(ports));
  }
  return parameters;
}

void TVXActiveViewReporter::updateActiveViewStatusWithUnloaded(bool unloaded) { requestReport(unloaded, nullptr); }

void TVXActiveViewReporter::updateActiveViewStatusWithVisibilityInformation(const tvx::Value& information) {
  requestReport(false, &information);
}

void TVXActiveViewReporter::updateActiveViewStatusAfterImpression() { requestReport(false, nullptr, true); }

// A null information pointer means the stored record stays as it is. The pointer need only be
// valid during the call, since both branches copy the value before or while they queue it.
void TVXActiveViewReporter::requestReport(bool unloaded, const tvx::Value* information, bool impression) {
  if (!shouldCheckActiveViewStatusBeforeUpdate_) {
    // These stores are queued ahead of the report's own block on the same serial queue, so
    // reportLocked sees them. In this mode it is the sole gate.
    if (information) setVisibilityInformation(*information);
    if (impression) setAdDidMakeImpression(true);
  } else {
    // One visit: an idle lock queue runs this on the calling thread, where a store sent ahead
    // would make the check wait for a worker to take the store first.
    bool wanted = lockQueue_->sync([this, information, impression] {
      if (information) visibilityInformation_ = *information;
      if (impression) adDidMakeImpression_ = true;
      // With a record and an impression stored, an empty configuration and no request from the
      // creative give false. A configuration with one key gives true until the context is
      // untracked, and a request from the creative gives true in any case.
      bool configured = configuration_ && !configuration_->empty();
      return !visibilityInformation_.isNull() && adDidMakeImpression_ &&
             (adViewNeedsActiveViewUpdates_ || (configured && !activeViewContextUntracked_));
    });
    // Ends here before the main queue is bothered. A final report passes the same check, so it too
    // is dropped when nobody is due one.
    if (!wanted) return;
  }
  // A final report holds the reporter: its ad is going away, and the report must still go out.
  std::shared_ptr<TVXActiveViewReporter> strong;
  if (unloaded) strong = std::static_pointer_cast<TVXActiveViewReporter>(shared_from_this());
  auto weak = weakSelf();
  TVXDispatchAsyncSafeMainQueue([weak, strong, unloaded] {
    auto self = strong ? strong : weak.lock();
    if (!self) return;
    tvx::Dictionary parameters = self->mainThreadParameters();
    // The strong reference, when set, moves on into this second block; without it a final report
    // could lose its reporter between the two queues.
    self->lockQueue_->async([weak, strong, unloaded, parameters = std::move(parameters)]() mutable {
      auto reporter = strong ? strong : weak.lock();
      if (!reporter) return;
      // Stored in the same block that reports, so a unit uses the values read for its own request
      // and not those of another.
      reporter->mainThreadParameters_ = std::move(parameters);
      reporter->reportLocked(unloaded);
    });
  });
}

// Repeats the gate, because the state may have changed during the trip over the main queue. An
// untracked context is not tested here; updateActiveViewStatus drops such reports.
void TVXActiveViewReporter::reportLocked(bool unloaded) {
  if (visibilityInformation_.isNull() || !adDidMakeImpression_) return;
  size_t entries = configuration_ ? configuration_->size() : 0;
  bool creativeWantsUpdates = adViewNeedsActiveViewUpdates_;
  if (entries == 0 && !creativeWantsUpdates) return;

  TVXActiveViewUnitDescription description;
  description.adFormat = adFormat_;
  description.configuration = configuration_;
  description.hashCode = adEventContextID_;
  description.analyticsLoggingEnabled = analyticsLoggingEnabled_;
  description.unloaded = unloaded;
  // Integer division drops the rest: 2,500,999,999 ns gives 2500 ms. The count starts at boot, so
  // it is not a wall-clock time.
  description.timestampMilliseconds = static_cast<int64_t>(tvx::Clock::shared().nanosecondsSinceBoot() / 1000000);
  const tvx::ApplicationAudioState audio = tvx::applicationAudioState();
  description.appMuted = audio.muted;
  description.appVolume = audio.volume;
  description.mainThreadParameters = mainThreadParameters_;
  tvx::Value unit(TVXActiveViewUnit(visibilityInformation_, description));

  // The two receivers are independent: a creative that asked for updates and a non-empty
  // configuration lead to two deliveries of the same unit.
  if (creativeWantsUpdates) sendToCreativeLocked(kUpdateActiveView, unitsArgument(unit), "Error converting to JSON. Error:%@");
  if (entries > 0) {
    tvx::Value argument(tvx::Dictionary{{"unit", unit}});
    // The final report goes through a timed operation that untracks afterwards; others are sent
    // directly and untrack only if the context asks for it.
    if (unloaded) {
      finishActiveViewStatusUpdate(argument);
    } else {
      updateActiveViewStatus(argument);
    }
  }
}

void TVXActiveViewReporter::updateActiveViewScrollStatus(const tvx::Value& scrollInformation) {
  auto weak = weakSelf();
  lockQueue_->async([weak, scrollInformation] {
    auto self = weak.lock();
    if (!self) return;
    // A small unit with just these two keys, built from the scroll record alone. The stored
    // viewability record is neither read nor changed, and no impression is required.
    tvx::Value unit(tvx::Dictionary{
        {"scrollableContainerBoxes", TVXActiveViewScrollableContainerBoxes(scrollInformation)},
        {"adBox", TVXActiveViewBox(TVXCGRectFromValue(scrollInformation[TVXViewabilityKeyViewBounds]))}});
    self->sendToCreativeLocked(kUpdateActiveViewScroll, unitsArgument(std::move(unit)), "Error converting to JSON. %@");
  });
}

void TVXActiveViewReporter::sendToCreativeLocked(const char* function, const tvx::Value& argument, const char* errorFormat) {
  tvx::ErrorRef error;
  auto script = TVXActiveViewCreativeScript(function, argument, &error);
  // An argument that cannot become JSON is reported to the event context and this one message is
  // dropped; later ones are unaffected.
  if (!script) {
    TVXPostErrorEvent(eventContext_, errorFormat, error);
    return;
  }
  // The block captures the view and not the reporter, so a script already queued can still reach
  // the creative after the reporter has ended.
  std::weak_ptr<TVXWebAdViewInterface> weakView = reportingAdView_;
  tvx::DispatchQueue::main()->async([weakView, script = std::move(*script)] {
    auto view = weakView.lock();
    if (!view || !view->webViewControllerInterface()) return;
    view->webViewControllerInterface()->asyncEvaluateJavaScriptFromString(script);
  });
}

// MARK: Context reports (lock queue)

void TVXActiveViewReporter::untrackLocked() {
  // Nothing here sets the flag back to false, so untracking is permanent: later reports are
  // answered empty, and a context still being loaded is discarded on arrival.
  activeViewContextUntracked_ = true;
  activeViewContext_ = nullptr;
}

void TVXActiveViewReporter::updateActiveViewStatus(const tvx::Value& argument) {
  auto weak = weakSelf();
  updateActiveViewStatus(argument, [weak](const tvx::Value& result, const tvx::ErrorRef& error) {
    // A failed report, or the empty answer given to a dropped one, leaves tracking on, so the next
    // report is tried as usual.
    if (error || !result.isDictionary()) return;
    if (result["response"].stringValue() != kUntrackResponse) return;
    auto self = weak.lock();
    if (!self) return;
    // The context chooses where it answers, so the state change goes back to the lock queue.
    self->lockQueue_->async([weak] {
      if (auto reporter = weak.lock()) reporter->untrackLocked();
    });
  });
}

void TVXActiveViewReporter::updateActiveViewStatus(const tvx::Value& argument, ContextHandler handler) {
  // A report that is dropped still answers, so that a final report waiting on it ends at once.
  if (activeViewContextUntracked_) {
    handler(tvx::Value(), nullptr);
    return;
  }
  if (activeViewContext_) {
    activeViewContext_->updateActiveViewWithSignals(argument, std::move(handler));
    return;
  }
  if (!activeViewContextLoadInProgress_) {
    // Set before the load starts, so that further reports arriving meanwhile do not start a second
    // one.
    activeViewContextLoadInProgress_ = true;
    asynchronouslyLoadActiveViewContext();
  }
  // This report is not kept for the context being loaded. If the first report starts the load and
  // the second arrives during it, both are answered empty, and a third after the load is the first
  // to reach the context.
  handler(tvx::Value(), nullptr);
}

void TVXActiveViewReporter::asynchronouslyLoadActiveViewContext() {
  auto weak = weakSelf();
  auto eventContext = eventContext_;
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([weak, eventContext] {
    // The operation puts a time limit on the load. Its completion works with the event context
    // captured beforehand, so an error can be posted even when the reporter is gone.
    auto operation = TVXOperation::create(
        "com.tavrix.morvik.n.load-activeview", tvx::timeoutSetting(tvx::settings::SDKCoreLoadTimeoutInterval),
        [](TVXOperation::FinishBlock finish) {
          tvx::asyncActiveViewContext(
              [finish](const TVXActiveViewContextInterfaceRef& context, const tvx::ErrorRef& error) {
                finish(tvx::Value(context), error);
              });
        },
        [weak, eventContext](tvx::Value result, tvx::ErrorRef error) {
          if (error) TVXPostErrorEvent(eventContext, "Error loading active view context. Error: %@", error);
          auto context = error ? nullptr : result.objectAs<TVXActiveViewContextInterface>();
          auto self = weak.lock();
          if (!self) return;
          self->lockQueue_->async([weak, context] {
            auto reporter = weak.lock();
            if (!reporter) return;
            // Untracking may have happened while the load ran; keeping the context then would hold
            // an object that no report uses.
            if (!reporter->activeViewContextUntracked_) reporter->activeViewContext_ = context;
            // Cleared on failure too. The context is then null and no load is in progress, so the
            // next report that needs it starts a new attempt.
            reporter->activeViewContextLoadInProgress_ = false;
          });
        });
    operation->start();
  });
}

void TVXActiveViewReporter::finishActiveViewStatusUpdate(const tvx::Value& argument) {
  // The exchange lets one caller through: the first gets false and goes on, later ones get true
  // and return, even when they come from different threads.
  if (finishActiveViewStatusExecuted_.exchange(true)) return;
  auto self = std::static_pointer_cast<TVXActiveViewReporter>(shared_from_this());
  auto weak = weakSelf();
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([self, weak, argument] {
    auto operation = TVXOperation::create(
        "com.tavrix.morvik.n.end-activeview", tvx::timeoutSetting(tvx::settings::ActiveViewUntrackTimeoutInterval),
        [self, argument](TVXOperation::FinishBlock finish) {
          // The operation's body holds the reporter strongly until the report is handed over, and
          // hops to the lock queue because updateActiveViewStatus reads state kept there.
          self->lockQueue_->async([self, argument, finish] {
            // Calls the overload with a handler so that the answer ends the operation. If no
            // context is loaded or it is untracked, the handler is called at once and there is no
            // wait for the timeout.
            self->updateActiveViewStatus(argument, [finish](const tvx::Value& result, const tvx::ErrorRef& error) {
              finish(result, error);
            });
          });
        },
        [weak](tvx::Value, tvx::ErrorRef) {
          // Result and error are both ignored: however the operation ends, the reporter untracks.
          // A weak reference is enough, since a reporter that is gone has released its context
          // already.
          auto reporter = weak.lock();
          if (!reporter) return;
          reporter->lockQueue_->async([weak] {
            if (auto strong = weak.lock()) strong->untrackLocked();
          });
        });
    operation->start();
  });
}
