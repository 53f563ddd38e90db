/*
 * Checks observers, their controller and the deallocation handlers, using call counts and weak
 * references to show when something fires or ends. Observer blocks are checked straight after the
 * change, since they run inside the notification. Deallocation blocks are waited for with
 * runUntil, as they may run after the release has returned.
 */
#include "foundation/TVXKeyValueObserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/TVXDeallocationMonitor.h"
#include "testing/PlatformTest.h"

namespace {

// Notifies on each set without comparing with the old value, so setting 0.5 twice counts as two
// changes.
class Observed : public tvx::Object {
 public:
  void setProgress(double p) {
    progress = p;
    didChangeValueForKey("progress");
  }
  double progress = 0;
};

class TVXKeyValueObserverTest : public tvx::testing::PlatformTest {};

TEST_F(TVXKeyValueObserverTest, ObserverCallsItsBlockUntilCancelledAndKeepsTheObjectAlive) {
  auto object = std::make_shared<Observed>();
  std::weak_ptr<Observed> weakObject = object;
  int calls = 0;
  std::weak_ptr<TVXKeyValueObserver> weakObserver;
  {
    // The only outside reference ends with this scope; from then on the observer lives by its
    // reference to itself.
    auto observer = TVXKeyValueObserver::create(object, "progress", [&] { ++calls; });
    weakObserver = observer;
  }
  object->setProgress(0.5);
  object->didChangeValueForKey("other");
  object->setProgress(0.5);  // every change notification counts, equal values too
  EXPECT_EQ(calls, 2);

  object.reset();
  ASSERT_FALSE(weakObject.expired());  // the uncancelled observer holds it
  // A strong reference is needed here: the first cancel ends the self-reference, and the second
  // call must still have an observer to act on.
  auto observer = weakObserver.lock();
  ASSERT_TRUE(observer);
  observer->invalidateAndCancel();
  observer->invalidateAndCancel();  // a second cancel does nothing
  // The lock succeeds because a cancelled observer still holds its object; both end only when the
  // observer is released below.
  weakObject.lock()->setProgress(1);
  EXPECT_EQ(calls, 2);
  observer.reset();
  EXPECT_TRUE(weakObserver.expired());
  EXPECT_TRUE(weakObject.expired());
}

TEST_F(TVXKeyValueObserverTest, ReleasingTheControllerStopsObservation) {
  auto object = std::make_shared<Observed>();
  int calls = 0;
  auto controller = std::make_shared<TVXKeyValueObserverController>(object, "progress", [&] { ++calls; });
  object->setProgress(1);
  controller.reset();
  object->setProgress(2);
  EXPECT_EQ(calls, 1);
}

TEST_F(TVXKeyValueObserverTest, DeallocationBlocksRunOnceInOrderWhenTheObjectEnds) {
  std::mutex mutex;
  std::vector<int> order;
  auto record = [&](int i) {
    // i is copied because the parameter is gone by the time the block runs. The mutex covers
    // blocks that run on another thread than the test's.
    return [&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
    };
  };
  auto object = std::make_shared<tvx::Object>();
  TVXAttachCompletionHandlerForObjectDeallocation(object, record(1));
  TVXAttachCompletionHandlerForObjectDeallocation(object, record(2));
  // An empty handler must add nothing: the wait below still expects two entries.
  TVXAttachCompletionHandlerForObjectDeallocation(object, nullptr);
  ASSERT_TRUE(TVXDeallocationMonitor::monitorForObject(object));
  object.reset();
  auto snapshot = [&] {
    std::lock_guard lock(mutex);
    return order;
  };
  ASSERT_TRUE(runUntil([&] { return snapshot().size() == 2; }));
  EXPECT_EQ(snapshot(), (std::vector<int>{1, 2}));

  // A nil object runs the block before the call returns.
  bool ran = false;
  TVXAttachCompletionHandlerForObjectDeallocation(nullptr, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

// Eight threads attach 50 handlers each to one object, so 400 blocks must run, and none before the
// object is released.
TEST_F(TVXKeyValueObserverTest, ConcurrentAttachersShareOneMonitor) {
  auto object = std::make_shared<tvx::Object>();
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 50; ++j) TVXAttachCompletionHandlerForObjectDeallocation(object, [&] { ++ran; });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ran, 0);  // no monitor was replaced (and ended) early
  object.reset();
  ASSERT_TRUE(runUntil([&] { return ran == 400; }));
}

}  // namespace

#include "platform/foundation/UserDefaults.h"

namespace {

TEST_F(TVXKeyValueObserverTest, ObservesUserDefaultsKeysAcrossInstances) {
  int calls = 0;
  auto controller =
      std::make_shared<TVXKeyValueObserverController>(tvx::UserDefaults::standard(), "IABTCF_gdprApplies", [&] { ++calls; });
  // The change is made through another instance than the observed one and must still be reported;
  // the different key in the next line must not be.
  tvx::UserDefaults::create("")->setInteger(1, "IABTCF_gdprApplies");
  tvx::UserDefaults::standard()->setObject("x", "other_key");
  EXPECT_EQ(calls, 1);
  controller.reset();
  tvx::UserDefaults::standard()->removeObjectForKey("IABTCF_gdprApplies");
  EXPECT_EQ(calls, 1);
}

}  // namespace
