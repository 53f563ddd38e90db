/*
 * Drives an initializer of the test's own against fake adapters under mocked time, and checks
 * statuses, latencies, notifications and handler calls. The environment's functions read fixture
 * members or captured values when called, so a test changes the adapter list and then starts the
 * phase or posts the remote-configuration update. Tests that measure a time-out first run until
 * idle, so that the timers are armed before the clock moves, then step to just short of the limit
 * and finally onto it. Handler results gather in handled_, whose size therefore counts
 * completions.
 */
#include "mediation/TVXAdapterInitializer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "diagnostics/TVXEventLogger.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "mediation/TVXAdapterVersionSignalSource.h"
#include "testing/FakeAdapters.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;
using tvx::testing::FakeMediationAdapterClass;
using SetUp = FakeMediationAdapterClass::SetUp;
using namespace tvx::testing;

constexpr const char* kSDK = TVXAdapterInitializerSDKEntryName;

// Counts the set-up notifications (they are posted from global queues).
class SetUpNotifications {
 public:
  // The callbacks hold a bare pointer to this object, so it must stay where it is until the
  // destructor has removed them.
  SetUpNotifications() {
    auto center = TVXNotificationCenter::sharedInstance();
    for (const char* name : {"com.tavrix.qrx-sdk.set-up.will", "com.tavrix.qrx-sdk.set-up.did",
                             "com.tavrix.mediation-adapter.set-up.will", "com.tavrix.mediation-adapter.set-up.did"}) {
      tokens_.push_back(center->addObserverForName(name, nullptr, nullptr, [this](const tvx::Notification& n) {
        // Posts can arrive on several queues at once while the test reads from its own thread; one
        // lock keeps a name's count and its last userInfo in step.
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[n.name];
        last_[n.name] = n.userInfo;
      }));
    }
  }
  // Removing the observers here lets a loop declare a new counter in each pass: it starts from
  // zero, and the earlier one no longer listens.
  ~SetUpNotifications() {
    for (const auto& token : tokens_) TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  }
  // Looks the name up without inserting it, so a notification that was never posted counts as 0.
  int count(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
  }
  Value lastUserInfo(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = last_.find(name);
    return it == last_.end() ? Value() : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::map<std::string, Value> last_;
  std::vector<tvx::NotificationObserverTokenRef> tokens_;
};

class AdapterInitializerTest : public PlatformTest {
 protected:
  // The base set-up runs first, and mocked time is switched on before the initializer exists, so
  // that its time-outs and latencies follow advance().
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
    fakes_ = registerFakeAdapters();
    initializer_ = TVXAdapterInitializer::create();
    TVXAdapterInitializer::Environment environment;
    // Asked while the phase runs, possibly off the test's thread, hence the lock shared with
    // setAdapterSettings.
    environment.adapterSettings = [this]() -> std::optional<tvx::Dictionary> {
      std::lock_guard<std::mutex> lock(mutex_);
      return adapterSettings_;
    };
    environment.didRefreshRemoteConfigurationSinceAppStart = [this] { return refreshed_.load(); };
    environment.applicationID = [this]() -> std::optional<std::string> {
      if (appIDMissing_) return std::nullopt;
      return std::string(kTestApplicationIdentifier);
    };
    initializer_->setEnvironment(std::move(environment));
  }
  void TearDown() override {
    // Covers the names that only single tests register as well. The registry is shared by the
    // process, so a class left behind could be found by a later test.
    for (const char* name : {kFakeReadyAdapter, kFakeFailingAdapter, kFakeSilentAdapter, "Thrower", "NoSetUp", "Late"}) {
      tvx::ClassRegistry::shared().unregisterClass(name);
    }
    PlatformTest::TearDown();
  }

