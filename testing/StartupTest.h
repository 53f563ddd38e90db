// Fixture of the start-up tests: records every call of the start-up services (the seams of
// foundation/TVXStartupSeams.h) by name, and a fake adapter initializer whose adapters finish after a
// given time or time out (use it with mock time). The SDK starts itself at launch here (the
// Info.plist has no TVXDelayInitialization); each test runs until idle before it ends, and the
// services the library installed come back.
// Test thread only; the recording itself happens on any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/TVXAdapterInitializerSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "testing/PlatformTest.h"

namespace tvx::testing {

// Adapters that finish their set-up after a time (or never, then they time out), started on the
// first start() only; every start() completes, on a global queue, once all have ended.
class FakeAdapterInitializer : public AdapterInitializerSeam, public std::enable_shared_from_this<FakeAdapterInitializer> {
 public:
  struct Adapter {
    std::string className;
    std::optional<double> setUpSeconds;  // none: never finishes
  };
  FakeAdapterInitializer(std::vector<Adapter> adapters, double timeoutSeconds = 30);

  void start(bool mediationInitializationEnabled,
             std::function<void(const std::shared_ptr<TVXInitializationStatus>& status)> completion) override;
  std::shared_ptr<TVXInitializationStatus> status() override;

  int startCount() const;
  std::vector<bool> mediationFlags() const;

 private:
  void finish(size_t index, bool timedOut, double latency);

  const std::vector<Adapter> adapters_;
  const double timeout_;
  mutable std::mutex mutex_;
  std::shared_ptr<TVXInitializationStatus> status_;
  std::vector<bool> ended_;
  std::vector<std::function<void(const std::shared_ptr<TVXInitializationStatus>&)>> waiting_;
  std::vector<bool> flags_;
  int starts_ = 0;
};

class StartupTest : public PlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The names of the service calls so far, in order ("makeSharedMonitors", "makeLoggers", …).
  std::vector<std::string> calls() const;
  size_t countOf(const std::string& name) const;
  void record(const std::string& name);

  // Posts the app's did-finish-launching notification and runs until idle.
  void launch();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  StartupServices installedServices_;
};

}  // namespace tvx::testing
