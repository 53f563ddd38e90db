#include "diagnostics/TVXEventLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "core/TVXApplication.h"
#include "diagnostics/TVXEventPosting.h"
#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/ResetHooks.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

constexpr const char* kLoadDid = "com.tavrix.server-request.load.did";

class RecordingBatchSink : public TVXEventLogBatchSink {
 public:
  bool canPostEventLogs() override { return ready.load(); }
  void postEventLogs(const tvx::Dictionary& batch) override {
    std::lock_guard lock(mutex_);
    batches_.push_back(batch);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    batches_.clear();
  }
  std::vector<tvx::Dictionary> batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  std::atomic<bool> ready{true};

 private:
  mutable std::mutex mutex_;
  std::vector<tvx::Dictionary> batches_;
};

struct Sender : tvx::Object {};
struct ContextOwner : tvx::Object, TVXEventContextSource {
  explicit ContextOwner(TVXEventContextRef context) : context_(std::move(context)) {}
  TVXEventContextRef context() const override { return context_; }
  TVXEventContextRef context_;
};

tvx::Value names(std::initializer_list<const char*> list) {
  tvx::Array array;
  for (const char* name : list) array.emplace_back(name);
  return tvx::Value(std::move(array));
}

class EventLoggerTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
    previousSink_ = TVXSetEventLogBatchSink(sink_);
  }
  void TearDown() override {
    ASSERT_TRUE(runUntilIdle());
    TVXSetEventLogBatchSink(previousSink_);
    PlatformTest::TearDown();
  }
  // Pushes settings and lets every listener see the update.
  void push(const tvx::Dictionary& values) {
    TVXSettings::sharedInstance()->addEntriesFromDictionary(values);
    ASSERT_TRUE(runUntilIdle());
  }
  // The shared logger, made after the settings (as at launch), with its first steps done.
  std::shared_ptr<TVXEventLogger> startLogger(const tvx::Dictionary& values) {
    push(values);
    auto logger = TVXEventLogger::sharedInstance();
    EXPECT_TRUE(runUntilIdle());
    return logger;
  }
  void appStarted() {
    TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
    ASSERT_TRUE(runUntilIdle());
  }
  void post(const std::string& name, const tvx::ObjectRef& object, tvx::Value userInfo = tvx::Value()) {
    TVXPostNotification(name, object, std::move(userInfo));
  }
  void tick(double seconds) {
    advance(seconds);
    ASSERT_TRUE(runUntilIdle());
  }
  // The names of each batch's records.
  std::vector<std::vector<std::string>> batchNames() const {
    std::vector<std::vector<std::string>> result;
    for (const auto& batch : sink_->batches()) {
      result.emplace_back();
      for (const auto& record : batch.at(TVXEventLogBatchKeyEvents).arrayValue()) {
        std::string name = record[TVXEventKeyName].stringValue();
        const tvx::Value& n = record[TVXEventKeyInfo]["n"];
        result.back().push_back(n.isNull() ? name : name + "#" + std::to_string(n.integerValue()));
      }
    }
    return result;
  }

  std::shared_ptr<RecordingBatchSink> sink_ = std::make_shared<RecordingBatchSink>();
  std::shared_ptr<TVXEventLogBatchSink> previousSink_;
};

using Names = std::vector<std::vector<std::string>>;

TEST_F(EventLoggerTest, SamplingAtCreationAndForcingBySettingsUpdates) {
  // Default settings: probability 0, empty allow-list.
  auto logger = startLogger({});
  EXPECT_FALSE(logger->synchronousEnabled());
  EXPECT_FALSE(logger->isNotificationLogged(kLoadDid));
  struct Step {
    double probability;
    bool enabled;
  };
  // Only above 1 forces on and only below 0 forces off; 0 to 1 leave the state as it is.
  const Step steps[] = {{1, false}, {0.5, false}, {1.5, true}, {0.5, true}, {1, true}, {0, true}, {-0.1, false}, {0.9, false}, {2, true}};
  for (const auto& step : steps) {
    push({{"logger_reporting_probability", step.probability}});
    EXPECT_EQ(logger->synchronousEnabled(), step.enabled) << step.probability;
  }

  // A process that starts at exactly 1 always logs.
  TVXSettings::sharedInstance()->waitForPendingWrites();
  tvx::runResetHooks();
  auto relaunched = startLogger({{"logger_reporting_probability", 1}});
  EXPECT_TRUE(relaunched->synchronousEnabled());
}