  // With nullopt the remote configuration has no adapter map, and the initializer waits for one;
  // an empty dictionary would be a map that names no adapter.
  void setAdapterSettings(std::optional<tvx::Dictionary> settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    adapterSettings_ = std::move(settings);
  }
  // Starts and records each call of the handler.
  void start(bool enabled = true) {
    // onMain_ can only go from true to false, so a single call off the main thread is remembered
    // however many follow.
    initializer_->startWithMediationInitializationEnabled(enabled, [this](TVXInitializationStatusRef status) {
      onMain_ = onMain_ && tvx::isMainThread();
      handled_.push_back(std::move(status));
    });
  }
  static TVXAdapterStatusRef entry(const TVXInitializationStatusRef& status, const std::string& name) {
    return status ? status->adapterStatusForClassName(name) : nullptr;
  }
  static std::string descriptionOf(const TVXAdapterStatusRef& s) {
    return s ? s->statusDescription().value_or("(none)") : "(no entry)";
  }

  FakeAdapters fakes_;
  std::shared_ptr<TVXAdapterInitializer> initializer_;
  std::mutex mutex_;
  std::optional<tvx::Dictionary> adapterSettings_;
  std::atomic<bool> refreshed_{false};
  bool appIDMissing_ = false;
  std::vector<TVXInitializationStatusRef> handled_;  // main thread
  bool onMain_ = true;
};

// The clock goes through three steps that must add up to the silent adapter's 30 s limit: the
// ready adapter's delay, which has to be 2 s for this, then 27.5 to reach 29.5, then 0.5. The
// handler may run only after the last one.
TEST_F(AdapterInitializerTest, CompletesOnceOnMainAfterEveryAdapterFinishedOrTimedOut) {
  SetUpNotifications notifications;
  // One credential whose inner "data" map should reach the adapter as that credential's settings,
  // so "id" is looked up there further down.
  Value credentials(tvx::Array{Value(tvx::Dictionary{{"format", "banner"}, {"data", tvx::Dictionary{{"id", "7"}}}})});
  // One adapter for each outcome: a success after a delay, a failure, no answer, and a name
  // without a class.
  setAdapterSettings(tvx::Dictionary{{kFakeReadyAdapter, tvx::Dictionary{{"data", credentials}}},
                                     {kFakeFailingAdapter, tvx::Dictionary{}},
                                     {kFakeSilentAdapter, tvx::Dictionary{}},
                                     {"NotRegistered", tvx::Dictionary{}}});
  start();
  // Runs the queued work without moving the clock. The failing adapter has answered by now, while
  // the ready and the silent one still hold back the completion.
  ASSERT_TRUE(runUntilIdle());
  EXPECT_TRUE(handled_.empty());
  auto status = initializer_->status();
  EXPECT_EQ(entry(status, kSDK)->state(), TVXAdapterInitializationStateReady);
  EXPECT_EQ(descriptionOf(entry(status, kFakeReadyAdapter)), "Initialization in progress.");
  EXPECT_EQ(descriptionOf(entry(status, kFakeFailingAdapter)),
            std::string("Adapter failed to initialize. ") + kFakeFailureDescription);
  EXPECT_EQ(descriptionOf(entry(status, "NotRegistered")), "No such adapter in the application.");
  ASSERT_TRUE(fakes_.ready->lastConfiguration());
  // Stops the test if the size is wrong, since the next line indexes the first credential.
  ASSERT_EQ(fakes_.ready->lastConfiguration()->credentials().size(), 1u);
  EXPECT_EQ(fakes_.ready->lastConfiguration()->credentials()[0]->settings().at("id"), Value("7"));

  advance(kFakeReadyAdapterSetUpDelay);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_TRUE(handled_.empty());
  auto ready = entry(initializer_->status(), kFakeReadyAdapter);
  EXPECT_EQ(ready->state(), TVXAdapterInitializationStateReady);
  EXPECT_DOUBLE_EQ(ready->latency(), kFakeReadyAdapterSetUpDelay);
  EXPECT_EQ(ready->statusDescription(), std::nullopt);
  EXPECT_EQ(ready->adapterVersion(), "1.2.3");
  EXPECT_EQ(ready->SDKVersion(), "4.5.6");

  advance(27.5);  // the silent adapter times out after 30 s
  ASSERT_TRUE(runUntilIdle());
  EXPECT_TRUE(handled_.empty());
  advance(0.5);
  ASSERT_TRUE(runUntil([&] { return !handled_.empty(); }));
  ASSERT_TRUE(runUntilIdle());
  ASSERT_EQ(handled_.size(), 1u);
  EXPECT_TRUE(onMain_);
  const TVXInitializationStatusRef final = handled_[0];
  // The SDK's own entry plus the four named adapters; a name without a class gets an entry too.
  EXPECT_EQ(final->adapterStatusesByClassName().size(), 5u);
  EXPECT_EQ(entry(final, kFakeReadyAdapter)->state(), TVXAdapterInitializationStateReady);
  auto silent = entry(final, kFakeSilentAdapter);
  EXPECT_EQ(silent->state(), TVXAdapterInitializationStateNotReady);
  // rfind with position 0 can match only at the start, so this is a prefix test. The next check
  // asks that some reason follows the prefix, without fixing the wording of the time-out.
  EXPECT_EQ(descriptionOf(silent).rfind("Adapter failed to initialize. ", 0), 0u);
  EXPECT_NE(descriptionOf(silent), "Adapter failed to initialize. ");
  EXPECT_DOUBLE_EQ(silent->latency(), 30);

  EXPECT_EQ(notifications.count("com.tavrix.qrx-sdk.set-up.will"), 1);
  EXPECT_EQ(notifications.count("com.tavrix.qrx-sdk.set-up.did"), 1);
  // The notification gives milliseconds and the status gives seconds: the same 30 s is 30000 here
  // and 30 in the entry above.
  EXPECT_EQ(notifications.lastUserInfo("com.tavrix.qrx-sdk.set-up.did")["latency"], Value(30000));
  // Three, not four: the name without a class is never set up. The "did" count is also three,
  // because a failure and a time-out end a set-up just as a success does.
  EXPECT_EQ(notifications.count("com.tavrix.mediation-adapter.set-up.will"), 3);
  EXPECT_EQ(notifications.count("com.tavrix.mediation-adapter.set-up.did"), 3);

  // A second start adds only its handler; the phase ran once.
  start();
  ASSERT_TRUE(runUntil([&] { return handled_.size() == 2; }));
  EXPECT_EQ(fakes_.ready->setUpCalls(), 1);
  EXPECT_EQ(fakes_.silent->setUpCalls(), 1);

  // A late success still makes the adapter ready; the snapshot handed out earlier stays as it was.
  fakes_.silent->answerLate();
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(entry(initializer_->status(), kFakeSilentAdapter)->state(), TVXAdapterInitializationStateReady);
  EXPECT_EQ(entry(final, kFakeSilentAdapter)->state(), TVXAdapterInitializationStateNotReady);
  // The late answer changes the entry but calls no handler again.
  EXPECT_EQ(handled_.size(), 2u);
}

