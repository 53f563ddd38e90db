/*
 * Tests the shared entry object: start-up and its handler, buffered usage logging, audio state,
 * version comparison, the request configuration and the application ID. A recording reporter
 * replaces the previous event reporter in each test, and fake adapters with set finishing times
 * stand in for mediation. Since work passes through queues, a test runs them until idle before it
 * counts what arrived; those about timing use a mock clock and advance it by hand.
 */
#include "TavrixMobileAds/TVXMobileAds.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/TVXApplication.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "testing/StartupTest.h"

namespace {

using tvx::testing::FakeAdapterInitializer;

// Records the public-API names that reach the reporter.
class RecordingReporter : public tvx::EventReporter {
 public:
  void postErrorEvent(const TVXEventContextRef&, std::string) override {}
  void postGeneralEvent(const TVXEventContextRef&, std::string) override {}
  void logPublicAPIUsage(const std::string& name, const TVXEventContextRef&) override {
    // Names arrive from the usage queue while the test thread reads them, so both sides take the
    // lock.
    std::lock_guard lock(mutex);
    names.push_back(name);
  }
  bool loggingEnabled() override { return true; }
  size_t count(const std::string& name) {
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
  }
  std::mutex mutex;
  std::vector<std::string> names;
};

class MobileAdsTest : public tvx::testing::StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    previousReporter_ = tvx::setEventReporter(reporter_);
  }
  void TearDown() override {
    // The base class is torn down first, so that anything it still reports goes to reporter_
    // rather than to the restored reporter.
    StartupTest::TearDown();
    tvx::setEventReporter(previousReporter_);
  }

  struct HandlerCalls {
    std::mutex mutex;
    std::vector<std::shared_ptr<TVXInitializationStatus>> statuses;
    // Stays true when nothing was called, so tests check the number of calls as well.
    bool allOnMainThread = true;
    size_t size() {
      std::lock_guard lock(mutex);
      return statuses.size();
    }
  };
  // The handler shares ownership of the record, which keeps it valid for a call that comes after
  // the test body has ended.
  TVXInitializationCompletionHandler recordInto(const std::shared_ptr<HandlerCalls>& calls) {
    return [calls](const std::shared_ptr<TVXInitializationStatus>& status) {
      std::lock_guard lock(calls->mutex);
      calls->statuses.push_back(status);
      if (!tvx::isMainThread()) calls->allOnMainThread = false;
    };
  }

  std::shared_ptr<RecordingReporter> reporter_ = std::make_shared<RecordingReporter>();

 private:
  std::shared_ptr<tvx::EventReporter> previousReporter_;
};

TEST_F(MobileAdsTest, HandlerRunsOnceOnTheMainThreadAfterEveryAdapterEnded) {
  useMockTime();
  // FastAdapter ends after 2 seconds; SlowAdapter never ends by itself and leaves the initializer
  // to time it out.
  auto adapters = std::make_shared<FakeAdapterInitializer>(std::vector<FakeAdapterInitializer::Adapter>{
      {"FastAdapter", 2.0}, {"SlowAdapter", std::nullopt}});
  tvx::setAdapterInitializer(adapters);
  auto calls = std::make_shared<HandlerCalls>();
  TVXMobileAds::sharedInstance()->startWithCompletionHandler(recordInto(calls));
  runUntilIdle();
  EXPECT_EQ(adapters->startCount(), 1);
  EXPECT_EQ(calls->size(), 0u);
  advance(2);
  runUntilIdle();
  EXPECT_EQ(calls->size(), 0u);  // the slow adapter has not ended yet
  EXPECT_EQ(TVXMobileAds::sharedInstance()->initializationStatus()->adapterStatusesByClassName().at("FastAdapter")->state(),
            TVXAdapterInitializationStateReady);
  // 2 + 28 seconds puts the clock at 30, when the wait for SlowAdapter is over and the handler
  // gets both results.
  advance(28);
  runUntilIdle();
  ASSERT_EQ(calls->size(), 1u);
  EXPECT_TRUE(calls->allOnMainThread);
  const auto& statuses = calls->statuses[0]->adapterStatusesByClassName();
  EXPECT_EQ(statuses.at("FastAdapter")->state(), TVXAdapterInitializationStateReady);
  EXPECT_DOUBLE_EQ(statuses.at("FastAdapter")->latency(), 2.0);
  EXPECT_EQ(statuses.at("SlowAdapter")->state(), TVXAdapterInitializationStateNotReady);
  EXPECT_EQ(statuses.at("SlowAdapter")->statusDescription(), "Timeout");
  advance(100);
  runUntilIdle();
  EXPECT_EQ(calls->size(), 1u);
  EXPECT_EQ(countOf("makeCrashReporter"), 1u);
  EXPECT_EQ(countOf("refreshRemoteConfigurationFromPublisherRequest"), 1u);
  EXPECT_TRUE(TVXApplication::sharedInstance()->publisherInitiatedEarlyActivitiesCalled());
}

