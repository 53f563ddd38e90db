// A typed settings read (boolean, integer and double keys in turn) through the shared settings
// store, from the main thread and from 8 other threads at once, against a plain hash-map lookup of the same
// keys with the same conversion. "per_read" is the time of one read.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <unordered_map>

#include "platform/foundation/Value.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsValueConversion.h"

namespace {

constexpr std::array<const char*, 6> kKeys = {
    TVXSettingsKeyDeeplinkPlusEnabled,      TVXSettingsKeyJavaScriptTimeoutInterval,
    TVXSettingsKeyForceLoadInWebViewDelay,  TVXSettingsKeyEventLoggerBatchRequestEvents,
    TVXSettingsKeyDefaultRefreshInterval,   TVXSettingsKeyVisibilityMonitorSamplingInterval,
};

const std::unordered_map<std::string, tvx::Value>& plainMap() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string, tvx::Value>();
    for (auto& [key, value] : TVXSettingsDefaults()) m->emplace(key, value);
    return m;
  }();
  return *map;
}

// Seconds per read, shown in nanoseconds by the reporter's unit prefix.
void countReads(benchmark::State& state) {
  state.counters["per_read"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void settingsRead(benchmark::State& state) {
  auto settings = TVXSettings::sharedInstance();
  size_t i = 0;
  for (auto _ : state) {
    const char* key = kKeys[i++ % kKeys.size()];
    switch (i % 3) {
      case 0: benchmark::DoNotOptimize(settings->boolForKey(key)); break;
      case 1: benchmark::DoNotOptimize(settings->integerForKey(key)); break;
      default: benchmark::DoNotOptimize(settings->doubleForKey(key)); break;
    }
  }
  countReads(state);
}

void plainRead(benchmark::State& state) {
  const auto& map = plainMap();
  size_t i = 0;
  for (auto _ : state) {
    const char* key = kKeys[i++ % kKeys.size()];
    const tvx::Value& value = map.find(key)->second;
    switch (i % 3) {
      case 0: benchmark::DoNotOptimize(tvx::settingsBoolValue(value)); break;
      case 1: benchmark::DoNotOptimize(tvx::settingsLongLongValue(value)); break;
      default: benchmark::DoNotOptimize(tvx::settingsDoubleValue(value)); break;
    }
  }
  countReads(state);
}

BENCHMARK(settingsRead)->Name("settings_read/framework");
BENCHMARK(plainRead)->Name("settings_read/baseline");
BENCHMARK(settingsRead)->Name("settings_read_8_threads/framework")->Threads(8)->UseRealTime();
BENCHMARK(plainRead)->Name("settings_read_8_threads/baseline")->Threads(8)->UseRealTime();

}  // namespace