// Each pass turns off exactly one of the two switches: first the argument of the start with the
// setting on, then the setting with the argument on. Either must be enough to keep the adapters
// out.
TEST_F(AdapterInitializerTest, DisabledMediationInitializationMarksOnlyTheSDKReady) {
  for (bool byCall : {true, false}) {
    SCOPED_TRACE(byCall ? "disableMediationInitialization" : "setting off");
    SetUpNotifications notifications;
    // An initializer runs its phase once, so each pass needs a new one.
    initializer_ = TVXAdapterInitializer::create();
    handled_.clear();
    tvx::setSetting(tvx::settings::AdapterInitializerShouldSetUpAdapters, byCall);
    setAdapterSettings(tvx::Dictionary{{kFakeReadyAdapter, tvx::Dictionary{}}});
    start(/*enabled=*/!byCall);
    ASSERT_TRUE(runUntil([&] { return !handled_.empty(); }));
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(handled_.size(), 1u);
    EXPECT_EQ(handled_[0]->adapterStatusesByClassName().size(), 1u);
    EXPECT_EQ(entry(handled_[0], kSDK)->state(), TVXAdapterInitializationStateReady);
    EXPECT_EQ(fakes_.ready->setUpCalls(), 0);
    EXPECT_EQ(notifications.count("com.tavrix.qrx-sdk.set-up.will"), 0);
    EXPECT_EQ(notifications.count("com.tavrix.mediation-adapter.set-up.will"), 0);
  }
}

