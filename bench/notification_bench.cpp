// Posting one notification to 1, 10 and 100 observers through the SDK bus, against the bare
// platform notification centre underneath it; and a post to one observer while 1,000 observers
// wait for other names, against the same post with no others registered. And, without a goal,
// what an ad's observers cost to make and drop: 90 of 30 names while other ads observe the same.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "bench/BenchGoals.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"

namespace {

constexpr const char* kName = "com.tavrix.bench.post";

// The SDK's process always has other threads: with none, the C++ library counts references
// without atomic operations and the figures flatter reference-counted paths.
void withOtherThreads() {
  static const bool started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)started;
}

void postThroughBus(benchmark::State& state, int observers) {
  withOtherThreads();
  auto bus = TVXNotificationCenter::sharedInstance();
  auto sender = std::make_shared<tvx::Object>();
  int64_t received = 0;
  std::vector<tvx::NotificationObserverTokenRef> tokens;
  for (int i = 0; i < observers; ++i) {
    tokens.push_back(bus->addObserverForName(kName, nullptr, nullptr, [&](const tvx::Notification&) { ++received; }));
  }
  for (auto _ : state) TVXPostNotification(kName, sender);
  for (const auto& token : tokens) bus->removeEventObserver(token);
  if (received != state.iterations() * observers) state.SkipWithError("lost deliveries");
  state.SetItemsProcessed(state.iterations());
}

void postThroughPlatformCentre(benchmark::State& state, int observers) {
  withOtherThreads();
  auto center = tvx::NotificationCenter::create();
  auto sender = std::make_shared<tvx::Object>();
  int64_t received = 0;
  std::vector<tvx::NotificationObserverTokenRef> tokens;
  for (int i = 0; i < observers; ++i) {
    tokens.push_back(center->addObserver(kName, nullptr, nullptr, [&](const tvx::Notification&) { ++received; }));
  }
  for (auto _ : state) center->post(kName, sender, tvx::Value::dictionary());
  if (received != state.iterations() * observers) state.SkipWithError("lost deliveries");
  state.SetItemsProcessed(state.iterations());
}

// One observer of kName, and `others` observers of other names in the same centre.
void postAmongOthers(benchmark::State& state, int others) {
  withOtherThreads();
  auto center = tvx::NotificationCenter::create();
  auto sender = std::make_shared<tvx::Object>();
  int64_t received = 0, misdelivered = 0;
  std::vector<tvx::NotificationObserverTokenRef> tokens;
  for (int i = 0; i < others; ++i) {
    tokens.push_back(center->addObserver("com.tavrix.bench.other." + std::to_string(i), nullptr, nullptr,
                                         [&](const tvx::Notification&) { ++misdelivered; }));
  }
  tokens.push_back(center->addObserver(kName, nullptr, nullptr, [&](const tvx::Notification&) { ++received; }));
  const std::string name = kName;
  for (auto _ : state) center->post(name, sender);
  if (received != state.iterations() || misdelivered != 0) state.SkipWithError("wrong deliveries");
  state.SetItemsProcessed(state.iterations());
}

// An ad's observers: 90 on a collection (30 names, three senders each), dropped with it, while
// `others` collections of earlier ads observe the same names.
void observeAndDrop(benchmark::State& state, int others) {
  withOtherThreads();
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) names.push_back("com.tavrix.bench.ad." + std::to_string(i));
  auto senders = std::vector<tvx::ObjectRef>{std::make_shared<tvx::Object>(), std::make_shared<tvx::Object>(),
                                             TVXObserverCollection::allObjects()};
  auto weakOwner = std::weak_ptr<tvx::Object>(senders[0]);
  auto fill = [&](TVXObserverCollection& collection) {
    for (const auto& name : names) {
      for (const auto& sender : senders) {
        collection.addObserverForName(name, sender, nullptr, [weakOwner](const tvx::Notification&) {
          if (auto owner = weakOwner.lock()) benchmark::DoNotOptimize(owner.get());
        });
      }
    }
  };
  std::vector<std::shared_ptr<TVXObserverCollection>> earlier;
  for (int i = 0; i < others; ++i) {
    earlier.push_back(std::make_shared<TVXObserverCollection>());
    fill(*earlier.back());
  }
  for (auto _ : state) {
    auto collection = std::make_shared<TVXObserverCollection>();
    fill(*collection);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size() * senders.size()));
}

TVX_BENCH_GOAL("notification_post_among_1000_others", 1.5);

const bool registered = [] {
  benchmark::RegisterBenchmark("notification_post_among_1000_others/framework", postAmongOthers, 1000);
  benchmark::RegisterBenchmark("notification_post_among_1000_others/baseline", postAmongOthers, 0);
  benchmark::RegisterBenchmark("notification_observe_90_and_drop", observeAndDrop, 0);
  benchmark::RegisterBenchmark("notification_observe_90_and_drop_beside_20_ads", observeAndDrop, 20);
  for (int observers : {1, 10, 100}) {
    const std::string group = "notification_post_" + std::to_string(observers) + "_observers";
    benchmark::RegisterBenchmark((group + "/framework").c_str(), postThroughBus, observers);
    benchmark::RegisterBenchmark((group + "/baseline").c_str(), postThroughPlatformCentre, observers);
  }
  return true;
}();

}  // namespace
