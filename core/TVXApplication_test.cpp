/*
 * Drives the application object through launch, first load, foregrounding and termination, and
 * checks which services each start-up stage asks for, what it writes and which decisions it keeps.
 * A test first arranges Info.plist values, settings, stored strings or fake services, then runs a
 * stage and reads the outcome from calls(), the store files, the root event context or the
 * console. Once-guards and cached decisions outlast a single call, so tests that need a second
 * fresh start call runResetHooks() and fetch the shared instances again.
 */
#include "core/TVXApplication.h"

#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>
#include <thread>

#include "core/TVXApplicationID.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXNetworkGate.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/ResetHooks.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/Application.h"
#include "settings/TVXApplicationHooks.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/StartupTest.h"

namespace {

using tvx::testing::StartupTest;

// Looks at the disk instead of asking a store's sharedInstance(), because asking could itself open
// the store whose absence is being tested.
bool storeFileExists(const char* name) {
  return std::filesystem::exists(std::filesystem::path(tvx::Sandbox::applicationSupportPath()) / "TavrixMobileAds" / name);
}

class ApplicationTest : public StartupTest {};

TEST_F(ApplicationTest, LaunchRunsTheBackgroundThenTheMainThreadStage) {
  launch();
  EXPECT_TRUE(storeFileExists("Settings"));
  EXPECT_TRUE(storeFileExists("AdapterSettings"));
  EXPECT_TRUE(storeFileExists("storage"));
  auto app = TVXApplication::sharedInstance();
  EXPECT_TRUE(app->mainThreadEarlyActivitiesCalled());
  EXPECT_FALSE(app->publisherInitiatedEarlyActivitiesCalled());
  // The device facts are warmed after the stores' handler, beside the main-thread stage.
  EXPECT_EQ(countOf("warmDeviceFacts"), 1u);
  EXPECT_EQ(countOf("makeSharedMonitors"), 1u);
  // The total matters as much as the two counts: it shows that launch made no loggers and
  // refreshed no configuration, which belong to the publisher-initiated stage.
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_EQ(TVXEventContext::rootContext()->userInfo()["js"].stringValue(), "zeph-sdk-i-v11.8.0");
  EXPECT_EQ(TVXEventContext::rootContext()->userInfo()["app_name"].stringValue(), tvx::testing::kTestBundleIdentifier);
}

TEST_F(ApplicationTest, DelayedInitializationOpensNoStoreBeforeTheFirstLoad) {
  setInfoPlistValue("TVXDelayInitialization", tvx::Value(true));
  launch();
  EXPECT_FALSE(storeFileExists("Settings"));
  EXPECT_FALSE(storeFileExists("AdapterSettings"));
  EXPECT_FALSE(storeFileExists("storage"));
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(TVXApplication::sharedInstance()->mainThreadEarlyActivitiesCalled());

  // The first load runs the publisher-initiated stage, which brings the main-thread stage.
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  runUntilIdle();
  EXPECT_TRUE(TVXApplication::sharedInstance()->mainThreadEarlyActivitiesCalled());
  EXPECT_EQ(countOf("makeSharedMonitors"), 1u);
}

TEST_F(ApplicationTest, PublisherInitiatedStageRunsOnceUnderARace) {
  auto app = TVXApplication::sharedInstance();
  // Both callers are off the main thread, so the winner's work only runs there in runUntilIdle().
  // The third call comes after the guard is taken, and each count below must stay at 1.
  std::thread a([&] { app->runPublisherInitiatedEarlyActivities(); });
  std::thread b([&] { app->runPublisherInitiatedEarlyActivities(); });
  a.join();
  b.join();
  app->runPublisherInitiatedEarlyActivities();
  runUntilIdle();
  EXPECT_TRUE(app->publisherInitiatedEarlyActivitiesCalled());
  EXPECT_EQ(countOf("makeSharedMonitors"), 1u);
  EXPECT_EQ(countOf("makeLoggers"), 1u);
  EXPECT_EQ(countOf("refreshRemoteConfiguration"), 1u);
  // The publisher-initiated stage has already brought the main-thread stage, so this direct call
  // meets a spent guard and makes no second set of monitors.
  app->runMainThreadEarlyActivities();
  EXPECT_EQ(countOf("makeSharedMonitors"), 1u);
}

TEST_F(ApplicationTest, PublisherInitiatedStageKeepsItsOrder) {
  // This setting and the stored gesture on the next line are what add startContentHashing and
  // startInspectorGesture to the list. The next test sets neither and expects neither.
  tvx::setSetting(tvx::settings::ContentURLEnabled, true);
  TVXSQLStorage::sharedInstance()->setStringForKey("two_finger_swipe", TVXStorageKeyInspectorGesture);
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();  // on the main thread: at once
  // Comparing the whole vector pins the order and also rules out extra calls. The main-thread
  // stage's monitors come first, before the loggers that this stage makes.
  EXPECT_EQ(calls(), (std::vector<std::string>{"makeSharedMonitors", "makeLoggers", "startContentHashing",
                                               "refreshRemoteConfiguration", "preloadSDKCoreContext", "startInspectorGesture"}));
}

TEST_F(ApplicationTest, PublisherInitiatedStageSkipsSwitchedOffServices) {
  tvx::setSetting(tvx::settings::EarlyActivitiesAlwaysLoadSDKCore, false);
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  EXPECT_EQ(calls(), (std::vector<std::string>{"makeSharedMonitors", "makeLoggers", "refreshRemoteConfiguration"}));
}

TEST_F(ApplicationTest, UnsupportedOSConsumesTheStagesWithoutEffect) {
  // The version is lowered before any stage runs, so every path below meets the unsupported OS on
  // its first and only chance.
  tvx::Device::setSystemVersionForTesting("12.4");
  auto app = TVXApplication::sharedInstance();
  bool backgroundDone = false;
  app->runBackgroundEarlyActivitiesWithCompletionHandler([&] { backgroundDone = true; });
  launch();
  app->runPublisherInitiatedEarlyActivities();
  runUntilIdle();
  EXPECT_FALSE(backgroundDone);
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(storeFileExists("storage"));
  // This flag records that the stage was called, not that it did its work: it is true here
  // although calls() is empty.
  EXPECT_TRUE(app->publisherInitiatedEarlyActivitiesCalled());
  EXPECT_FALSE(app->mainThreadEarlyActivitiesCalled());  // neither path reaches it on this OS

  tvx::ErrorRef error;
  EXPECT_FALSE(TVXEnvironmentIsSupported(std::nullopt, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 4);
}

TEST_F(ApplicationTest, NetworkingWaitsForThePublisherInitiatedStage) {
  EXPECT_FALSE(TVXCanUseNetwork());
  EXPECT_FALSE(TVXNetworkUseAllowed());
  tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, true);
  EXPECT_TRUE(TVXNetworkUseAllowed());
  // The setting is taken back so that the permission expected below can only come from the stage
  // having been called.
  tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, false);
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  EXPECT_TRUE(TVXCanUseNetwork());
  EXPECT_TRUE(TVXNetworkUseAllowed());
}

