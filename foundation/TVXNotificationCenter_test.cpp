/*
 * Tests the bus through its public functions: stamping, the nil-object rule, the move to the main
 * thread, unhandled-action reports, observer lifetime, delivery order and system forwarding. Each
 * test registers observers that count or record, posts, and removes them again. Direct delivery
 * can be checked right after the post; main-queue deliveries and error events have to be awaited
 * with runUntil, drainMainQueue or settle. The last test has its own fixture because it needs a
 * bus made under an older system version.
 */
#include "foundation/TVXNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/SystemNotifications.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Notification;
using tvx::Value;
using tvx::testing::EventRecorder;

class TVXNotificationCenterTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    bus = TVXNotificationCenter::sharedInstance();  // after the reset hooks made a fresh one
  }
  std::shared_ptr<TVXNotificationCenter> bus;
  // Posts need some object to be delivered at all; tests also use this one as a sender to filter
  // on.
  tvx::ObjectRef sender = std::make_shared<tvx::Object>();
};

TEST_F(TVXNotificationCenterTest, NilObjectReachesNoObserverAndPostsAreStamped) {
  std::vector<Notification> received;
  // Empty name and null object: this observer hears every post, so an empty list proves that
  // nothing was delivered.
  auto any = bus->addObserverForName("", nullptr, nullptr, [&](const Notification& n) { received.push_back(n); });
  TVXPostNotification("com.tavrix.test", nullptr, Value::dictionary({{"a", 1}}));
  EXPECT_TRUE(received.empty());

  // With the clock under the test's control, the stamp can be compared exactly with the time read
  // here.
  useMockTime();
  const double now = tvx::Clock::shared().secondsSince1970();
  TVXPostNotification("com.tavrix.test", sender);
  TVXPostNotification("com.tavrix.test", sender, Value::dictionary({{"timestamp", 5}, {"b", 2}}));
  ASSERT_EQ(received.size(), 2u);  // delivered before the posts returned
  EXPECT_EQ(received[0].userInfo, Value::dictionary({{"timestamp", now}}));
  EXPECT_EQ(received[0].object, sender);
  EXPECT_EQ(received[1].userInfo, Value::dictionary({{"timestamp", 5}, {"b", 2}}));
  bus->removeEventObserver(any);
}

TEST_F(TVXNotificationCenterTest, MainThreadFamilyPostedInBackgroundArrivesOnMainWithOneErrorEvent) {
  EventRecorder recorder;
  std::atomic<int> deliveries{0};
  // Written by the observer and read by the test, possibly on different threads, hence atomic.
  std::atomic<bool> onMain{false};
  auto token = bus->addObserverForName("com.tavrix.mt.view.visibility.changed", nullptr, nullptr,
                                       [&](const Notification&) {
                                         onMain = tvx::isMainThread();
                                         ++deliveries;
                                       });
  // The test holds the main thread while it joins, so the redirected delivery cannot run before
  // the next check.
  std::thread([&] { TVXPostNotification("com.tavrix.mt.view.visibility.changed", sender); }).join();
  EXPECT_EQ(deliveries, 0);  // not yet: it waits on the main queue
  EXPECT_TRUE(runUntil([&] { return deliveries == 1; }));
  EXPECT_TRUE(onMain);
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages(),
            std::vector<std::string>{
                "Main thread notification posted on a background thread. Name: com.tavrix.mt.view.visibility.changed"});

  TVXPostNotification("com.tavrix.mt.view.visibility.changed", sender);  // on main: at once, no event
  EXPECT_EQ(deliveries, 2);
  // This function moves to the main thread before it posts, so the bus sees a correct thread and
  // the error count stays at 1.
  std::thread([&] { TVXPostNotificationFromMainQueue("com.tavrix.mt.view.visibility.changed", sender); }).join();
  EXPECT_TRUE(runUntil([&] { return deliveries == 3; }));
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages().size(), 1u);
  bus->removeEventObserver(token);
}

