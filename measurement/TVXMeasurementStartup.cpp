// Plugs the process performance sampler into start-up.
#include "foundation/TVXStartupSeams.h"
#include "measurement/TVXPerformanceMetrics.h"

namespace {

// Wraps the sampler in the interface that start-up knows; each call goes straight to the one
// sampler made with the adapter.
class PerformanceMetricsAdapter : public tvx::PerformanceMetricsSeam {
 public:
  void start() override { metrics_->start(); }
  void stop() override { metrics_->stop(); }
  bool hasStarted() const override { return metrics_->hasStarted(); }
  tvx::Dictionary dictionaryRepresentation() const override { return metrics_->dictionaryRepresentation(); }

 private:
  std::shared_ptr<TVXPerformanceMetrics> metrics_ = TVXPerformanceMetrics::create();
};

// The bool exists so that the lambda runs at static initialisation. It only plugs in a factory; no
// sampler is made until that is called.
const bool kInstalled = [] {
  tvx::installStartupServices([](tvx::StartupServices& services) {
    services.makePerformanceMetrics = [] { return std::shared_ptr<tvx::PerformanceMetricsSeam>(std::make_shared<PerformanceMetricsAdapter>()); };
  });
  return true;
}();

}  // namespace