TEST_F(AdapterInitializerTest, MeasuresThePhaseOnlyWhileTheLoggerIsOnAndTheSettingAsks) {
  struct Case {
    bool collect;
    bool loggerOn;
  };
  // Only the first case has both conditions and expects a post; each of the others lacks one of
  // them.
  const Case cases[] = {{true, true}, {true, false}, {false, true}};
  tvx::setSetting(tvx::settings::AdapterInitializationMetricsInterval, 5.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("collect ") + (c.collect ? "on" : "off") + ", logger " + (c.loggerOn ? "on" : "off"));
    std::vector<tvx::Notification> posted;
    bool onMain = true;
    // The callback writes to locals of this pass, which is why the observer is removed at the end
    // of the pass.
    auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        "com.tavrix.qrx-sdk.set-up.collect-metrics.did", nullptr, nullptr, [&](const tvx::Notification& n) {
          onMain = onMain && tvx::isMainThread();
          posted.push_back(n);
        });
    tvx::setSetting(tvx::settings::AdapterInitializationShouldCollectMetrics, c.collect);
    TVXEventLogger::sharedInstance()->setEnabled(c.loggerOn);
    initializer_ = TVXAdapterInitializer::create();
    start(/*enabled=*/false);  // measured whether or not adapters are set up
    // Lets the measuring window open at time zero. The two advances then reach 4.9 s, just inside
    // the 5 s interval, and 5.0 s, its end.
    ASSERT_TRUE(runUntilIdle());
    advance(4.9);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(posted.empty());
    advance(0.1);
    ASSERT_TRUE(runUntilIdle());
    ASSERT_EQ(posted.size(), c.collect && c.loggerOn ? 1u : 0u);
    if (!posted.empty()) {
      EXPECT_TRUE(onMain);
      EXPECT_EQ(posted[0].object, TVXEventContext::rootContext());
      const Value& metrics = posted[0].userInfo["performance_metrics"];
      EXPECT_GT(metrics["im"].integerValue(), 0);  // the window was started before it ended
      EXPECT_TRUE(metrics.contains("pm") && metrics.contains("fm"));
    }
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  }
  // The logger is shared and the last case leaves it on, so it is switched off for the tests that
  // follow.
  TVXEventLogger::sharedInstance()->setEnabled(false);
}

// With no adapter map the wait runs its full 10 s, whether or not the app ID is there; the ID
// changes only the description.
TEST_F(AdapterInitializerTest, AdapterListWaitEndsOnTimeOutAndLaterUpdatesSetUpNewAdapters) {
  for (bool appIDMissing : {false, true}) {
    SCOPED_TRACE(appIDMissing ? "app ID missing" : "app ID present");
    appIDMissing_ = appIDMissing;
    // The refresh function stays unset and so keeps its default, which reports no refresh. A
    // reported refresh would end the wait early.
    auto environment = TVXAdapterInitializer::Environment{};
    auto fresh = TVXAdapterInitializer::create();
    environment.adapterSettings = [this]() -> std::optional<tvx::Dictionary> {
      std::lock_guard<std::mutex> lock(mutex_);
      return adapterSettings_;
    };
    environment.applicationID = [appIDMissing]() -> std::optional<std::string> {
      if (appIDMissing) return std::nullopt;
      return std::string("app");
    };
    fresh->setEnvironment(environment);
    initializer_ = fresh;
    handled_.clear();
    setAdapterSettings(std::nullopt);
    start();
    ASSERT_TRUE(runUntilIdle());  // the wait has begun
    advance(9.5);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(handled_.empty());
    advance(0.5);
    ASSERT_TRUE(runUntil([&] { return !handled_.empty(); }));
    auto sdk = entry(handled_[0], kSDK);
    EXPECT_EQ(sdk->state(), TVXAdapterInitializationStateNotReady);
    EXPECT_EQ(descriptionOf(sdk), appIDMissing ? "Application is missing a valid TVXApplicationIdentifier."
                                               : "Could not retrieve application configuration data.");
    EXPECT_DOUBLE_EQ(sdk->latency(), 10);
  }

  // The observer stays: a later update that names an adapter sets it up.
  setAdapterSettings(tvx::Dictionary{{kFakeFailingAdapter, tvx::Dictionary{}}});
  TVXPostNotification("com.tavrix.cld.update.did", TVXEventContext::rootContext());
  ASSERT_TRUE(runUntilIdle());
  // One call although the loop made two initializers: the first lost its owner when initializer_
  // was reassigned, and must not react to this update as well.
  EXPECT_EQ(fakes_.failing->setUpCalls(), 1);
  // The update lifts the SDK's entry from not ready to ready, even though the initializer of the
  // last pass still finds no app ID.
  EXPECT_EQ(entry(initializer_->status(), kSDK)->state(), TVXAdapterInitializationStateReady);
  EXPECT_EQ(handled_.size(), 1u);
}