TEST_F(MobileAdsTest, EachStartCallGetsItsOwnHandlerCall) {
  auto adapters = std::make_shared<FakeAdapterInitializer>(std::vector<FakeAdapterInitializer::Adapter>{{"A", 0.0}});
  tvx::setAdapterInitializer(adapters);
  auto calls = std::make_shared<HandlerCalls>();
  auto ads = TVXMobileAds::sharedInstance();
  // Two real handlers share one record, so two calls are expected from three starts.
  ads->startWithCompletionHandler(recordInto(calls));
  ads->startWithCompletionHandler(recordInto(calls));
  ads->startWithCompletionHandler(nullptr);  // starts as well, calls nothing back
  // Waits for both counts, since the starts pass through other queues at their own pace.
  ASSERT_TRUE(runUntil([&] { return calls->size() == 2 && adapters->startCount() == 3; }));
  runUntilIdle();
  EXPECT_EQ(calls->size(), 2u);
  EXPECT_TRUE(calls->allOnMainThread);
  // Each start asks for a refresh, the one with no handler included.
  EXPECT_EQ(countOf("refreshRemoteConfigurationFromPublisherRequest"), 3u);
  EXPECT_EQ(countOf("makeLoggers"), 1u);  // the publisher-initiated stage runs once
}

TEST_F(MobileAdsTest, DisablingMediationAffectsLaterStartsOnly) {
  auto adapters = std::make_shared<FakeAdapterInitializer>(std::vector<FakeAdapterInitializer::Adapter>{});
  tvx::setAdapterInitializer(adapters);
  auto ads = TVXMobileAds::sharedInstance();
  ads->startWithCompletionHandler(nullptr);
  // The first start has to reach the adapters before the switch, because the flag is read only
  // then.
  runUntilIdle();
  ads->disableMediationInitialization();
  ads->startWithCompletionHandler(nullptr);
  runUntilIdle();
  EXPECT_EQ(adapters->mediationFlags(), (std::vector<bool>{true, false}));
  EXPECT_EQ(reporter_->count("-[TVXMobileAds disableMediationInitialization]"), 0u);  // held until the logger is ready
  // Releases the name held in the buffer, so that it now counts once.
  ads->setEventLoggerReady();
  runUntilIdle();
  EXPECT_EQ(reporter_->count("-[TVXMobileAds disableMediationInitialization]"), 1u);
}

TEST_F(MobileAdsTest, StartOnAnUnsupportedOSNeverCompletes) {
  useMockTime();
  // Below the lowest supported version, so the start call must do nothing at all.
  tvx::Device::setSystemVersionForTesting("12.4");
  auto adapters = std::make_shared<FakeAdapterInitializer>(std::vector<FakeAdapterInitializer::Adapter>{{"A", 0.0}});
  tvx::setAdapterInitializer(adapters);
  auto calls = std::make_shared<HandlerCalls>();
  TVXMobileAds::sharedInstance()->startWithCompletionHandler(recordInto(calls));
  // With the logger ready a logged name would get through, so the zero count below can't be due to
  // buffering.
  TVXMobileAds::sharedInstance()->setEventLoggerReady();
  runUntilIdle();
  advance(3600);
  runUntilIdle();
  EXPECT_EQ(calls->size(), 0u);
  EXPECT_EQ(adapters->startCount(), 0);
  // this-> is needed because the local calls hides the fixture's function of that name.
  EXPECT_TRUE(this->calls().empty());
  EXPECT_EQ(reporter_->count("-[TVXMobileAds startWithCompletionHandler:]"), 0u);
}

TEST_F(MobileAdsTest, VolumeAndMuteNotifyOnlyOnChange) {
  std::mutex mutex;
  std::vector<tvx::ObjectRef> senders;
  // Volume and mute changes are both announced under this one name.
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      "com.tavrix.application.volume-changed.did", nullptr, nullptr, [&](const tvx::Notification& n) {
        std::lock_guard lock(mutex);
        senders.push_back(n.object);
      });
  auto ads = TVXMobileAds::sharedInstance();
  EXPECT_EQ(ads->applicationVolume(), 1.0f);
  EXPECT_FALSE(ads->applicationMuted());
  ads->setApplicationVolume(0.5f);
  ads->setApplicationVolume(0.5f);
  EXPECT_EQ(ads->applicationVolume(), 0.5f);
  ads->setApplicationVolume(2.0f);
  EXPECT_EQ(ads->applicationVolume(), 2.0f);  // no range check
  ads->setApplicationMuted(true);
  ads->setApplicationMuted(true);
  EXPECT_TRUE(ads->applicationMuted());
  ads->setApplicationMuted(false);
  // The app's arbiter of ad players is the one that holds these values, made once.
  auto manager = ads->audioVideoManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager, ads->audioVideoManager());
  EXPECT_EQ(manager->applicationVolume(), 2.0f);
  EXPECT_FALSE(manager->applicationMuted());
  runUntilIdle();
  // The observer holds references to locals, so it has to go before they do.
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  std::lock_guard lock(mutex);
  // Six setter calls, two of them repeats: 0.5, 2.0, muted and unmuted make four.
  ASSERT_EQ(senders.size(), 4u);
  for (const auto& sender : senders) EXPECT_EQ(sender, std::static_pointer_cast<tvx::Object>(TVXApplication::sharedInstance()));
}

