// Posting one notification to 1, 10 and 100 observers through the SDK bus, against the bare
// platform notification centre underneath it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

const bool registered = [] {
  for (int observers : {1, 10, 100}) {
    const std::string group = "notification_post_" + std::to_string(observers) + "_observers";
    benchmark::RegisterBenchmark((group + "/framework").c_str(), postThroughBus, observers);
    benchmark::RegisterBenchmark((group + "/baseline").c_str(), postThroughPlatformCentre, observers);
  }
  return true;
}();

}  // namespace