// Zero, a negative number, the non-finite values and text that is no number must each leave both
// limits at their built-in lengths.
TEST_F(AdapterInitializerTest, PushedTimeOutsThatWouldSwitchTheTimerOffUseTheBuiltInOnes) {
  // The adapter-list wait (10 s built in) and one adapter's set-up (30 s built in).
  for (const char* pushed : {"0", "-5", "NaN", "inf", "-inf", "text"}) {
    SCOPED_TRACE(pushed);
    tvx::setSettingValueForKey(tvx::settings::AdapterInitializationConfigurationTimeout, pushed);
    tvx::setSettingValueForKey(tvx::settings::AdapterInitializationTimeout, pushed);
    initializer_ = TVXAdapterInitializer::create();
    TVXAdapterInitializer::Environment environment;
    environment.adapterSettings = [this]() -> std::optional<tvx::Dictionary> {
      std::lock_guard<std::mutex> lock(mutex_);
      return adapterSettings_;
    };
    environment.applicationID = [] { return std::optional<std::string>("app"); };
    initializer_->setEnvironment(std::move(environment));
    handled_.clear();
    setAdapterSettings(std::nullopt);
    start();
    ASSERT_TRUE(runUntilIdle());
    advance(9.5);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(handled_.empty());
    advance(0.5);
    ASSERT_TRUE(runUntil([&] { return !handled_.empty(); }));
    EXPECT_DOUBLE_EQ(entry(handled_[0], kSDK)->latency(), 10);

    // A later list that names an adapter which never answers: its set-up times out at 30 s.
    setAdapterSettings(tvx::Dictionary{{kFakeSilentAdapter, tvx::Dictionary{}}});
    TVXPostNotification("com.tavrix.cld.update.did", TVXEventContext::rootContext());
    ASSERT_TRUE(runUntilIdle());
    // The adapter's limit runs from its own set-up, which the update began at 10 s. This step
    // therefore ends 39.5 s after the start, yet 0.5 s short of the 30 s limit.
    advance(29.5);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(descriptionOf(entry(initializer_->status(), kFakeSilentAdapter)), "Initialization in progress.");
    advance(0.5);
    // The handler already ran when the list wait ended, so the change of description is the thing
    // to wait for.
    ASSERT_TRUE(runUntil([&] { return descriptionOf(entry(initializer_->status(), kFakeSilentAdapter)) != "Initialization in progress."; }));
    auto silent = entry(initializer_->status(), kFakeSilentAdapter);
    EXPECT_EQ(descriptionOf(silent).rfind("Adapter failed to initialize. ", 0), 0u);
  }
}

TEST_F(AdapterInitializerTest, RefreshWithoutAdapterListEndsTheWaitAtOnce) {
  refreshed_ = true;
  start();
  // The clock is never advanced here, so a completion shows that the refresh ended the wait and
  // not the 10 s time-out.
  ASSERT_TRUE(runUntil([&] { return !handled_.empty(); }));
  EXPECT_EQ(descriptionOf(entry(handled_[0], kSDK)), "Could not retrieve application configuration data.");
}