// The calls the lower layers make through foundation: asking whether a name is logged never
// makes the logger, the other two make it, sampled from the settings of that moment.
TEST_F(EventLoggerTest, TheLowerLayersCallsReachTheSharedLogger) {
  push({{"logger_reporting_probability", 1}, {"logger_whitelisted_events", names({"com.test.a"})}});
  EXPECT_FALSE(tvx::eventLoggerLogsNotification("com.test.a"));
  EXPECT_EQ(TVXEventLogger::sharedInstanceIfMade(), nullptr);

  tvx::makeSharedEventLogger();
  auto logger = TVXEventLogger::sharedInstanceIfMade();
  ASSERT_NE(logger, nullptr);
  EXPECT_TRUE(tvx::eventLoggerSynchronousEnabled());
  EXPECT_TRUE(tvx::eventLoggerLogsNotification("com.test.a"));
  EXPECT_FALSE(tvx::eventLoggerLogsNotification("com.test.unlisted"));
  push({{"logger_reporting_probability", -1}});
  EXPECT_FALSE(tvx::eventLoggerSynchronousEnabled());
  EXPECT_FALSE(tvx::eventLoggerLogsNotification("com.test.a"));
  EXPECT_EQ(TVXEventLogger::sharedInstanceIfMade(), logger);

  TVXSettings::sharedInstance()->waitForPendingWrites();
  tvx::runResetHooks();  // a new process: the first of the calls that make it samples again
  EXPECT_FALSE(tvx::eventLoggerSynchronousEnabled());
  EXPECT_NE(TVXEventLogger::sharedInstanceIfMade(), nullptr);
}

TEST_F(EventLoggerTest, EnablingReleasesTheEntrySingletonsBufferedPublicAPILines) {
  startLogger({{"api_logging_ratio", 1}});
  TVXMobileAds::sharedInstance()->initializationStatus();  // held until the logger is ready
  tvx::testing::EventRecorder recorder({TVXNotificationApplicationDidCallPublicAPI});  // the flag alone
  ASSERT_TRUE(runUntilIdle());
  recorder.settle();
  EXPECT_TRUE(recorder.descriptions().empty());
  push({{"logger_reporting_probability", 2}});
  recorder.settle();
  EXPECT_EQ(recorder.descriptions(), (std::vector<std::string>{"-[TVXMobileAds initializationStatus]"}));
}