// The rows are measured against version 11.8.0. The first differing part decides: 10.99.99 is
// already reached because 10 is below 11, while 11.8.1 is one patch too high. A negative part
// simply counts as lower.
TEST_F(MobileAdsTest, VersionComparisonTable) {
  struct Case {
    int64_t major, minor, patch;
    bool atLeast;
  } cases[] = {
      {11, 8, 0, true}, {11, 8, 1, false}, {10, 99, 99, true}, {11, 7, 99, true},
      {11, 9, 0, false}, {12, 0, 0, false}, {0, 0, 0, true}, {-1, 0, 0, true},
  };
  auto ads = TVXMobileAds::sharedInstance();
  for (const Case& c : cases)
    EXPECT_EQ(ads->isSDKVersionAtLeastMajorMinorPatch(c.major, c.minor, c.patch), c.atLeast) << c.major << "." << c.minor << "." << c.patch;
  TVXVersionNumber v = ads->versionNumber();
  EXPECT_EQ(TVXGetStringFromVersionNumber(v), "11.8.0");
}

TEST_F(MobileAdsTest, UsageBeforeTheLoggerIsReadyIsLoggedOncePerName) {
  auto ads = TVXMobileAds::sharedInstance();
  for (int i = 0; i < 3; ++i) ads->initializationStatus();
  runUntilIdle();
  EXPECT_EQ(reporter_->count("-[TVXMobileAds initializationStatus]"), 0u);
  ads->setEventLoggerReady();
  // Comes after the ready block on the same serial queue, so it is logged directly: one for the
  // three buffered calls plus this one makes two.
  ads->initializationStatus();
  runUntilIdle();
  EXPECT_EQ(reporter_->count("-[TVXMobileAds initializationStatus]"), 2u);
  ads->flushPublicAPIUsageLogBuffer();  // nothing left to flush
  runUntilIdle();
  EXPECT_EQ(reporter_->count("-[TVXMobileAds initializationStatus]"), 2u);
}

TEST_F(MobileAdsTest, RequestConfigurationIsMadeOnceForEveryThread) {
  auto ads = TVXMobileAds::sharedInstance();
  // Makes the logger ready so that a logged call would show up in names.
  ads->setEventLoggerReady();
  // One slot per task, sized beforehand, so the tasks write without a lock and no slot moves.
  std::vector<std::shared_ptr<TVXRequestConfiguration>> seen(8);
  tvx::DispatchGroup group;
  for (auto& slot : seen) group.async(tvx::DispatchQueue::global(), [&slot, ads] { slot = ads->requestConfiguration(); });
  group.wait();
  for (const auto& configuration : seen) EXPECT_EQ(configuration, ads->requestConfiguration());
  runUntilIdle();
  std::lock_guard lock(reporter_->mutex);
  EXPECT_TRUE(reporter_->names.empty());  // not a logged call
}

TEST_F(MobileAdsTest, PluginGoesIntoTheRootContext) {
  auto ads = TVXMobileAds::sharedInstance();
  ads->setPlugin("wrapper");
  EXPECT_EQ(ads->plugin(), "wrapper");
  EXPECT_EQ(TVXEventContext::rootContext()->userInfo()["plugin"].stringValue(), "wrapper");
  ads->setPlugin(std::nullopt);
  EXPECT_FALSE(ads->plugin());
  tvx::Value info = TVXEventContext::rootContext()->userInfo();
  // The key is still there with an empty string, where plugin() gives no value; find tells that
  // from a missing key.
  const tvx::Value* plugin = info.find("plugin");
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->stringValue(), "");
}

TEST_F(MobileAdsTest, ApplicationIDIsReadOncePerProcess) {
  auto ads = TVXMobileAds::sharedInstance();
  EXPECT_EQ(ads->tavrixMobileAdsAppID(), tvx::testing::kTestApplicationIdentifier);
  // The first read is kept, so the changed property list has no effect.
  setInfoPlistValue("TVXApplicationIdentifier", tvx::Value("vt-app-pid-1111111111111111~2222222222"));
  EXPECT_EQ(ads->tavrixMobileAdsAppID(), tvx::testing::kTestApplicationIdentifier);

  tvx::runResetHooks();  // a new process
  setInfoPlistValue("TVXApplicationIdentifier", tvx::Value("vt-app-pid-39402560999425440~1458002511"));
  // The new value gives no ID, and that result is kept too: putting the good one back doesn't
  // bring an ID.
  EXPECT_FALSE(TVXMobileAds::sharedInstance()->tavrixMobileAdsAppID());
  setInfoPlistValue("TVXApplicationIdentifier", tvx::Value(tvx::testing::kTestApplicationIdentifier));
  EXPECT_FALSE(TVXMobileAds::sharedInstance()->tavrixMobileAdsAppID());
}

TEST_F(MobileAdsTest, CrashReportingSwitchGoesToTheReporter) {
  // Checks only that the call reaches the start-up service once.
  TVXMobileAds::sharedInstance()->disableSDKCrashReporting();
  EXPECT_EQ(countOf("disableCrashReporting"), 1u);
}

}  // namespace