TEST_F(ApplicationTest, StoresPostFromTheApplicationObject) {
  // Clears the shared objects first, so that the settings store is opened before anyone has asked
  // for the application object.
  tvx::runResetHooks();
  std::mutex mutex;
  tvx::ObjectRef sender;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationDidUpdateSettings, nullptr, nullptr, [&](const tvx::Notification& n) {
        // The observer may run on another thread than the test's, so the sender is written and
        // later read under the same mutex.
        std::lock_guard lock(mutex);
        sender = n.object;
      });
  // Opening the store asks the crash-loop decision, which makes the application object.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"experiment_ids", tvx::Value(tvx::Array{tvx::Value("7")})}});
  runUntilIdle();
  // The observer holds references to the local mutex and sender, so it has to be removed before
  // they go out of scope.
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  std::lock_guard lock(mutex);
  EXPECT_EQ(sender, std::static_pointer_cast<tvx::Object>(TVXApplication::sharedInstance()));
  EXPECT_EQ(tvx::applicationObject(), sender);
}

TEST_F(ApplicationTest, ForegroundMarksTheAppSwitched) {
  auto app = TVXApplication::sharedInstance();
  tvx::Application::sharedApplication()->finishLaunchingForTesting();
  EXPECT_FALSE(app->appSwitched());
  // Finishing the launch left the flag false. It takes a trip to the background and back to active
  // to count as a switch, and the root context then carries it as the string "1".
  tvx::Application::sharedApplication()->moveToStateForTesting(tvx::ApplicationState::Background);
  tvx::Application::sharedApplication()->moveToStateForTesting(tvx::ApplicationState::Active);
  runUntilIdle();
  EXPECT_TRUE(app->appSwitched());
  EXPECT_EQ(TVXEventContext::rootContext()->userInfo()["app_switched"].stringValue(), "1");
}