TEST_F(TVXNotificationCenterTest, UnhandledActionLoggingTable) {
  tvx::setSettingValueForKey("enable_unhandled_action_logging", true);
  EventRecorder recorder;  // turns the logger on before the first post reads the switches
  // The switches are read automatically only once; if that has already happened, the setting and
  // logger turned on above would go unnoticed without this explicit read.
  bus->updateUnhandledObserverLogging();  // settings updates may have posted first
  auto queue = tvx::OperationQueue::create("observers");
  std::vector<tvx::NotificationObserverTokenRef> tokens;
  std::atomic<int> queued{0};
  // Registered without a name, so its wrapper records no IDs and the first case below still counts
  // as unhandled.
  tokens.push_back(bus->addObserverForName("", nullptr, nullptr, [](const Notification&) {}));
  tokens.push_back(bus->addObserverForName("com.tavrix.ad.action.received.named", nullptr, nullptr,
                                           [](const Notification&) {}));
  // Handled is decided when the wrapper runs on the posting thread, so this observer counts
  // although its block runs later on the queue.
  tokens.push_back(bus->addObserverForName("com.tavrix.ad.action.received.queued", nullptr, queue,
                                           [&](const Notification&) { ++queued; }));
  struct Case {
    const char* name;
    bool reported;
  };
  const Case cases[] = {
      {"com.tavrix.ad.action.received.unobserved", true},  // only the every-name observer saw it
      {"com.tavrix.ad.action.received.named", false},
      {"com.tavrix.ad.action.received.queued", false},
      {"com.tavrix.ad.action.received.jsLoaded", false},  // allow-listed
      {"com.tavrix.ad.other", false},                      // not an action
  };
  // Each post leaves a check on the tracking queue. For ".named" the wrapper has recorded the ID
  // and the check finds it; for ".unobserved" there is no recorded ID and no allow-list entry, so
  // that name is reported.
  for (const auto& c : cases) TVXPostNotification(c.name, sender);
  ASSERT_TRUE(bus->unhandledEventLoggingEnabled());
  // Used as a barrier: its synchronous read of the serial queue returns after the checks queued so
  // far.
  bus->pendingHandledNotificationIDCount();  // the checks above have run
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages(),
            std::vector<std::string>{"No observers for action notification. Name: com.tavrix.ad.action.received.unobserved"});
  // The queued block may not have run when the posts returned, so the counter is read after the
  // queue is empty.
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queued, 1);

  // Posts redirected to the main thread get no check, and leave no recorded IDs behind.
  tokens.push_back(bus->addObserverForName("com.tavrix.mt.test", nullptr, nullptr, [](const Notification&) {}));
  // Posted off the main thread, so all 50 are redirected. Each delivery queues an insert from the
  // observer and then an erase from the bus, and the count must be back at 0 after both.
  std::thread([&] {
    for (int i = 0; i < 50; ++i) TVXPostNotification("com.tavrix.mt.test", sender);
  }).join();
  drainMainQueue();
  recorder.settle();  // the error events about those posts are checked too
  EXPECT_EQ(bus->pendingHandledNotificationIDCount(), 0u);
  for (const auto& token : tokens) bus->removeEventObserver(token);
}

TEST_F(TVXNotificationCenterTest, ObserverCollectionsEndWithTheirOwner) {
  EventRecorder recorder;
  auto other = std::make_shared<tvx::Object>();
  int fromAll = 0, fromSender = 0;
  auto collection = std::make_shared<TVXObserverCollection>();
  // allObjects() asks for every sender; a null object does not mean that here, unlike on the bus
  // itself.
  collection->addObserverForName("com.tavrix.test", TVXObserverCollection::allObjects(), nullptr,
                                 [&](const Notification&) { ++fromAll; });
  const TVXNotificationBlock countFromSender = [&](const Notification&) { ++fromSender; };  // kept as it is given
  collection->addObserverForName("com.tavrix.test", sender, nullptr, countFromSender);
  // Registers nothing and reports one error instead; its block fails the test if it is ever
  // called.
  collection->addObserverForName("com.tavrix.test", nullptr, nullptr, [&](const Notification&) { ADD_FAILURE(); });
  TVXPostNotification("com.tavrix.test", sender);
  // The second sender reaches the unfiltered observer alone, which gives 2 for fromAll and 1 for
  // fromSender.
  TVXPostNotification("com.tavrix.test", other);
  EXPECT_EQ(fromAll, 2);
  EXPECT_EQ(fromSender, 1);

  // Dropping the last reference ends the collection's registrations, so the next post must leave
  // both counters as they are.
  collection.reset();
  TVXPostNotification("com.tavrix.test", sender);
  EXPECT_EQ(fromAll, 2);
  EXPECT_EQ(fromSender, 1);
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages(),
            std::vector<std::string>{"Cannot observe events from a nil object. The provided block will not be retained "
                                     "and may affect related objects' lifespans. Name: com.tavrix.test"});
}

