// The request interaction signal ("ms=" and its packed payload, made on the main thread) against
// its bare packing step: the same payload bytes packed by the module's packer alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchGoals.h"
#include "interaction_signals/InteractionSignals.h"
#include "interaction_signals/SignalPacker.h"
#include "platform/uikit/Application.h"
#include "testing/SignalPayloadDecoder.h"

namespace {

TVX_BENCH_GOAL("RequestSignal", 2.0);

void startModule() {
  tvx::Application::sharedApplication()->finishLaunchingForTesting();
  tvx_gig("zeph-sdk-i-v11.8.0");
}

void RequestSignalFramework(benchmark::State& state) {
  startModule();
  std::string out;
  for (auto _ : state) {
    out.clear();
    tvx_gmrs(&out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out.rfind("ms=", 0) != 0 || out == "ms=5") state.SkipWithError("no request signal");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RequestSignalFramework)->Name("RequestSignal/framework");

void RequestSignalBaseline(benchmark::State& state) {
  startModule();
  // The payload of a real request signal, packed again and again.
  std::string signal;
  tvx_gmrs(&signal);
  auto payload = tvx::testing::unpackSignalText(signal.substr(3));
  if (!payload || payload->empty()) {
    state.SkipWithError("the request signal did not unpack");
    return;
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    ggi_ged(payload->data(), payload->size(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RequestSignalBaseline)->Name("RequestSignal/baseline");

}  // namespace
