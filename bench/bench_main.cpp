// Entry of the benchmark binary. The calling thread is the main thread and the sandbox is a new
// temporary folder, for every benchmark. Besides the usual report it prints a summary of the
// framework/baseline ratios beside their goals (bench/BenchGoals.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/BenchGoals.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"

namespace {

std::map<std::string, double>& goals() {
  static std::map<std::string, double> table;
  return table;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.benchmark_name();
      times_[name] = run.GetAdjustedRealTime();
      for (const char* counter : {"p50", "p99"}) {
        auto found = run.counters.find(counter);
        if (found != run.counters.end()) counters_[name + "#" + counter] = found->second.value;
      }
    }
  }

  // Prints one line per framework/baseline pair and per latency counter, with its goal.
  void printRatios() const {
    std::printf("\nsummary (framework / baseline; a goal is a ratio at most):\n");
    for (const auto& [name, time] : times_) {
      std::string group, baselineName;
      if (!split(name, &group, &baselineName)) continue;
      auto baseline = times_.find(baselineName);
      if (baseline != times_.end() && baseline->second > 0) printLine(group, time / baseline->second);
      for (const char* counter : {"p50", "p99"}) {
        auto mine = counters_.find(name + "#" + counter);
        auto theirs = counters_.find(baselineName + "#" + counter);
        if (mine == counters_.end() || theirs == counters_.end() || theirs->second <= 0) continue;
        printLine(group + "." + counter, mine->second / theirs->second);
      }
    }
  }

 private:
  // "<group>/framework<suffix>" -> group "<group><suffix>" and the baseline's full name.
  static bool split(const std::string& name, std::string* group, std::string* baseline) {
    const std::string marker = "/framework";
    size_t at = name.find(marker);
    if (at == std::string::npos || at == 0) return false;
    std::string suffix = name.substr(at + marker.size());
    *group = name.substr(0, at) + suffix;
    *baseline = name.substr(0, at) + "/baseline" + suffix;
    return true;
  }

  static void printLine(const std::string& group, double ratio) {
    auto goal = goals().find(group);
    if (goal == goals().end()) {
      std::printf("ratio %s: %.2f\n", group.c_str(), ratio);
    } else {
      std::printf("ratio %s: %.2f (goal <= %.2f: %s)\n", group.c_str(), ratio, goal->second,
                  ratio <= goal->second ? "met" : "missed");
    }
  }

  std::map<std::string, double> times_;
  std::map<std::string, double> counters_;
};

}  // namespace

namespace tvx::bench {

bool registerGoal(const std::string& group, double maxRatio) {
  goals()[group] = maxRatio;
  return true;
}

}  // namespace tvx::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Single-threaded benchmarks, and thread 0 of threaded ones, run on this thread.
  tvx::RunLoop::designateMainThread();
  char sandbox[] = "/tmp/tvx-bench-XXXXXX";
  const bool madeSandbox = mkdtemp(sandbox) != nullptr;
  if (madeSandbox) tvx::Sandbox::setRoot(sandbox);
  // A host app's Info dictionary: the framework starts at launch and stops without an app ID.
  tvx::Bundle::setMainInfoDictionaryForTesting({{"CFBundleIdentifier", "com.tavrix.bench"},
                                                {"CFBundleShortVersionString", "1.0"},
                                                {"TVXApplicationIdentifier", "vt-app-pid-3940256099942544~1458002511"}});
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  if (madeSandbox) {
    std::error_code ignored;
    std::filesystem::remove_all(sandbox, ignored);
  }
  return 0;
}