TEST_F(TVXNotificationCenterTest, AmongManyOtherNamesAPostArrivesOnceOnItsObserversQueueInOrder) {
  std::vector<tvx::NotificationObserverTokenRef> tokens;
  // A thousand observers of other names, each failing the test when called, show that a post
  // reaches matching names alone.
  for (int i = 0; i < 1000; ++i) {
    tokens.push_back(bus->addObserverForName("com.tavrix.other." + std::to_string(i), nullptr, nullptr,
                                             [](const Notification&) { ADD_FAILURE(); }));
  }
  std::mutex mutex;
  std::vector<std::string> order;
  std::atomic<int> onMain{0};
  std::thread::id postingThread, inPlaceThread;
  tokens.push_back(bus->addObserverForName("com.tavrix.test", nullptr, nullptr, [&](const Notification&) {
    std::lock_guard lock(mutex);
    inPlaceThread = std::this_thread::get_id();
    order.push_back("in place");
  }));
  // Adds nothing to the order list: it runs later on the main thread, and its place among the
  // direct deliveries is not fixed.
  tokens.push_back(bus->addObserverForName("com.tavrix.test", nullptr, tvx::OperationQueue::mainQueue(),
                                           [&](const Notification& note) {
                                             EXPECT_TRUE(tvx::isMainThread());
                                             EXPECT_EQ(note.object, sender);
                                             ++onMain;
                                           }));
  tokens.push_back(bus->addObserverForName("com.tavrix.test", sender, nullptr, [&](const Notification&) {
    std::lock_guard lock(mutex);
    order.push_back("for the sender");
  }));
  // Posting from a separate thread makes the posting thread differ from the main one, so the
  // in-place and main-queue deliveries can be told apart.
  std::thread([&] {
    postingThread = std::this_thread::get_id();
    TVXPostNotification("com.tavrix.test", sender);
  }).join();
  ASSERT_TRUE(runUntil([&] { return onMain.load() == 1; }));
  // A second, unwanted delivery would still be waiting on the main queue; draining it before
  // counting again brings it out.
  drainMainQueue();
  EXPECT_EQ(onMain.load(), 1);
  EXPECT_EQ(inPlaceThread, postingThread);
  // Observers without a queue are called in the order in which they were registered, and the
  // sender filter does not change that.
  EXPECT_EQ(order, (std::vector<std::string>{"in place", "for the sender"}));
  for (const auto& token : tokens) bus->removeEventObserver(token);
}

TEST_F(TVXNotificationCenterTest, SystemNotificationsAreForwardedStamped) {
  std::vector<Notification> received;
  auto token = bus->addObserverForName(tvx::kApplicationDidBecomeActiveNotification, nullptr, nullptr,
                                       [&](const Notification& n) { received.push_back(n); });
  // Posted without an object, which the bus's own post function would drop; forwarding goes
  // straight to the private centre and skips that rule.
  tvx::NotificationCenter::defaultCenter()->post(tvx::kApplicationDidBecomeActiveNotification);
  // On the forwarding list, but it keeps its own name on the bus, so this observer does not
  // receive it.
  tvx::NotificationCenter::defaultCenter()->post("com.cns.post.log", sender, Value::dictionary({{"m", "x"}}));
  tvx::NotificationCenter::defaultCenter()->post("NotForwarded", sender);
  ASSERT_EQ(received.size(), 1u);  // forwarded even without an object
  EXPECT_TRUE(received[0].userInfo["timestamp"].isNumber());
  bus->removeEventObserver(token);
}

}  // namespace

#include "platform/foundation/Device.h"
#include "platform/foundation/ResetHooks.h"

namespace {

// Kept apart from the other fixture, whose SetUp makes the shared bus before a test body could
// change the system version.
class TVXNotificationCenterOldOSTest : public tvx::testing::PlatformTest {};

TEST_F(TVXNotificationCenterOldOSTest, SceneNotificationsAreNotForwardedBeforeOS13) {
  // The version is read once, when the bus registers its forwarding, so it has to be set before
  // the bus is made.
  tvx::Device::setSystemVersionForTesting("12.4");
  // Work a test before left in flight may have made the shared bus since the fixture's reset:
  // one made from here on reads the old version.
  tvx::runResetHooks();
  auto bus = TVXNotificationCenter::sharedInstance();
  std::vector<std::string> received;
  // Listens to every name, so a forwarded scene notification would show up in the list.
  auto token = bus->addObserverForName("", nullptr, nullptr, [&](const Notification& n) { received.push_back(n.name); });
  auto center = tvx::NotificationCenter::defaultCenter();
  center->post(tvx::kSceneDidActivateNotification);
  center->post(tvx::kApplicationDidBecomeActiveNotification);
  center->post(tvx::kServiceRadioAccessTechnologyDidChangeNotification);
  // The scene post is missing, while the service radio name is there: it is registered outside the
  // version check.
  EXPECT_EQ(received, (std::vector<std::string>{tvx::kApplicationDidBecomeActiveNotification,
                                                tvx::kServiceRadioAccessTechnologyDidChangeNotification}));
  bus->removeEventObserver(token);
}

}  // namespace
