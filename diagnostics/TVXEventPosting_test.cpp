/*
 * Checks the path from the posting calls through the event logger to its sinks and to the SDK
 * notification bus. A recorder sink and a bus observer collect what arrives, while the tests
 * change the logger's switch, its allow-list and the sampling ratio. Delivery is asynchronous, so
 * a test settles the recorder or waits for the global queue before it checks final counts. The
 * settings and the shared logger outlive a single step, so counts build up within a test and the
 * changed settings are put back at its end.
 */
#include "diagnostics/TVXEventPosting.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/TVXEventContext.h"
#include "diagnostics/TVXEventLogger.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXSettingsSeam.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::testing::EventRecorder;

class TVXEventPostingTest : public tvx::testing::PlatformTest {};

// Observes the SDK bus under the error and general names while it lives.
class BusObserver {
 public:
  BusObserver() {
    for (const char* name : {TVXNotificationApplicationDidEncounterError, TVXNotificationApplicationDidEncounterGeneralEvent}) {
      // The callback captures this, so the tokens are kept and the destructor removes the
      // observers before the members they write to go away.
      tokens_.push_back(TVXNotificationCenter::sharedInstance()->addObserverForName(
          name, nullptr, nullptr, [this](const tvx::Notification& note) {
            std::lock_guard lock(mutex_);
            received_.push_back(note);
          }));
    }
  }
  ~BusObserver() {
    for (const auto& token : tokens_) TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  }
  std::vector<tvx::Notification> received() const {
    // Notifications arrive on queue threads, so the list is copied under the lock and the caller
    // works on its own snapshot.
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::vector<tvx::NotificationObserverTokenRef> tokens_;
  mutable std::mutex mutex_;
  std::vector<tvx::Notification> received_;
};

// Replaces the whole list of names the logger passes on to the bus; an empty vector therefore lets
// no error or general event through.
void allowListOnBus(std::vector<std::string> names) {
  tvx::Array allowlist(names.begin(), names.end());
  tvx::setSettingValueForKey("logger_whitelisted_events", tvx::Value(std::move(allowlist)));
}

TEST_F(TVXEventPostingTest, ErrorAndGeneralEventsReachTheSinksWhileEnabledAndTheBusWhenLogged) {
  EventRecorder recorder;  // a sink; turns the logger on
  BusObserver bus;
  allowListOnBus({TVXNotificationApplicationDidEncounterError, TVXNotificationApplicationDidEncounterGeneralEvent});
  auto context = TVXEventContext::createWithParent(TVXEventContext::rootContext(), "ad");
  // A null context is used on purpose: the event must come out with the root context as its
  // object, while the general event below keeps its own.
  TVXPostErrorEvent(nullptr, "Failed %d times for %@", 3, std::string("unit"));
  TVXPostGeneralEvent(context, "General %s", "news");
  recorder.settle();

  auto events = recorder.events();
  ASSERT_EQ(events.size(), 2u);
  // The two events may arrive in either order, so they are told apart by name and not by position.
  for (const auto& note : events) {
    if (note.name == TVXNotificationApplicationDidEncounterError) {
      EXPECT_EQ(note.object, TVXEventContext::rootContext());
      auto error = note.userInfo["error"].objectAs<tvx::Error>();
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain(), TVXErrorDomainInternal);
      EXPECT_EQ(error->code(), 22);
      EXPECT_EQ(error->localizedDescription(), "Failed 3 times for unit");
    } else {
      EXPECT_EQ(note.name, TVXNotificationApplicationDidEncounterGeneralEvent);
      EXPECT_EQ(note.object, context);
      EXPECT_EQ(note.userInfo["description"], tvx::Value("General news"));
    }
  }
  const auto posted = bus.received();
  ASSERT_EQ(posted.size(), 2u);
  // Events are delivered from a concurrent queue: the bus and the sink may see them in another
  // order, but each event the bus got is one the sink got.
  for (const auto& note : posted) {
    auto same = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.name == note.name; });
    ASSERT_NE(same, events.end()) << note.name;
    EXPECT_EQ(note.object, same->object);
    EXPECT_TRUE(note.userInfo["timestamp"].isNumber());
  }

  // Outside text in an argument is never read as a template.
  TVXPostErrorEvent(nullptr, "Name: %@", std::string("%s%n%@%d"));
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages().back(), "Name: %s%n%@%d");
  // Two events from the first part plus this one make 3 on the bus.
  EXPECT_EQ(bus.received().size(), 3u);

  // Not allow-listed: the sinks only. Logger off: nothing at all.
  allowListOnBus({"other"});
  TVXPostErrorEvent(nullptr, "sinks only");
  recorder.settle();  // checked before the allow-list changes back
  EXPECT_EQ(recorder.errorMessages().back(), "sinks only");
  EXPECT_EQ(bus.received().size(), 3u);
  allowListOnBus({TVXNotificationApplicationDidEncounterError});
  // The error name is still on the allow-list here, so it is the logger's switch alone that stops
  // the event and makes isNotificationLogged false.
  TVXEventLogger::sharedInstance()->setEnabled(false);
  TVXPostErrorEvent(nullptr, "dropped");
  EXPECT_FALSE(TVXEventLogger::sharedInstance()->isNotificationLogged(TVXNotificationApplicationDidEncounterError));
  recorder.settle();
  // The sinks got 2 events at first, then the "Name:" error and the "sinks only" error, which
  // makes 4. The bus stays at 3 because it missed "sinks only", and "dropped" reached neither.
  EXPECT_EQ(recorder.events().size(), 4u);
  EXPECT_EQ(bus.received().size(), 3u);
  allowListOnBus({});
}