TEST_F(EventLoggerTest, RecordsDescribeTheirContextAndRequestEventsArriveAsOneGroup) {
  for (bool batchRequests : {true, false}) {
    SCOPED_TRACE(batchRequests);
    tvx::runResetHooks();  // a new process
    sink_->clear();
    TVXSQLStorage::sharedInstance()->setStringForKey(R"({"IABTCF_gdprApplies": 1, "other": "x"})", TVXStorageKeyCachedUserDefaults);
    startLogger({{"logger_reporting_probability", 1},
                 {"logger_batch_requests", batchRequests},
                 {"logger_whitelisted_events", names({"com.test.a", kLoadDid})},
                 {"log_fwd_ud", tvx::Value::dictionary({{"IABTCF_gdprApplies", "gdpr"}})}});
    appStarted();

    auto ad = TVXEventContext::createWithParent(TVXEventContext::rootContext(), "ad");
    ad->setUserInfoObjectForKey("unit-1", "ad_unit");
    auto request = TVXEventContext::createWithParent(ad, TVXEventContextComponentAdRequest);
    auto error = tvx::Error::withDescription("test.domain", 4, "went wrong");
    post("com.test.a", std::make_shared<ContextOwner>(ad), tvx::Value::dictionary({{"n", 1}, {"error", tvx::Value(error)}}));
    post("com.test.a", request, tvx::Value::dictionary({{"n", 2}}));
    post("com.test.unlisted", ad);
    post("com.test.a", std::make_shared<Sender>(), tvx::Value::dictionary({{"n", 3}}));
    post("com.test.a", request, tvx::Value::dictionary({{"n", 4}}));
    post(kLoadDid, request);
    ASSERT_TRUE(runUntilIdle());
    EXPECT_TRUE(sink_->batches().empty());
    tick(60);

    const Names expected = batchRequests
                               ? Names{{"com.test.a#1", "com.test.a#3", "com.test.a#2", "com.test.a#4", kLoadDid}}
                               : Names{{"com.test.a#1", "com.test.a#2", "com.test.a#3", "com.test.a#4", kLoadDid}};
    ASSERT_EQ(batchNames(), expected);
    const tvx::Dictionary batch = sink_->batches()[0];
    EXPECT_EQ(batch.at(TVXEventLogBatchKeySharedData), tvx::Value::dictionary({{"gdpr", "1"}}));
    const tvx::Array& events = batch.at(TVXEventLogBatchKeyEvents).arrayValue();

    const tvx::Value& first = events[0];
    EXPECT_EQ(first[TVXEventKeyInfo]["error"],
              tvx::Value::dictionary({{"code", 4}, {"description", "went wrong"}, {"domain", "test.domain"}}));
    EXPECT_TRUE(first[TVXEventKeyInfo]["timestamp"].isNumber());
    const tvx::Value& adRecord = first[TVXEventKeyContext];
    EXPECT_EQ(adRecord[TVXEventKeyContextIdentifier].stringValue(), ad->identifier());
    EXPECT_EQ(adRecord[TVXEventKeyParentContextIdentifier], tvx::Value(""));
    EXPECT_EQ(adRecord[TVXEventKeyComponentName], tvx::Value("ad"));
    EXPECT_EQ(adRecord[TVXEventKeyInfo]["ad_unit"], tvx::Value("unit-1"));

    const tvx::Value& rootRecord = events[batchRequests ? 1 : 2][TVXEventKeyContext];
    EXPECT_EQ(rootRecord[TVXEventKeyContextIdentifier], tvx::Value(""));
    EXPECT_FALSE(rootRecord.contains(TVXEventKeyParentContextIdentifier));
    EXPECT_FALSE(rootRecord.contains(TVXEventKeyComponentName));
    EXPECT_EQ(rootRecord[TVXEventKeyComponentPath], tvx::Value(""));

    const tvx::Value& requestRecord = events.back()[TVXEventKeyContext];
    EXPECT_EQ(requestRecord[TVXEventKeyParentContextIdentifier].stringValue(), ad->identifier());
    EXPECT_EQ(requestRecord[TVXEventKeyComponentPath].stringValue(),
              "ad_" + ad->identifier() + ",ad_request_" + request->identifier());
    EXPECT_EQ(requestRecord[TVXEventKeyInfo]["ad_unit"], tvx::Value("unit-1"));  // merged down the tree
  }
}

TEST_F(EventLoggerTest, BatchSizesFollowTheQueueLimitTheGatesAndTheMinimumInterval) {
  startLogger({{"logger_reporting_probability", 1},
               {"logger_whitelisted_events", names({"com.test.e"})},
               {"logger_max_event_count", 3}});
  auto sender = std::make_shared<Sender>();
  int n = 0;
  auto postEvents = [&](int count) {
    for (int i = 0; i < count; ++i) post("com.test.e", sender, tvx::Value::dictionary({{"n", ++n}}));
    ASSERT_TRUE(runUntilIdle());
  };
  // Before the app's start call nothing is flushed: the queue stops at the limit, and the first
  // drop leaves one marker.
  postEvents(5);
  tick(60);
  EXPECT_TRUE(sink_->batches().empty());
  // Started, but the SDK core script cannot take a batch yet.
  sink_->ready = false;
  appStarted();
  tick(60);
  EXPECT_TRUE(sink_->batches().empty());
  sink_->ready = true;
  tick(60);
  // A full queue forces a flush once the minimum interval has passed since the last; within it
  // the event is dropped, and no second marker is added.
  tick(1);
  postEvents(7);
  tick(60);
  const Names expected{{"com.test.e#1", "com.test.e#2", "com.test.e#3", TVXEventLoggerDroppedEventsName},
                       {"com.test.e#6", "com.test.e#7", "com.test.e#8"},
                       {"com.test.e#9", "com.test.e#10", "com.test.e#11"}};
  EXPECT_EQ(batchNames(), expected);
  EXPECT_EQ(sink_->batches()[0].at(TVXEventLogBatchKeyEvents)[3][TVXEventKeyContext][TVXEventKeyContextIdentifier],
            tvx::Value(""));  // the application's context
}