TEST_F(ApplicationTest, ExperimentIDsFollowTheSettings) {
  auto app = TVXApplication::sharedInstance();
  app->runPublisherInitiatedEarlyActivities();
  // The IDs change after the stage has run, so the root context has to follow the settings update
  // by itself. They are joined in array order: "1" and "22" give "1,22".
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"experiment_ids", tvx::Value(tvx::Array{tvx::Value("1"), tvx::Value("22")})}});
  runUntilIdle();
  EXPECT_EQ(TVXEventContext::rootContext()->userInfo()["eid"].stringValue(), "1,22");
}

// One row of the reset rule. Each threshold is paired with the count in the same position:
// crashThreshold with crashes, flagsThreshold with startsWithoutFlags, closeThreshold with
// unfinishedSessions. A pair asks for the reset when its threshold is above 0 and its count has
// reached it, so threshold 2 with 2 crashes resets, while threshold 3 with 2 crashes does not.
struct ResetCase {
  const char* name;
  int64_t crashThreshold, flagsThreshold, closeThreshold;
  long crashes, startsWithoutFlags, unfinishedSessions;
  bool reset;
};

TEST_F(ApplicationTest, CrashLoopResetTable) {
  const ResetCase cases[] = {
      {"all off", 0, 0, 0, 99, 99, 99, false},
      {"negative is off", -1, -1, -1, 99, 99, 99, false},
      {"crashes reach", 2, 0, 0, 2, 0, 0, true},
      {"crashes short", 3, 0, 0, 2, 0, 0, false},
      {"starts without flags reach", 0, 4, 0, 0, 4, 0, true},
      {"unfinished sessions reach", 0, 0, 3, 0, 0, 3, true},
      {"unfinished sessions short", 0, 0, 3, 0, 0, 2, false},
  };
  auto settings = TVXSettings::sharedInstance();
  auto storage = TVXSQLStorage::sharedInstance();
  for (const ResetCase& c : cases) {
    tvx::setSetting(tvx::settings::CrashesWithoutFlagsBeforeReset, c.crashThreshold);
    tvx::setSetting(tvx::settings::AppSessionsWithoutFlagsBeforeReset, c.flagsThreshold);
    tvx::setSetting(tvx::settings::AppSessionsWithUnfinishedAppLifeCycleBeforeReset, c.closeThreshold);
    tvx::updateStartupServices([&](tvx::StartupServices& s) { s.consecutiveCrashCount = [n = c.crashes] { return n; }; });
    // The storage keeps these counters as text, hence the conversion. Both are rewritten for every
    // row, so no row inherits the counts of the one before.
    storage->setStringForKey(std::to_string(c.startsWithoutFlags), TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates);
    storage->setStringForKey(std::to_string(c.unfinishedSessions), TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle);
    // Asks the uncached rule, because the application's own decision would repeat the first row's
    // answer for all the others.
    EXPECT_EQ(TVXShouldResetPersistentStateInternal(settings), c.reset) << c.name;
  }
}