TEST_F(AdapterInitializerTest, UpdatesSetUpOnlyNewlyNamedAdapters) {
  // Before :: the compiler looks only for types, templates and namespaces, so SetUp means the
  // alias at the top and not the fixture's method of that name.
  auto late = registerFakeAdapter("Late", SetUp::Succeed);
  auto noSetUp = registerFakeAdapter("NoSetUp", SetUp::None);
  SetUpNotifications notifications;
  setAdapterSettings(tvx::Dictionary{{kFakeFailingAdapter, tvx::Dictionary{}}, {"NoSetUp", tvx::Dictionary{}}});
  start();
  ASSERT_TRUE(runUntil([&] { return !handled_.empty(); }));
  EXPECT_EQ(entry(handled_[0], "NoSetUp")->state(), TVXAdapterInitializationStateReady);
  // Only the failing adapter counts. The class without a set-up method becomes ready with no
  // operation and no notification.
  EXPECT_EQ(notifications.count("com.tavrix.mediation-adapter.set-up.will"), 1);
  EXPECT_DOUBLE_EQ(entry(handled_[0], kSDK)->latency(), 0);

  advance(5);
  // The failing adapter is named again and must not be retried, "NoSetUp" is dropped, and "Late"
  // is the only new name.
  setAdapterSettings(tvx::Dictionary{{kFakeFailingAdapter, tvx::Dictionary{}}, {"Late", tvx::Dictionary{}}});
  TVXPostNotification("com.tavrix.cld.update.did", TVXEventContext::rootContext());
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(fakes_.failing->setUpCalls(), 1);
  EXPECT_EQ(late->setUpCalls(), 1);
  EXPECT_EQ(noSetUp->setUpCalls(), 0);
  auto status = initializer_->status();
  EXPECT_EQ(entry(status, "Late")->state(), TVXAdapterInitializationStateReady);
  // Latency counts from the start of the phase, not from the update: "Late" succeeds without delay
  // but was first named at 5 s.
  EXPECT_DOUBLE_EQ(entry(status, "Late")->latency(), 5);
  // Ready is final: the update marks the SDK ready again, but its entry keeps the first latency.
  EXPECT_EQ(entry(status, kSDK)->state(), TVXAdapterInitializationStateReady);
  EXPECT_DOUBLE_EQ(entry(status, kSDK)->latency(), 0);
  EXPECT_EQ(handled_.size(), 1u);
}

// The record of throwing adapters belongs to the process and not to an initializer, so a second
// initializer must refuse the class without calling it.
TEST_F(AdapterInitializerTest, AnAdapterThatThrowsIsNeverAskedAgain) {
  auto thrower = registerFakeAdapter("Thrower", SetUp::Throw);
  setAdapterSettings(tvx::Dictionary{{"Thrower", tvx::Dictionary{}}});
  start();
  ASSERT_TRUE(runUntil([&] { return !handled_.empty(); }));
  EXPECT_EQ(descriptionOf(entry(handled_[0], "Thrower"))
                .rfind("Adapter failed to initialize. Adapter raised an exception during setup. Adapter: Thrower, "
                       "Exception: ",
                       0),
            0u);
  EXPECT_TRUE(TVXAdapterVersionSignalSource::sharedInstance()->doesAdapterClassRaiseExceptions("Thrower"));

  auto again = TVXAdapterInitializer::create();
  TVXAdapterInitializer::Environment environment;
  // The set-up data is an empty value instead of a dictionary; the name alone must be enough for
  // the refusal.
  environment.adapterSettings = [] { return std::optional<tvx::Dictionary>(tvx::Dictionary{{"Thrower", Value()}}); };
  again->setEnvironment(environment);
  TVXInitializationStatusRef status;
  again->startWithMediationInitializationEnabled(true, [&](TVXInitializationStatusRef s) { status = s; });
  ASSERT_TRUE(runUntil([&] { return status != nullptr; }));
  EXPECT_EQ(descriptionOf(entry(status, "Thrower")),
            "Adapter failed to initialize. Adapter previously raised an exception. Not attempting setup. Adapter "
            "Name: Thrower");
  // The count covers both initializers, so it proves that the second never reached the adapter.
  EXPECT_EQ(thrower->setUpCalls(), 1);
}

}  // namespace
