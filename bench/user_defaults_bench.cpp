// User defaults on a suite of 11 keys. "user_defaults_set": one set on the caller's thread
// against the work that a set cannot avoid there (the value stored in a locked dictionary and
// the did-change notification posted); p50 and p99 are one set's latency in nanoseconds (the
// goal: within 5 µs). "user_defaults_synchronize": a set made durable with synchronize()
// against the bare atomic rewrite of the same file (write a temporary file, fsync, rename).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchGoals.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr int kKeys = 11;

std::string key(int i) { return "IABTCF_bench_key_" + std::to_string(i); }

tvx::Dictionary elevenKeys() {
  tvx::Dictionary values;
  for (int i = 0; i < kKeys; ++i) values.insert_or_assign(key(i), tvx::Value("value number " + std::to_string(i)));
  return values;
}

// Times each iteration's body and reports the p50 and p99 latencies in nanoseconds.
class Latencies {
 public:
  void start() { begin_ = std::chrono::steady_clock::now(); }
  void stop() {
    samples_.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin_).count());
  }
  void report(benchmark::State& state) {
    if (samples_.empty()) return;
    std::sort(samples_.begin(), samples_.end());
    state.counters["p50"] = samples_[samples_.size() / 2];
    state.counters["p99"] = samples_[std::min(samples_.size() - 1, samples_.size() * 99 / 100)];
  }

 private:
  std::chrono::steady_clock::time_point begin_;
  std::vector<double> samples_;
};

// Each post gave every main-queue observer of the notification a block: run them after the
// timed loop, so that no later benchmark's main thread inherits the backlog.
void drainMainQueue() { tvx::RunLoop::main().drain(); }

void defaultsSet(benchmark::State& state) {
  auto suite = tvx::UserDefaults::create("bench.set");
  for (const auto& [k, v] : elevenKeys()) suite->setObject(v, k);
  suite->synchronize();
  Latencies latencies;
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    const std::string name = key(static_cast<int>(i % kKeys));
    latencies.start();
    suite->setInteger(i, name);
    latencies.stop();
  }
  suite->synchronize();
  latencies.report(state);
  drainMainQueue();
}

void lockedStoreAndPost(benchmark::State& state) {
  std::mutex mutex;
  tvx::Dictionary values = elevenKeys();
  auto center = tvx::NotificationCenter::defaultCenter();
  auto sender = std::make_shared<tvx::Object>();
  Latencies latencies;
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    std::string name = key(static_cast<int>(i % kKeys));
    latencies.start();
    {
      std::lock_guard lock(mutex);
      values.insert_or_assign(std::move(name), tvx::Value(static_cast<long long>(i)));
    }
    center->post(tvx::kUserDefaultsDidChangeNotification, sender);
    latencies.stop();
  }
  benchmark::DoNotOptimize(values);
  latencies.report(state);
  drainMainQueue();
}

void defaultsSetAndSynchronize(benchmark::State& state) {
  auto suite = tvx::UserDefaults::create("bench.sync");
  for (const auto& [k, v] : elevenKeys()) suite->setObject(v, k);
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    suite->setInteger(i, key(static_cast<int>(i % kKeys)));
    if (!suite->synchronize()) state.SkipWithError("write failed");
  }
  drainMainQueue();
}

void bareAtomicRewrite(benchmark::State& state) {
  tvx::Dictionary values = elevenKeys();
  const std::string path = tvx::Sandbox::preferencesPath() + "/bench.bare.json";
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    values.insert_or_assign(key(static_cast<int>(i % kKeys)), tvx::Value(static_cast<long long>(i)));
    const std::string text = *tvx::writeJSON(tvx::Value(values));
    std::string temporary = tvx::Sandbox::preferencesPath() + "/.bench.bare.json.XXXXXX";
    int fd = ::mkstemp(temporary.data());
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) state.SkipWithError("write failed");
  }
}

BENCHMARK(defaultsSet)->Name("user_defaults_set/framework");
BENCHMARK(lockedStoreAndPost)->Name("user_defaults_set/baseline");
BENCHMARK(defaultsSetAndSynchronize)->Name("user_defaults_synchronize/framework");
BENCHMARK(bareAtomicRewrite)->Name("user_defaults_synchronize/baseline");

// A set costs little more than the in-memory work on the caller's thread (5 µs at most, see
// the p50 and p99 counters); a durable write the bare rewrite of the file.
TVX_BENCH_GOAL("user_defaults_set", 3.0);
TVX_BENCH_GOAL("user_defaults_set.p99", 3.0);
TVX_BENCH_GOAL("user_defaults_synchronize", 1.5);

}  // namespace
