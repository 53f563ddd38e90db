// Entry of the benchmark binary. The calling thread is the main thread and the sandbox is a new
// temporary folder, for every benchmark. Besides the usual report it prints, for every benchmark
// named "<group>/framework" that has a "<group>/baseline" partner, the ratio of their times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  void printRatios() const {
    const std::string suffix = "/framework";
    for (const auto& [name, time] : times_) {
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      std::string group = name.substr(0, name.size() - suffix.size());
      auto baseline = times_.find(group + "/baseline");
      if (baseline == times_.end() || baseline->second <= 0) continue;
      std::printf("ratio %s: framework / baseline = %.2f\n", group.c_str(), time / baseline->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Single-threaded benchmarks, and thread 0 of threaded ones, run on this thread.
  tvx::RunLoop::designateMainThread();
  char sandbox[] = "/tmp/tvx-bench-XXXXXX";
  if (mkdtemp(sandbox)) tvx::Sandbox::setRoot(sandbox);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
