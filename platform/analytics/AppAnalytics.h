// A stand-in for the app-analytics framework that a host app may link beside the SDK. The SDK
// never links it: it finds its classes by name in the class registry, only after the host
// registers them (registerAppAnalytics), and talks to each class's shared instance through the
// selectors that the instance says it answers. Every call is recorded for tests. Any thread.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace tvx::analytics {

// The registry names of the framework's classes.
inline constexpr char kIdentifiersClassName[] = "NMBAIdentifiers";
inline constexpr char kAnalyticsClassName[] = "NMBAnalytics";
inline constexpr char kAdExposureReporterClassName[] = "NMBAAdExposureReporter";
inline constexpr char kScreenViewReporterClassName[] = "NMBAScreenViewReporter";

// Base of the framework's objects: which selectors an instance answers. All of its class's
// selectors unless a test removed some.
class AnalyticsObject : public Object {
 public:
  bool respondsToSelector(std::string_view selector) const;
  void removeSelectorForTesting(std::string selector);

 protected:
  explicit AnalyticsObject(std::set<std::string, std::less<>> selectors) : selectors_(std::move(selectors)) {}

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> selectors_;
};

// Selectors: tavrixAppID, analyticsAppID, appInstanceID, adEventID, origin.
class Identifiers : public AnalyticsObject {
 public:
  Identifiers();
  std::optional<std::string> tavrixAppID() const;
  std::optional<std::string> analyticsAppID() const;
  std::optional<std::string> appInstanceID() const;
  std::optional<std::string> adEventID() const;
  std::optional<std::string> origin() const;

  struct Values {
    std::optional<std::string> tavrixAppID, analyticsAppID, appInstanceID, adEventID, origin;
  };
  void setValuesForTesting(Values values);

 private:
  mutable std::mutex mutex_;
  Values values_;
};

// Selector: logInternalEventWithOrigin:name:parameters:.
class Analytics : public AnalyticsObject {
 public:
  struct LoggedEvent {
    std::string origin;
    std::string name;
    Value parameters;
    bool onMainThread;
  };
  Analytics();
  void logInternalEventWithOriginNameParameters(const std::string& origin, const std::string& name, const Value& parameters);
  std::vector<LoggedEvent> loggedEvents() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedEvent> events_;
};

// Selectors: beginAdUnitExposure:, endAdUnitExposure:.
class AdExposureReporter : public AnalyticsObject {
 public:
  AdExposureReporter();
  void beginAdUnitExposure(const std::string& adUnitID);
  void endAdUnitExposure(const std::string& adUnitID);
  // "begin:<id>" and "end:<id>" in call order.
  std::vector<std::string> calls() const;
  // The time the unit was exposed, on the shared clock: from each begin to the next end.
  double exposureSeconds(const std::string& adUnitID) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<double> times_;
};

// Selectors: getScreenName:screenClass:, setScreenName:screenClass:.
class ScreenViewReporter : public AnalyticsObject {
 public:
  ScreenViewReporter();
  void getScreenNameScreenClass(std::optional<std::string>* screenName, std::optional<std::string>* screenClass) const;
  void setScreenNameScreenClass(const std::optional<std::string>& screenName, const std::optional<std::string>& screenClass);
  // Every set, in order.
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> sets() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> screenName_, screenClass_;
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> sets_;
};

// One linked copy of the framework: its classes' shared instances. A null member is a class the
// host's copy lacks.
struct AppAnalytics {
  std::shared_ptr<Identifiers> identifiers = std::make_shared<Identifiers>();
  std::shared_ptr<Analytics> analytics = std::make_shared<Analytics>();
  std::shared_ptr<AdExposureReporter> adExposureReporter = std::make_shared<AdExposureReporter>();
  std::shared_ptr<ScreenViewReporter> screenViewReporter = std::make_shared<ScreenViewReporter>();
};

// Registers the framework's classes (each answering its shared instance) as a host app that
// links it does; a null member leaves that class out. unregister removes all four.
void registerAppAnalytics(const AppAnalytics& framework);
void unregisterAppAnalytics();

}  // namespace tvx::analytics