TEST_F(TVXEventPostingTest, PostingNeverWaitsForObservers) {
  EventRecorder recorder;
  allowListOnBus({TVXNotificationApplicationDidEncounterError});
  tvx::DispatchSemaphore release;
  std::atomic<bool> observed{false};
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationApplicationDidEncounterError, nullptr, nullptr, [&](const tvx::Notification&) {
        // Holds the delivering thread until the test signals, so observed can't turn true before
        // release.signal().
        release.wait();
        observed = true;
      });
  TVXPostErrorEvent(nullptr, "slow observer");  // returns while the observer is blocked
  // Holds whether the observer has not started yet or is already waiting on the semaphore.
  EXPECT_FALSE(observed);
  release.signal();
  recorder.settle();
  EXPECT_TRUE(observed);
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  allowListOnBus({});
}

TEST_F(TVXEventPostingTest, PublicAPIUsageFollowsTheRatioNotTheAllowList) {
  EventRecorder recorder({TVXNotificationApplicationDidCallPublicAPI});
  // With an empty allow-list, error and general events would miss the bus, yet public-API events
  // must still be delivered, since their reporter does not ask the list.
  tvx::setSettingValueForKey("logger_whitelisted_events", tvx::Value::array());
  struct Case {
    double ratio;
    size_t posted;
  };
  // Fractions reach the sampling as fractions (0.9999995 skips a call once in a million), and
  // ratios beyond the threshold's range saturate.
  const Case cases[] = {{0, 0},          {-0.5, 0},         {1.0, 20},   {7.0, 20},   {1e300, 20},
                        {0.9999995, 20}, {2147.483648, 20}, {-1e300, 0}, {1e-7, 0}};
  size_t expected = 0;
  for (const auto& c : cases) {
    tvx::setSettingValueForKey("api_logging_ratio", c.ratio);
    for (int i = 0; i < 20; ++i) TVXLogPublicAPIUsage("-[TVXMobileAds startWithCompletionHandler:]", nullptr);
    recorder.settle();
    // The recorder is not cleared between cases, so the expected count is a running sum: five
    // cases of 20 bring it to 100 by the end.
    expected += c.posted;
    EXPECT_EQ(recorder.events().size(), expected) << c.ratio;
  }
  const auto events = recorder.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].object, TVXEventContext::rootContext());
  EXPECT_EQ(recorder.descriptions()[0], "-[TVXMobileAds startWithCompletionHandler:]");

  TVXEventLogger::sharedInstance()->setEnabled(false);
  TVXLogPublicAPIUsage("-[TVXBannerView loadRequest:]", nullptr);
  recorder.settle();
  EXPECT_EQ(recorder.events().size(), expected);
  tvx::setSettingValueForKey("api_logging_ratio", tvx::Value());
}

TEST_F(TVXEventPostingTest, LoggerSwitchAllowListAndSinksFromAnotherThread) {
  struct CountingSink : TVXEventSink {
    void eventPosted(const tvx::Notification&) override { ++count; }
    // Atomic because the sink is called on a queue thread while the test thread reads the count.
    std::atomic<int> count{0};
  };
  auto sink = std::make_shared<CountingSink>();
  allowListOnBus({TVXNotificationApplicationDidEncounterError});
  auto logger = TVXEventLogger::sharedInstance();
  std::thread([&] {
    logger->setEnabled(true);
    EXPECT_TRUE(logger->synchronousEnabled());
    EXPECT_TRUE(logger->isNotificationLogged(TVXNotificationApplicationDidEncounterError));
    EXPECT_FALSE(logger->isNotificationLogged(TVXNotificationApplicationDidEncounterGeneralEvent));
    logger->addSink(sink);
    TVXPostErrorEvent(nullptr, "from a worker");
  }).join();
  // Joining the worker proves only that the event was posted; the queue must drain before the
  // count is final.
  tvx::DispatchQueue::global(tvx::QoS::Default)->waitUntilIdle();
  EXPECT_EQ(sink->count.load(), 1);
  std::thread([&] {
    logger->removeSink(sink);
    logger->setEnabled(false);
  }).join();
  // The sink is gone and the logger is off by now, so the count has to stay at 1.
  TVXPostErrorEvent(nullptr, "not seen");
  tvx::DispatchQueue::global(tvx::QoS::Default)->waitUntilIdle();
  EXPECT_EQ(sink->count.load(), 1);
  allowListOnBus({});
}

}  // namespace