TEST_F(ApplicationTest, CrashLoopDecisionIsMadeOncePerProcess) {
  // The last launch stored the threshold; two sessions were killed before this one.
  tvx::setSetting(tvx::settings::AppSessionsWithUnfinishedAppLifeCycleBeforeReset, int64_t{3});
  TVXSQLStorage::sharedInstance()->setStringForKey("2", TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle);
  // Lets pending store work finish before the hooks drop the stores, since the simulated next
  // launch has to find threshold 3 and count 2 on disk.
  runUntilIdle();
  tvx::runResetHooks();  // a new launch: fresh stores, no decision yet

  // Opening the settings asks the decision; the storage's opening makes its counter 3.
  auto settings = TVXSettings::sharedInstance();
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->integerForKey(TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle), 3);
  EXPECT_TRUE(tvx::shouldResetPersistentState(settings));
  // The reset cleared the stored threshold for this launch, yet the answer stays.
  EXPECT_FALSE(TVXShouldResetPersistentStateInternal(settings));
  EXPECT_TRUE(TVXApplication::shouldResetPersistentStateWithSettings(settings));
  // Null settings do no harm at this point: the answer was fixed by the first call, so the
  // argument no longer decides anything.
  EXPECT_TRUE(TVXApplication::shouldResetPersistentStateWithSettings(nullptr));
}

TEST_F(ApplicationTest, WillTerminateFinishesTheSession) {
  // Creating the application object is all the preparation needed. No stage has run, yet the
  // terminate notification must bring the stored counter from "5" to "0".
  TVXApplication::sharedInstance();
  TVXSQLStorage::sharedInstance()->setStringForKey("5", TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle);
  tvx::NotificationCenter::defaultCenter()->post(tvx::kApplicationWillTerminateNotification, tvx::Application::sharedApplication());
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyConsecutiveAppSessionsWithUnfinishedAppLifeCycle), "0");
}

TEST_F(ApplicationTest, TestModeOrder) {
  struct Case {
    bool configuredTestDevice;
    const char* machine;
    const char* stored;
    // The rows set a stronger source against a weaker one. Row 1 has all three on and must still
    // report the configured device. Rows 2 and 3 are simulator machines, which win over a stored
    // "0". On the last three, a real device, the stored text alone decides, and an empty string
    // counts as off.
    TVXTestMode expected;
  } cases[] = {
      {true, "x86_64", "1", {true, true}},
      {false, "x86_64", "0", {true, false}},
      {false, "arm64", "0", {true, false}},
      {false, "iPhone15,2", "1", {true, false}},
      {false, "iPhone15,2", "0", {false, false}},
      {false, "iPhone15,2", "", {false, false}},
  };
  auto app = TVXApplication::sharedInstance();
  for (const Case& c : cases) {
    tvx::updateStartupServices([&](tvx::StartupServices& s) {
      s.isConfiguredTestDevice = [on = c.configuredTestDevice](const std::string*) { return on; };
    });
    tvx::Device::setModelForTesting("iPhone", c.machine);
    TVXSQLStorage::sharedInstance()->setStringForKey(c.stored, TVXStorageKeyTestModeEnabled);
    EXPECT_EQ(app->testMode(), c.expected) << c.machine << " " << c.stored;
  }
  app->setAppLevelTestMode(true);
  EXPECT_EQ(TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyTestModeEnabled), "1");
  // Bit 0 gives 1 and bit 8 gives 0x100, together 0x101. The extra parentheses keep the comma
  // inside the braces from splitting the macro's arguments.
  EXPECT_EQ((TVXTestMode{true, true}.packed()), 0x101u);
}

