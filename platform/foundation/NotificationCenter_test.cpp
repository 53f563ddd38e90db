/*
 * Exercises registration, removal and posting on notification centres through their public
 * interface. Each test creates its own centres, so no registration leaks from one test to the
 * next. Observers without a queue run on the posting thread, which is why plain counters and
 * vectors can be checked straight after post(). Where a queue or other threads run handlers, the
 * counters are atomic and the test first waits with an empty sync() or a join. Handler lifetime is
 * watched through a weak pointer to a captured object, after the test has given up its own
 * reference.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

using NotificationCenterTest = testing::PlatformTest;

TEST_F(NotificationCenterTest, ObserversRunOnceInOrderWhereTheyAskedAmongManyOthers) {
  auto center = NotificationCenter::create();
  auto sender = std::make_shared<Object>();
  auto other = std::make_shared<Object>();
  std::vector<NotificationObserverTokenRef> tokens;
  std::atomic<int> othersCalled{0};
  // These names are not posted until "other.7" below, so a post of "n" that reached one of them
  // would show in othersCalled.
  for (int i = 0; i < 1000; ++i) {
    tokens.push_back(center->addObserver("other." + std::to_string(i), nullptr, nullptr,
                                         [&](const Notification&) { ++othersCalled; }));
  }
  std::vector<std::string> calls;
  // One post from `sender` meets all four filters: by name, any name, the wrong sender and the
  // right sender. Three of them match.
  tokens.push_back(center->addObserver("n", nullptr, nullptr, [&](const Notification&) { calls.push_back("named"); }));
  tokens.push_back(center->addObserver("", nullptr, nullptr, [&](const Notification& n) { calls.push_back("any " + n.name); }));
  tokens.push_back(center->addObserver("n", other, nullptr, [&](const Notification&) { calls.push_back("other sender"); }));
  tokens.push_back(center->addObserver("n", sender, nullptr, [&](const Notification&) { calls.push_back("this sender"); }));
  auto queue = DispatchQueue::create("observer");
  std::atomic<int> onQueue{0}, offQueue{0};
  // This handler touches only the atomics, because `calls` has no lock and belongs to the posting
  // thread.
  tokens.push_back(center->addObserver("n", nullptr, queue, [&](const Notification& n) {
    (queue->isCurrent() ? onQueue : offQueue)++;
    EXPECT_EQ(n.userInfo["k"], Value(1));
  }));

  center->post("n", sender, Value::dictionary({{"k", 1}}));
  // The any-name observer was added second and is called second: it is neither put ahead of the
  // named ones nor behind them.
  EXPECT_EQ(calls, (std::vector<std::string>{"named", "any n", "this sender"}));
  // The empty block waits behind the delivery on the queue, so the counts are final when sync()
  // returns.
  queue->sync([] {});
  EXPECT_EQ(onQueue.load(), 1);
  EXPECT_EQ(offQueue.load(), 0);
  EXPECT_EQ(othersCalled.load(), 0);

  calls.clear();
  // Posted without a sender: observer 7 takes othersCalled from 0 to 1, and of the later ones only
  // the any-name observer matches.
  center->post("other.7");
  EXPECT_EQ(othersCalled.load(), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"any other.7"}));
}

TEST_F(NotificationCenterTest, ATokenOfAnotherCentreRemovesNothingHere) {
  auto first = NotificationCenter::create();
  auto second = NotificationCenter::create();
  int firstCalls = 0, secondCalls = 0;
  auto firstToken = first->addObserver("n", nullptr, nullptr, [&](const Notification&) { ++firstCalls; });
  auto secondToken = second->addObserver("n", nullptr, nullptr, [&](const Notification&) { ++secondCalls; });
  second->removeObserver(firstToken);  // the same registration number in another centre
  second->post("n");
  first->post("n");
  // Both counts at 1 show that the foreign token ended neither its own registration nor its
  // counterpart in `second`.
  EXPECT_EQ(secondCalls, 1);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_TRUE(firstToken->isActive());
  EXPECT_TRUE(secondToken->isActive());
  // remove() finds the token's own centre by itself, so the next post leaves firstCalls at 1.
  firstToken->remove();
  first->post("n");
  EXPECT_EQ(firstCalls, 1);
  EXPECT_FALSE(firstToken->isActive());
  EXPECT_TRUE(secondToken->isActive());
}

// Four threads add and remove 200 observers each while a fifth posts. Odd threads observe "n" and
// even ones every name, so both kinds of registration that a post of "n" must consider change
// under it.
TEST_F(NotificationCenterTest, ObserversComeAndGoFromManyThreadsWhilePostsArrive) {
  auto center = NotificationCenter::create();
  std::atomic<int> delivered{0};
  std::atomic<bool> stop{false};
  auto steady = center->addObserver("n", nullptr, nullptr, [&](const Notification&) { ++delivered; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto token = center->addObserver(t % 2 ? "n" : "", nullptr, nullptr, [](const Notification&) {});
        // Alternates the two ways to end a registration. Either must have taken effect by the time
        // it returns, hence the isActive() check on the same thread.
        if (i % 2) {
          token->remove();
        } else {
          center->removeObserver(token);
        }
        EXPECT_FALSE(token->isActive());
      }
    });
  }
  std::thread poster([&] {
    // The body runs before `stop` is read, so at least one post reaches `steady` even if the
    // workers finish before this thread starts.
    do {
      center->post("n");
    } while (!stop);
  });
  // The flag is set only after the workers are joined, so posts continue for as long as
  // registrations change.
  for (auto& thread : threads) thread.join();
  stop = true;
  poster.join();
  EXPECT_GT(delivered.load(), 0);
  EXPECT_TRUE(steady->isActive());
}

TEST_F(NotificationCenterTest, APostSkipsObserversRemovedDuringItAndNotThoseAddedDuringIt) {
  auto center = NotificationCenter::create();
  std::vector<std::string> calls;
  // Declared ahead of the first handler, which captures them by reference and acts on them before
  // or after they are filled in.
  NotificationObserverTokenRef second, added;
  auto first = center->addObserver("n", nullptr, nullptr, [&](const Notification&) {
    calls.push_back("first");
    // exchange() empties `second` before the removal, so the handler's run in the next post
    // removes nothing.
    if (second) center->removeObserver(std::exchange(second, nullptr));
    // The check on `added` limits this to one registration; otherwise the second post would add
    // another.
    if (!added) added = center->addObserver("", nullptr, nullptr, [&](const Notification&) { calls.push_back("added"); });
  });
  second = center->addObserver("", nullptr, nullptr, [&](const Notification&) { calls.push_back("second"); });
  auto third = center->addObserver("n", nullptr, nullptr, [&](const Notification&) { calls.push_back("third"); });
  center->post("n");
  // "second" was removed before its turn came, and "added" joined after the post had begun, so
  // neither is called.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
  calls.clear();
  center->post("n");
  // The new observer is called last because it was added last, although it observes every name.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "added"}));
}

TEST_F(NotificationCenterTest, RemovingReleasesTheHandlerAndANameCanBeObservedAgain) {
  auto center = NotificationCenter::create();
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> weak = captured;
  auto token = center->addObserver("n", nullptr, nullptr, [captured](const Notification&) { ++*captured; });
  // From here the handler's copy is the sole owner, so `weak` tells whether the handler still
  // exists.
  captured.reset();
  center->post("n");
  EXPECT_EQ(*weak.lock(), 1);
  token->remove();
  // The handler goes at removal, not with the token: `token` is still held here.
  EXPECT_TRUE(weak.expired());
  token->remove();  // twice is harmless
  int calls = 0;
  auto again = center->addObserver("n", nullptr, nullptr, [&](const Notification&) { ++calls; });
  center->post("n");
  EXPECT_EQ(calls, 1);
}

// Names whose observers all left are kept for a while and then dropped together: observers of
// other names, and names observed again, are untouched by either.
TEST_F(NotificationCenterTest, NamesThatComeAndGoLeaveOtherObserversAndComeBackWorking) {
  auto center = NotificationCenter::create();
  int kept = 0;
  int again = 0;
  auto keep = center->addObserver("kept", nullptr, nullptr, [&](const Notification&) { ++kept; });
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 400; ++i) {
      // Rounds 0 and 2 go through 400 different names, n0 to n399. Round 1 cycles through n0 to
      // n6, so the same few names empty and return about 57 times each.
      const std::string name = "n" + std::to_string(round == 1 ? i % 7 : i);
      center->addObserver(name, nullptr, nullptr, [](const Notification&) {})->remove();
    }
    // "n3" has just lost its observer in the loop above, whichever the round, so this registers a
    // name that had been emptied.
    auto back = center->addObserver("n3", nullptr, nullptr, [&](const Notification&) { ++again; });
    center->post("kept");
    center->post("n3");
    center->post("n399");  // observed by nobody now
    back->remove();
  }
  EXPECT_EQ(kept, 3);
  EXPECT_EQ(again, 3);
}

// Observers removed from the middle of a long list, in any order and from both lists a post
// merges, leave the others called once each in the order they were added.
TEST_F(NotificationCenterTest, RemovalsFromLongListsKeepTheOthersInOrder) {
  auto center = NotificationCenter::create();
  std::vector<int> calls;
  std::vector<NotificationObserverTokenRef> tokens;
  for (int i = 0; i < 40; ++i) {
    // Numbers 0, 5, 10 up to 35 observe every name and the rest observe "n", so calling 0 to 39 in
    // order needs the two groups interleaved.
    tokens.push_back(center->addObserver(i % 5 == 0 ? "" : "n", nullptr, nullptr, [&calls, i](const Notification&) { calls.push_back(i); }));
  }
  std::vector<int> expected;
  for (int i = 0; i < 40; ++i) expected.push_back(i);
  // Keeps `expected` in step with the centre. std::erase removes by value, and as the numbers are
  // unique exactly one goes.
  auto removeAt = [&](int i) {
    tokens[i]->remove();
    std::erase(expected, i);
  };
  for (int round = 0; round < 4; ++round) {
    // Round 0 ends 39, 36 down to 0, round 1 ends 38 down to 2, and round 2 ends 37 down to 1.
    // Round 3 meets only removed tokens, so its post must call nobody.
    for (int i = 39 - round; i >= 0; i -= 3) {
      if (tokens[i]->isActive()) removeAt(i);
    }
    calls.clear();
    center->post("n");
    EXPECT_EQ(calls, expected) << "round " << round;
  }
  for (int i : std::vector<int>(expected)) removeAt(i);
  // Both groups are empty by now; a new observer must be called, and alone.
  tokens.push_back(center->addObserver("n", nullptr, nullptr, [&calls](const Notification&) { calls.push_back(99); }));
  calls.clear();
  center->post("n");
  EXPECT_EQ(calls, std::vector<int>{99});
}

// Many tokens removed at once, of two centres mixed with tokens that are empty, already
// removed or absent: each registration ends in its own centre and its handler goes with it.
TEST_F(NotificationCenterTest, RemovingManyAtOnceEndsEachInItsOwnCentre) {
  auto first = NotificationCenter::create();
  auto second = NotificationCenter::create();
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> weak = captured;
  int calls = 0;
  // Each call makes a new handler with its own reference in `held`, so `weak` expires only once
  // all of these handlers are gone.
  auto count = [&calls, &captured] { return [&calls, held = captured](const Notification&) { ++calls; }; };
  // Adds 100 where the others add 1, so a total of exactly 100 means this observer ran once and no
  // other ran.
  auto kept = first->addObserver("n", nullptr, nullptr, [&](const Notification&) { calls += 100; });
  auto removedBefore = first->addObserver("n", nullptr, nullptr, count());
  removedBefore->remove();
  std::vector<NotificationObserverTokenRef> tokens = {
      first->addObserver("n", nullptr, nullptr, count()),  second->addObserver("n", nullptr, nullptr, count()),
      nullptr,                                            first->addObserver("", nullptr, nullptr, count()),
      first->addObserver("n", nullptr, nullptr, nullptr), removedBefore,
      second->addObserver("", nullptr, nullptr, count()),   first->addObserver("m", nullptr, nullptr, count()),
  };
  // `count` holds `captured` by reference only, which leaves the handlers as the sole owners.
  captured.reset();
  NotificationCenter::removeObservers(tokens);
  first->post("n");
  second->post("n");
  first->post("m");
  EXPECT_EQ(calls, 100);
  EXPECT_TRUE(kept->isActive());
  // The null check is for the empty entry in the list.
  for (const auto& token : tokens) EXPECT_FALSE(token && token->isActive());
  EXPECT_TRUE(weak.expired());
  NotificationCenter::removeObservers(tokens);  // again is harmless
}

// A call on its way keeps the handler alive past the removal: an observer that removes itself
// while it runs, and one removed while its delivery waits on its queue (it is then not called).
TEST_F(NotificationCenterTest, ACallOnItsWayKeepsTheHandlerUntilItEnds) {
  auto center = NotificationCenter::create();
  auto captured = std::make_shared<std::string>("alive");
  std::weak_ptr<std::string> weak = captured;
  NotificationObserverTokenRef self;
  std::string seen;
  // `self` is captured by reference because it is assigned only after addObserver returns.
  self = center->addObserver("n", nullptr, nullptr, [&, captured](const Notification&) {
    center->removeObserver(self);
    seen = *captured;  // still here: the post holds the handler
  });
  captured.reset();
  center->post("n");
  EXPECT_EQ(seen, "alive");
  // The post held the last claim on the handler, so the capture is gone once post() returns,
  // though `self` still holds the token.
  EXPECT_TRUE(weak.expired());

  auto queue = DispatchQueue::create("observer");
  std::promise<void> gate;
  // Blocks the queue until the gate opens, so the delivery posted below has to wait behind it.
  // share() makes the captured future copyable.
  queue->async([opened = gate.get_future().share()] { opened.wait(); });
  auto queuedCapture = std::make_shared<int>(0);
  std::weak_ptr<int> queuedWeak = queuedCapture;
  std::atomic<int> queuedCalls{0};
  auto queued = center->addObserver("n", nullptr, queue, [&, queuedCapture](const Notification&) { ++queuedCalls; });
  queuedCapture.reset();
  center->post("n");
  queued->remove();
  EXPECT_FALSE(queuedWeak.expired());  // the waiting delivery holds it
  // Opened only after the removal; opened earlier, the delivery could run first and be counted.
  gate.set_value();
  // Waits until the delivery has had its turn. It skips the removed observer and lets go of the
  // handler, which frees the capture.
  queue->sync([] {});
  EXPECT_EQ(queuedCalls.load(), 0);
  EXPECT_TRUE(queuedWeak.expired());
}

// A centre that ends with observers still registered releases their handlers; their tokens
// stay safe to use.
TEST_F(NotificationCenterTest, ACentreThatEndsReleasesTheHandlersStillRegistered) {
  auto center = NotificationCenter::create();
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> weak = captured;
  auto named = center->addObserver("n", nullptr, nullptr, [captured](const Notification&) {});
  auto every = center->addObserver("", nullptr, nullptr, [captured](const Notification&) {});
  captured.reset();
  // The tokens refer to their centre weakly, so this ends it while both are still registered.
  center.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(named->isActive());
  named->remove();
  every->remove();
}

}  // namespace
}  // namespace tvx
