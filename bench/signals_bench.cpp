// Collecting every request signal through the registry against calling the same sources'
// blocks directly, one after another on the main thread, and merging their signals into one
// JSON-safe dictionary: the work any collection must do. The difference is the registry's
// queue hops, its group and write queue, and its operation queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "bench/BenchGoals.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/RunLoop.h"
#include "signals/TVXSignalSourceKeys.h"
#include "signals/TVXSignals.h"

namespace {

TVX_BENCH_GOAL("SignalCollection/real_time", 3.0);

// The shared registry, its sources warmed by one collection (the device gathers its facts
// once, in the background).
std::shared_ptr<TVXSignals> warmRegistry() {
  auto signals = TVXSignals::sharedInstance();
  std::atomic<bool> done = false;
  signals->createSignalDictionaryWithSignalSources({}, [&](tvx::Dictionary) {
    done = true;
    tvx::RunLoop::main().wakeUp();
  });
  tvx::RunLoop::main().runUntil([&] { return done.load(); }, 30);
  return signals;
}

tvx::Dictionary collectDirectly(const TVXSignalSourceMap& sources) {
  std::vector<TVXSignalRef> signals;
  std::mutex mutex;
  size_t asked = 0;
  std::atomic<size_t> answered = 0;
  for (const auto& [key, object] : sources) {
    auto source = std::dynamic_pointer_cast<TVXSignalSource>(object);
    if (!source) continue;
    if (source->respondsToSelector(kTVXSignalUpdateQueueSelector)) {
      tvx::DispatchQueueRef queue;
      TVXSignalCreationBlock block;
      source->getSignalUpdateQueueSignalCreationBlock(queue, block);
      if (!block) continue;
      if (auto signal = block()) signals.push_back(std::move(signal));
    } else if (source->respondsToSelector(kTVXAsynchronousSignalSelector)) {
      TVXAsynchronousSignalCreationBlock block;
      source->getAsynchronousSignalCreationBlock(block);
      if (!block) continue;
      ++asked;
      block([&](TVXSignalRef signal) {
        {
          std::lock_guard lock(mutex);
          if (signal) signals.push_back(std::move(signal));
        }
        answered++;
        tvx::RunLoop::main().wakeUp();
      });
    }
  }
  tvx::RunLoop::main().runUntil([&] { return answered.load() == asked; }, 30);
  std::lock_guard lock(mutex);
  signals.push_back(std::make_shared<TVXStaticSignal>(
      tvx::Dictionary{{TVXParameterSignalGenerationTimestamp, TVXTimeIntervalSinceBoot()}}));
  return TVXSignals::dictionaryWithSignals(signals);
}

void SignalCollectionFramework(benchmark::State& state) {
  auto signals = warmRegistry();
  size_t entries = 0;
  for (auto _ : state) {
    std::atomic<bool> done = false;
    signals->createSignalDictionaryWithSignalSources({}, [&](tvx::Dictionary d) {
      entries = d.size();
      done = true;
      tvx::RunLoop::main().wakeUp();
    });
    tvx::RunLoop::main().runUntil([&] { return done.load(); }, 30);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SignalCollectionFramework)->Name("SignalCollection/framework")->UseRealTime();

void SignalCollectionBaseline(benchmark::State& state) {
  auto sources = warmRegistry()->signalSources();
  size_t entries = 0;
  for (auto _ : state) {
    tvx::Dictionary d = collectDirectly(sources);
    entries = d.size();
    benchmark::DoNotOptimize(d);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SignalCollectionBaseline)->Name("SignalCollection/baseline")->UseRealTime();

}  // namespace
