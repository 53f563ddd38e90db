// Collecting the bidding signals of a request from four adapters through their signal sources
// (request parameters from the registry, each adapter called under its time-out on a global
// queue, the entries written into "rtb") against the adapters' own calls: each adapter called
// on a global queue with ready parameters, the answers awaited and put into "rtb" as they come.
// The difference is the sources' time-out operations, their entries and the shared queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXRequest.h"
#include "bench/BenchGoals.h"
#include "core/TVXTargeting.h"
#include "mediation/TVXRTBAdapterManager.h"
#include "mediation/TVXRTBAdapterSignalSource.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "testing/TVXFakeBiddingAdapter.h"

namespace {

// Per adapter the sources add the registry's credential lookup, a time-out operation (its timer
// armed on the platform clock) and the hop of its completion to the bare call's one hop.
TVX_BENCH_GOAL("BiddingSignals/real_time", 4.0);

constexpr int kAdapters = 4;

std::vector<std::string> adapterNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kAdapters; ++i) {
    std::string name = "BenchBidder" + std::to_string(i);
    tvx::testing::registerFakeBiddingAdapter(name, {tvx::testing::FakeBiddingAdapterClass::Signals::Answer, "signals-" + name});
    names.push_back(name);
  }
  TVXRTBAdapterManager::sharedInstance();  // built once, as at the first request
  return names;
}

std::shared_ptr<TVXTargeting> benchTargeting() {
  auto request = TVXRequest::request();
  request->setAdTypes(std::vector<std::string>{"banner"});
  return TVXTargeting::createWithRequest(request, std::string("/bench/unit"));
}

void BiddingSignalsFramework(benchmark::State& state) {
  auto names = adapterNames();
  auto targeting = benchTargeting();
  size_t entries = 0;
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<TVXSignalRef> signals;
    std::atomic<int> answered = 0;
    for (const auto& name : names) {
      auto source = TVXSignalSourceForRTBAdapterObject(tvx::ClassRegistry::shared().create(name), name, targeting, true);
      TVXAsynchronousSignalCreationBlock block;
      source->getAsynchronousSignalCreationBlock(block);
      block([&](TVXSignalRef signal) {
        {
          std::lock_guard lock(mutex);
          signals.push_back(std::move(signal));
        }
        answered++;
        tvx::RunLoop::main().wakeUp();
      });
    }
    tvx::RunLoop::main().runUntil([&] { return answered.load() == kAdapters; }, 30);
    tvx::Dictionary parameters;
    for (const auto& signal : signals) {
      if (signal) signal->addSignalEntriesToMutableDictionary(parameters);
    }
    entries = parameters["rtb"].arrayValue().size();
    benchmark::DoNotOptimize(parameters);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BiddingSignalsFramework)->Name("BiddingSignals/framework")->UseRealTime();

void BiddingSignalsBaseline(benchmark::State& state) {
  auto names = adapterNames();
  auto parameters = TVXRTBRequestParametersWithTargeting(benchTargeting(), names[0]);
  size_t entries = 0;
  for (auto _ : state) {
    std::mutex mutex;
    tvx::Array rtb;
    std::atomic<int> answered = 0;
    for (const auto& name : names) {
      auto adapter = tvx::ClassRegistry::shared().createAs<TVXRTBAdapter>(name);
      tvx::DispatchQueue::global()->async([&, adapter, name] {
        adapter->collectSignalsForRequestParameters(parameters, [&, name](std::optional<std::string> signals, tvx::ErrorRef) {
          {
            std::lock_guard lock(mutex);
            rtb.push_back(tvx::Value(tvx::Dictionary{{"name", tvx::Value(name)}, {"signals", tvx::Value(signals.value_or(""))}}));
          }
          answered++;
          tvx::RunLoop::main().wakeUp();
        });
      });
    }
    tvx::RunLoop::main().runUntil([&] { return answered.load() == kAdapters; }, 30);
    tvx::Dictionary out{{"rtb", tvx::Value(rtb)}};
    entries = rtb.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BiddingSignalsBaseline)->Name("BiddingSignals/baseline")->UseRealTime();

}  // namespace
