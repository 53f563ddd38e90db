/*
 * Answers analytics calls from memory and keeps a record of them for later reading. Each class
 * hands its selector names to AnalyticsObject, which a caller can ask before using a method; the
 * methods themselves don't check. The accessors take their object's lock and return copies, so
 * results stay valid while other threads go on logging. registerAppAnalytics puts the shared
 * instances into the class registry, and unregisterAppAnalytics takes their names out.
 */
#include "platform/analytics/AppAnalytics.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"

namespace tvx::analytics {

// Locks the base's private mutex_, which guards selectors_ alone; the subclasses' own mutex_
// members guard their data, so the two never contend.
bool AnalyticsObject::respondsToSelector(std::string_view selector) const {
  std::lock_guard lock(mutex_);
  return selectors_.find(selector) != selectors_.end();
}

void AnalyticsObject::removeSelectorForTesting(std::string selector) {
  std::lock_guard lock(mutex_);
  selectors_.erase(selector);
}

Identifiers::Identifiers()
    : AnalyticsObject({"tavrixAppID", "analyticsAppID", "appInstanceID", "adEventID", "origin"}) {}

std::optional<std::string> Identifiers::tavrixAppID() const {
  std::lock_guard lock(mutex_);
  return values_.tavrixAppID;
}
std::optional<std::string> Identifiers::analyticsAppID() const {
  std::lock_guard lock(mutex_);
  return values_.analyticsAppID;
}
std::optional<std::string> Identifiers::appInstanceID() const {
  std::lock_guard lock(mutex_);
  return values_.appInstanceID;
}
std::optional<std::string> Identifiers::adEventID() const {
  std::lock_guard lock(mutex_);
  return values_.adEventID;
}
std::optional<std::string> Identifiers::origin() const {
  std::lock_guard lock(mutex_);
  return values_.origin;
}
void Identifiers::setValuesForTesting(Values values) {
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
}

Analytics::Analytics() : AnalyticsObject({"logInternalEventWithOrigin:name:parameters:"}) {}

void Analytics::logInternalEventWithOriginNameParameters(const std::string& origin, const std::string& name,
                                                         const Value& parameters) {
  std::lock_guard lock(mutex_);
  // isMainThread() runs here, on the caller's thread, so the record tells where the event was
  // logged from.
  events_.push_back({origin, name, parameters, isMainThread()});
}

std::vector<Analytics::LoggedEvent> Analytics::loggedEvents() const {
  std::lock_guard lock(mutex_);
  return events_;
}

AdExposureReporter::AdExposureReporter() : AnalyticsObject({"beginAdUnitExposure:", "endAdUnitExposure:"}) {}

void AdExposureReporter::beginAdUnitExposure(const std::string& adUnitID) {
  std::lock_guard lock(mutex_);
  calls_.push_back("begin:" + adUnitID);
  // Pushed under the same lock as the call, so that times_[i] stays the time of calls_[i];
  // exposureSeconds relies on that pairing.
  times_.push_back(Clock::shared().secondsSinceBoot());
}
void AdExposureReporter::endAdUnitExposure(const std::string& adUnitID) {
  std::lock_guard lock(mutex_);
  calls_.push_back("end:" + adUnitID);
  times_.push_back(Clock::shared().secondsSinceBoot());
}
// Replays the calls, skipping other units. A second begin doesn't restart the span, an end without
// a begin is ignored, and a span still open adds nothing: begin at 10, begin at 12, end at 15, end
// at 20 gives 5 seconds.
double AdExposureReporter::exposureSeconds(const std::string& adUnitID) const {
  std::lock_guard lock(mutex_);
  double total = 0;
  std::optional<double> began;
  for (size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i] == "begin:" + adUnitID && !began) began = times_[i];
    if (calls_[i] == "end:" + adUnitID && began) {
      total += times_[i] - *began;
      began.reset();
    }
  }
  return total;
}
std::vector<std::string> AdExposureReporter::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

ScreenViewReporter::ScreenViewReporter()
    : AnalyticsObject({"getScreenName:screenClass:", "setScreenName:screenClass:"}) {}

void ScreenViewReporter::getScreenNameScreenClass(std::optional<std::string>* screenName,
                                                  std::optional<std::string>* screenClass) const {
  std::lock_guard lock(mutex_);
  // A null out pointer skips that value; both are read under one lock, so they come from the same
  // set.
  if (screenName) *screenName = screenName_;
  if (screenClass) *screenClass = screenClass_;
}
void ScreenViewReporter::setScreenNameScreenClass(const std::optional<std::string>& screenName,
                                                  const std::optional<std::string>& screenClass) {
  std::lock_guard lock(mutex_);
  screenName_ = screenName;
  screenClass_ = screenClass;
  sets_.emplace_back(screenName, screenClass);
}
std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> ScreenViewReporter::sets() const {
  std::lock_guard lock(mutex_);
  return sets_;
}

void registerAppAnalytics(const AppAnalytics& framework) {
  auto add = [](const char* name, ObjectRef instance) {
    if (!instance) return;
    // The factory holds its own shared_ptr, so the instance outlives the AppAnalytics passed in
    // and each call returns the same object.
    ClassRegistry::shared().registerClass(name, [instance] { return instance; });
  };
  add(kIdentifiersClassName, framework.identifiers);
  add(kAnalyticsClassName, framework.analytics);
  add(kAdExposureReporterClassName, framework.adExposureReporter);
  add(kScreenViewReporterClassName, framework.screenViewReporter);
}

void unregisterAppAnalytics() {
  for (const char* name : {kIdentifiersClassName, kAnalyticsClassName, kAdExposureReporterClassName,
                           kScreenViewReporterClassName}) {
    ClassRegistry::shared().unregisterClass(name);
  }
}

}  // namespace tvx::analytics