// Held request records share the queue's limit: requests that never finish cost at most the
// limit, the oldest groups going first (with the one marker), and a late finish still arrives.
TEST_F(EventLoggerTest, HeldRequestGroupsCountAgainstTheLimitAndTheOldestGoesFirst) {
  startLogger({{"logger_reporting_probability", 1},
               {"logger_whitelisted_events", names({"com.test.e", kLoadDid})},
               {"logger_max_event_count", 5}});
  post("com.test.e", std::make_shared<Sender>(), tvx::Value::dictionary({{"n", 5}}));
  // Before the app's start call nothing can be flushed, so only dropping keeps the bound.
  std::vector<TVXEventContextRef> requests;
  for (int r = 0; r < 1000; ++r) {
    requests.push_back(TVXEventContext::createWithParent(TVXEventContext::rootContext(), TVXEventContextComponentAdRequest));
    for (int k = 1; k <= 3; ++k) post("com.test.e", requests.back(), tvx::Value::dictionary({{"n", r * 10 + k}}));
  }
  post(kLoadDid, requests.front());  // its group went long ago
  post(kLoadDid, requests.back());
  ASSERT_TRUE(runUntilIdle());
  appStarted();
  tick(60);
  EXPECT_EQ(batchNames(), (Names{{"com.test.e#5", TVXEventLoggerDroppedEventsName, kLoadDid, "com.test.e#9991",
                                  "com.test.e#9992", "com.test.e#9993", kLoadDid}}));
}

TEST_F(EventLoggerTest, DisablingKeepsTheQueueAndDropsHeldGroupsAndTheAllowListFollowsUpdates) {
  startLogger({{"logger_reporting_probability", 1},
               {"logger_whitelisted_events", names({"com.test.a", "com.test.b", kLoadDid})}});
  auto sender = std::make_shared<Sender>();
  auto request = TVXEventContext::createWithParent(TVXEventContext::rootContext(), TVXEventContextComponentAdRequest);
  post("com.test.a", sender, tvx::Value::dictionary({{"n", 1}}));
  post("com.test.a", request, tvx::Value::dictionary({{"n", 2}}));  // held, then discarded
  ASSERT_TRUE(runUntilIdle());
  push({{"logger_reporting_probability", -1}});
  post("com.test.a", sender, tvx::Value::dictionary({{"n", 3}}));  // not observed
  ASSERT_TRUE(runUntilIdle());
  appStarted();
  tick(60);  // the timer is stopped
  EXPECT_TRUE(sink_->batches().empty());

  // On again, with another allow-list.
  push({{"logger_reporting_probability", 2}, {"logger_whitelisted_events", names({"com.test.b", "com.test.c", kLoadDid})}});
  post(kLoadDid, request);
  for (const char* name : {"com.test.a", "com.test.b", "com.test.c"}) post(name, sender);
  ASSERT_TRUE(runUntilIdle());
  tick(60);
  // A change while on: "c" ends, "b" keeps its one registration, "d" starts.
  push({{"logger_whitelisted_events", names({"com.test.b", "com.test.d"})}});
  for (const char* name : {"com.test.b", "com.test.c", "com.test.d"}) post(name, sender);
  ASSERT_TRUE(runUntilIdle());
  tick(60);
  EXPECT_EQ(batchNames(), (Names{{"com.test.a#1", kLoadDid, "com.test.b", "com.test.c"}, {"com.test.b", "com.test.d"}}));
}

}  // namespace