TEST_F(ApplicationTest, MemoryBallastAndSleepScheduler) {
  struct Case {
    tvx::Value ballast;
    size_t bytes;
  } cases[] = {
      {tvx::Value("1024"), 1024}, {tvx::Value("0"), 0}, {tvx::Value(""), 0}, {tvx::Value("abc"), 0}, {tvx::Value("-5"), 0},
  };
  for (const Case& c : cases) {
    // The ballast is allocated in a stage that runs once per process, so each size needs a fresh
    // application object. The reset must come before the setting is written and the instance is
    // fetched.
    tvx::runResetHooks();
    tvx::setSettingValueForKey("tvxs:memory_global", c.ballast);
    auto app = TVXApplication::sharedInstance();
    app->runPublisherInitiatedEarlyActivities();
    EXPECT_EQ(app->memoryBallastSize(), c.bytes) << c.ballast.stringValue();
  }

  tvx::runResetHooks();
  tvx::testing::EventRecorder events;
  // Far above the maximum of 64 * 1024 * 1024 = 67108864 bytes, so the ballast is cut to that size
  // and one error event says so.
  tvx::setSettingValueForKey("tvxs:memory_global", tvx::Value("99999999999999"));
  tvx::setSetting(tvx::settings::MainThreadCPUTimeInterval, 5.0);
  tvx::setSetting(tvx::settings::AdditionalMainThreadCPUTimePerInterval, 1.0);
  auto app = TVXApplication::sharedInstance();
  app->runPublisherInitiatedEarlyActivities();
  EXPECT_EQ(app->memoryBallastSize(), static_cast<size_t>(kTVXMemoryBallastMaximumBytes));
  EXPECT_TRUE(app->hasMainThreadScheduler());
  events.settle();
  // Only the ballast's event counts: the SDK core load that an earlier case started may report
  // its cancellation by the reset here too.
  std::vector<std::string> ballastEvents;
  for (const std::string& message : events.errorMessages()) {
    if (message.find("ballast") != std::string::npos) ballastEvents.push_back(message);
  }
  ASSERT_EQ(ballastEvents.size(), 1u);
  EXPECT_NE(ballastEvents[0].find("cut to"), std::string::npos);

  tvx::runResetHooks();
  // An additional time equal to the interval (1 and 1) makes no scheduler, whereas 1 within an
  // interval of 5 did above.
  tvx::setSetting(tvx::settings::MainThreadCPUTimeInterval, 1.0);
  tvx::setSetting(tvx::settings::AdditionalMainThreadCPUTimePerInterval, 1.0);
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  EXPECT_FALSE(TVXApplication::sharedInstance()->hasMainThreadScheduler());
}

