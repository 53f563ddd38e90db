/*
 * Stands in for the two things start-up depends on: adapter initialization and the library's
 * start-up services. FakeAdapterInitializer plays each adapter's set-up with timers on the global
 * queue and calls the waiting completions once the last adapter has ended. StartupTest replaces
 * every service it sets with one that records its name, so a test can launch the application and
 * check which ran and in what order. Both keep their records under a mutex, because timers and
 * services may run off the test thread.
 */
#include "testing/StartupTest.h"

#include <algorithm>

#include "TavrixMobileAds/TVXInitializationStatus.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Application.h"

namespace tvx::testing {

FakeAdapterInitializer::FakeAdapterInitializer(std::vector<Adapter> adapters, double timeoutSeconds)
    : adapters_(std::move(adapters)), timeout_(timeoutSeconds), ended_(adapters_.size(), false) {
  std::vector<std::string> names;
  for (const Adapter& adapter : adapters_) names.push_back(adapter.className);
  status_ = TVXInitializationStatus::createWithClassNames(names);
}

void FakeAdapterInitializer::start(bool mediationInitializationEnabled,
                                   std::function<void(const std::shared_ptr<TVXInitializationStatus>&)> completion) {
  bool first;
  bool allEnded;
  std::shared_ptr<TVXInitializationStatus> now;
  {
    std::lock_guard lock(mutex_);
    // Every call is counted and its flag kept, but only the first one starts the timers.
    first = starts_++ == 0;
    flags_.push_back(mediationInitializationEnabled);
    // With no adapters this is true at once, so the completion is called without any timer.
    allEnded = std::all_of(ended_.begin(), ended_.end(), [](bool e) { return e; });
    // The completion is moved away only when it has to wait; otherwise the branch below still
    // needs it.
    if (!allEnded && completion) waiting_.push_back(std::move(completion));
    now = status_;
  }
  if (allEnded) {
    // Called from the queue even when everything has ended, so the completion never runs inside
    // start.
    if (completion) DispatchQueue::global()->async([completion, now] { completion(now); });
    return;
  }
  if (!first) return;
  // The timers hold no ownership, so one that fires after the initializer is gone does nothing.
  std::weak_ptr<FakeAdapterInitializer> weakSelf = weak_from_this();
  for (size_t i = 0; i < adapters_.size(); ++i) {
    const auto& seconds = adapters_[i].setUpSeconds;
    // With a timeout of 5, a set-up time of 2 ends as ready after 2 seconds. A time of 5 or more,
    // or none, leaves only the timeout.
    if (seconds && *seconds < timeout_) {
      DispatchQueue::global()->afterSeconds(*seconds, [weakSelf, i, s = *seconds] {
        if (auto self = weakSelf.lock()) self->finish(i, false, s);
      });
    }
    DispatchQueue::global()->afterSeconds(timeout_, [weakSelf, i, t = timeout_] {
      if (auto self = weakSelf.lock()) self->finish(i, true, t);
    });
  }
}

void FakeAdapterInitializer::finish(size_t index, bool timedOut, double latency) {
  std::vector<std::function<void(const std::shared_ptr<TVXInitializationStatus>&)>> done;
  std::shared_ptr<TVXInitializationStatus> now;
  {
    std::lock_guard lock(mutex_);
    // The timeout is scheduled for every adapter, even one that sets up in time, so whichever
    // timer comes first decides the state and the later one stops here.
    if (ended_[index]) return;
    ended_[index] = true;
    const std::string& name = adapters_[index].className;
    auto entry = std::make_shared<TVXAdapterStatus>(timedOut ? TVXAdapterInitializationStateNotReady : TVXAdapterInitializationStateReady,
                                                    latency, timedOut ? std::optional<std::string>("Timeout") : std::nullopt, name);
    status_ = status_->statusWithEntryForKey(entry, name);
    // Swapping empties the waiting list under the lock, so each completion is called once.
    if (std::all_of(ended_.begin(), ended_.end(), [](bool e) { return e; })) done.swap(waiting_);
    now = status_;
  }
  // Called after the lock is released, because a completion may call start or status, which take
  // the same mutex.
  for (auto& completion : done) completion(now);
}

std::shared_ptr<TVXInitializationStatus> FakeAdapterInitializer::status() {
  std::lock_guard lock(mutex_);
  return status_;
}

int FakeAdapterInitializer::startCount() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::vector<bool> FakeAdapterInitializer::mediationFlags() const {
  std::lock_guard lock(mutex_);
  return flags_;
}

void StartupTest::SetUp() {
  PlatformTest::SetUp();
  setInfoPlistValue("TVXDelayInitialization", Value());  // the SDK starts itself at launch
  StartupServices services;
  // Keeps only the pointer to the name, which is enough because every caller passes a string
  // literal.
  auto recorder = [this](const char* name) { return [this, name] { record(name); }; };
  services.warmDeviceFacts = recorder("warmDeviceFacts");
  services.makeSharedMonitors = recorder("makeSharedMonitors");
  services.makeLoggers = recorder("makeLoggers");
  services.startContentHashing = recorder("startContentHashing");
  services.refreshRemoteConfiguration = recorder("refreshRemoteConfiguration");
  services.preloadSDKCoreContext = recorder("preloadSDKCoreContext");
  services.startInspectorGesture = recorder("startInspectorGesture");
  services.refreshRemoteConfigurationFromPublisherRequest = recorder("refreshRemoteConfigurationFromPublisherRequest");
  services.makeCrashReporter = recorder("makeCrashReporter");
  services.disableCrashReporting = recorder("disableCrashReporting");
  // The replaced services are kept for TearDown to put back; the recorders capture this fixture
  // and must not outlive it.
  installedServices_ = setStartupServices(std::move(services));
}

void StartupTest::TearDown() {
  // Let start-up work that is still queued end before the library's own services come back.
  runUntilIdle();
  setStartupServices(std::move(installedServices_));
  PlatformTest::TearDown();
}

std::vector<std::string> StartupTest::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

size_t StartupTest::countOf(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), name));
}

void StartupTest::record(const std::string& name) {
  std::lock_guard lock(mutex_);
  calls_.push_back(name);
}

void StartupTest::launch() {
  Application::sharedApplication()->finishLaunchingForTesting();
  // Start-up work may be queued rather than run inside the launch call, so calls() is complete
  // only after this wait.
  runUntilIdle();
}

}  // namespace tvx::testing
