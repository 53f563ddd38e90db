// Posting one notification to 1, 10 and 100 observers through the SDK bus, against the bare
// platform notification centre underneath it; and a post to one observer while 1,000 observers
// wait for other names, against the same post with no others registered.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchGoals.h"
#include "foundation/TVXNotificationCenter.h"

namespace {

constexpr const char* kName = "com.tavrix.bench.post";

void postThroughBus(benchmark::State& state, int observers) {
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

TVX_BENCH_GOAL("notification_post_among_1000_others", 1.5);

const bool registered = [] {
  benchmark::RegisterBenchmark("notification_post_among_1000_others/framework", postAmongOthers, 1000);
  benchmark::RegisterBenchmark("notification_post_among_1000_others/baseline", postAmongOthers, 0);
  for (int observers : {1, 10, 100}) {
    const std::string group = "notification_post_" + std::to_string(observers) + "_observers";
    benchmark::RegisterBenchmark((group + "/framework").c_str(), postThroughBus, observers);
    benchmark::RegisterBenchmark((group + "/baseline").c_str(), postThroughPlatformCentre, observers);
  }
  return true;
}();

}  // namespace