TEST_F(ApplicationTest, SessionIdentifierHasTwentyDigits) {
  // Zero-padding to 20 digits fits every 64-bit number, as UINT64_MAX itself has exactly 20.
  EXPECT_EQ(tvx::sessionIdentifierForNumber(42), "00000000000000000042");
  EXPECT_EQ(tvx::sessionIdentifierForNumber(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(TVXSessionIdentifier().size(), 20u);
  EXPECT_EQ(TVXSessionIdentifier(), TVXSessionIdentifier());
}

TEST_F(ApplicationTest, SSLVerificationIsDecidedOnce) {
  tvx::Locale::setCurrentForTesting("zh_CN");
  EXPECT_TRUE(TVXApplication::sharedInstance()->enableSSLVerification());
  // With the country US a fresh decision would be false. The answer stays true because the first
  // call, made under zh_CN, settled it.
  tvx::Locale::setCurrentForTesting("en_US");
  EXPECT_TRUE(TVXApplication::sharedInstance()->enableSSLVerification());
}

TEST_F(ApplicationTest, InfoPlistFacts) {
  auto app = TVXApplication::sharedInstance();
  EXPECT_TRUE(app->nativeAdValidatorAllowedByPublisher());
  EXPECT_FALSE(app->publisherlessIntegration());
  // The earlier call does not fix the answer: this key is read again each time. Only an absent key
  // gives the default true, and the string "yes" below does not count as true.
  setInfoPlistValue("TVXNativeAdValidatorEnabled", tvx::Value(false));
  EXPECT_FALSE(app->nativeAdValidatorAllowedByPublisher());
  setInfoPlistValue("TVXNativeAdValidatorEnabled", tvx::Value("yes"));
  EXPECT_FALSE(app->nativeAdValidatorAllowedByPublisher());
}

// Needs no fixture, as the check works on the text alone. The rows with "/" and with "a" have the
// right 38 characters and so reach the tilde and digit checks. The other invalid rows already fail
// on length, with 39, 37 or 0 characters.
TEST(ApplicationIDTest, PatternTable) {
  struct Case {
    const char* id;
    bool valid;
  } cases[] = {
      {"vt-app-pid-3940256099942544~1458002511", true},
      {"vt-app-pid-39402560999425440~1458002511", false},  // a digit too many before the tilde
      {"vt-app-pid-394025609994254~1458002511", false},
      {"vt-app-pid-3940256099942544~145800251", false},
      {"vt-app-pid-3940256099942544/1458002511", false},
      {"vt-app-pid-394025609994254a~1458002511", false},
      {"xvt-app-pid-3940256099942544~1458002511", false},
      {"vt-app-pid-3940256099942544~1458002511\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TVXIsValidTavrixMobileAdsAppID(c.id), c.valid) << c.id;
}

// googletest runs suites whose names end in DeathTest before the others, which is why these checks
// have a fixture name of their own.
class ApplicationIDCheckDeathTest : public StartupTest {};

TEST_F(ApplicationIDCheckDeathTest, MissingOrMalformedIDStopsTheAppAtLaunch) {
  // The threadsafe style starts the test binary anew for each expected death instead of only
  // forking, since other threads do not survive a fork and could leave locks held in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (tvx::Value id : {tvx::Value(), tvx::Value("vt-app-pid-39402560999425440~1458002511")}) {
    setInfoPlistValue("TVXApplicationIdentifier", id);
    // Killed by SIGABRT, as by an uncaught exception, and not by the engine library's crash that
    // stands in for abort().
    EXPECT_EXIT(launch(), testing::KilledBySignal(SIGABRT),
                "TVXInvalidInitializationException: The Tavrix Mobile Ads SDK was initialized without an application ID");
  }
}

TEST_F(ApplicationTest, PublisherlessIntegrationNeedsNoIDButAnAdString) {
  setInfoPlistValue("TVXApplicationIdentifier", tvx::Value());
  setInfoPlistValue("TVXIntegrationManager", tvx::Value("manager"));
  launch();  // no stop
  EXPECT_TRUE(TVXApplication::sharedInstance()->publisherlessIntegration());
  tvx::ErrorRef error;
  EXPECT_FALSE(TVXEnvironmentIsSupported(std::nullopt, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 20);
  // The same integration is accepted once the request brings an ad string, so error 20 depends on
  // the request and not on Info.plist alone.
  EXPECT_TRUE(TVXEnvironmentIsSupported(std::string("ad-string"), &error));
}

// The missing ID that aborts the launch in the death test passes here, because the delay keeps
// launch() from starting the SDK. Reaching the end of the test is the whole check.
TEST_F(ApplicationTest, DelayedInitializationNeverChecksTheID) {
  setInfoPlistValue("TVXApplicationIdentifier", tvx::Value());
  setInfoPlistValue("TVXDelayInitialization", tvx::Value(true));
  launch();  // no stop
  SUCCEED();
}

}  // namespace

namespace {

// Stands in for the sampler and counts its passes. hasStarted() follows start() and stop(), which
// lets the application see that a pass is still running.
class FakeMetrics : public tvx::PerformanceMetricsSeam {
 public:
  void start() override {
    ++starts;
    running = true;
  }
  void stop() override {
    ++stops;
    running = false;
  }
  bool hasStarted() const override { return running; }
  tvx::Dictionary dictionaryRepresentation() const override { return {{"frames", tvx::Value(60)}}; }
  int starts = 0;
  int stops = 0;
  bool running = false;
};

TEST_F(ApplicationTest, PerformancePassesFollowTheSchedulerOnMockTime) {
  useMockTime();
  auto metrics = std::make_shared<FakeMetrics>();
  // The factory hands out the test's own object, so the counters can be read here while the
  // application uses it.
  tvx::updateStartupServices([&](tvx::StartupServices& s) { s.makePerformanceMetrics = [metrics] { return metrics; }; });
  std::vector<tvx::Value> infos;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      "com.tavrix.app.collect-metrics.did", nullptr, nullptr, [&](const tvx::Notification& n) { infos.push_back(n.userInfo); });
  auto app = TVXApplication::sharedInstance();

  app->initializePerformanceAnalysis();  // probability 0: nothing
  advance(60);
  EXPECT_EQ(metrics->starts, 0);

  // Probability 1 makes the random choice certain, so the first tick is sure to start a pass. The
  // scheduler made below has to see both settings, so they are written before it is initialized.
  tvx::setSetting(tvx::settings::ApplicationPerformanceMetricsCollectionProbability, 1.0);
  tvx::setSetting(tvx::settings::ApplicationPerformanceMetricsInterval, 30.0);
  app->initializePerformanceAnalysis();
  // Counted from the second initialization: the tick at 30 starts a pass, at 59 it is still
  // running, and at 60 it has lasted its full 30 and stops with one notification.
  advance(30);
  EXPECT_EQ(metrics->starts, 1);
  advance(29);
  EXPECT_EQ(metrics->stops, 0);
  advance(1);
  EXPECT_EQ(metrics->stops, 1);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["performance_metrics"]["frames"].integerValue(), 60);
  // At 60 the next tick and the end of the pass fall due together. If the pass ends first the tick
  // may start a second one, so both 1 and 2 are accepted.
  EXPECT_LE(metrics->starts, 2);  // a tick while a pass runs starts none
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
}

TEST_F(ApplicationTest, LinkedDeviceIsRevalidatedAtTheStage) {
  struct Case {
    bool linkedBefore;
    // Three outcomes, not two: true keeps the link, false removes it, and no definite reply leaves
    // it as it was without a console message.
    std::optional<bool> stillLinked;  // nullopt: the check got no definite reply
    const char* console;
    bool linkedAfter;
  } cases[] = {
      {true, true, "Your device is linked to Varnel as a debug device.", true},
      {true, false, "Your device is no longer linked to Varnel as a debug device.", false},
      {true, std::nullopt, nullptr, true},
      {false, true, nullptr, false},
  };
  for (const Case& c : cases) {
    tvx::runResetHooks();
    clearConsoleOutput();
    int asked = 0;
    tvx::updateStartupServices([&](tvx::StartupServices& s) {
      s.validateLinkedDevice = [&, still = c.stillLinked](const std::string& adUnit,
                                                          std::function<void(std::optional<bool>)> done) {
        ++asked;
        EXPECT_EQ(adUnit, "/123/unit");
        done(still);
      };
    });
    TVXSQLStorage::sharedInstance()->setStringForKey("/123/unit", TVXStorageKeyLinkedAdUnitID);
    TVXApplication::sharedInstance()->setDebugDeviceIsLinked(c.linkedBefore);
    TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
    // A device that is not linked is never asked about, which is why the last row stays unlinked
    // although the service would have answered true.
    EXPECT_EQ(asked, c.linkedBefore ? 1 : 0);
    if (c.console) {
      EXPECT_NE(consoleOutput().find(c.console), std::string::npos) << consoleOutput();
    } else {
      // "debug device" occurs in both messages, so its absence shows that neither was printed.
      EXPECT_EQ(consoleOutput().find("debug device"), std::string::npos) << consoleOutput();
    }
    EXPECT_EQ(TVXApplication::sharedInstance()->debugDeviceIsLinked(), c.linkedAfter);
  }
}

}  // namespace
